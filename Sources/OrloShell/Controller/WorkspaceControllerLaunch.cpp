// Opening agent and shell panels, and the launch every terminal panel goes
// through: decided on the main thread, prepared and its program started on a
// worker, taken over by its terminal in a paced turn of the event loop.

#include "OrloShell/Controller/WorkspaceController.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Controller/LaunchPreparation.h"
#include "OrloShell/Controller/MainThreadPacer.h"
#include "OrloShell/Launch/IdentityStore.h"
#include "OrloShell/Launch/OverrideComposition.h"
#include "OrloShell/Terminal/TerminalPanelController.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QUuid>

namespace orlo {

namespace {

// A new random id each call, in upper case and without the braces QUuid adds by default, so it is
// 36 characters long.
QString newPanelId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// Launch preparation runs on a pool of its own, so waits for the login shell
// never hold the shared pool.
QThreadPool* launchPool()
{
    // The static is set up once, on the first call, and later calls get the same pool. Panel
    // launches and worktree creation both queue here.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        // At most four jobs run at a time and a fifth waits for a free thread, so slow worktree
        // creations can delay launches as well.
        made->setMaxThreadCount(4);
        // The expiry is in milliseconds: a thread that has been idle for 30 seconds ends, and the
        // pool starts a new one when work comes in.
        made->setExpiryTimeout(30000);
        return made;
    }();
    return pool;
}

// An absent or blank override counts as composing, since there is nothing to combine: "  " trims
// to empty and gives true. Any other text passes only if its plan comes out in the composed form.
// openAgent uses the answer to decide whether the panel may record the session id chosen for it.
bool overrideComposes(const std::optional<QString>& launchOverride, const AgentDescriptor& agent)
{
    if (!launchOverride || text::trimmedWhitespaceAndNewlines(*launchOverride).isEmpty())
        return true;
    return OverrideComposition::plan(*launchOverride, agent).asComposed() != nullptr;
}

} // namespace

// Callers must look at error before they use the result. It can be set while a path is returned as
// well, and it is never cleared here, so it has to be empty on entry. An empty result without an
// error is a normal outcome, for an identity that has no folder of its own.
std::optional<QString> WorkspaceController::identityConfigDir(const Space& space, AgentID agent,
                                                              std::optional<IdentityError>& error) const
{
    const auto identity = m_workspace.identity(space);
    if (const auto* failed = std::get_if<IdentityError>(&identity)) {
        error = *failed;
        return std::nullopt;
    }
    const Identity& resolved = std::get<Identity>(identity);
    const auto dir = IdentityAgentDirs::configDir(resolved, agent, m_services.identitiesRoot);
    // The folder is demanded only of an identity that names a configDir. For such an identity, a
    // path that can't be worked out and a path that isn't a folder on disk give the same error.
    if (resolved.configDir && (!dir || !QFileInfo(*dir).isDir()))
        error = IdentityError::notProvisioned(resolved.id);
    return dir;
}

// Adds a finished panel to the document without creating a terminal or starting a launch. An
// unknown project is ignored without a signal.
void WorkspaceController::attach(const Panel& panel, const QString& projectId, bool selecting)
{
    const auto place = locate(projectId);
    if (!place)
        return;
    Project& project = m_workspace.spaces[place->first].projects[place->second];
    project.panels.append(panel);
    if (selecting)
        project.activePanelId = panel.id;
    documentChanged();
}

// ---------------------------------------------------------------- agent panels

PanelOpening WorkspaceController::openAgentPanel(const QString& projectId, AgentID agent, const std::optional<QString>& prompt,
                                                 const std::optional<QString>& launchOverride, const std::optional<QString>& modelId,
                                                 const std::optional<OllamaModelLocation>& modelLocation,
                                                 const std::optional<AgentLaunchCustomization>& customization)
{
    // The two empty values are the worktree path and branch, so the panel opens in the project's
    // own folder.
    return openAgent(projectId, std::nullopt, std::nullopt, agent, prompt, launchOverride, modelId, modelLocation, customization);
}

