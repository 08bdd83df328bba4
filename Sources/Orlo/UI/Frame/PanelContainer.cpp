/*
 * Builds the frame around one panel: a header, a banner for account drift, a stack of content
 * pages and the hand-off overlay laid above that stack. State is pulled, not pushed: refresh()
 * asks the shared services again and passes the answers to the parts, and change signals from the
 * workspace and the view state repeat some of those steps. User actions go the other way, from
 * header and banner signals to service calls, each skipped when its service is empty. Terminal
 * content is dropped as soon as another kind of content shows, while the browser and dormant pages
 * are kept for reuse.
 */
#include "Orlo/UI/Frame/PanelContainer.h"

#include "Orlo/Dictation/PanelDictation.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/GlassEnvironment.h"
#include "Orlo/UI/Chrome/ModeSwitcher.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Frame/PanelMessageBadge.h"
#include "Orlo/UI/Frame/BrowserContent.h"
#include "Orlo/UI/Frame/DormantPanelView.h"
#include "Orlo/UI/Frame/FrameProposals.h"
#include "Orlo/UI/Frame/HandoffOverlay.h"
#include "Orlo/UI/Frame/PanelHeader.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/PanelTitles/PanelRowTitle.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalPanelContent.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "OrloShell/Terminal/TerminalTheme.h"

#include <QGraphicsBlurEffect>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orlo {

namespace {

// The colour comes from palette(link), so the text follows the palette in force instead of a fixed
// colour.
QPushButton* bannerLink(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    PaletteTone::keepStyleSheet(button, QStringLiteral("QPushButton { border: none; padding: 0 2px; font-size: 11px; color: palette(link); }"));
    return button;
}

} // namespace

PanelContainer::PanelContainer(const FrameServices& services, DormantSummarySource* summaries, const Panel& panel,
                               const QString& projectId, QWidget* parent)
    : QWidget(parent), m_services(services), m_summaries(summaries), m_panel(panel), m_projectId(projectId)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new PanelHeader(services, this);
    column->addWidget(m_header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    // A faint rule in the theme's ink, light or dark.
    PaletteTone::followText(divider, QPalette::WindowText, 0.12);
    column->addWidget(divider);
    m_divider = divider;

    m_banner = new QWidget(this);
    m_banner->setAutoFillBackground(true);
    QPalette orange = m_banner->palette();
    orange.setColor(QPalette::Window, ChromeColours::withAlpha(ChromeColours::orange(), 0.12));
    m_banner->setPalette(orange);
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(12, 6, 12, 6);
    bannerRow->setSpacing(8);
    m_bannerText = new QLabel(m_banner);
    QFont small = m_bannerText->font();
    small.setPixelSize(11);
    m_bannerText->setFont(small);
    bannerRow->addWidget(m_bannerText, 1);
    m_resume = bannerLink(QString(), m_banner);
    m_secondary = bannerLink(QString(), m_banner);
    QPushButton* dismiss = bannerLink(QStringLiteral("Dismiss"), m_banner);
    bannerRow->addWidget(m_resume);
    bannerRow->addWidget(m_secondary);
    bannerRow->addWidget(dismiss);
    // Hidden until refreshDrift finds a drift that the user has not dismissed.
    m_banner->hide();
    column->addWidget(m_banner);

    m_stack = new QStackedWidget(this);
    // The fallback page for chat mode, shown when the panel has no session or no chat view can be
    // made.
    m_empty = new QWidget(m_stack);
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);
    // The effect stays installed but switched off, because Qt renders the whole stack through an
    // enabled effect even when the radius is 0.
    m_blur = new QGraphicsBlurEffect(m_stack);
    m_blur->setBlurRadius(0);
    m_blur->setEnabled(false);
    m_stack->setGraphicsEffect(m_blur);
    // A child of the frame, not of the stack, so that the stack's blur and disabled state don't
    // reach it. No layout places it either; layoutOverlay does.
    m_overlay = new HandoffOverlay(services, panel.id, this);
    // The stack can move or resize while the frame keeps its size, for instance when the banner
    // appears above it, and the overlay has to follow.
    m_stack->installEventFilter(this);

    m_proposals = new FrameProposals(services, this);

    connect(m_resume, &QPushButton::clicked, this, &PanelContainer::resumeUnderSpaceAccount);
    // One button with two meanings: for a browser panel it reloads the page, for other kinds it
    // starts the hand-off switch. refreshDrift sets its label by the same test on the panel's
    // kind.
    connect(m_secondary, &QPushButton::clicked, this, [this] {
        if (m_panel.kind == PanelKind::browser) {
            if (m_browser)
                m_browser->reloadUnderSpaceAccount();
        } else {
            beginHandoffSwitch();
        }
    });
    // Only records the dismissal in the view state; the banner goes away when refreshDrift next
    // reads it back.
    connect(dismiss, &QPushButton::clicked, this, [this] {
        if (m_services.viewState)
            m_services.viewState->dismissDrift(m_panel.id);
    });
    connect(m_header, &PanelHeader::deriveNextClicked, m_proposals, &FrameProposals::startDerive);
    connect(m_header, &PanelHeader::reviewClicked, this, [this](const QString& branch) {
        if (m_services.onReview)
            m_services.onReview(m_panel, branch);
    });
    // The mode is stored in the view state, not in the frame; chooseContent and refreshHeader read
    // it from there on their next run.
    connect(m_header, &PanelHeader::modeToggled, this, [this](PanelMode mode) {
        if (m_services.viewState)
            m_services.viewState->setMode(mode, m_panel.id);
    });
    connect(m_header, &PanelHeader::backToGrid, this, [this] {
        if (m_services.viewState)
            m_services.viewState->returnToGrid(m_projectId);
    });
    connect(m_header, &PanelHeader::closeWithNote, this, [this] {
        if (m_services.handoff.closeAskingForHandoff)
            m_services.handoff.closeAskingForHandoff(m_panel);
    });
    connect(m_header, &PanelHeader::closeWithoutNote, this, [this] {
        if (m_services.handoff.closeWithoutHandoff)
            m_services.handoff.closeWithoutHandoff(m_panel);
    });
    connect(m_header, &PanelHeader::removeFromView, this, [this] {
        if (m_services.viewState)
            m_services.viewState->removeFromView(m_panel.id, m_projectId, std::nullopt);
    });

    if (WorkspaceController* workspace = m_services.workspace) {
        connect(workspace, &WorkspaceController::controllersChanged, this, [this] {
            chooseContent();
            refreshHeader();
        });
    }
    // Unlike the workspace signal above, this one also refreshes the drift, since whether the
    // banner was dismissed is part of the view state.
    if (m_services.viewState)
        connect(m_services.viewState, &PanelViewState::changed, this, [this] {
            chooseContent();
            refreshHeader();
            refreshDrift();
        });
    // The header and the proposals need the panel before the first refresh, as refreshHeader asks
    // the proposals for their derive target.
    m_header->setPanel(m_panel, m_projectId);
    m_proposals->setPanel(m_panel, m_projectId);
    refresh();
}

