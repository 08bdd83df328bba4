/*
 * Holds the workspace document in memory together with the terminals, browsers and launch caches
 * that go with it, and finds spaces, projects and panels by id. An edit such as a new agent title
 * goes through documentChanged(), which tells listeners and starts a delayed save. That save
 * copies the document, writes it on a serial queue and reports back by sequence number, so an old
 * outcome cannot replace a newer one. Whether a program runs, which prompt it shows and where keys
 * are typed all depend on the terminal that controller() finds for the panel.
 */
#include "OrloShell/Controller/WorkspaceController.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/SupportDirectory.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Tools/BrowserServerInstall.h"
#include "OrloShell/Controller/ExitingProcesses.h"
#include "OrloShell/Controller/MainThreadPacer.h"
#include "OrloShell/Controller/PromptAnswerTyper.h"
#include "OrloShell/Controller/RuntimeFileWriter.h"
#include "OrloShell/Launch/AgentAvailability.h"
#include "OrloShell/Launch/IdentityStore.h"
#include "OrloShell/Launch/LoginFailureFile.h"
#include "OrloShell/Launch/LoginShellPath.h"
#include "OrloShell/PanelTools/MCPEndpoint.h"
#include "OrloShell/PanelTools/PanelToolService.h"
#include "OrloShell/PanelTools/PrivateMCPFiles.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "OrloShell/Terminal/TerminalScreen.h"
#include "OrloShell/Terminal/TerminalTheme.h"
#include "OrloShell/Workspace/PendingRestoreMarker.h"
#include "OrloShell/Workspace/WorkspaceStore.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace orlo {

namespace {

const QLoggingCategory& controllerLog() { return log::category("workspace"); }

// The built-in retirer, for a controller without windows (which put theirs
// in its place): git runs 2.5 s after the close, on the shared pool, and the
// worktree goes only with nothing outside its commits, ignored files
// included; every outcome but a clean removal is written to standard error.
void retireLater(const QString& repo, const QString& worktreePath, const QString& branch)
{
    // The timer has no context object and the strings are captured by value, so the retirement
    // does not depend on a controller still being there when it fires.
    QTimer::singleShot(2500, [repo, worktreePath, branch] {
        QThreadPool::globalInstance()->start([repo, worktreePath, branch] {
            const RetireOutcome outcome = WorktreeManager::retire(repo, worktreePath, branch);
            if (outcome.kind == RetireOutcome::Kind::removed)
                return;
            const QByteArray line = (QStringLiteral("[orlo] worktree retire ") + worktreePath + QStringLiteral(": ")
                                     + outcome.description() + QLatin1Char('\n'))
                                        .toUtf8();
            std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        });
    });
}

// The folder that holds the file, so a workspace file "/a/b/workspace.json" gives "/a/b".
QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

} // namespace

QString PanelOpenError::description() const
{
    if (const auto* launch = std::get_if<PanelLaunchError>(&value))
        return launch->description();
    if (const auto* identity = std::get_if<IdentityError>(&value))
        return identity->description();
    // Whatever is neither a launch nor an identity error has to be a worktree error here, since
    // std::get throws on any other alternative. A new kind of error needs its own branch above
    // this line.
    const auto& worktree = std::get<WorktreeError>(value);
    switch (worktree.kind) {
    case WorktreeError::Kind::notAGitRepo:
        return QStringLiteral("%1 is not a git repository.").arg(worktree.text);
    case WorktreeError::Kind::invalidBranch:
        return QStringLiteral("“%1” cannot be a branch name.").arg(worktree.text);
    case WorktreeError::Kind::gitFailed:
        // Leaves the switch for the general text below, which carries git's own message.
        break;
    }
    return QStringLiteral("git could not create the worktree: ") + worktree.text;
}