PanelOpening WorkspaceController::openAgentPanelInWorktree(const QString& projectId, const QString& worktreePath, const QString& branch,
                                                           AgentID agent, const std::optional<QString>& prompt,
                                                           const std::optional<AgentLaunchCustomization>& customization)
{
    // Passing no override does not mean running without one: openAgent then falls back to the
    // override stored for this project and agent, unless a customization is given.
    return openAgent(projectId, worktreePath, branch, agent, prompt, std::nullopt, std::nullopt, std::nullopt, customization);
}

// Creates the worktree on a worker, then opens the panel back in the reply. Each path through this
// code ends in one call of done: an empty panel when the project or the controller is gone, an
// error when the worktree could not be made, and otherwise whatever openAgent returned.
void WorkspaceController::openWorktreeAgentPanel(const QString& projectId, const QString& branch, AgentID agent,
                                                 const std::optional<QString>& prompt, std::function<void(PanelOpening)> done)
{
    const auto found = project(projectId);
    // Here done runs before this method returns, while in the other cases it runs later, so a
    // caller must be ready for both.
    if (!found) {
        done(std::optional<Panel>());
        return;
    }
    // The worker gets copies of the path and branch only, because the document may change on the
    // main thread while it runs.
    const QString repo = found->path;
    QPointer<WorkspaceController> self(this);
    runInBackground(
        this, [repo, branch] { return WorktreeManager::create(repo, branch); },
        [self, projectId, branch, agent, prompt, done](std::variant<QString, WorktreeError> created) {
            // The error is looked at before the controller, so a failed creation is reported even
            // if the controller has gone meanwhile.
            if (const auto* error = std::get_if<WorktreeError>(&created)) {
                done(PanelOpenError{*error});
                return;
            }
            if (!self) {
                done(std::optional<Panel>());
                return;
            }
            // The project is looked up afresh by its id inside openAgent. If it was removed while
            // the worktree was being made, the result is an empty panel.
            done(self->openAgentPanelInWorktree(projectId, std::get<QString>(created), branch, agent, prompt));
        },
        launchPool());
}

