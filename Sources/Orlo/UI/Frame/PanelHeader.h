#pragma once

#include "Orlo/UI/Frame/CheckoutChip.h"
#include "Orlo/Handoff/PanelCloseMenu.h"
#include "Orlo/UI/Frame/FrameServices.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/State/SessionContextStore.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace orlo {

class ContextBadge;
class ModeSwitcher;
class PanelMessageBadge;
class RunningCommandDot;
class UsageBadge;

// What a panel's header shows, worked out from the panel and cached facts
// only (never a scan): its title, where it works, its checkout, the worktree's
// activity, the wrapper label and which controls it carries.
struct PanelHeaderModel {
    enum class Dot { passing, failing, pending };
    struct Wrapper {
        QString text;
        bool limited = false;
        QString tooltip;
        bool operator==(const Wrapper&) const = default;
    };

    QString title;
    QString location;
    std::optional<Checkout> checkout;
    std::optional<QString> activity; // "+3 #42"
    std::optional<Dot> checksDot;
    bool showsReview = false;
    std::optional<Wrapper> wrapper;
    bool showsNoteCapture = false;
    bool showsBackToGrid = false;
    bool showsMessageBadge = false;
    std::optional<QString> sessionShort;
    bool showsDeriveNext = false;
    bool operator==(const PanelHeaderModel&) const = default;

    struct Facts {
        std::optional<PanelContext> context;
        std::function<std::optional<QString>(const QString& repoPath)> currentBranch;
        std::function<std::optional<WorktreeStatus>(const QString& panelId, const std::optional<QString>& path)> status;
        std::function<std::optional<BranchDiffStat>(const QString& panelId, const QString& path)> diffStat;
        std::function<std::optional<PRStatus>(const QString& repoPath, const QString& branch)> prStatus;
        QString home;
        bool hasTerminal = false; // the panel's process runs
        bool canReturnToGrid = false;
        bool hasDeriveTarget = false;
    };
    static PanelHeaderModel make(const Panel& panel, const Facts& facts);
    // The title: the custom title, else "shell", the agent's own title or the stored one.
    static QString titleOf(const Panel& panel);
};

// The 36-point band at the top of a panel's frame. It rebuilds its elements
// from a PanelHeaderModel when the model changes; painting reads only the
// window's glass chrome (the band's gradient).
class PanelHeader : public QWidget {
    Q_OBJECT

public:
    PanelHeader(const FrameServices& services, QWidget* parent = nullptr);

    void setPanel(const Panel& panel, const QString& projectId);
    void setModel(const PanelHeaderModel& model);
    const PanelHeaderModel& model() const { return m_model; }
    void setRunningCommand(bool running);
    void setContextEntry(const std::optional<SessionContextStore::Entry>& entry);
    PanelMessageBadge* messageBadge() const { return m_messageBadge; }
    ModeSwitcher* modeSwitcher() const { return m_mode; }
    PanelCloseButton* closeButton() const { return m_close; }
    QPushButton* backToGridButton() const { return m_backToGrid; }
    QPushButton* deriveButton() const { return m_derive; }
    CheckoutChip* checkoutMark() const { return m_checkout; }
    // The close menu as the button lists it, and its rows' titles.
    PanelCloseMenu closeMenu() const;
    QStringList closeMenuTitles() const;

signals:
    void deriveNextClicked();
    void reviewClicked(const QString& branch);
    void modeToggled(PanelMode mode);
    void backToGrid();
    void removeFromView();
    void closeWithNote();
    void closeWithoutNote();

protected:
    void paintEvent(QPaintEvent* event) override;

private:

    const FrameServices& m_services;
    Panel m_panel;
    QString m_projectId;
    PanelHeaderModel m_model;
    bool m_hasModel = false;
    bool m_canRemoveFromView = false;

    QWidget* m_kind = nullptr;
    RunningCommandDot* m_runningDot = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_location = nullptr;
    CheckoutChip* m_checkout = nullptr;
    QLabel* m_activity = nullptr;
    QLabel* m_checks = nullptr;
    QPushButton* m_review = nullptr;
    QLabel* m_wrapper = nullptr;
    ContextBadge* m_context = nullptr;
    UsageBadge* m_usage = nullptr;
    QWidget* m_noteCapture = nullptr;
    QPushButton* m_backToGrid = nullptr;
    PanelMessageBadge* m_messageBadge = nullptr;
    QPushButton* m_derive = nullptr;
    QLabel* m_session = nullptr;
    ModeSwitcher* m_mode = nullptr;
    PanelCloseButton* m_close = nullptr;

public:
    void setCanRemoveFromView(bool can);
};

} // namespace orlo