WorkspaceController::Services WorkspaceController::Services::defaults()
{
    // The callables look things up when they are run, whereas the two root folders and the SHELL
    // value are read once, here; a later change to the environment does not reach those.
    Services services;
    services.binaryLocator = [](const AgentDescriptor& agent) { return AgentAvailability::locate(agent); };
    services.loginShellPath = [] { return LoginShellPath::shared().waitForValue(); };
    services.lastRefreshReader = [](const std::optional<QString>& configDir) { return LoginFailureFile::codexLastRefresh(configDir); };
    services.worktreeRetirer = retireLater;
    services.identitiesRoot = IdentityStore::defaultRoot();
    services.briefRoot = QDir::homePath() + QStringLiteral("/.orlo/workstreams");
    services.environment = [] { return SupportDirectory::environmentMap(QProcessEnvironment::systemEnvironment()); };
    services.browserServerScript = [] { return BrowserServerInstall::scriptPath(); };
    const QByteArray shell = qgetenv("SHELL");
    // An empty SHELL is treated like an unset one, and shellVariable keeps its initial value.
    if (!shell.isEmpty())
        services.shellVariable = QString::fromLocal8Bit(shell);
    return services;
}

// ---------------------------------------------------------------- construction and persistence

WorkspaceController::WorkspaceController(Paths paths, Services services, BrowserRuntime browser, QObject* parent)
    : PanelToolController(parent), m_paths(std::move(paths)), m_services(std::move(services)), m_browser(std::move(browser))
{
    // Paths left unset are derived from the workspace file's path, which keeps separate workspaces
    // apart. This has to come before the login failures are loaded, as that step dereferences the
    // optional.
    if (!m_paths.pendingRestore)
        m_paths.pendingRestore = PendingRestoreMarker::defaultPath(m_paths.workspace);
    if (!m_paths.loginFailures)
        m_paths.loginFailures = folderOf(m_paths.workspace) + QStringLiteral("/login-failures.json");
    m_loginFailures = LoginFailureFile::load(*m_paths.loginFailures);

    const WorkspaceLoad loaded = WorkspaceStore::load(m_paths.workspace, m_services.clock);
    m_workspace = loaded.workspace;
    m_loadNotice = loaded.notice;
    m_isReadOnly = loaded.isReadOnly;
    // The stored choice wins, then the first space; with no spaces the id stays unset. A stored id
    // is not checked against the list, so activeSpace() can still find nothing for it.
    if (m_workspace.activeSpaceId)
        m_activeSpaceId = m_workspace.activeSpaceId;
    else if (!m_workspace.spaces.isEmpty())
        m_activeSpaceId = m_workspace.spaces.first().id;

    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(1000);
    connect(&m_saveTimer, &QTimer::timeout, this, &WorkspaceController::saveInBackground);

    m_saveQueue = std::make_unique<SerialQueue>();
    m_runtimeWriter = std::make_unique<RuntimeFileWriter>(m_paths.runtime);
    m_pacer = new MainThreadPacer(2, this);
    m_exiting = new ExitingProcesses(this);
    m_promptAnswers = new PromptAnswerTyper(this);
    m_promptAnswers->services().screen = [this](const QString& panelId) -> std::optional<PromptAnswerTyper::Screen> {
        const TerminalPanelController* terminal = controller(panelId);
        // A panel whose program has ended counts as gone here, which makes PromptAnswerTyper drop
        // the answer instead of typing into a dead terminal.
        if (!terminal || !isRunning(panelId))
            return std::nullopt;
        return PromptAnswerTyper::Screen{terminal->screenChangeCount(), terminal->screenStillMilliseconds()};
    };
    m_promptAnswers->services().type = [this](const QString& panelId, const QString& key) {
        TerminalPanelController* terminal = controller(panelId);
        if (!terminal)
            return;
        terminal->send(key);
        // A menu that is a form ("enter to submit") takes the choice on Return.
        if (terminal->screenText().contains(QStringLiteral("enter to submit"), Qt::CaseInsensitive)) {
            // The terminal may be deleted within the 120 ms before Return is sent, so the timer
            // holds a weak pointer.
            QPointer<TerminalPanelController> weak(terminal);
            QTimer::singleShot(120, this, [weak] {
                if (weak)
                    weak->sendSubmit();
            });
        }
    };
    connect(m_exiting, &ExitingProcesses::gone, this, [this](const PanelProcessRecord& gone) {
        // Only the record of that very process leaves: the panel may run a new one.
        for (const PanelProcessRecord& current : std::as_const(m_runtime.panels)) {
            if (current.panelId == gone.panelId && current.pid == gone.pid) {
                clearRuntimeRecord(gone.panelId);
                // Stops at once because clearRuntimeRecord() may change the very list this loop
                // walks.
                break;
            }
        }
    });
    connect(m_exiting, &ExitingProcesses::allGone, this, [this] {
        // The last exiting process may also belong to an ordinary close, so termination is
        // finished only when one was asked for.
        if (m_isTerminatingAll)
            finishTermination();
    });

    // Runs last because it needs the loaded identities and may call saveNow(), which uses the save
    // queue created above.
    migrateIdentityDirectories();
}

