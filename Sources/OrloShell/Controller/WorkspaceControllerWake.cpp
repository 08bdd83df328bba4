// Waking dormant agent panels, restoring live ones across an update, binding
// sessions to panels, and sign-in failures.

#include "OrloShell/Controller/WorkspaceController.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Agents/LoginCommand.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloShell/Controller/LaunchPreparation.h"
#include "OrloShell/Controller/MainThreadPacer.h"
#include "OrloShell/Launch/LoginFailureFile.h"
#include "OrloShell/Launch/ShellPrefill.h"
#include "OrloShell/Launch/SignInOffer.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "OrloShell/Workspace/PendingRestoreMarker.h"

#include <cstdio>

namespace orlo {

namespace {

// Goes to stderr as UTF-8. The text is passed as an argument and not as the format, so a percent
// sign in it prints as it is.
void writeConsoleLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
}

} // namespace

// ---------------------------------------------------------------- waking

PanelWakePlan WorkspaceController::wakePlan(const Panel& panel)
{
    const AgentDescriptor& agent = AgentRegistry::descriptor(panel.agentId);
    // An override that doesn't run the agent's own binary has no session to resume, so neither
    // hook is asked.
    if (panel.launchOverride && !PanelWakePlan::overrideWrapsAgentBinary(*panel.launchOverride, agent))
        return PanelWakePlan::startFreshUnbound();
    const auto discover = [this, &panel]() -> std::optional<QString> {
        return discoverSessionId ? discoverSessionId(panel) : std::nullopt;
    };
    // An unset hook knows no session.
    const auto exists = [this](const QString& id) { return sessionExists && sessionExists(id); };
    // The id generator is passed as a function, so a new id is made only if the plan calls for
    // one.
    return PanelWakePlan::make(panel, agent, exists, discover, [] { return AgentArgv::newSessionId(); });
}

// This works out a whole plan and throws it away, so it can call both session hooks, and a new id
// made along the way is never stored.
bool WorkspaceController::canResume(const Panel& panel) { return wakePlan(panel).isResume(); }

Expected<bool, PanelLaunchError> WorkspaceController::wake(const QString& panelId) { return wake(panelId, std::nullopt, std::nullopt); }