PanelContainer::~PanelContainer()
{
    // It watches the terminal view, which stays with its controller.
    delete m_dictatable;
}

// An unchanged panel and project return early without a refresh, so a caller that knows of other
// changed facts has to call refresh() itself.
void PanelContainer::setPanel(const Panel& panel, const QString& projectId)
{
    if (panel == m_panel && projectId == m_projectId)
        return;
    m_panel = panel;
    m_projectId = projectId;
    m_header->setPanel(m_panel, m_projectId);
    m_proposals->setPanel(m_panel, m_projectId);
    refresh();
}

// Kept here as well as in the overlay, because refreshHandoff uses it to decide whether the
// overlay may take the keyboard.
void PanelContainer::setFocusedPane(bool focused)
{
    m_focused = focused;
    m_overlay->setFocusedPane(focused);
}

void PanelContainer::setCanRemoveFromView(bool can) { m_header->setCanRemoveFromView(can); }

void PanelContainer::refresh()
{
    chooseContent();
    refreshHeader();
    refreshDrift();
    refreshHandoff();
}

void PanelContainer::refreshMessaging()
{
    if (m_header->messageBadge())
        m_header->messageBadge()->refresh();
    refreshHeader();
}

QWidget* PanelContainer::contentArea() const { return m_stack->currentWidget(); }

