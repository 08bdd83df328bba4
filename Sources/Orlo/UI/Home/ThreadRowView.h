#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Intent/ThreadBoardRow.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QMenu;
class QPushButton;
class QToolButton;

namespace orlo {

class AgentRunButton;
class CaptureLine;
class DictationCoordinator;
class ThreadRowText;

// The small paper card beside a thread whose next step comes from its memory card.
class PaperTab : public QAbstractButton {
    Q_OBJECT

public:
    explicit PaperTab(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {17, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One thread of the home page as a card line: a tone stripe, the headline of
// its next step, "branch · age" with its chips, the paper tab of its memory
// card, a menu of further actions and its primary action (Run, Show or
// Retire); under it a capture line for writing the next step by hand. What it
// offers follows the row on every update; the capture line and the card's
// popover stay open across updates.
class ThreadRowView : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(AgentID)> onRun;
        std::function<void()> onRetire;
        std::function<void()> onShow;
        std::function<void()> onDismiss;
        std::function<void(const QString&)> onCaptureNext;
        std::function<std::optional<QString>(const QString& sessionId)> cardMarkdown;
        std::function<void(const QString& sessionId, const std::optional<QString>& projectId)> onOpenCardTranscript;
    };

    ThreadRowView(const ThreadBoardRow& row, QList<AgentID> agents, Actions actions, DictationCoordinator* dictation,
                  QWidget* parent = nullptr);

    void setRow(const ThreadBoardRow& row, const QList<AgentID>& agents);
    void setActions(Actions actions) { m_actions = std::move(actions); }
    const ThreadBoardRow& row() const { return m_row; }

    // The overflow menu's entries as shown ("" for the divider), and choosing one.
    QStringList menuEntries() const;
    void chooseMenuEntry(const QString& entry);
    // The primary control: "Run" (an agent chooser), "Show", "Retire"; null for none.
    QAbstractButton* primaryButton() const { return m_primary; }
    PaperTab* paperTab() const { return m_tab; }
    CaptureLine* captureLine() const { return m_capture; }
    // The open memory-card popover, when it shows.
    QWidget* cardPopover() const { return m_popover; }
    QString headlineText() const;
    QString metaText() const;
    QStringList chipTexts() const;
    bool headlineStruck() const;
    QColor stripeColour() const;

    // Opens the card's popover at the paper tab.
    void showCard();

private:
    void refresh();
    void buildPrimary();

    ThreadBoardRow m_row;
    QList<AgentID> m_agents;
    Actions m_actions;
    QWidget* m_stripe = nullptr;
    ThreadRowText* m_text = nullptr;
    PaperTab* m_tab = nullptr;
    QToolButton* m_menuButton = nullptr;
    QAbstractButton* m_primary = nullptr;
    int m_primaryKind = -1;
    QHBoxLayout* m_line = nullptr;
    CaptureLine* m_capture = nullptr;
    QPointer<QWidget> m_popover;
};

} // namespace orlo