// True means a launch was handed on, false means there was nothing to do, and an error carries the
// plan's refusal. The order matters: plan, session id, trial arguments, grants, terminal, launch.
Expected<bool, PanelLaunchError> WorkspaceController::wake(const QString& panelId, const std::optional<PanelWakePlan>& forcedPlan,
                                                           const std::optional<QString>& prompt)
{
    // A panel that already has a controller is left alone, so a repeated wake doesn't start a
    // second terminal.
    if (controller(panelId))
        return false;
    const auto found = panel(panelId);
    const auto place = locatePanel(panelId);
    if (!found || found->kind == PanelKind::browser || !place)
        return false;
    const AgentDescriptor& agent = AgentRegistry::descriptor(found->agentId);
    // Read in place, and not once the session id below changes the document.
    const Space& space = std::as_const(m_workspace.spaces)[place->spaceIndex];
    // Copied out now because setSessionId below edits the workspace, after which the reference to
    // the space must not be used.
    const QString projectId = space.projects[place->projectIndex].id;

    auto job = std::make_shared<LaunchJob>();
    job->inputs.cwd = found->cwd;
    job->inputs.spaceEnv = space.envVars;
    job->inputs.agent = agent;
    job->inputs.configDir = found->configDir;
    job->inputs.shellPath = m_services.shellVariable;

    const bool wrapsAgent = found->launchOverride && PanelWakePlan::overrideWrapsAgentBinary(*found->launchOverride, agent);
    if (found->launchOverride && !wrapsAgent) {
        // The override runs as the space configured it, in the login shell.
        job->inputs.launchOverride = found->launchOverride;
        // This path returns without a plan, a session id, grants or arguments; a forced plan and a
        // prompt passed by the caller have no effect here.
        createTerminal(*found);
        runLaunch(*found, job);
        return true;
    }

    const PanelWakePlan plan = forcedPlan ? *forcedPlan : wakePlan(*found);
    // Only the two fresh plans touch the stored id: one binds the new id, the other clears the old
    // one so the panel doesn't keep pointing at a session it no longer runs. Other plans, such as
    // a resume, leave it as it is.
    if (const auto* fresh = std::get_if<PanelWakePlan::StartFresh>(&plan.value))
        setSessionId(fresh->sessionId, panelId);
    else if (std::holds_alternative<PanelWakePlan::StartFreshUnbound>(plan.value))
        setSessionId(std::nullopt, panelId);
    // A command that wraps the agent is run without the prompt.
    const std::optional<QString> wakePrompt = wrapsAgent ? std::nullopt : prompt;

    // Only a panel id that is a UUID names a folder for tool files; a panel
    // with another id runs its agent without the application's tools.
    const std::optional<QString> outputDir = outputDirectory(panelId);
    // False for a panel of another kind and for a plan that opens only a shell. In that case
    // neither branch below runs and the job gets no argument builder.
    const bool runsAgent = found->kind == PanelKind::agent && !std::holds_alternative<PanelWakePlan::ShellOnly>(plan.value);
    const bool withTools = runsAgent && outputDir.has_value();
    // The plan's own refusals come now, before anything starts.
    const auto checked = plan.args(agent, wakePrompt, AgentArgv::Grants{withTools, false, QString()}, std::nullopt, outputDir);
    // No grant has been minted and no terminal made yet, so a refusal leaves neither to undo. The
    // arguments of this trial are dropped, since the script path and the workstream text are only
    // filled in by the builders below.
    if (!checked)
        return checked.error();

    if (withTools) {
        // Has to follow the check above: minting replaces the grants the panel held before.
        const Grants grants = mintGrants(panelId, agent);
        job->toolFiles = PrivateMCPFiles::AgentGrants{agent.id, grants.browser, grants.panels};
        job->outputDirectory = *outputDir;
        const std::optional<WorkstreamLaunch> workstream = workstreamLaunch(projectId);
        // Without a running panel-tools server this is false while the browser grant is still
        // present, so the agent is launched with the first kind of tools and not the second.
        const bool panelTools = grants.panels.has_value();
        // Everything is captured by value and the controller isn't captured at all, so the builder
        // gives the same result whenever it runs, even if the document has changed since.
        job->arguments = [plan, agent, wakePrompt, panelTools, workstream,
                          outputDir](const QString& script) -> LaunchResult<std::optional<QStringList>> {
            return plan.args(agent, wakePrompt, AgentArgv::Grants{true, panelTools, script}, AgentArgv::workstreamText(workstream),
                             outputDir);
        };
    } else if (runsAgent) {
        // An agent whose panel id names no folder still gets its workstream text, but no tools and
        // no output folder; the script argument is ignored.
        const std::optional<WorkstreamLaunch> workstream = workstreamLaunch(projectId);
        job->arguments = [plan, agent, wakePrompt, workstream](const QString&) -> LaunchResult<std::optional<QStringList>> {
            return plan.args(agent, wakePrompt, AgentArgv::Grants{false, false, QString()}, AgentArgv::workstreamText(workstream),
                             std::nullopt);
        };
    }
    // Here the job carries the override together with the argument builder, unlike the early
    // return above, which set the override alone.
    if (wrapsAgent)
        job->inputs.launchOverride = found->launchOverride;

    // Read again because setSessionId may have changed the panel since the first copy was taken;
    // launching from that copy would use the old session id. The first copy serves only if the
    // panel can no longer be found.
    const Panel current = panel(panelId).value_or(*found);
    createTerminal(current);
    runLaunch(current, job);
    return true;
}

// Starts a new session even where the old one could be resumed. Panels that are not agents, are
// unknown or already have a terminal give false.
Expected<bool, PanelLaunchError> WorkspaceController::wakeFresh(const QString& panelId, const std::optional<QString>& prompt)
{
    const auto found = panel(panelId);
    if (controller(panelId) || !found || found->kind != PanelKind::agent)
        return false;
    const AgentDescriptor& agent = AgentRegistry::descriptor(found->agentId);
    // Where the application chooses the session id, a new one is made now and stored by wake.
    // Otherwise the panel starts unbound and bindDiscoveredSessionsIfNeeded can bind it once the
    // agent's session is found.
    const PanelWakePlan plan = agent.sessionBinding.asOrloChosen() ? PanelWakePlan::startFresh(AgentArgv::newSessionId())
                                                                  : PanelWakePlan::startFreshUnbound();
    return wake(panelId, plan, prompt);
}