// Picks the page by a fixed priority: a browser panel shows its browser whatever the mode, then
// chat mode wins over a running terminal, then a live controller gives the terminal, and a panel
// without one is dormant. For example, a panel with a live controller that is switched to chat
// loses its terminal page here while the controller itself stays with the workspace, and switching
// back builds a new page for it.
void PanelContainer::chooseContent()
{
    WorkspaceController* workspace = m_services.workspace;
    const PanelMode mode = m_services.viewState ? m_services.viewState->mode(m_panel.id) : PanelMode::terminal;
    TerminalPanelController* controller = workspace ? workspace->controller(m_panel.id) : nullptr;
    if (m_panel.kind == PanelKind::browser) {
        m_content = Content::browser;
        if (!m_browser) {
            m_browser = new BrowserContent(m_services, m_stack);
            m_stack->addWidget(m_browser);
        }
        m_browser->setPanel(m_panel, m_projectId);
        m_stack->setCurrentWidget(m_browser);
    } else if (mode == PanelMode::chat) {
        m_content = m_panel.sessionId ? Content::chat : Content::empty;
        if (m_panel.sessionId)
            showChat();
        else
            m_stack->setCurrentWidget(m_empty);
    } else if (controller) {
        m_content = Content::terminal;
        showTerminal(controller);
    } else {
        m_content = Content::dormant;
        if (!m_dormant) {
            m_dormant = new DormantPanelView(m_services, m_summaries, m_stack);
            m_stack->addWidget(m_dormant);
        }
        m_dormant->setPanel(m_panel);
        m_stack->setCurrentWidget(m_dormant);
    }
    // Done last, when the new page is already current; deleting the current page would make the
    // stack switch to some other page by itself first.
    if (m_content != Content::terminal && m_terminal) {
        // The terminal view goes back to its controller.
        delete m_dictatable;
        delete m_terminal;
        m_terminalController = nullptr;
    }
}

// Keeps the existing page while the controller is the same, so repeated refreshes don't rebuild
// it. When the panel gets a new controller, the old dictation target goes first, as it watches a
// view inside the old page, and then the page itself.
void PanelContainer::showTerminal(TerminalPanelController* controller)
{
    if (m_terminalController != controller || !m_terminal) {
        delete m_dictatable;
        delete m_terminal;
        m_terminalController = controller;
        m_terminal = new TerminalPanelContent(controller, m_stack);
        m_stack->addWidget(m_terminal);
        if (m_services.dictation) {
            // The callback below can run after the controller or the workspace is gone, so it
            // holds both weakly. It has its own copy of the panel id because m_panel may change
            // later.
            QPointer<TerminalPanelController> weakController(controller);
            QPointer<WorkspaceController> weakWorkspace(m_services.workspace);
            const QString panelId = m_panel.id;
            // The terminal view with the keyboard focus takes dictation, in
            // whatever layout its pane is: the view itself is watched.
            OrloTerminalView* view = controller->terminalView();
            m_dictatable = new DictatablePanel(view, QStringLiteral("panel.") + panelId, *m_services.dictation,
                                               [weakController, weakWorkspace, panelId](const QString& text) {
                                                   if (weakController)
                                                       weakController->send(text);
                                                   // Dictated text is reported as typing, so the
                                                   // workspace learns of it as input from the user.
                                                   if (weakWorkspace)
                                                       weakWorkspace->reportUserInput(panelId, DraftEffect::typing);
                                               });
            // The view may have had the focus before it was watched, in which case no focus event
            // would follow to say so.
            m_dictatable->setFocused(view->hasFocus());
        }
    }
    m_stack->setCurrentWidget(m_terminal);
}

// Needs a panel with a session, since the id is dereferenced unchecked; chooseContent calls it
// only then. If the factory returns null, the empty page shows and the factory is asked again on
// the next call.
void PanelContainer::showChat()
{
    // A panel that moved on to another session shows that one.
    if (m_chat && m_chatSessionId != *m_panel.sessionId)
        delete m_chat;
    if (!m_chat && m_services.chatView) {
        m_chat = m_services.chatView(m_panel, m_stack);
        m_chatSessionId = *m_panel.sessionId;
        if (m_chat)
            m_stack->addWidget(m_chat);
    }
    m_stack->setCurrentWidget(m_chat ? m_chat.data() : m_empty);
}