WorkspaceController::~WorkspaceController()
{
    // Terminals are deleted with their views; a pending save is dropped, a
    // queued write finishes (the queue waits for it).
    for (const auto& terminal : std::as_const(m_controllers))
        delete terminal.data();
}

QString WorkspaceController::supportDirectory() const { return folderOf(m_paths.workspace); }

void WorkspaceController::setActiveSpaceId(const std::optional<QString>& id)
{
    if (m_activeSpaceId == id)
        return;
    // The active id is held apart from m_workspace and schedules no save here; documentToSave()
    // puts it into whichever save comes next.
    m_activeSpaceId = id;
    emit activeSpaceIdChanged();
}

std::optional<Space> WorkspaceController::activeSpace() const
{
    // The result is a copy, and there is none both when no space is active and when the active id
    // matches no space.
    if (!m_activeSpaceId)
        return std::nullopt;
    for (const Space& space : m_workspace.spaces)
        if (space.id == *m_activeSpaceId)
            return space;
    return std::nullopt;
}

void WorkspaceController::saveNow()
{
    // The save about to happen covers the changes the timer was waiting for, so the delayed one is
    // cancelled.
    m_saveTimer.stop();
    if (m_isReadOnly)
        return;
    // A write still queued would land after this one with older content.
    m_saveQueue->waitForDone();
    // Background outcomes are posted back through the event loop and can arrive after this save is
    // recorded. If the background save was number 4, this one is 5, and recordSave() then ignores
    // the late 4.
    const quint64 sequence = ++m_saveSequence;
    recordSave(sequence, writeDocument(documentToSave(), m_paths.workspace));
}

void WorkspaceController::saveInBackground()
{
    m_saveTimer.stop();
    if (m_isReadOnly)
        return;
    // The document is copied here; encoding and writing it (with its fsync)
    // happen on the save queue, in order.
    // Its outcome comes back to this thread: a failure shows in every window
    // until a write lands.
    QPointer<WorkspaceController> self(this);
    const quint64 sequence = ++m_saveSequence;
    m_saveQueue->run([self, sequence, document = documentToSave(), path = m_paths.workspace] {
        const Status saved = writeDocument(document, path);
        QMetaObject::invokeMethod(
            self,
            [self, sequence, saved] {
                if (self)
                    self->recordSave(sequence, saved);
            },
            Qt::QueuedConnection);
    });
}

Workspace WorkspaceController::documentToSave() const
{
    // Works on a copy, so the live document keeps the panels that are still closing. They are left
    // out of the file, and a restart in the middle of a close does not bring them back.
    Workspace document = m_workspace;
    document.activeSpaceId = m_activeSpaceId;
    // Walking the copy's lists for writing would detach them from the ones they share with
    // m_workspace, so that cost is paid only when a panel is closing.
    if (!m_closing.isEmpty())
        for (Space& space : document.spaces)
            for (Project& project : space.projects)
                project.panels.removeIf([this](const Panel& panel) { return m_closing.contains(panel.id); });
    return document;
}

