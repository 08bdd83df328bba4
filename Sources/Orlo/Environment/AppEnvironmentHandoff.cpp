// The environment's side of the hand-off: the close and quit coordinators
// typing through the workspace controller, notes reaching them from the tool
// server and from transcripts, and the panels closed when a hand-off ends.

#include "Orlo/Environment/AppEnvironment.h"

#include "Orlo/Environment/ForkMessenger.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/PanelTitles/PanelRowTitle.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Messages/PanelMessageCourier.h"
#include "OrloCore/Attention/AgentStateStore.h"
#include "OrloCore/State/PanelReadiness.h"
#include "OrloShell/Handoff/AccountDrift.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/Handoff/QuitHandoffCoordinator.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "OrloShell/Workspace/WorkspaceRoots.h"

#include <QDir>
#include <QPointer>
#include <QTimer>

namespace orlo {

bool AppEnvironment::menuOnScreen(const QString& panelId) const
{
    if (m_workspace->showingPrompt(panelId))
        return true;
    // A dialog the agent draws without numbers is answered by keys too.
    TerminalPanelController* terminal = m_workspace->controller(panelId);
    return terminal && HandoffPrompt::dialogOnScreen(terminal->screenText());
}

std::optional<HandoffWait> AppEnvironment::handoffReadiness(const QString& panelId) const
{
    PanelReadiness readiness;
    if (const auto state = m_panelStates.constFind(panelId); state != m_panelStates.cend())
        readiness.state = *state;
    readiness.promptOnScreen = menuOnScreen(panelId);
    readiness.unfinishedUserLine = m_courier && m_courier->hasUnfinishedLine(panelId);
    if (readiness.acceptsTyping())
        return std::nullopt;
    if (readiness.promptOnScreen)
        return HandoffWait::promptOnScreen;
    if (readiness.unfinishedUserLine)
        return HandoffWait::userTyping;
    return HandoffWait::agentWorking;
}

void AppEnvironment::typeToAgent(const QString& panelId, const QString& text)
{
    if (TerminalPanelController* terminal = m_workspace->controller(panelId))
        terminal->sendMessage(text);
}

void AppEnvironment::submitToAgent(const QString& panelId)
{
    TerminalPanelController* terminal = m_workspace->controller(panelId);
    if (!terminal)
        return;
    terminal->sendSubmit();
    // Whether the agent took the message shows in its transcript, which
    // grows with the new user line; a panel without a session shows nothing.
    const std::optional<QString> sessionId = m_workspace->sessionId(panelId);
    if (!sessionId)
        return;
    const auto grown = [this, sessionId = *sessionId] {
        const std::optional<SessionWorkSpine> spine = m_agentStates->spine(sessionId);
        return spine ? spine->lastAppendAt() : std::nullopt;
    };
    QPointer<AppEnvironment> self = this;
    QPointer<TerminalPanelController> weak = terminal;
    QTimer::singleShot(submitConfirmMilliseconds, this, [self, weak, panelId, grown, before = grown()] {
        if (!self || !weak || grown() != before)
            return;
        // Still at rest with nothing new in the transcript: Return became
        // part of the message (a newline in the composer). Pressed once
        // more, only while nothing else (a menu, the user's line) would take it.
        if (self->acceptsTyping(panelId)) {
            log::info(log::category("handoff"), QStringLiteral("submit again panel=%1").arg(panelId));
            weak->sendSubmit();
        }
    });
}

bool AppEnvironment::acceptsTyping(const QString& panelId) const
{
    return !handoffReadiness(panelId).has_value();
}

QList<NotesAtRisk::Candidate> AppEnvironment::notesAtRisk() const
{
    QList<NotesAtRisk::Candidate> candidates;
    for (const Panel& panel : m_workspace->runningAgentPanels()) {
        // Its note is written; the panel only counts down to its close.
        if (m_workspace->isClosing(panel.id))
            continue;
        NotesAtRisk::Candidate candidate;
        candidate.id = panel.id;
        candidate.title = PanelRowTitle::display(panel, nullptr);
        candidate.kind = panel.kind;
        candidate.isRunning = m_workspace->isRunning(panel.id);
        candidates.append(candidate);
    }
    return NotesAtRisk::among(candidates);
}

void AppEnvironment::buildHandoff()
{
    m_handoffClose = new HandoffCloseCoordinator(m_services.clock, this);
    m_accountMigration = new AccountMigration(
        m_workspace, m_index, WorkspaceRoots::homeClaudeConfigDir(m_services.environment, m_services.home), this);
    m_quitHandoff = new QuitHandoffCoordinator(this);
    QPointer<WorkspaceController> workspace = m_workspace;
    QPointer<AppEnvironment> self = this;
    const auto send = [self](const QString& panelId, const QString& text) {
        if (self)
            self->typeToAgent(panelId, text);
    };
    const auto submit = [self](const QString& panelId) {
        if (self)
            self->submitToAgent(panelId);
    };
    const auto readiness = [this](const QString& panelId) { return handoffReadiness(panelId); };

    HandoffCloseCoordinator& close = *m_handoffClose;
    close.readiness = readiness;
    close.sendToPanel = send;
    close.submitToPanel = submit;
    close.closePanel = [this, workspace](const QString& panelId, HandoffCloseOutcome outcome) {
        if (!workspace)
            return;
        // An account switch keeps the panel's worktree for its successor.
        const bool retiring = m_handoffClose->switchInFlight() != panelId;
        workspace->closePanel(panelId, retiring,
                              outcome == HandoffCloseOutcome::unanswered ? SessionEndCause::closedUnanswered
                                                                         : SessionEndCause::panelClosed);
    };
    close.recordClose = [workspace](const QString& panelId, HandoffCloseOutcome outcome) {
        if (workspace)
            workspace->recordClosing(panelId, outcome == HandoffCloseOutcome::unanswered ? SessionEndCause::closedUnanswered
                                                                                         : SessionEndCause::panelClosed);
    };
    close.resolveSessionId = [workspace](const QString& panelId) -> std::optional<QString> {
        const std::optional<Panel> panel = workspace ? workspace->panel(panelId) : std::nullopt;
        return panel ? panel->sessionId : std::nullopt;
    };
    close.captureMatchesPanel = [workspace, self](const QString& panelId, const QString& cwd, const QString& sessionId) {
        const std::optional<Panel> panel = workspace ? workspace->panel(panelId) : std::nullopt;
        if (!panel || !self)
            return false;
        // A panel whose session id Orlo chose knows its session already.
        if (!panel->launchOverride && AgentRegistry::descriptor(panel->agentId).sessionBinding.asOrloChosen())
            return false;
        // A note of the same agent run outside Orlo in that folder is not
        // the panel's.
        return QDir::cleanPath(panel->cwd) == QDir::cleanPath(cwd) && self->beganInPanel(*panel, sessionId, cwd);
    };
    close.adoptSessionId = [workspace](const QString& panelId, const QString& sessionId) {
        if (workspace)
            workspace->adoptSessionId(sessionId, panelId);
    };

    // Claude Code may offer a dialog of its own a moment after a turn ends.
    constexpr int settleMs = 2500;
    close.setTypingSettleMs(settleMs);
    QuitHandoffCoordinator& quit = *m_quitHandoff;
    quit.setTypingSettleMs(settleMs);
    quit.readiness = readiness;
    quit.sendToPanel = send;
    quit.submitToPanel = submit;
    quit.clearLine = [workspace](const QString& panelId) {
        TerminalPanelController* terminal = workspace ? workspace->controller(panelId) : nullptr;
        if (!terminal)
            return;
        terminal->sendClearLine();
        workspace->reportUserInput(panelId, DraftEffect::ends);
    };

    // Notes found in transcripts (an agent that answered in text).
    QPointer<HandoffCloseCoordinator> closeHandle = m_handoffClose;
    QPointer<QuitHandoffCoordinator> quitHandle = m_quitHandoff;
    const Clock clock = m_services.clock;
    m_intentModel->onCapture = [closeHandle, quitHandle, clock](const std::optional<QString>& sessionId,
                                                                const std::optional<QString>& cwd,
                                                                const std::optional<HandoffNote>& note) {
        if (closeHandle)
            closeHandle->noteCaptured(sessionId, cwd, note, clock.now());
        if (quitHandle)
            quitHandle->noteCaptured(std::nullopt, sessionId, cwd);
    };

    PanelToolHooks& hooks = m_workspace->mutableHooks();
    hooks.onMemoryDeclined = [this](const QString& panelId) { onMemoryDeclined(panelId); };
}

// The panel's agent said it has nothing to hand over.
void AppEnvironment::onMemoryDeclined(const QString& panelId)
{
    const std::optional<Panel> panel = m_workspace->panel(panelId);
    if (panel && m_forkMessenger)
        m_forkMessenger->closedEmpty(*panel, m_handoffClose->isWaiting(panelId));
    log::info(log::category("handoff"), QStringLiteral("declined panel=%1").arg(panelId));
    if (const auto pending = m_handoffClose->pending(panelId))
        m_handoffClose->seal(*pending, std::nullopt, HandoffCloseCoordinator::Nothing{}, m_services.clock.now());
    m_quitHandoff->noteCaptured(panelId, panel ? panel->sessionId : std::nullopt, std::nullopt);
}

// The card a waiting panel's agent just filed ends its close: kept when it
// carries knowledge (its next step recorded), else this very card is removed
// and the close ends with nothing to keep. Called once the card was filed;
// gives what was written, or why the close could not be sealed (the panel
// then stays open).
Result<MemoryCaptureReceipt> AppEnvironment::sealCapturedHandoff(const Panel& panel, const MemoryCheckpoint& checkpoint,
                                                                 const MemoryCard& card, const MemoryCardRecord& filed)
{
    m_quitHandoff->noteCaptured(checkpoint.panelId, checkpoint.sessionId, std::nullopt);
    const std::optional<HandoffCloseCoordinator::Pending> pending = m_handoffClose->pending(checkpoint.panelId);
    if (!pending)
        return MemoryCaptureReceipt{};
    const QDateTime now = m_services.clock.now();
    if (HandoffSubstance::carriesKnowledge(card)) {
        const Result<std::optional<QString>> recorded = m_intentModel->handedOff(card, checkpoint.sessionId, now);
        if (!recorded) {
            log::failure(log::category("handoff"), QStringLiteral("record next step"), recorded.reason());
            const QString reason = QStringLiteral("the card was filed, but its next step could not be recorded (%1)")
                                       .arg(recorded.reason());
            m_handoffClose->fail(*pending, reason, now);
            return Failure{reason};
        }
        if (m_forkMessenger)
            m_forkMessenger->closed(panel, checkpoint, true);
        m_handoffClose->seal(*pending, checkpoint.note(),
                             HandoffCloseCoordinator::Saved{checkpoint.title, checkpoint.next.value_or(QString())}, now);
        return MemoryCaptureReceipt{*recorded};
    }
    if (m_forkMessenger)
        m_forkMessenger->closed(panel, checkpoint, true);
    if (m_memoryCards) {
        if (const Status removed = m_memoryCards->remove(filed); !removed)
            log::failure(log::category("handoff"), QStringLiteral("remove empty card"), removed.reason());
        m_capturedCardIds.remove(checkpoint.sessionId);
        m_intentModel->reload();
    }
    m_handoffClose->seal(*pending, std::nullopt, HandoffCloseCoordinator::Nothing{}, now);
    return MemoryCaptureReceipt{};
}

// The card of a waiting panel could not be filed: its close ends without
// closing the panel, and the reason is shown where the close was.
void AppEnvironment::failCapturedHandoff(const MemoryCheckpoint& checkpoint, const QString& reason)
{
    if (const auto pending = m_handoffClose->pending(checkpoint.panelId))
        m_handoffClose->fail(*pending, reason, m_services.clock.now());
}

} // namespace orlo