// Everything that can refuse the launch at once comes first: the project and the identity. Only
// then are grants minted, the panel added and the job handed to runLaunch. The returned panel says
// that the launch has begun, not that the program runs: a later failure is announced through
// launchFailed.
PanelOpening WorkspaceController::openAgent(const QString& projectId, const std::optional<QString>& worktreePath,
                                            const std::optional<QString>& branch, AgentID agentId,
                                            const std::optional<QString>& prompt, const std::optional<QString>& launchOverrideArgument,
                                            const std::optional<QString>& modelId,
                                            const std::optional<OllamaModelLocation>& modelLocation,
                                            const std::optional<AgentLaunchCustomization>& customization)
{
    const AgentDescriptor& agent = AgentRegistry::descriptor(agentId);
    std::optional<QString> effectiveOverride;
    // A customization rules out any override. Without one, an override passed in wins over the one
    // stored for this project and agent.
    if (!customization)
        effectiveOverride = launchOverrideArgument ? launchOverrideArgument : launchOverride(projectId, agentId);
    // The id is made up front only for agents that accept one from Orlo. For the others the panel
    // starts without a session id.
    const std::optional<QString> chosenSessionId =
        agent.sessionBinding.asOrloChosen() ? std::optional(AgentArgv::newSessionId()) : std::nullopt;

    const auto place = locate(projectId);
    if (!place)
        return std::optional<Panel>();
    const Space& space = m_workspace.spaces[place->first];
    std::optional<IdentityError> identityError;
    const std::optional<QString> configDir = identityConfigDir(space, agentId, identityError);
    if (identityError)
        return PanelOpenError{*identityError};

    Panel panel;
    panel.id = newPanelId();
    panel.kind = PanelKind::agent;
    panel.title = customization ? customization->name : agent.binaryName;
    // The worktree folder wins over the project's path, so the program starts on the new branch
    // although the panel belongs to the project.
    panel.cwd = worktreePath.value_or(space.projects[place->second].path);
    panel.configDir = configDir;
    panel.worktreeBranch = branch;
    panel.agentId = agentId;
    panel.launchOverride = effectiveOverride;
    if (!worktreePath) {
        panel.modelId = modelId;
        panel.modelLocation = modelLocation;
    }
    // The panel keeps the id only if the override leaves room for Orlo's arguments. With an
    // override that doesn't compose, the panel stays without a session id, and no
    // panelSessionBound is sent for it below.
    if (chosenSessionId && overrideComposes(effectiveOverride, agent))
        panel.sessionId = chosenSessionId;

    // Grants are tied to the panel id and are minted after the last early return, so a refused
    // opening leaves none behind. If the launch fails later, failLaunch withdraws them by the same
    // id.
    const Grants grants = mintGrants(panel.id, agent);
    const std::optional<WorkstreamLaunch> workstream = workstreamLaunch(projectId);
    const QString outputDir = *outputDirectory(panel.id);

    // The job is filled on the main thread, here and at the start of runLaunch, and is then read
    // by the worker. It must not be changed once runLaunch has handed it over.
    auto job = std::make_shared<LaunchJob>();
    job->inputs.cwd = panel.cwd;
    job->inputs.spaceEnv = space.envVars;
    job->inputs.agent = agent;
    job->inputs.configDir = configDir;
    job->inputs.shellPath = m_services.shellVariable;
    job->inputs.launchOverride = effectiveOverride;
    job->toolFiles = PrivateMCPFiles::AgentGrants{agentId, grants.browser, grants.panels};
    job->outputDirectory = outputDir;
    const bool panelTools = grants.panels.has_value();
    // The lambda captures by value and leaves the controller out, because it travels with the job
    // to another thread and may outlive the project it was made for. A failure to build the
    // arguments is passed on as an error instead of an empty list.
    job->arguments = [agent, chosenSessionId, prompt, panelTools, workstream, outputDir,
                      customization](const QString& script) -> LaunchResult<std::optional<QStringList>> {
        const AgentArgv::Grants flags{true, panelTools, script};
        auto args = AgentArgv::start(agent, chosenSessionId, prompt, flags, AgentArgv::workstreamText(workstream), outputDir,
                                     customization);
        if (!args)
            return args.error();
        return std::optional(*args);
    };

    // The indexes found earlier are used again, so no step in between may add or remove spaces or
    // projects. Nothing below reads the space reference any more: this write access can make the
    // list copy its shared storage.
    Project& project = m_workspace.spaces[place->first].projects[place->second];
    project.panels.append(panel);
    project.activePanelId = panel.id;
    // Sent after the panel is in the document, so that a receiver looking it up by id finds it.
    if (panel.sessionId)
        emit panelSessionBound(panel.id, *panel.sessionId);
    // The terminal must exist before runLaunch, which looks it up by panel id to read its size and
    // to recognise it when the launch comes back.
    createTerminal(panel);
    runLaunch(panel, job);
    documentChanged();
    return std::optional(panel);
}

