// Terminal panels' processes: the live controller of each panel, the records
// in runtime.json, stopping, quitting and reaping what a previous run left.

#include "OrloShell/Controller/WorkspaceController.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/SupportDirectory.h"
#include "OrloShell/Controller/ExitingProcesses.h"
#include "OrloShell/Controller/RuntimeFileWriter.h"
#include "OrloShell/Launch/ProcessReaper.h"
#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "OrloShell/Workspace/PanelTitle.h"

#include <QDateTime>

namespace orlo {

// Makes the panel's terminal and registers it under the panel id, without starting a program. The
// callbacks hold a guarded pointer to the controller and the panel's id instead of the panel
// itself, since the document may move or replace the panel while the terminal lives.
TerminalPanelController* WorkspaceController::createTerminal(const Panel& panel)
{
    auto* terminal = new TerminalPanelController(panel.id, panel.title, this);
    QPointer<WorkspaceController> self(this);
    const QString panelId = panel.id;
    // The project is looked up on each event, not captured, because a panel can be moved to
    // another project while its terminal runs. An event for a panel that has no project any more
    // is dropped.
    auto projectOf = [self, panelId]() -> std::optional<QString> { return self ? self->projectId(panelId) : std::nullopt; };

    terminal->setOnTerminalMouseDown([self, panelId, projectOf] {
        if (const auto project = projectOf())
            emit self->panelClicked(panelId, *project);
    });
    terminal->setOnOpenLink([self, panelId, projectOf](const QString& link) {
        if (const auto project = projectOf())
            emit self->linkOpened(panelId, *project, link);
    });
    terminal->setOnContextAction([self, panelId, projectOf](TerminalContextAction action) {
        if (const auto project = projectOf())
            emit self->terminalContextActionChosen(panelId, *project, action);
    });
    terminal->setOnUserInput([self, panelId](DraftEffect effect) {
        if (self)
            emit self->panelUserInput(panelId, effect);
    });
    terminal->setOnSelectionChanged([self, panelId](bool hasSelection) {
        if (self)
            emit self->terminalSelectionChanged(panelId, hasSelection);
    });
    terminal->onProcessStarted = [self, panelId](const PanelProcessRecord& record) {
        if (self)
            self->processStarted(panelId, record);
    };
    terminal->onProcessExited = [self, panelId](const PanelExit& exit) {
        if (self)
            self->processExited(panelId, exit);
    };
    const PanelKind kind = panel.kind;
    const QString cwd = panel.cwd;
    const AgentID agent = panel.agentId;
    // Kind, folder and agent are fixed when the terminal is made, so titles are derived from the
    // values of that moment.
    terminal->onTitleChanged = [self, panelId, kind, cwd, agent](const QString& terminalTitle) {
        if (self)
            self->setTitle(PanelTitle::derive(terminalTitle, kind, cwd, std::nullopt, agent), panelId);
    };
    if (panel.kind == PanelKind::agent) {
        terminal->onRestartRequested = [self, panelId] {
            if (self)
                self->relaunchAgent(panelId);
        };
        terminal->onExitActionRequested = [self, panelId] {
            if (!self)
                return;
            // Read when the user asks, so the sign-in uses the configuration folder the panel has
            // by then.
            const auto found = self->panel(panelId);
            const auto project = self->projectId(panelId);
            if (found && project)
                self->signInAgain(*project, found->agentId, found->configDir);
        };
        // Sign-in failures are read off the screen while the agent runs: the
        // agents keep retrying after a refused key instead of exiting.
        connect(&terminal->terminalView()->session(), &TerminalSession::screenChanged, this,
                [self, panelId] {
                    if (self)
                        self->judgeRunningScreen(panelId);
                });
    }
    // From here controller() finds the terminal. An earlier entry under the same id is replaced,
    // which is how a launch still being prepared for the old terminal is recognised as outdated.
    m_controllers.insert(panel.id, terminal);
    emit controllersChanged();
    return terminal;
}

void WorkspaceController::processStarted(const QString& panelId, const PanelProcessRecord& started)
{
    // A fresh process clears what was noted about the previous one, so the same notices can come
    // up again for it.
    m_reportedGone.remove(panelId);
    m_signInOffered.remove(panelId);
    record(started);
    const auto found = panel(panelId);
    if (found && found->kind == PanelKind::agent)
        emit agentProcessStarted(panelId);
    if (m_pendingPrefills.contains(panelId)) {
        // Taking the text out of the map makes sure it is typed once: a restart of the panel finds
        // nothing left to type.
        const QString prefill = m_pendingPrefills.take(panelId);
        if (TerminalPanelController* terminal = controller(panelId))
            terminal->sendWhenReady(prefill, 10);
    }
}

// Both parameters are copies on purpose. Closing the panel can lead to the terminal's callback
// being cleared, and the panel id passed in lives inside that callback.
void WorkspaceController::processExited(QString panelId, PanelExit exit)
{
    clearRuntimeRecord(panelId);
    agentProcessEndedCleanup(panelId);
    // The session is read before the panel can be closed below, because afterwards the lookup by
    // panel id may find nothing.
    const std::optional<QString> session = sessionId(panelId);
    TerminalPanelController* terminal = controller(panelId);
    if (terminal)
        judgeLogin(panelId, exit, terminal);
    // Code 0 alone isn't enough: the program must also have run for the minimum time. One that
    // returns 0 right after starting counts as failed, so its panel stays open with its output.
    const bool clean = exit.code && *exit.code == 0 && exit.ranFor >= PanelExit::minimumIntentionalRun;
    if (clean)
        closePanel(panelId, true, SessionEndCause::panelClosed);
    if (session)
        emit sessionEnded(*session, clean ? SessionEndCause::cleanExit : SessionEndCause::failed);
    // Looked up again, since judging the login or closing the panel may have removed or replaced
    // the terminal. An exit the user asked for raises no alarm.
    terminal = controller(panelId);
    if (terminal && !terminal->intentionalTermination() && !clean)
        emit unexpectedExit(panelId);
}

void WorkspaceController::record(const PanelProcessRecord& started)
{
    // The old record goes before the new one is added, so a panel has one record at most and a
    // restart doesn't leave the earlier pid behind.
    m_runtime.panels.removeIf([&](const PanelProcessRecord& record) { return record.panelId == started.panelId; });
    m_runtime.panels.append(started);
    persistRuntime();
}

void WorkspaceController::clearRuntimeRecord(const QString& panelId)
{
    m_runtime.panels.removeIf([&](const PanelProcessRecord& record) { return record.panelId == panelId; });
    persistRuntime();
}

void WorkspaceController::persistRuntime()
{
    m_runtimeWriter->write(m_runtime);
}

void WorkspaceController::finishTermination()
{
    // What the quit left running is on file before the application goes.
    m_runtimeWriter->flush();
    emit terminationFinished();
}

void WorkspaceController::setTitle(const QString& title, const QString& panelId)
{
    // The comparison goes through the const lookup first. A program that keeps sending the same
    // title then causes no change of the document.
    const Panel* current = std::as_const(*this).findPanel(panelId);
    if (current && current->title == title)
        return;
    if (Panel* found = findPanel(panelId))
        found->title = title;
    documentChanged();
}

// Detaches the terminal from the panel and, with hangUp, ends its program. The panel itself stays
// in the document. Without hangUp nothing is terminated here and the record is dropped at once.
void WorkspaceController::releaseTerminal(const QString& panelId, bool hangUp)
{
    // Taken out of the map first, so that a launch still on its way finds no matching controller
    // and gives up.
    const QPointer<TerminalPanelController> terminal = m_controllers.take(panelId);
    std::optional<PanelProcessRecord> running;
    for (const PanelProcessRecord& record : std::as_const(m_runtime.panels))
        if (record.panelId == panelId)
            running = record;
    if (terminal) {
        // Cleared before the hang-up, so that the exit it causes doesn't reach processExited and
        // get judged as a failure or a clean end.
        terminal->onProcessExited = nullptr;
        if (hangUp)
            terminal->terminate(m_services.graceSeconds);
        terminal->deleteLater();
        emit controllersChanged();
    }
    // A process that ignores the hang-up keeps its record until it is gone;
    // it is killed when the grace ends.
    if (running && hangUp)
        m_exiting->watch(*running, m_services.graceSeconds);
    else
        clearRuntimeRecord(panelId);
}

qsizetype WorkspaceController::exitingProcessCount() const { return m_exiting->count(); }

void WorkspaceController::relaunchAgent(const QString& panelId)
{
    // The old terminal has to be gone before the panel is woken, since both are registered under
    // the same panel id.
    releaseTerminal(panelId, true);
    (void)wake(panelId, std::nullopt, std::nullopt);
}

void WorkspaceController::stopPanel(const QString& panelId)
{
    if (!controller(panelId))
        return;
    releaseTerminal(panelId, true);
    // The process ends without its exit being handled: what it was granted
    // goes now.
    agentProcessEndedCleanup(panelId);
    if (const auto session = sessionId(panelId))
        emit sessionEnded(*session, SessionEndCause::stopped);
}

void WorkspaceController::terminateAll()
{
    // Set before anything else, so that a launch already queued in the pacer is no longer taken
    // over by its terminal.
    m_isTerminatingAll = true;
    if (m_restoreAliveArmed) {
        m_restoreAliveArmed = false;
        markAliveForRestore();
    }
    // Panels that are being closed are left out of this announcement.
    for (const Panel& panel : runningAgentPanels())
        if (panel.sessionId && !m_closing.contains(panel.id))
            emit sessionEnded(*panel.sessionId, SessionEndCause::appQuit);
    // Exits caused by quitting are not handled as exits (no sign-in
    // judgement, no clean-exit close that would drop the panel).
    const QList<PanelProcessRecord> running = m_runtime.panels;
    // Each terminal's callback is cleared before its program is told to end, as in
    // releaseTerminal.
    for (const auto& terminal : std::as_const(m_controllers))
        if (terminal) {
            terminal->onProcessExited = nullptr;
            terminal->terminate(m_services.graceSeconds);
        }
    for (const PanelProcessRecord& record : running)
        m_exiting->watch(record, m_services.graceSeconds);
    saveNow();
    // If nothing is being watched, quitting is finished on the spot, after the document was saved.
    if (m_exiting->count() == 0)
        finishTermination();
}

int WorkspaceController::reapOrphans(const SingleInstanceLock& lock, const ProcessProbe& probe)
{
    // runtime.json belongs to the run that holds the support folder's lock.
    if (!lock.isHeld())
        return 0;
    // The reaper works from the file, so writes that are still waiting must reach it first.
    m_runtimeWriter->flush();
    const int reaped = ProcessReaper::reapAtStartup(m_paths.runtime, probe, ProcessReaper::systemSignalSender());
    ProcessReaper::reportToConsole(reaped);
    // The list in memory is emptied as well, or the next change would write the old records back
    // to the file.
    m_runtime.panels.clear();
    return reaped;
}

} // namespace orlo