// ---------------------------------------------------------------- restoring across an update

void WorkspaceController::markAliveForRestore()
{
    QStringList ids;
    // Panels in the middle of closing still count as running, so they are left out here; otherwise
    // the next start would bring back a panel the user had closed.
    for (const Panel& panel : runningAgentPanels())
        if (!m_closing.contains(panel.id))
            ids.append(panel.id);
    PendingRestoreMarker::write(ids, *m_paths.pendingRestore);
}

int WorkspaceController::restoreAlive()
{
    const auto marker = PendingRestoreMarker::take(*m_paths.pendingRestore);
    if (!marker)
        return 0;
    // Each panel wakes in a turn of the event loop of its own (its terminal
    // is made on the main thread), so fifty panels never stall the loop; the
    // count is of the panels found to wake.
    const QStringList toWake = marker->panelsToWake(m_workspace);
    QPointer<WorkspaceController> self(this);
    for (const QString& panelId : toWake)
        m_pacer->post([self, panelId] {
            // The result is dropped, so a panel that turns out to be awake already, or whose plan
            // refuses, is still part of the returned count.
            if (self)
                (void)self->wake(panelId);
        });
    const int woken = int(toWake.size());
    // The line compares the ids in the marker with the panels found to wake, say 5 against 3. The
    // line about restored panels is considered only when there is no failure line.
    if (const auto line = PendingRestoreMarker::failureLogLine(marker->panelIds.size(), woken))
        writeConsoleLine(*line);
    else if (const auto restored = PendingRestoreMarker::restoredLogLine(woken))
        writeConsoleLine(*restored);
    return woken;
}

// ---------------------------------------------------------------- sessions

void WorkspaceController::setSessionId(const std::optional<QString>& id, const QString& panelId)
{
    // The id is stored before the document change is announced and before panelSessionBound goes
    // out, so listeners that read the panel see the new value. Clearing the id with nullopt emits
    // no bound signal and leaves login failures alone.
    if (Panel* found = findPanel(panelId))
        found->sessionId = id;
    documentChanged();
    if (id) {
        clearLoginFailureOnDiscoveredBind(panelId);
        emit panelSessionBound(panelId, *id);
    }
}

void WorkspaceController::adoptSessionId(const QString& id, const QString& panelId) { setSessionId(id, panelId); }

void WorkspaceController::bindDiscoveredSessionsIfNeeded()
{
    if (!discoverSessionId)
        return;
    // Collects the ids of all panels, dormant ones included, so a running panel can't take over a
    // session that a sleeping panel would resume.
    QSet<QString> claimed;
    for (const Space& space : std::as_const(m_workspace.spaces))
        for (const Project& project : space.projects)
            for (const Panel& panel : project.panels)
                if (panel.sessionId)
                    claimed.insert(*panel.sessionId);
    // The loop runs over copies, so setSessionId can edit the workspace inside it without
    // disturbing the iteration.
    for (const Panel& panel : runningAgentPanels()) {
        if (panel.sessionId)
            continue;
        // These panels get their id when they are launched. One with an override is still looked
        // up, because wake can start an override without storing any id.
        if (AgentRegistry::descriptor(panel.agentId).sessionBinding.asOrloChosen() && !panel.launchOverride)
            continue;
        const auto discovered = discoverSessionId(panel);
        if (!discovered || claimed.contains(*discovered))
            continue;
        setSessionId(*discovered, panel.id);
        // Keeps the set current within the pass: if two unbound panels both discover session S,
        // the first one binds it and the second stays unbound until a later call.
        claimed.insert(*discovered);
    }
}

// Returns copies in document order; changing one of them doesn't change the workspace.
QList<Panel> WorkspaceController::runningAgentPanels() const
{
    QList<Panel> running;
    for (const Space& space : m_workspace.spaces)
        for (const Project& project : space.projects)
            for (const Panel& panel : project.panels)
                if (panel.kind == PanelKind::agent && isRunning(panel.id))
                    running.append(panel);
    return running;
}