Status WorkspaceController::writeDocument(const Workspace& document, const QString& path)
{
    // Called on the main thread by saveNow() and on the save queue by saveInBackground(), so it
    // must work from its arguments alone and leave the controller's members untouched.
    const Status saved = WorkspaceStore::save(document, path);
    if (!saved)
        log::failure(controllerLog(), QStringLiteral("save workspace.json"), saved.reason());
    return saved;
}

void WorkspaceController::recordSave(quint64 sequence, const Status& saved)
{
    // Outcomes older than the last one recorded are dropped, so a late failure cannot hide a newer
    // success, nor a late success a newer failure.
    if (sequence < m_recordedSaveSequence)
        return;
    m_recordedSaveSequence = sequence;
    const std::optional<QString> failure = saved ? std::nullopt : std::optional(saved.reason());
    // Listeners hear of changes only: the same reason twice in a row is silent, while a success
    // after a failure clears the reason and emits.
    if (failure == m_saveFailure)
        return;
    m_saveFailure = failure;
    emit saveFailureChanged();
}

void WorkspaceController::scheduleSave()
{
    // Each change waits a second for the next one, so a burst is written
    // once; a change is on disk at most five seconds after the first one not
    // written, however often changes come (a spinner in a terminal's title).
    constexpr qint64 quiet = 1000;
    constexpr qint64 longest = 5000;
    // An idle timer means no change is waiting, so the five-second limit is counted from this one.
    // Later changes leave the start time alone.
    if (!m_saveTimer.isActive())
        m_unsavedSince.start();
    // A change 2000 ms after the first leaves 3000, which is cut to 1000. One at 4300 ms leaves
    // 700, and one past 5000 ms gives 0, so the save runs on the next turn of the event loop.
    m_saveTimer.start(int(std::clamp(longest - m_unsavedSince.elapsed(), qint64(0), quiet)));
}

void WorkspaceController::documentChanged()
{
    emit workspaceChanged();
    scheduleSave();
}

void WorkspaceController::migrateIdentityDirectories()
{
    if (m_isReadOnly)
        return;
    // Planning works out which configuration folders have to move, applying carries the moves out,
    // and the stored paths are then rewritten just for the identities found in `applied`. The
    // others keep the path they had.
    const QList<IdentityMigration::Move> moves = IdentityMigration::plan(m_workspace.identities, m_services.identitiesRoot);
    if (moves.isEmpty())
        return;
    const QMap<QString, QString> applied = IdentityMigration::apply(moves);
    if (applied.isEmpty())
        return;
    for (Identity& identity : m_workspace.identities)
        if (applied.contains(identity.id))
            identity.configDir = applied.value(identity.id);
    for (Space& space : m_workspace.spaces)
        for (Project& project : space.projects)
            for (Panel& panel : project.panels) {
                if (!panel.configDir)
                    continue;
                // A panel keeps its own copy of the folder path, so it is matched by the old path
                // and not by identity. It is rewritten only if that move is in `applied`.
                for (const IdentityMigration::Move& move : moves) {
                    if (move.from != *panel.configDir)
                        continue;
                    if (applied.value(move.identityId) == move.to)
                        panel.configDir = move.to;
                    // The first move from the panel's folder decides, so a path is rewritten at
                    // most once. With moves A to B and B to C, a panel in A ends in B and is not
                    // carried on to C.
                    break;
                }
            }
    // The folders have already moved on disk, so the new paths are written at once instead of
    // waiting for the delayed save; a document with the old paths would point at places that are
    // gone.
    saveNow();
}