// Opens a new panel on an existing session. It takes the same course as openAgent, but has no
// prompt, override, customization or worktree, and the session id is known from the start.
PanelOpening WorkspaceController::resumePanel(const QString& projectId, const QString& sessionId, AgentID agentId)
{
    const AgentDescriptor& agent = AgentRegistry::descriptor(agentId);
    // The id comes from the caller and ends up among the program's arguments, so it is checked
    // before anything else happens.
    const auto validated = AgentArgv::validated(sessionId);
    if (!validated)
        return PanelOpenError{validated.error()};
    // An agent can resume through a flag or through a subcommand. One that has neither is refused
    // here, before a panel is made.
    if (!agent.resumeArgument.asFlag() && !agent.resumeArgument.asSubcommand())
        return PanelOpenError{PanelLaunchError::resumeUnsupported(agent.displayName)};
    const auto place = locate(projectId);
    if (!place)
        return std::optional<Panel>();
    const Space& space = m_workspace.spaces[place->first];
    std::optional<IdentityError> identityError;
    const std::optional<QString> configDir = identityConfigDir(space, agentId, identityError);
    if (identityError)
        return PanelOpenError{*identityError};

    Panel panel;
    panel.id = newPanelId();
    panel.kind = PanelKind::agent;
    panel.title = agent.binaryName;
    panel.cwd = space.projects[place->second].path;
    panel.sessionId = sessionId;
    panel.configDir = configDir;
    panel.agentId = agentId;

    const Grants grants = mintGrants(panel.id, agent);
    const std::optional<WorkstreamLaunch> workstream = workstreamLaunch(projectId);
    const QString outputDir = *outputDirectory(panel.id);
    auto job = std::make_shared<LaunchJob>();
    job->inputs.cwd = panel.cwd;
    job->inputs.spaceEnv = space.envVars;
    job->inputs.agent = agent;
    job->inputs.configDir = configDir;
    job->inputs.shellPath = m_services.shellVariable;
    job->toolFiles = PrivateMCPFiles::AgentGrants{agentId, grants.browser, grants.panels};
    job->outputDirectory = outputDir;
    const bool panelTools = grants.panels.has_value();
    // The empty value stands where a prompt could go: the resumed session waits for the user.
    job->arguments = [agent, sessionId, panelTools, workstream, outputDir](const QString& script) -> LaunchResult<std::optional<QStringList>> {
        auto args = AgentArgv::resume(agent, sessionId, std::nullopt, AgentArgv::Grants{true, panelTools, script},
                                      AgentArgv::workstreamText(workstream), outputDir);
        if (!args)
            return args.error();
        return std::optional(*args);
    };

    Project& project = m_workspace.spaces[place->first].projects[place->second];
    project.panels.append(panel);
    project.activePanelId = panel.id;
    // Unlike in openAgent there is no condition, since a resumed panel is bound to its session
    // from the start.
    emit panelSessionBound(panel.id, sessionId);
    createTerminal(panel);
    runLaunch(panel, job);
    documentChanged();
    return std::optional(panel);
}

// ---------------------------------------------------------------- shell panels

Result<Panel> WorkspaceController::openShellPanel(const QString& projectId, bool selecting, const std::optional<QString>& prefill)
{
    // openShell tells an error, an unknown project and an opened panel apart. Here the first two
    // both become a failure with a text to show.
    const auto opened = openShell(projectId, selecting, prefill);
    if (!opened)
        return Result<Panel>::failure(opened.error().description());
    if (!*opened)
        return Result<Panel>::failure(QStringLiteral("No project has the id %1.").arg(projectId));
    return **opened;
}