bool WorkspaceController::isLiveAgentPanel(const QString& panelId) const
{
    const auto found = panel(panelId);
    return found && found->kind == PanelKind::agent && isRunning(panelId);
}

void WorkspaceController::setForkParent(const QString& panelId, const QString& parentPanelId,
                                        const std::optional<QString>& parentSessionId)
{
    // An unknown panel returns early, so the document isn't reported as changed for it.
    Panel* found = findPanel(panelId);
    if (!found)
        return;
    found->parentPanelId = parentPanelId;
    found->parentSessionId = parentSessionId;
    documentChanged();
}

// Changes only the configuration folder, with nullopt clearing it. The session id stays, and a
// terminal that is already running is not restarted.
void WorkspaceController::rebind(const QString& panelId, const std::optional<QString>& configDir)
{
    if (Panel* found = findPanel(panelId))
        found->configDir = configDir;
    documentChanged();
}

// ---------------------------------------------------------------- sign-in failures

bool WorkspaceController::usesOwnLogin(const Panel& panel) const { return SignInOffer::usesOwnLogin(panel); }

void WorkspaceController::judgeRunningScreen(const QString& panelId)
{
    // An entry in m_lastScreenJudged means a read is already scheduled, so further changes join
    // it. With changes at 0, 100 and 400 ms there is one read at 500 ms that sees all three; a
    // change at 600 ms schedules the next for 1100 ms.
    if (m_signInOffered.contains(panelId) || m_lastScreenJudged.contains(panelId))
        return;
    // Read the screen at most twice a second, the last change included.
    m_lastScreenJudged.insert(panelId, 0);
    QPointer<WorkspaceController> self(this);
    QTimer::singleShot(500, this, [self, panelId] {
        if (!self)
            return;
        // Removed before any of the returns below, or a panel that failed one of those checks
        // would never be read again.
        self->m_lastScreenJudged.remove(panelId);
        // Panel and terminal are looked up afresh, since either may have gone or the process may
        // have ended in the half second since scheduling.
        const auto found = self->panel(panelId);
        TerminalPanelController* terminal = self->controller(panelId);
        if (!found || !terminal || !self->isRunning(panelId) || !self->usesOwnLogin(*found))
            return;
        if (SignInOffer::showsAuthFailure(*found, terminal->screenText()))
            self->offerSignIn(*found, terminal);
    });
}

void WorkspaceController::offerSignIn(const Panel& panel, TerminalPanelController* terminal)
{
    if (m_signInOffered.contains(panel.id))
        return;
    // Marked before the failure is recorded, because recording emits a signal and a slot that
    // leads back here must not make a second offer.
    m_signInOffered.insert(panel.id);
    recordLoginFailure(LoginKey{panel.agentId, panel.configDir}, panel.id);
    terminal->setExitAction(PanelExitAction::signInAgain(LoginCommand::compose(AgentRegistry::descriptor(panel.agentId), panel.configDir)));
}

// Judges a finished run in three steps: offer a sign-in if the exit calls for it, keep an offer
// made earlier, and only then consider whether the run proves that the login works.
void WorkspaceController::judgeLogin(const QString& panelId, const PanelExit& exit, TerminalPanelController* terminal)
{
    const auto found = panel(panelId);
    if (!found || found->kind != PanelKind::agent)
        return;
    const QString screen = terminal->screenText();
    if (SignInOffer::shouldOffer(*found, exit, screen)) {
        offerSignIn(*found, terminal);
        return;
    }
    // A failure seen while this run went on is not taken back by its end.
    if (m_signInOffered.contains(panelId))
        return;
    // A run that ended too soon proves nothing about the login, so the failure stays. Clearing
    // works on the agent and configuration folder together, so it counts for every panel that
    // shares that login.
    if (usesOwnLogin(*found) && exit.ranFor >= PanelExit::minimumIntentionalRun && !SignInOffer::showsAuthFailure(*found, screen))
        clearLoginFailure(LoginKey{found->agentId, found->configDir});
}