WorkstreamOrphanSweep::Services WorkspaceController::orphanSweepServices(
    std::function<Result<QSet<QString>>()> workstreamIdsInUse, std::function<Status(const QString&)> releaseWorkstream) const
{
    // The sweep may outlive the controller. Once it is gone the services report a read-only, empty
    // workspace; the two belong together, as an empty workspace alone would look as if nothing
    // were in use.
    QPointer<const WorkspaceController> self(this);
    WorkstreamOrphanSweep::Services services;
    services.loadNotice = [self] { return self ? self->m_loadNotice : std::nullopt; };
    services.isReadOnly = [self] { return !self || self->m_isReadOnly; };
    services.workspace = [self] { return self ? self->m_workspace : Workspace::empty(); };
    services.workstreamIdsInUse = std::move(workstreamIdsInUse);
    services.releaseWorkstream = std::move(releaseWorkstream);
    return services;
}

// ---------------------------------------------------------------- lookups

std::optional<std::pair<qsizetype, qsizetype>> WorkspaceController::locate(const QString& projectId) const
{
    // Gives positions, not ids: the space's index, then the project's index within it. They hold
    // only until a space or project is added, removed or reordered, so use them at once and do not
    // store them.
    for (qsizetype s = 0; s < m_workspace.spaces.size(); ++s)
        for (qsizetype p = 0; p < m_workspace.spaces[s].projects.size(); ++p)
            if (m_workspace.spaces[s].projects[p].id == projectId)
                return std::pair{s, p};
    return std::nullopt;
}

std::optional<PanelToolController::PanelPlace> WorkspaceController::locatePanel(const QString& panelId) const
{
    for (qsizetype s = 0; s < m_workspace.spaces.size(); ++s)
        for (qsizetype p = 0; p < m_workspace.spaces[s].projects.size(); ++p)
            for (const Panel& panel : m_workspace.spaces[s].projects[p].panels)
                if (panel.id == panelId)
                    return PanelPlace{s, p};
    return std::nullopt;
}

// The pointer leads into the workspace's own lists and must not be kept across a change to them.
// Use panel() for a copy that can be kept.
const Panel* WorkspaceController::findPanel(const QString& panelId) const
{
    for (const Space& space : m_workspace.spaces)
        for (const Project& project : space.projects)
            for (const Panel& panel : project.panels)
                if (panel.id == panelId)
                    return &panel;
    return nullptr;
}

Panel* WorkspaceController::findPanel(const QString& panelId)
{
    // Looked for without writing, so the lists a pending save shares are not
    // copied on every look; only the lists that lead to the panel become this
    // controller's own before it is changed.
    const QList<Space>& spaces = std::as_const(m_workspace.spaces);
    for (qsizetype s = 0; s < spaces.size(); ++s)
        for (qsizetype p = 0; p < spaces[s].projects.size(); ++p) {
            const QList<Panel>& panels = spaces[s].projects[p].panels;
            for (qsizetype i = 0; i < panels.size(); ++i)
                if (panels[i].id == panelId)
                    return &m_workspace.spaces[s].projects[p].panels[i];
        }
    return nullptr;
}

std::optional<Panel> WorkspaceController::panel(const QString& panelId) const
{
    if (const Panel* found = findPanel(panelId))
        return *found;
    return std::nullopt;
}

std::optional<Project> WorkspaceController::project(const QString& projectId) const
{
    if (const auto place = locate(projectId))
        return m_workspace.spaces[place->first].projects[place->second];
    return std::nullopt;
}

std::optional<Project> WorkspaceController::parent(const QString& projectId) const
{
    const auto child = project(projectId);
    // There is no parent for an unknown project or a top-level one, and none either when the
    // parent id names a project that no longer exists.
    if (!child || !child->parentProjectId)
        return std::nullopt;
    return project(*child->parentProjectId);
}

std::optional<QString> WorkspaceController::projectId(const QString& panelId) const
{
    if (const auto place = locatePanel(panelId))
        return m_workspace.spaces[place->spaceIndex].projects[place->projectIndex].id;
    return std::nullopt;
}

QList<Panel> WorkspaceController::panels(const QString& forProjectContainingPanelId) const
{
    // The list includes the panel asked about; an unknown id gives an empty list.
    if (const auto place = locatePanel(forProjectContainingPanelId))
        return m_workspace.spaces[place->spaceIndex].projects[place->projectIndex].panels;
    return {};
}