// An empty panel in the result means that the project is unknown, while an error means that the
// space's identity could not be resolved.
Expected<std::optional<Panel>, PanelOpenError> WorkspaceController::openShell(const QString& projectId, bool selecting,
                                                                              const std::optional<QString>& prefill)
{
    const auto place = locate(projectId);
    if (!place)
        return std::optional<Panel>();
    const Space& space = m_workspace.spaces[place->first];
    const auto identity = m_workspace.identity(space);
    if (const auto* error = std::get_if<IdentityError>(&identity))
        return PanelOpenError{*error};

    Panel panel;
    panel.id = newPanelId();
    panel.kind = PanelKind::shell;
    panel.title = QStringLiteral("shell");
    panel.cwd = space.projects[place->second].path;
    panel.configDir = std::get<Identity>(identity).configDir;

    auto job = std::make_shared<LaunchJob>();
    job->inputs.cwd = panel.cwd;
    job->inputs.spaceEnv = space.envVars;
    // The job needs an agent descriptor even for a shell. runLaunch therefore reads and updates
    // the cached binary path under this agent's id for shell panels too.
    job->inputs.agent = AgentRegistry::claudeCode();
    job->inputs.configDir = panel.configDir;
    // No arguments, tool files or output directory are set on the job, and no grants are minted:
    // those belong to agent panels.
    job->inputs.shellPath = m_services.shellVariable;

    Project& project = m_workspace.spaces[place->first].projects[place->second];
    project.panels.append(panel);
    if (selecting)
        project.activePanelId = panel.id;
    // The text is stored before the launch begins. processStarted takes it out and types it once
    // the program runs, and failLaunch drops it if the program never does.
    if (prefill)
        m_pendingPrefills.insert(panel.id, *prefill);
    createTerminal(panel);
    runLaunch(panel, job);
    documentChanged();
    return std::optional(panel);
}

// Has a value only between opening the panel and the start of its program, or until the launch
// fails.
std::optional<QString> WorkspaceController::pendingPrefill(const QString& panelId) const
{
    const auto it = m_pendingPrefills.constFind(panelId);
    return it == m_pendingPrefills.constEnd() ? std::nullopt : std::optional(*it);
}

// ---------------------------------------------------------------- the launch

void WorkspaceController::runLaunch(const Panel& panel, std::shared_ptr<LaunchJob> job)
{
    // All that the worker needs from the controller and its services is put into the job now, so
    // that the worker never reaches into the controller itself. Without an environment source the
    // inherited environment is empty.
    job->inputs.inheritedEnv = m_services.environment ? m_services.environment() : QMap<QString, QString>();
    job->cachedLoginShellPath = m_cachedLoginShellPath;
    job->cachedBinary = cachedBinaryPath(job->inputs.agent.id);
    job->loginShellPath = m_services.loginShellPath;
    job->binaryLocator = m_services.binaryLocator;
    job->browserServerScript = m_services.browserServerScript;
    // The hook is called here on the main thread, and only for agents. A shell's job goes without
    // a whiteboard.
    if (panel.kind == PanelKind::agent && launchWhiteboard)
        job->whiteboard = launchWhiteboard(panel);

    QPointer<WorkspaceController> self(this);
    // This pointer identifies the launch as much as the panel id does: after a restart the same id
    // leads to another terminal, and finishLaunch compares the two.
    QPointer<TerminalPanelController> terminal(controller(panel.id));
    const QString panelId = panel.id;
    const AgentID agent = job->inputs.agent.id;
    // The program is started with the size its view has now, for example 40 rows by 120 columns.
    // Without a terminal it is 24 by 80.
    const int rows = terminal ? terminal->terminalView()->emulator().rows() : 24;
    const int columns = terminal ? terminal->terminalView()->emulator().columns() : 80;
    // The program starts on the worker too (starting one waits for its exec),
    // and its record for runtime.json is read there (from /proc); one its
    // terminal never takes over is ended with the shared pointer.
    ++m_launchesPreparing;
    // The first function runs on the worker and the second takes its result back to the
    // controller. The count raised above is lowered in the second, whatever the outcome, as long
    // as the controller still exists.
    runInBackground(
        this,
        [job, rows, columns, panelId] {
            PreparedLaunch prepared{LaunchPreparation::run(*job), nullptr, std::nullopt};
            // Without a spec the preparation failed: nothing is started, the process pointer stays
            // null and finishLaunch reports the failure.
            if (const auto& spec = prepared.outcome.spec) {
                prepared.process = std::make_shared<SpawnedTerminal>(
                    SpawnedTerminal::spawn(spec->executable, spec->args, spec->environment, spec->currentDirectory, rows, columns));
                // Only a process that really started has a pid to make a record from. One that
                // didn't is still passed on, and startTerminal picks up the error from the
                // terminal after it has taken it over.
                if (prepared.process->isValid())
                    prepared.record = PanelProcessRecord::forStartedProcess(panelId, prepared.process->pid(), spec->executable);
            }
            return prepared;
        },
        [self, panelId, terminal, agent](PreparedLaunch prepared) {
            if (!self)
                return;
            --self->m_launchesPreparing;
            const LaunchOutcome& outcome = prepared.outcome;
            // The first probed path is kept. When several launches prepared at once have each
            // probed the login shell, the later results are ignored.
            if (outcome.probedLoginShellPath && !self->m_cachedLoginShellPath)
                self->m_cachedLoginShellPath = outcome.probedLoginShellPath;
            // There are three cases: a binary that was found is remembered, a search that found
            // nothing removes the old entry so the next launch doesn't reuse it, and a launch that
            // made no search leaves the cache as it is.
            if (outcome.locatedBinary)
                self->m_cachedBinaryPaths.insert(agent, *outcome.locatedBinary);
            else if (outcome.lookedUpBinary)
                self->m_cachedBinaryPaths.remove(agent);
            // Sent only after an actual search, and also when it found nothing, in which case the
            // path is empty.
            if (outcome.lookedUpBinary)
                emit self->agentLookedUp(agent, outcome.locatedBinary);
            self->finishLaunch(panelId, terminal, std::move(prepared));
        },
        launchPool());
}