// Every change to the ledger in this file goes through here. An equal ledger is neither announced
// nor written, which is why callers edit a copy: changing the member in place would make the
// comparison useless.
void WorkspaceController::publishLoginFailures(const LoginFailureLedger& ledger)
{
    if (ledger == m_loginFailures)
        return;
    m_loginFailures = ledger;
    emit loginFailuresChanged();
    // In read-only mode the new state is kept in memory and announced, but not written. A failed
    // write is likewise only logged, and the ledger in memory stays in force.
    if (m_isReadOnly)
        return;
    const Status saved = LoginFailureFile::save(m_loginFailures, *m_paths.loginFailures);
    if (!saved)
        log::failure(log::category("sign-in"), QStringLiteral("write login-failures.json"), saved.reason());
}

void WorkspaceController::recordLoginFailure(const LoginKey& key, const QString& panelId)
{
    LoginFailureLedger ledger = m_loginFailures;
    ledger.record(key, m_services.clock.now(), panelId);
    publishLoginFailures(ledger);
}

void WorkspaceController::clearLoginFailure(const LoginKey& key)
{
    LoginFailureLedger ledger = m_loginFailures;
    ledger.clear(key);
    publishLoginFailures(ledger);
}

void WorkspaceController::clearLoginFailureOnDiscoveredBind(const QString& panelId)
{
    const auto found = panel(panelId);
    // Applies only to agents that make their own session ids: there a bound session was found and
    // not assigned, so it counts as a sign that the login works. An id chosen by the application
    // says nothing of the kind.
    if (found && usesOwnLogin(*found) && !AgentRegistry::descriptor(found->agentId).sessionBinding.asOrloChosen())
        clearLoginFailure(LoginKey{found->agentId, found->configDir});
}

// Not a pure query: when the login was refreshed after the failure, it clears the entry and
// publishes the ledger, which emits a signal and may write the file.
bool WorkspaceController::isLoginExpired(AgentID agent, const std::optional<QString>& configDir)
{
    const LoginKey key{agent, configDir};
    if (!m_loginFailures.isExpired(key))
        return false;
    // For this agent the recorded failure stands without asking the refresh reader, so it takes a
    // clear from elsewhere, such as a good run, to end it.
    if (agent == AgentID::claudeCode)
        return true;
    LoginFailureLedger ledger = m_loginFailures;
    const auto refreshed = m_services.lastRefreshReader ? m_services.lastRefreshReader(configDir) : std::nullopt;
    // Works on a copy, so the ledger is published only if the entry was really cleared. With no
    // reader set, the refresh time passed in is nullopt.
    if (!ledger.clearIfRefreshed(key, refreshed))
        return true;
    publishLoginFailures(ledger);
    return false;
}

std::optional<Panel> WorkspaceController::signInAgain(const QString& projectId, AgentID agent, const std::optional<QString>& configDir)
{
    const QString command = LoginCommand::compose(AgentRegistry::descriptor(agent), configDir);
    // The composed command has to pass the prefill check before a shell is opened, so a rejected
    // command leaves no empty shell behind. The caller gets nullopt for that and for a shell that
    // can't be opened, and can't tell the two apart.
    const auto checked = ShellPrefill::checked(command);
    if (!checked)
        return std::nullopt;
    const auto opened = openShell(projectId, true, *checked);
    if (!opened)
        return std::nullopt;
    return *opened;
}

// Prefers the active space if it belongs to the identity, then takes the first matching space in
// document order that yields a project. Within a space the last selected project comes before the
// first one.
std::optional<QString> WorkspaceController::signInProjectId(const QString& identityId) const
{
    const auto pick = [](const Space& space) -> std::optional<QString> {
        if (space.lastSelectedProjectId)
            return space.lastSelectedProjectId;
        if (!space.projects.isEmpty())
            return space.projects.first().id;
        return std::nullopt;
    };
    if (const auto active = activeSpace(); active && active->identityId == identityId)
        if (const auto chosen = pick(*active))
            return chosen;
    // A matching space without projects or a last selection yields nothing and the search moves
    // on. So if the active space is empty and the next one of the same identity holds P1 and P2,
    // with neither selected last, the answer is P1.
    for (const Space& space : m_workspace.spaces)
        if (space.identityId == identityId)
            if (const auto chosen = pick(space))
                return chosen;
    return std::nullopt;
}

} // namespace orlo