std::optional<QString> WorkspaceController::sessionId(const QString& panelId) const
{
    const auto found = panel(panelId);
    // None can mean two things: there is no such panel, or the panel has no session yet.
    return found ? found->sessionId : std::nullopt;
}

std::optional<AgentID> WorkspaceController::agentId(const QString& panelId) const
{
    const auto found = panel(panelId);
    return found ? std::optional(found->agentId) : std::nullopt;
}

QList<MessagePeer> WorkspaceController::messagePeers() const
{
    // Agent panels of every space are listed, stopped ones too, with their running state beside
    // them. Whatever is not Codex goes out as "claude-code", so a further agent would carry that
    // name as well.
    QList<MessagePeer> peers;
    for (const Space& space : m_workspace.spaces)
        for (const Project& project : space.projects)
            for (const Panel& panel : project.panels)
                if (panel.kind == PanelKind::agent)
                    peers.append(MessagePeer{panel.id, project.id, true, isRunning(panel.id), panel.parentPanelId,
                                             panel.agentId == AgentID::codex ? QStringLiteral("codex") : QStringLiteral("claude-code")});
    return peers;
}

std::optional<QString> WorkspaceController::agentPanelId(const QString& panelToolsToken) const
{
    // The token is what identifies the calling agent: it is matched exactly against the grants
    // held now, and an unknown one gives no panel.
    for (const PanelGrant& grant : m_panelGrants)
        if (grant.token == panelToolsToken)
            return grant.agentPanelId;
    return std::nullopt;
}

std::optional<QString> WorkspaceController::agentDisplayPanel(const QString& projectId) const
{
    const auto it = m_agentDisplayPanels.constFind(projectId);
    // The map may still name a panel whose browser has closed or that has been pinned since. Such
    // entries are filtered out here on reading, and the end check must come first because the
    // later tests dereference the iterator.
    if (it == m_agentDisplayPanels.constEnd() || !m_navigators.contains(*it) || m_panelPins.contains(*it))
        return std::nullopt;
    return *it;
}

void WorkspaceController::setAgentTitle(const QString& title, const QString& panelId)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(title);
    // A blank title is ignored, so the panel keeps the last real one and no save is scheduled.
    if (trimmed.isEmpty())
        return;
    Panel* found = findPanel(panelId);
    if (!found)
        return;
    found->agentTitle = trimmed;
    documentChanged();
}

void WorkspaceController::reportUserInput(const QString& panelId, DraftEffect effect) { emit panelUserInput(panelId, effect); }