void PanelContainer::refreshHeader()
{
    PanelHeaderModel::Facts facts;
    if (m_services.panelContext)
        facts.context = m_services.panelContext(m_panel.id);
    // These four are handed over as functions, possibly empty, and not called here, because they
    // need a repository path, branch or worktree path that this method doesn't work out.
    facts.currentBranch = m_services.currentBranch;
    facts.status = m_services.worktreeStatus;
    facts.diffStat = m_services.diffStat;
    facts.prStatus = m_services.prStatus;
    facts.home = m_services.home;
    facts.hasTerminal = m_services.workspace && m_services.workspace->controller(m_panel.id);
    facts.canReturnToGrid = m_services.viewState && m_services.viewState->canReturnToGrid(m_projectId);
    facts.hasDeriveTarget = m_proposals->deriveTarget().has_value();
    m_header->setModel(PanelHeaderModel::make(m_panel, facts));
    m_header->setRunningCommand(m_services.isRunningCommand && m_services.isRunningCommand(m_panel.id));
    // Stays empty for panels that are not agents or have no session, and is still passed on, so an
    // entry from an earlier panel doesn't linger in the header.
    std::optional<SessionContextStore::Entry> entry;
    if (m_panel.kind == PanelKind::agent && m_panel.sessionId && m_services.contextStore)
        entry = m_services.contextStore->latest(*m_panel.sessionId);
    m_header->setContextEntry(entry);
    if (m_header->modeSwitcher() && m_services.viewState)
        m_header->modeSwitcher()->setMode(m_services.viewState->mode(m_panel.id));
    if (m_header->modeSwitcher() && m_services.accent)
        m_header->modeSwitcher()->setAccent(m_services.accent());
}

// Brings blur, input and overlay in line with the hand-off state. With no state service the
// default state applies, which clears the blur, enables the content and hides the overlay.
void PanelContainer::refreshHandoff()
{
    const HandoffFrameState state = m_services.handoff.state ? m_services.handoff.state(m_panel.id) : HandoffFrameState{};
    m_handoff = state;
    const bool writing = state.isWritingHandoff();
    m_blur->setBlurRadius(writing ? 3 : 0);
    m_blur->setEnabled(writing);
    // No click or key reaches the content while the overlay shows.
    m_stack->setAttribute(Qt::WA_TransparentForMouseEvents, writing);
    // Disabling the stack stops keys as well, which the mouse attribute alone would not do.
    m_stack->setEnabled(!writing);
    m_overlay->setState(state);
    m_overlay->setFocusedPane(m_focused);
    layoutOverlay();
    if (writing) {
        m_overlay->raise();
        // Only the focused pane's overlay takes the keyboard, so a hand-off in another pane
        // doesn't pull it away from where the user is typing.
        if (m_focused)
            m_overlay->setFocus();
    }
}

qreal PanelContainer::blurRadius() const { return m_blur->isEnabled() ? m_blur->blurRadius() : 0; }

// The overlay and the stack have the same parent, so the stack's geometry can be used without
// mapping coordinates.
void PanelContainer::layoutOverlay() { m_overlay->setGeometry(m_stack->geometry()); }

void PanelContainer::refreshDrift()
{
    // Stored even when the banner was dismissed, as resumeUnderSpaceAccount and driftText work
    // from this copy.
    m_drift = m_services.drift.drift ? m_services.drift.drift(m_panel) : std::nullopt;
    const bool dismissed = m_services.viewState && m_services.viewState->isDriftDismissed(m_panel.id);
    if (!m_drift || dismissed) {
        m_banner->hide();
        return;
    }
    const bool browser = m_panel.kind == PanelKind::browser;
    m_bannerText->setText(driftText());
    // Resuming needs a conversation to move and an agent that can migrate its transcript.
    // Otherwise the link is hidden and the second one remains: "Reload" for a browser, "Hand off
    // instead" for other panels.
    const bool canResume = m_panel.sessionId
        && AgentRegistry::descriptor(m_panel.agentId).capabilities.contains(AgentCapabilities::transcriptMigration)
        && !browser;
    m_resume->setVisible(canResume);
    m_resume->setText(QStringLiteral("Resume as ") + m_drift->spaceSelects);
    m_resume->setToolTip(QStringLiteral("Quits this session and reopens the same conversation under ") + m_drift->spaceSelects
                         + QStringLiteral(". The whole conversation is re-read, so the first turn is billed to that account."));
    m_secondary->setText(browser ? QStringLiteral("Reload") : QStringLiteral("Hand off instead"));
    m_secondary->setToolTip(browser ? QStringLiteral("Rebuilds this panel's page under ") + m_drift->spaceSelects
                                          + QStringLiteral("'s account. Whatever you were doing on this page is lost.")
                                    : QStringLiteral("Asks this session for a handoff note, then starts a fresh session under ")
                                          + m_drift->spaceSelects + QStringLiteral("."));
    m_banner->show();
}

// With runningAs "Work" and spaceSelects "Home", a terminal panel gives "This session is running
// as Work, but this Space now uses Home."
QString PanelContainer::driftText() const
{
    if (!m_drift)
        return {};
    return (m_panel.kind == PanelKind::browser ? QStringLiteral("This page is running as ")
                                               : QStringLiteral("This session is running as "))
        + m_drift->runningAs + QStringLiteral(", but this Space now uses ") + m_drift->spaceSelects + QStringLiteral(".");
}

