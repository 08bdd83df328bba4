#pragma once

#include "Orlo/UI/Frame/FrameServices.h"

#include <QPointer>
#include <QWidget>

class QGraphicsBlurEffect;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace orlo {

class BrowserContent;
class DictatablePanel;
class DormantPanelView;
class DormantSummarySource;
class FrameProposals;
class HandoffOverlay;
class PanelHeader;
class TerminalPanelContent;
class TerminalPanelController;

// The frame of one panel: its header, the account-drift banner, and its
// content (the terminal, the chat transcript, the browser page, or the page
// of a panel that isn't running). While the panel's agent writes its hand-off
// the content is blurred, takes no input and carries the hand-off overlay.
// The frame also answers the proposals the workspace holds for its panel.
//
// A frame lives as long as its panel; the panes only show and hide it. It
// reads what it shows when something changed (refresh and the notify
// methods), never while painting, apart from the window's glass setting:
// under glass the body is backed by the chrome's white veil and no divider
// separates the header band from the content.
class PanelContainer : public QWidget {
    Q_OBJECT

public:
    enum class Content { terminal, chat, dormant, browser, empty };

    PanelContainer(const FrameServices& services, DormantSummarySource* summaries, const Panel& panel,
                   const QString& projectId, QWidget* parent = nullptr);
    ~PanelContainer() override;

    const Panel& panel() const { return m_panel; }
    const QString& projectId() const { return m_projectId; }
    void setPanel(const Panel& panel, const QString& projectId);
    void setFocusedPane(bool focused);
    bool isFocusedPane() const { return m_focused; }
    void setCanRemoveFromView(bool can);

    // Everything read again: content, header, banner, overlay.
    void refresh();
    void refreshHeader();
    void refreshHandoff();
    void refreshDrift();
    void refreshMessaging();

    Content content() const { return m_content; }
    bool isWritingHandoff() const { return m_handoff.isWritingHandoff(); }
    PanelHeader* header() const { return m_header; }
    HandoffOverlay* overlay() const { return m_overlay; }
    DormantPanelView* dormantView() const { return m_dormant; }
    BrowserContent* browserContent() const { return m_browser; }
    FrameProposals* proposals() const { return m_proposals; }
    QWidget* contentArea() const;
    QWidget* driftBanner() const { return m_banner; }
    QPushButton* driftResumeButton() const { return m_resume; }
    QPushButton* driftSecondaryButton() const { return m_secondary; }
    QString driftText() const;
    const std::optional<QString>& migrationError() const { return m_migrationError; }
    qreal blurRadius() const;
    // The line under the header, shown only with an opaque treatment.
    QWidget* headerDivider() const { return m_divider; }

    // The banner's actions.
    void resumeUnderSpaceAccount();
    void beginHandoffSwitch();

    static QString migrationFailureText(const AccountDriftInfo& drift, const QString& reason);

signals:
    void migrationFailed(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void chooseContent();
    void showTerminal(TerminalPanelController* controller);
    void showChat();
    void layoutOverlay();
    void showMigrationError(const QString& text);
    // Follows the window's glass treatment (the divider).
    void applyGlass();

    const FrameServices& m_services;
    DormantSummarySource* m_summaries;
    Panel m_panel;
    QString m_projectId;
    bool m_focused = false;
    bool m_shownOnce = false;
    bool m_inView = false;
    Content m_content = Content::empty;
    HandoffFrameState m_handoff;
    std::optional<AccountDriftInfo> m_drift;
    std::optional<QString> m_migrationError;

    PanelHeader* m_header = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QPushButton* m_resume = nullptr;
    QPushButton* m_secondary = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    DormantPanelView* m_dormant = nullptr;
    BrowserContent* m_browser = nullptr;
    QPointer<TerminalPanelContent> m_terminal;
    QPointer<TerminalPanelController> m_terminalController;
    QPointer<DictatablePanel> m_dictatable;
    QPointer<QWidget> m_chat;
    QString m_chatSessionId;
    QGraphicsBlurEffect* m_blur = nullptr;
    HandoffOverlay* m_overlay = nullptr;
    FrameProposals* m_proposals = nullptr;
};

} // namespace orlo