void WorkspaceController::finishLaunch(const QString& panelId, QPointer<TerminalPanelController> terminal, PreparedLaunch prepared)
{
    LaunchOutcome& outcome = prepared.outcome;
    // The panel id alone isn't enough, because a restarted panel has a new terminal under the old
    // id. Returning here also lets go of the prepared process, which ends it.
    if (!terminal || controller(panelId) != terminal.data()) {
        // Closed or restarted meanwhile: files written for this launch go
        // with its withdrawn grants.
        if (!m_driveGrants.contains(panelId))
            withdrawGrants(panelId);
        return;
    }
    // The terminal is still the right one, but preparation gave no program to run, so the reason
    // is shown in it.
    if (!outcome.spec) {
        failLaunch(panelId, terminal, outcome.failure);
        return;
    }
    QPointer<WorkspaceController> self(this);
    // Quitting takes no new process on: it would outlive the hang-up.
    m_pacer->post([self, panelId, terminal, spec = *outcome.spec, process = prepared.process, record = prepared.record] {
        // The turn comes later, so the conditions are tested again: the panel may have been closed
        // or restarted while it was queued. The process is moved out of the shared pointer, which
        // works because the task runs once. If a test fails, the task's end releases the process
        // unadopted.
        if (self && terminal && self->controller(panelId) == terminal.data() && !self->m_isTerminatingAll)
            self->startTerminal(terminal, panelId, spec, std::move(*process), record);
    });
}

void WorkspaceController::startTerminal(TerminalPanelController* terminal, const QString& panelId, const PanelLaunchSpec& spec,
                                        SpawnedTerminal process, const std::optional<PanelProcessRecord>& record)
{
    // The terminal owns the process from here on. A start that failed shows only now, through
    // startupError.
    terminal->adopt(spec, std::move(process), record);
    if (const auto error = terminal->startupError())
        failLaunch(panelId, terminal, *error);
}

// The common end of a failed launch, whether it failed in preparation or when the terminal took
// over. Nothing here removes the panel, so the reason can be read in its terminal.
void WorkspaceController::failLaunch(const QString& panelId, TerminalPanelController* terminal, const QString& reason)
{
    withdrawGrants(panelId);
    m_pendingPrefills.remove(panelId);
    // A terminal that already has a startup error keeps its own message. The signal is sent in
    // both cases.
    if (!terminal->startupError())
        terminal->showLaunchFailure(reason);
    emit launchFailed(panelId, reason);
}

} // namespace orlo