// A full stop is added after the reason, so the reason should come without one: "disk full" gives
// "… to Home: disk full. The session is still here …".
QString PanelContainer::migrationFailureText(const AccountDriftInfo& drift, const QString& reason)
{
    return QStringLiteral("Couldn't move this conversation to ") + drift.spaceSelects + QStringLiteral(": ") + reason
        + QStringLiteral(". ") + QStringLiteral("The session is still here and still resumable as ") + drift.runningAs
        + QStringLiteral(".");
}

void PanelContainer::resumeUnderSpaceAccount()
{
    if (!m_drift || !m_services.drift.migrate)
        return;
    // A copy, because a refresh may replace m_drift before the migration ends, and the error text
    // has to name the accounts it was started with.
    const AccountDriftInfo drift = *m_drift;
    QPointer<PanelContainer> self(this);
    m_services.drift.migrate(m_panel, drift.destinationConfigDir, [self, drift](std::optional<QString> failure) {
        if (!self)
            return;
        // No failure means success. The old dismissal is cleared so that it can't hide a later
        // drift of this panel, and the drift is then read again.
        if (!failure) {
            if (self->m_services.viewState)
                self->m_services.viewState->clearDismissedDrift(self->m_panel.id);
            self->refreshDrift();
            return;
        }
        self->showMigrationError(migrationFailureText(drift, *failure));
    });
}

void PanelContainer::showMigrationError(const QString& text)
{
    m_migrationError = text;
    emit migrationFailed(text);
    // Owned by the window, the alert can outlive this frame; the frame is the connection's
    // context, so the handler is dropped if the frame goes first. open() returns at once and
    // doesn't block the caller.
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Couldn't switch account"), text, QMessageBox::Ok,
                                  window());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PanelContainer> self(this);
    connect(alert, &QMessageBox::finished, this, [self] {
        if (self)
            self->m_migrationError.reset();
    });
    alert->open();
}

void PanelContainer::beginHandoffSwitch()
{
    if (m_services.handoff.beginSwitch)
        m_services.handoff.beginSwitch(m_panel, m_projectId, PanelRowTitle::display(m_panel, m_services.titles));
    // Read again at once, so the overlay can appear without waiting for the next refresh from
    // outside.
    refreshHandoff();
}

void PanelContainer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first show is not a return, and neither is restoring a minimised window, as hideEvent
    // leaves m_inView true for that. Only a show after the application itself hid the frame
    // counts.
    const bool cameBack = m_shownOnce && !m_inView;
    m_shownOnce = true;
    m_inView = true;
    // A sealed card that was out of sight starts its countdown again.
    if (cameBack && m_handoff.sealing && m_services.handoff.keepSealedVisible) {
        m_services.handoff.keepSealedVisible(m_panel.id, m_services.clock.now());
        // Fetches the state again so that the overlay counts down to the closing time the
        // coordinator now gives.
        refreshHandoff();
    }
}

void PanelContainer::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising, and doesn't count as
    // leaving the view.
    if (!event->spontaneous())
        m_inView = false;
}

void PanelContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutOverlay();
}

bool PanelContainer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_stack && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        layoutOverlay();
    // The event is only observed; the base class lets it go on to the stack.
    return QWidget::eventFilter(watched, event);
}

bool PanelContainer::event(QEvent* event)
{
    // A new parent can bring a different glass treatment, so the divider is checked then too, and
    // again on each show.
    if (event->type() == GlassEnvironment::changedEvent() || event->type() == QEvent::ParentChange
        || event->type() == QEvent::Show)
        applyGlass();
    return QWidget::event(event);
}

// The divider shows only when the treatment is opaque.
void PanelContainer::applyGlass()
{
    m_divider->setVisible(GlassEnvironment::treatment(this).isOpaque());
}

// Opaque: the terminal's background, so the frame matches what it holds;
// under glass the chrome's white veil over the window's frost.
void PanelContainer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (const std::optional<PanelGlassChrome> chrome = GlassEnvironment::chrome(this)) {
        QColor veil(Qt::white);
        veil.setAlphaF(float(chrome->cardTint));
        painter.fillRect(rect(), veil);
        return;
    }
    // The palette is looked up on each paint, so a changed appearance takes effect with the next
    // repaint.
    painter.fillRect(rect(), TerminalTheme::palette(DesktopAppearance::effective()).background);
}

} // namespace orlo