std::optional<QString> WorkspaceController::launchOverride(const QString& projectId, AgentID agent) const
{
    const auto place = locate(projectId);
    if (!place)
        return std::nullopt;
    // Overrides belong to the space; the project id serves only to find it, and all projects in a
    // space share the same one.
    const Space& space = m_workspace.spaces[place->first];
    const auto it = space.launchOverrides.constFind(agent);
    if (it == space.launchOverrides.constEnd())
        return std::nullopt;
    const QString trimmed = text::trimmedWhitespaceAndNewlines(*it);
    // An override of nothing but spaces counts as none, so the usual launch applies.
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

std::optional<QString> WorkspaceController::outputDirectory(const QString& agentPanelId) const
{
    // Panel ids come from workspace.json: only a UUID names a folder.
    const QUuid uuid = QUuid::fromString(agentPanelId);
    // QUuid also parses the 38-character form in braces, so the length check holds the name to the
    // plain 36-character form.
    if (uuid.isNull() || agentPanelId.size() != 36)
        return std::nullopt;
    return PrivateMCPFiles::outputDirectory(supportDirectory(), agentPanelId);
}

// ---------------------------------------------------------------- controllers and focus

TerminalPanelController* WorkspaceController::controller(const QString& panelId) const
{
    // An unknown panel and a terminal that has since been deleted both give null, so callers need
    // a single check.
    return m_controllers.value(panelId).data();
}

// A listed panel's terminal may already be deleted, so controller() can still return null for one
// of these ids.
QStringList WorkspaceController::controllerPanelIds() const { return m_controllers.keys(); }

NavigatorController* WorkspaceController::liveNavigatorController(const QString& panelId) const
{
    // The raw pointer does not keep the browser alive, and it is null for a panel without a live
    // one.
    return m_navigators.value(panelId).get();
}

void WorkspaceController::focusKeyboard(const QString& panelId, bool addressBar)
{
    // A terminal takes the keyboard whatever `addressBar` says; the flag matters only for panels
    // without one.
    if (TerminalPanelController* terminal = controller(panelId)) {
        terminal->terminalView()->requestKeyboardFocus();
        return;
    }
    // Cleared even when the address bar is not wanted, so no terminal keeps its claim once focus
    // goes to another kind of panel.
    OrloTerminalView::clearClaim();
    if (!addressBar)
        return;
    const auto browser = navigatorController(panelId);
    // navigatorController() returns a variant whose pointer may itself be null, so both the
    // alternative and the pointer are checked.
    if (const auto* navigator = std::get_if<NavigatorController*>(&browser); navigator && *navigator)
        (*navigator)->requestAddressFocus();
}

void WorkspaceController::refreshTerminalTheme()
{
    for (const auto& terminal : std::as_const(m_controllers))
        if (terminal)
            TerminalTheme::apply(terminal->terminalView(), DesktopAppearance::effective());
}

// ---------------------------------------------------------------- running panels

bool WorkspaceController::isRunning(const QString& panelId) const
{
    // A browser panel has no process to ask, so it runs for as long as it has an entry in
    // m_navigators. Other panels run while their terminal exists and reports neither an exit code
    // nor a startup error.
    if (const auto found = panel(panelId); found && found->kind == PanelKind::browser)
        return m_navigators.contains(panelId);
    const TerminalPanelController* terminal = controller(panelId);
    return terminal && !terminal->exitCode() && !terminal->startupError();
}

bool WorkspaceController::isBusy(const QString& panelId) const
{
    const TerminalPanelController* terminal = controller(panelId);
    if (!terminal || !isRunning(panelId))
        return false;
    const auto found = panel(panelId);
    // A running agent counts as busy even while it waits for input; a shell is busy only with a
    // program in the foreground. Browser panels have no terminal and have already returned false.
    if (found && found->kind == PanelKind::agent)
        return true;
    return terminal->isForegroundBusy();
}

bool WorkspaceController::isRunningChildProcess(const QString& panelId) const
{
    const TerminalPanelController* terminal = controller(panelId);
    // Unlike isBusy(), this makes no exception for agents: a running agent counts only when its
    // terminal reports a busy foreground.
    return terminal && isRunning(panelId) && terminal->isForegroundBusy();
}

std::optional<WorkspaceController::ShownPrompt> WorkspaceController::showingPrompt(const QString& panelId) const
{
    const auto found = panel(panelId);
    const TerminalPanelController* terminal = controller(panelId);
    if (!found || found->kind != PanelKind::agent || !terminal || !isRunning(panelId))
        return std::nullopt;
    const AgentSignalMap& signalMap = AgentRegistry::descriptor(found->agentId).signalMap;
    // The prompt is read from the screen text on every call and nothing is remembered, so two
    // calls can differ as the agent redraws. answerPrompt() relies on this to notice that a menu
    // has gone.
    const QString screen = terminal->screenText();
    ShownPrompt shown;
    // Approval patterns are tried first, so a screen that matches both sets is reported as an
    // approval.
    if (ApprovalPrompt::isShowing(screen, signalMap.approvalScreenPatterns))
        shown.kind = ApprovalPrompt::Kind::approval;
    else if (ApprovalPrompt::isShowing(screen, signalMap.questionScreenPatterns))
        shown.kind = ApprovalPrompt::Kind::question;
    else
        return std::nullopt;
    shown.question = ApprovalPrompt::question(screen);
    shown.options = ApprovalPrompt::options(screen);
    return shown;
}

bool WorkspaceController::answerPrompt(const QString& panelId, const QString& key)
{
    const auto shown = showingPrompt(panelId);
    if (!shown)
        return false;
    // Only a key the menu on screen offers is accepted, so an outdated or made-up choice is not
    // typed into the agent.
    const bool offered = std::any_of(shown->options.begin(), shown->options.end(),
                                     [&](const ApprovalPrompt::Option& option) { return option.key == key; });
    if (!offered)
        return false;
    // The menu seen now is compared with the one on screen at each later step; if it differs or is
    // gone, the key is dropped. True therefore means the answer was taken on, not that the key has
    // been typed.
    m_promptAnswers->answer(panelId, key, [this, panelId, shown] { return showingPrompt(panelId) == shown; });
    return true;
}

void WorkspaceController::send(const QString& panelId, const QString& text)
{
    // Text for a panel that is not running is dropped silently, and no Return is added;
    // typeAndSubmit() does that.
    if (TerminalPanelController* terminal = controller(panelId); terminal && isRunning(panelId))
        terminal->send(text);
}

void WorkspaceController::typeAndSubmit(const QString& panelId, const QString& text)
{
    // A hook that is set replaces the typing entirely, and it is called even for a panel that has
    // no running terminal.
    if (typeAndSubmitHook) {
        typeAndSubmitHook(panelId, text);
        return;
    }
    TerminalPanelController* terminal = controller(panelId);
    if (!terminal || !isRunning(panelId))
        return;
    terminal->send(text);
    QPointer<TerminalPanelController> weak(terminal);
    // Return goes out separately after the text. A negative delay such as -5 becomes 0, and even
    // then Return waits for the event loop and is not sent inside this call.
    QTimer::singleShot(std::max(0, typeSubmitDelayMilliseconds), this, [weak] {
        if (weak)
            weak->sendSubmit();
    });
}

// ---------------------------------------------------------------- caches

void WorkspaceController::prewarmBinaryPath(const QString& path, AgentID agent) { m_cachedBinaryPaths.insert(agent, path); }

void WorkspaceController::prewarmLoginShellPath(const std::optional<QString>& path) { m_cachedLoginShellPath = path; }

std::optional<QString> WorkspaceController::cachedBinaryPath(AgentID agent) const
{
    // The file is not checked here; LaunchPreparation::run() looks again if the cached path is no
    // longer executable.
    const auto it = m_cachedBinaryPaths.constFind(agent);
    return it == m_cachedBinaryPaths.constEnd() ? std::nullopt : std::optional(*it);
}

void WorkspaceController::startLaunchProbes()
{
    QPointer<WorkspaceController> self(this);
    // The service is copied so that the background lambda does not touch the controller; only the
    // result handler does, through the weak pointer.
    auto shellPath = m_services.loginShellPath;
    runInBackground(
        this, [shellPath] { return shellPath ? shellPath() : std::nullopt; },
        [self](std::optional<QString> path) {
            // A path cached while the probe was running is kept, and the probe's result is
            // discarded.
            if (self && !self->m_cachedLoginShellPath)
                self->prewarmLoginShellPath(path);
        });
    auto locator = m_services.binaryLocator;
    for (const AgentDescriptor& agent : AgentRegistry::all()) {
        // Agents with a cached path need no probe, and without a locator none is started.
        if (cachedBinaryPath(agent.id) || !locator)
            continue;
        runInBackground(
            this, [locator, agent] { return locator(agent); },
            [self, id = agent.id](std::optional<QString> path) {
                // A failed lookup is not cached, so the next launch searches again and can find an
                // agent installed in the meantime.
                if (self && path && !self->cachedBinaryPath(id))
                    self->prewarmBinaryPath(*path, id);
            });
    }
}

} // namespace orlo
