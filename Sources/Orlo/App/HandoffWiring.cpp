/*
 * Turns the close coordinator and the account migration into the hooks that frames and windows
 * call. The hooks capture their targets through guarded pointers, so one that is called late,
 * during shutdown, does nothing or answers with an empty value. install ties the parts together:
 * it sets the frames' hand-off and drift hooks, gives the windows the same close commands and sets
 * what follows a hand-off that switches accounts. connectWindows isn't part of install, because it
 * needs the windows, which are made afterwards.
 */
#include "Orlo/App/HandoffWiring.h"

#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Frame/DormantSummary.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "Orlo/UI/Panes/PanelCarousel.h"
#include "Orlo/UI/Window/WorkspaceWindow.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Handoff/AccountDrift.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/Terminal/TerminalPanelController.h"

namespace orlo::HandoffWiring {

// titles is captured as a plain pointer and must outlive the returned hooks; the clock is copied
// into them.
FrameHandoff frameHandoff(HandoffCloseCoordinator* close, WorkspaceController* workspace, SessionTitleCache* titles,
                          Clock clock)
{
    QPointer<HandoffCloseCoordinator> coordinator(close);
    QPointer<WorkspaceController> weakWorkspace(workspace);
    FrameHandoff h;
    h.state = [coordinator](const QString& panelId) {
        // The untouched default stands for a panel without a hand-off, and is also the answer once
        // the coordinator is gone.
        HandoffFrameState state;
        if (!coordinator)
            return state;
        state.waiting = coordinator->isWaiting(panelId);
        if (const std::optional<HandoffWait> wait = coordinator->waitingFor(panelId)) {
            // The reason reaches the frame as finished text, so waiting on the user's own typing
            // gets a separate flag that can be tested without comparing strings.
            state.waitsFor = HandoffPrompt::waitText(*wait);
            state.waitsForUserLine = *wait == HandoffWait::userTyping;
        }
        // The coordinator names one timed-out panel at a time. Its id alone isn't enough: if it
        // names p1 but p1 no longer waits, p1 isn't shown as timed out.
        state.timedOut = state.waiting && coordinator->timedOutPanelId() == panelId;
        if (const auto sealing = coordinator->sealing(panelId))
            state.sealing = HandoffFrameState::Sealing{sealing->note, sealing->closesAt};
        return state;
    };
    h.finishSealing = [coordinator](const QString& panelId) {
        if (coordinator)
            coordinator->finishSealing(panelId);
    };
    h.keepSealedVisible = [coordinator](const QString& panelId, const QDateTime& now) {
        if (coordinator)
            coordinator->keepSealedVisible(panelId, now);
    };
    // This and keepOpen take no panel id; the coordinator itself knows which close is meant.
    h.closeAnyway = [coordinator] {
        if (coordinator)
            coordinator->closeAnyway();
    };
    h.keepOpen = [coordinator] {
        if (coordinator)
            coordinator->keepOpen();
    };
    h.clearLine = [weakWorkspace](const QString& panelId) {
        // A panel without a live terminal controller has no line to clear, so nothing is reported
        // for it either.
        TerminalPanelController* terminal = weakWorkspace ? weakWorkspace->controller(panelId) : nullptr;
        if (!terminal)
            return;
        terminal->sendClearLine();
        // The line is cleared by the program and not by a key press, so the workspace is told
        // explicitly that the draft has ended.
        weakWorkspace->reportUserInput(panelId, DraftEffect::ends);
    };
    h.closeAskingForHandoff = [coordinator, weakWorkspace, titles](const Panel& panel) {
        if (coordinator && weakWorkspace)
            coordinator->closeAskingForHandoff(panel, *weakWorkspace, titles);
    };
    h.closeWithoutHandoff = [coordinator, weakWorkspace](const Panel& panel) {
        if (coordinator && weakWorkspace)
            coordinator->closeWithoutHandoff(panel, *weakWorkspace);
    };
    h.beginSwitch = [coordinator, clock](const Panel& panel, const QString& projectId, const QString& title) {
        if (!coordinator)
            return;
        // An empty project id means no project and is passed as nullopt. The time is taken when
        // the switch begins, not when the hook is made.
        coordinator->begin(panel.id, panel.sessionId, HandoffReason::switchAccount,
                           projectId.isEmpty() ? std::nullopt : std::optional(projectId), panel.cwd,
                           panel.worktreeBranch, panel.agentId, title, clock.now());
    };
    return h;
}

// Both hooks work from the panel they are given; identitiesRoot is copied into the drift check.
FrameDrift frameDrift(WorkspaceController* workspace, AccountMigration* migration, const QString& identitiesRoot)
{
    QPointer<WorkspaceController> weakWorkspace(workspace);
    QPointer<AccountMigration> weakMigration(migration);
    FrameDrift d;
    d.drift = [weakWorkspace, identitiesRoot](const Panel& panel) -> std::optional<AccountDriftInfo> {
        if (!weakWorkspace)
            return std::nullopt;
        const QList<Identity> identities = weakWorkspace->identities();
        // Drift is judged against the space that holds the panel, so the spaces are searched for
        // the panel's id. A panel found in none of them has no drift to report.
        for (const Space& space : weakWorkspace->workspace().spaces)
            for (const Project& project : space.projects)
                for (const Panel& held : project.panels) {
                    if (held.id != panel.id)
                        continue;
                    // A browser panel may be running under an identity of its own, which is known
                    // only while its controller is live; otherwise the check gets nullopt.
                    const NavigatorController* browser = weakWorkspace->liveNavigatorController(panel.id);
                    const auto drift = AccountDriftCheck::drift(
                        panel, space, identities, browser ? std::optional(browser->identityId()) : std::nullopt,
                        identitiesRoot);
                    if (!drift)
                        return std::nullopt;
                    return AccountDriftInfo{drift->runningAs, drift->spaceSelects, drift->destinationConfigDir};
                }
        return std::nullopt;
    };
    // done takes the reason for a failure, or nullopt for success. It is called even when the
    // migration is gone, so that the caller isn't left waiting.
    d.migrate = [weakMigration](const Panel& panel, const std::optional<QString>& to,
                                std::function<void(std::optional<QString>)> done) {
        if (!weakMigration) {
            done(QStringLiteral("Orlo is shutting down"));
            return;
        }
        weakMigration->migrate(panel, to, [done](AccountMigration::Outcome outcome) {
            if (const auto* failed = std::get_if<AccountMigration::Failed>(&outcome))
                done(failed->reason);
            else
                done(std::nullopt);
        });
    };
    return d;
}

void fillWindowServices(WindowServices& services, HandoffCloseCoordinator* close, WorkspaceController* workspace,
                        SessionTitleCache* titles)
{
    // Only the two close commands are taken from this set. The clock is used by beginSwitch alone,
    // so the one passed here has no effect on the windows.
    const FrameHandoff handoff = frameHandoff(close, workspace, titles, Clock::system());
    services.closeAskingForHandoff = handoff.closeAskingForHandoff;
    services.closeWithoutHandoff = handoff.closeWithoutHandoff;
    QPointer<HandoffCloseCoordinator> coordinator(close);
    services.hiding = [coordinator] { return coordinator ? coordinator->hiding() : QSet<QString>(); };
}

void connectFrames(HandoffCloseCoordinator* close, PanelFrames* frames)
{
    QObject::connect(close, &HandoffCloseCoordinator::changed, frames, &PanelFrames::handoffChanged);
}

void connectWindows(HandoffCloseCoordinator* close, WorkspaceWindows* windows)
{
    // The plain captures hold because the connection ends as soon as either the coordinator or the
    // windows object is destroyed.
    QObject::connect(close, &HandoffCloseCoordinator::changed, windows, [close, windows] {
        const QList<WorkspaceWindow*> open = windows->openWindows();
        for (WorkspaceWindow* window : open)
            if (PanelCarousel* carousel = window->carousel())
                carousel->setHiding(close->hiding());
    });
}

AccountSwitchRelaunch::Reads relaunchReads(AppEnvironment& environment)
{
    AccountSwitchRelaunch::Reads reads;
    // Only the card reader is kept from the dormant summary's reads.
    reads.cardMarkdown =
        DormantSummarySource::readsOver(environment.index(), environment.intentStore(), environment.memoryCards())
            .cardMarkdown;
    std::shared_ptr<IntentStore> store = environment.intentStore();
    // Without a store the note reader stays an empty function, which must be tested before it is
    // called.
    if (store)
        reads.note = [store](const QString& sessionId) -> std::optional<ThreadNextRecord> {
            std::optional<ThreadNextRecord> newest;
            // Keeps the latest record written by this session. The comparison is strict, so of
            // records made at 10:00, 10:05 and 10:05 the first of the two at 10:05 is returned. A
            // failed read counts as no records.
            for (const ThreadNextRecord& record : store->currentNexts().valueOr({}))
                if (record.sourceSessionId == sessionId && (!newest || record.createdAt > newest->createdAt))
                    newest = record;
            return newest;
        };
    return reads;
}

void install(AppEnvironment& environment, PanelFrames* frames, WindowServices& services, const QString& identitiesRoot)
{
    HandoffCloseCoordinator* close = environment.handoffClose();
    WorkspaceController* workspace = environment.workspace();
    // The titles and the clock are read from the services here, so they must be set before
    // install; replacing them later doesn't reach these hooks.
    frames->services().handoff = frameHandoff(close, workspace, frames->services().titles, frames->services().clock);
    frames->services().drift = frameDrift(workspace, environment.accountMigration(), identitiesRoot);
    connectFrames(close, frames);
    fillWindowServices(services, close, workspace, frames->services().titles);
    QPointer<WorkspaceController> weakWorkspace(workspace);
    // The reads are built once, from the stores the environment has at this moment. The assignment
    // replaces a callback set earlier.
    close->onSwitchAccount = [weakWorkspace, reads = relaunchReads(environment)](const HandoffCloseCoordinator::Pending& pending) {
        AccountSwitchRelaunch::relaunch(pending, weakWorkspace, reads);
    };
}

} // namespace orlo::HandoffWiring
