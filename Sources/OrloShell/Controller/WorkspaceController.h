#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Agents/ApprovalPrompt.h"
#include "OrloCore/Agents/LoginFailureLedger.h"
#include "OrloCore/Agents/WrapperID.h"
#include "OrloCore/Browser/BrowserArming.h"
#include "OrloCore/Browser/BrowserDriveGrant.h"
#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Messages/DraftEffect.h"
#include "OrloCore/Tools/PanelGrant.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "OrloShell/Launch/AgentArgv.h"
#include "OrloShell/Launch/PanelExit.h"
#include "OrloShell/Launch/PanelLaunchSpec.h"
#include "OrloShell/Launch/PanelWakePlan.h"
#include "OrloShell/Launch/RuntimeState.h"
#include "OrloShell/Launch/SessionEndCause.h"
#include "OrloShell/Git/WorktreeManager.h"
#include "OrloShell/PanelTools/MCPEndpoint.h"
#include "OrloShell/PanelTools/PanelToolController.h"
#include "OrloShell/PanelTools/PanelToolService.h"
#include "OrloShell/Terminal/TerminalContextAction.h"
#include "OrloShell/Workspace/WorkspaceLoad.h"
#include "OrloShell/Workspace/WorkstreamLaunch.h"
#include "OrloShell/Workspace/WorkstreamOrphanSweep.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orlo {

class ExitingProcesses;
class SerialQueue;
class RuntimeFileWriter;
class MainThreadPacer;
class PromptAnswerTyper;
class ProcessProbe;
class SingleInstanceLock;
class SpawnedTerminal;
class TerminalPanelController;
struct LaunchJob;
struct LaunchOutcome;
struct PreparedLaunch;

// Why an agent, shell or worktree panel could not be opened. Nothing was added
// to the workspace.
struct PanelOpenError {
    std::variant<PanelLaunchError, IdentityError, WorktreeError> value;
    // A sentence fit to show.
    QString description() const;
    bool operator==(const PanelOpenError&) const = default;
};

// A panel that was opened, none when no project has the id, or the reason.
using PanelOpening = Expected<std::optional<Panel>, PanelOpenError>;

// The one run-time owner of the workspace: it loads and saves workspace.json,
// keeps runtime.json, login-failures.json and pending-restore.json, and owns the
// live side of every panel (a TerminalPanelController per shell or agent panel,
// a NavigatorController per browser panel). It opens, starts, wakes, binds,
// moves, stops and closes panels, judges sign-in failures, runs the loopback
// panel-tools server and mints the grants agents use.
//
// One instance per process, made by the application at start-up and kept for
// the life of the process. Everything is called on the main thread and every
// signal is emitted there. Changes of the document are saved 1 s after the
// last change (saveNow() writes at once); a document of a newer schema
// version is never written.
//
// Nothing here blocks on git, a login shell or a file scan: opening and
// waking a panel return at once; the panel's program is located, its private
// tool files written and its process started off the main thread or in later
// turns of the event loop. A launch that fails there shows its reason in the
// panel (TerminalPanelController::startupError) and starts nothing.
class WorkspaceController : public PanelToolController {
    Q_OBJECT

public:
    struct Paths {
        QString workspace; // workspace.json
        QString runtime; // runtime.json
        std::optional<QString> pendingRestore; // default: beside workspace.json
        std::optional<QString> loginFailures; // default: beside workspace.json
    };

    // What the controller looks up on the machine. Each has a built-in default;
    // tests replace them. The locators and the login-shell probe are called
    // off the main thread and may block.
    struct Services {
        // The executable of an agent (default: the login shell's "command -v",
        // then the agent's usual install paths).
        std::function<std::optional<QString>(const AgentDescriptor&)> binaryLocator;
        // The login shell's search path; waits for the start-up probe.
        std::function<std::optional<QString>()> loginShellPath;
        // When the agent's credentials in the configuration directory were
        // last refreshed (Codex's auth.json).
        std::function<std::optional<QDateTime>(const std::optional<QString>& configDir)> lastRefreshReader;
        // Retires a closed panel's worktree (repository, worktree path, branch);
        // the default runs git 2.5 s later in the background.
        std::function<void(const QString& repo, const QString& worktreePath, const QString& branch)> worktreeRetirer;
        // The folder that holds the identities' agent directories.
        QString identitiesRoot;
        // The folder of workstream briefs.
        QString briefRoot;
        // The application's environment, given to every panel.
        std::function<QMap<QString, QString>()> environment;
        // The installed browser-driving server's entry script ("" when none).
        std::function<QString()> browserServerScript;
        // The user's login shell as SHELL names it (none when unset).
        std::optional<QString> shellVariable;
        // How long a hung-up panel process may take before it is killed.
        double graceSeconds = 2;
        Clock clock;

        static Services defaults();
    };

    WorkspaceController(Paths paths, Services services = Services::defaults(), BrowserRuntime browser = {},
                        QObject* parent = nullptr);
    ~WorkspaceController() override;

    // ------------------------------------------------------------------ state

    const Workspace& workspace() const override { return m_workspace; }
    const std::optional<WorkspaceLoadNotice>& loadNotice() const { return m_loadNotice; }
    bool isReadOnly() const { return m_isReadOnly; }
    // Why the last write of workspace.json failed; nothing once a write
    // lands (and before any failed).
    const std::optional<QString>& saveFailure() const { return m_saveFailure; }
    const std::optional<QString>& activeSpaceId() const { return m_activeSpaceId; }
    // Not saved by itself: the next save of any kind writes it.
    void setActiveSpaceId(const std::optional<QString>& id);
    std::optional<Space> activeSpace() const;
    const LoginFailureLedger& loginFailures() const { return m_loginFailures; }
    const QString& workspacePath() const { return m_paths.workspace; }
    const QString& runtimePath() const { return m_paths.runtime; }
    const QString& pendingRestorePath() const { return *m_paths.pendingRestore; }
    const QString& loginFailuresPath() const { return *m_paths.loginFailures; }
    // The support directory: the folder of workspace.json.
    QString supportDirectory() const;

    // Writes workspace.json at once (nothing when read-only; a failed write is
    // logged and the next save tries again).
    void saveNow();
    // The debounced save: the document is copied now and written on the save
    // queue, off the main thread, in the order of the saves.
    void saveInBackground();

    // The services of the start-up sweep of workstream rows nobody uses, over
    // this controller and the intent store's two operations.
    WorkstreamOrphanSweep::Services orphanSweepServices(
        std::function<Result<QSet<QString>>()> workstreamIdsInUse,
        std::function<Status(const QString&)> releaseWorkstream) const;

    // ------------------------------------------------------------------ lookups

    TerminalPanelController* controller(const QString& panelId) const;
    QStringList controllerPanelIds() const;
    NavigatorController* liveNavigatorController(const QString& panelId) const;
    // The browser of a browser panel, made on first use; none for a panel that
    // is gone, not a browser panel or revoked.
    std::variant<NavigatorController*, IdentityError> navigatorController(const QString& panelId);
    void focusKeyboard(const QString& panelId, bool addressBar);
    void refreshTerminalTheme();

    std::optional<Panel> panel(const QString& panelId) const override;
    std::optional<Project> project(const QString& projectId) const override;
    std::optional<Project> parent(const QString& projectId) const override;
    std::optional<QString> projectId(const QString& panelId) const override;
    QList<Panel> panels(const QString& forProjectContainingPanelId) const override;
    std::optional<QString> sessionId(const QString& panelId) const;
    std::optional<AgentID> agentId(const QString& panelId) const;
    QList<MessagePeer> messagePeers() const override;
    std::optional<PanelPlace> locatePanel(const QString& panelId) const override;
    std::optional<QString> agentPanelId(const QString& panelToolsToken) const override;
    std::optional<QString> agentDisplayPanel(const QString& projectId) const override;
    void setAgentTitle(const QString& title, const QString& panelId) override;
    void reportUserInput(const QString& panelId, DraftEffect effect);

    // ------------------------------------------------------------------ running panels

    bool isRunning(const QString& panelId) const;
    bool isBusy(const QString& panelId) const;
    bool isRunningChildProcess(const QString& panelId) const;
    struct ShownPrompt {
        ApprovalPrompt::Kind kind = ApprovalPrompt::Kind::approval;
        std::optional<QString> question;
        QList<ApprovalPrompt::Option> options;
        bool operator==(const ShownPrompt&) const = default;
    };
    std::optional<ShownPrompt> showingPrompt(const QString& panelId) const;
    // Answers the menu on the panel's screen with one of its keys: false
    // when no menu shows or it offers no such key. The key is typed once the
    // menu has stood a moment, and again when the agent let it pass.
    bool answerPrompt(const QString& panelId, const QString& key);
    void send(const QString& panelId, const QString& text);
    // Types the text into the panel and submits it (after typeSubmitDelay).
    void typeAndSubmit(const QString& panelId, const QString& text);
    std::function<void(const QString& panelId, const QString& text)> typeAndSubmitHook; // replaces the default
    int typeSubmitDelayMilliseconds = 0;

    // ------------------------------------------------------------------ program and shell caches

    void prewarmBinaryPath(const QString& path, AgentID agent);
    void prewarmLoginShellPath(const std::optional<QString>& path);
    // Starts the start-up probes in the background: the login shell's search
    // path and the executables of the agents. Launches that come earlier wait
    // for them off the main thread.
    void startLaunchProbes();
    QList<WrapperID> detectedWrapperIDs;

    // ------------------------------------------------------------------ spaces and identities

    Space addSpace(const QString& name, const QString& icon, const std::optional<QString>& identityId,
                   const std::optional<QString>& rootPath);
    // Moves the spaces at the offsets before the space at toOffset.
    void moveSpaces(const QList<int>& fromOffsets, int toOffset);
    void updateSpace(const Space& space);
    void renameSpace(const QString& spaceId, const QString& name);
    void setIcon(const QString& icon, const QString& spaceId);
    bool removeSpace(const QString& spaceId);

    QList<Identity> identities() const;
    // Where identities keep their folders.
    const QString& identitiesRoot() const { return m_services.identitiesRoot; }
    // The retirer of closed panels' worktrees; the windows replace it with
    // theirs, which tells the user what it kept.
    using WorktreeRetirer = std::function<void(const QString& repo, const QString& worktreePath, const QString& branch)>;
    const WorktreeRetirer& worktreeRetirer() const { return m_services.worktreeRetirer; }
    void setWorktreeRetirer(WorktreeRetirer retirer) { m_services.worktreeRetirer = std::move(retirer); }
    std::variant<Identity, IdentityError> identityForSpace(const QString& spaceId) const;
    std::variant<Identity, IdentityError> identityForProject(const QString& projectId) const;
    // Fails with the reason (read-only workspace, folder or seeding failure).
    Result<Identity> addIdentity(const QString& name);
    Result<QString> provisionAgent(const QString& identityId, AgentID agent);
    Status repairIdentity(const QString& identityId);
    // Waits for the browser data store's removal; calls done on the main thread.
    void removeIdentity(const QString& identityId, std::function<void(std::optional<IdentityError>)> done);
    bool isBrowserPanelRevoked(const QString& panelId) const { return m_revokedBrowserPanelIds.contains(panelId); }

    // ------------------------------------------------------------------ projects and workstreams

    std::optional<Project> addProject(const QString& path, const QString& spaceId);
    std::optional<Project> addWorkstream(const QString& name, const QString& parentProjectId);
    QList<Project> workstreams(const QString& parentProjectId) const;
    std::optional<WorkstreamLaunch> workstreamLaunch(const QString& projectId) const;
    void renameProject(const QString& projectId, const QString& name);
    void renamePanel(const QString& panelId, const QString& name);
    void moveProject(const QString& projectId, const QString& targetId, bool placeBefore);
    bool removeProject(const QString& projectId);
    static bool isMissing(const Project& project);
    bool movePanel(const QString& panelId, const QString& targetProjectId);
    bool moveClosedSession(const QString& sessionId, const QString& sourceProjectId, const QString& targetProjectId);
    QList<Project> moveTargets(const QString& projectId) const;

    // ------------------------------------------------------------------ closing

    void closePanel(const QString& panelId, bool retiringWorktree, SessionEndCause cause);
    // The panel is closed for good though it stays in view a moment longer
    // (a sealed hand-off counting down): its session's end is recorded now,
    // workspace.json leaves it out and neither a restart nor a quit brings it
    // back; closePanel finishes it.
    void recordClosing(const QString& panelId, SessionEndCause cause);
    bool isClosing(const QString& panelId) const { return m_closing.contains(panelId); }

    // ------------------------------------------------------------------ shell and browser panels

    Result<Panel> openShellPanel(const QString& projectId, bool selecting, const std::optional<QString>& prefill) override;
    // The same with the reason kept as a value; none when no project has the id.
    Expected<std::optional<Panel>, PanelOpenError> openShell(const QString& projectId, bool selecting,
                                                             const std::optional<QString>& prefill);
    std::optional<QString> pendingPrefill(const QString& panelId) const;
    Result<Panel> openBrowserPanel(const QString& projectId, const QUrl& url, bool selecting,
                                   const std::optional<PanelPin>& pin = std::nullopt) override;
    std::variant<std::optional<Panel>, IdentityError> openBrowser(const QString& projectId, const std::optional<QUrl>& url,
                                                                  bool selecting, const std::optional<PanelPin>& pin = std::nullopt);
    std::variant<NavigatorController*, IdentityError> reloadNavigatorController(const QString& panelId);
    NavigatorController* breakNavigatorController(const QUrl& initialURL);
    NavigatorController* existingBreakNavigatorController(const QUrl& initialURL) const;
    bool loadInLiveBrowser(const QString& browserPanelId, const QUrl& url) override;
    void recordAgentOpenedBrowser(const QString& projectId, const QString& browserPanelId) override;

    // ------------------------------------------------------------------ browser arming and channels

    QList<Panel> candidateDrivers(const QString& browserPanelId) const;
    Status armBrowserPanel(const QString& browserPanelId, const QString& agentPanelId);
    void disarmBrowserPanel(const QString& browserPanelId);
    Result<QString> openDeveloperToolsChannel(const QString& browserPanelId);
    void closeDeveloperToolsChannel(const QString& browserPanelId);
    std::optional<QString> debugChannelURL(const QString& browserPanelId) const;
    void forgetAllBrowserArming();
    std::optional<QString> driverOfBrowserPanel(const QString& browserPanelId) const;
    std::optional<QString> browserDriver(const QString& browserPanelId) const override { return driverOfBrowserPanel(browserPanelId); }
    std::optional<QString> panelDriven(const QString& agentPanelId) const;
    std::optional<PanelPin> pin(const QString& browserPanelId) const;
    void setPin(const QString& browserPanelId, const std::optional<PanelPin>& pin);
    bool isPinnedToLoopback(const QString& browserPanelId) const override { return m_panelPins.contains(browserPanelId); }
    bool wasOpenedByAgent(const QString& browserPanelId) const { return m_agentOpenedPanels.contains(browserPanelId); }
    std::optional<BrowserDriveGrant> browserDriveGrant(const QString& agentPanelId) const;
    // The folders whose files a channel made with the grant may hand the
    // browser panel's page: the panel's project and the driving agent's
    // working folder (its worktree); none for the user's own developer
    // tools, whose channel is no agent's.
    std::optional<QStringList> agentFolders(const QString& browserPanelId, const BrowserDriveGrant& grant) const;

    // ------------------------------------------------------------------ panel tools

    // Starts the loopback tool server once (a random port from 49152-65535
    // when none is given, max(attempts, 1) tries) and returns its port.
    Result<quint16> startPanelTools(std::optional<quint16> port = std::nullopt, int attempts = 8);
    MCPEndpoint* panelToolsEndpoint() const { return m_panelToolsEndpoint; }
    PanelToolService* panelToolService() const { return m_panelToolService; }
    std::optional<PanelGrant> panelGrant(const QString& agentPanelId) const;
    std::optional<QStringList> launchArgs(const QString& panelId) const;

    // The hooks the application installs for the tools (proposals, Next list,
    // memory, messages).
    const PanelToolHooks& hooks() const override { return m_hooks; }
    PanelToolHooks& mutableHooks() { return m_hooks; }
    void setHooks(PanelToolHooks hooks) { m_hooks = std::move(hooks); }

    // Proposals waiting for the user; views empty them.
    const std::optional<ForkRequest>& pendingFork() const { return m_pendingFork; }
    void setPendingFork(const std::optional<ForkRequest>& request);
    const std::optional<NextProposal>& pendingNextProposal() const { return m_pendingNextProposal; }
    void setPendingNextProposal(const std::optional<NextProposal>& proposal);
    const std::optional<BriefProposal>& pendingBriefProposal() const { return m_pendingBriefProposal; }
    void setPendingBriefProposal(const std::optional<BriefProposal>& proposal);
    const std::optional<NextRemoval>& pendingNextRemoval() const { return m_pendingNextRemoval; }
    void setPendingNextRemoval(const std::optional<NextRemoval>& removal);
    bool hasPendingBriefProposal() const override { return m_pendingBriefProposal.has_value(); }
    // Hooks that store each proposal in its slot (held weakly).
    PanelToolHooks proposalSlotHooks();

    // ------------------------------------------------------------------ agent panels

    PanelOpening openAgentPanel(const QString& projectId, AgentID agent, const std::optional<QString>& prompt = std::nullopt,
                                const std::optional<QString>& launchOverride = std::nullopt,
                                const std::optional<QString>& modelId = std::nullopt,
                                const std::optional<OllamaModelLocation>& modelLocation = std::nullopt,
                                const std::optional<AgentLaunchCustomization>& customization = std::nullopt);
    PanelOpening openAgentPanelInWorktree(const QString& projectId, const QString& worktreePath, const QString& branch,
                                          AgentID agent, const std::optional<QString>& prompt = std::nullopt,
                                          const std::optional<AgentLaunchCustomization>& customization = std::nullopt);
    // Creates the worktree with git off the main thread, then opens the panel
    // in it; done gets the panel or the reason, on the main thread. Nothing is
    // added before the worktree exists.
    void openWorktreeAgentPanel(const QString& projectId, const QString& branch, AgentID agent,
                                const std::optional<QString>& prompt, std::function<void(PanelOpening)> done);
    PanelOpening resumePanel(const QString& projectId, const QString& sessionId, AgentID agent);
    void attach(const Panel& panel, const QString& projectId, bool selecting);

    // ------------------------------------------------------------------ processes

    QList<PanelProcessRecord> processRecords() const { return m_runtime.panels; }
    void relaunchAgent(const QString& panelId);
    void stopPanel(const QString& panelId);
    // At quit: reports the running agent sessions ended, hangs up every panel,
    // writes the restore marker when armed and saves the workspace at once.
    // Records of processes that still run stay in runtime.json until each is
    // gone; one still running after the grace is killed (terminationFinished()).
    void terminateAll();
    bool isTerminatingAll() const { return m_isTerminatingAll; }
    // Panel processes hung up but not yet gone.
    qsizetype exitingProcessCount() const;
    // Launches whose program is still being prepared or started off the
    // main thread.
    int launchesPreparing() const { return m_launchesPreparing; }
    // At start-up, before anything starts: kills the panel processes a
    // previous run left behind and empties runtime.json. Only the holder of
    // the support folder's single-instance lock reaps (returns 0 otherwise).
    int reapOrphans(const SingleInstanceLock& lock, const ProcessProbe& probe);

    // ------------------------------------------------------------------ waking and restoring

    PanelWakePlan wakePlan(const Panel& panel);
    bool canResume(const Panel& panel);
    Expected<bool, PanelLaunchError> wake(const QString& panelId);
    Expected<bool, PanelLaunchError> wake(const QString& panelId, const std::optional<PanelWakePlan>& forcedPlan,
                                          const std::optional<QString>& prompt);
    Expected<bool, PanelLaunchError> wakeFresh(const QString& panelId, const std::optional<QString>& prompt);
    void armRestoreAliveOnQuit() { m_restoreAliveArmed = true; }
    bool isRestoreAliveArmed() const { return m_restoreAliveArmed; }
    int restoreAlive();

    // ------------------------------------------------------------------ sessions

    void adoptSessionId(const QString& sessionId, const QString& panelId);
    void bindDiscoveredSessionsIfNeeded();
    QList<Panel> runningAgentPanels() const;
    bool isLiveAgentPanel(const QString& panelId) const;
    void setForkParent(const QString& panelId, const QString& parentPanelId, const std::optional<QString>& parentSessionId);
    void rebind(const QString& panelId, const std::optional<QString>& configDir);

    // ------------------------------------------------------------------ sign-in

    bool isLoginExpired(AgentID agent, const std::optional<QString>& configDir);
    std::optional<Panel> signInAgain(const QString& projectId, AgentID agent, const std::optional<QString>& configDir);
    std::optional<QString> signInProjectId(const QString& identityId) const;

    // ------------------------------------------------------------------ selection and pages

    void select(const QString& panelId, const QString& projectId);
    void deselectIfActive(const QString& panelId);
    void rememberLastSeen(const std::optional<QString>& projectId, const QString& spaceId);
    std::optional<QString> currentBrowserURL(const QString& panelId) const;
    bool isFavorite(const QString& panelId) const;
    void toggleFavorite(const QString& panelId);
    void forgetClosedPage(const QString& url, const QString& projectId);

    // ------------------------------------------------------------------ hooks that answer

    // Whether the session index knows a session.
    std::function<bool(const QString& sessionId)> sessionExists;
    // The session an agent started in the panel, found in its transcripts.
    std::function<std::optional<QString>(const Panel&)> discoverSessionId;
    // Whiteboard text for a starting agent panel.
    std::function<std::optional<QString>(const Panel&)> launchWhiteboard;
    // Consulted before a session changes project (session id, target
    // workstream); false vetoes.
    std::function<bool(const QString& sessionId, const std::optional<QString>& workstreamId)> onSessionMoved;
    // Consulted before a workstream is removed; false vetoes.
    std::function<bool(const QString& workstreamId)> onWorkstreamRemoved;

signals:
    void workspaceChanged();
    void loadNoticeChanged();
    void saveFailureChanged();
    void activeSpaceIdChanged();
    void loginFailuresChanged();
    void controllersChanged();
    void navigatorControllersChanged();
    void revokedBrowserPanelIdsChanged();
    void pendingProposalsChanged();
    // A browser panel's channel or arming changed.
    void browserChannelsChanged();

    void panelClicked(const QString& panelId, const QString& projectId);
    void linkOpened(const QString& panelId, const QString& projectId, const QString& link);
    void terminalContextActionChosen(const QString& panelId, const QString& projectId, TerminalContextAction action);
    void terminalSelectionChanged(const QString& panelId, bool hasSelection);
    void panelUserInput(const QString& panelId, DraftEffect effect);
    void agentProcessStarted(const QString& panelId);
    void agentProcessEnded(const QString& panelId);
    // Once per run of an agent panel's process, not at quit.
    void agentPanelGone(const QString& panelId);
    // Before the session's end is reported for a closing panel with a custom title.
    void customTitlePersisted(const QString& sessionId, const QString& title);
    void sessionEnded(const QString& sessionId, SessionEndCause cause);
    void unexpectedExit(const QString& panelId);
    void panelSessionBound(const QString& panelId, const QString& sessionId);
    // A panel's launch failed before its process started (the panel shows why).
    void launchFailed(const QString& panelId, const QString& reason);
    // A launch looked for the agent's program (none cached, or the cached one
    // gone): where it is, none when the launch found it missing.
    void agentLookedUp(orlo::AgentID agent, const std::optional<QString>& path);
    // Every process hung up by terminateAll() is gone.
    void terminationFinished();

private:
    friend struct WorkspaceControllerAccess;
    using Place = PanelPlace;

    // Persistence and lookups.
    Workspace documentToSave() const;
    static Status writeDocument(const Workspace& document, const QString& path);
    // Keeps the outcome of write number sequence, unless a later write's
    // outcome is already kept.
    void recordSave(quint64 sequence, const Status& saved);
    void migrateIdentityDirectories();
    void scheduleSave();
    void documentChanged();
    std::optional<std::pair<qsizetype, qsizetype>> locate(const QString& projectId) const;
    const Panel* findPanel(const QString& panelId) const;
    Panel* findPanel(const QString& panelId);
    std::optional<QString> launchOverride(const QString& projectId, AgentID agent) const;
    // "<support>/browser/<id>" for a panel id that is a UUID; none otherwise.
    std::optional<QString> outputDirectory(const QString& agentPanelId) const;

    // Launch (opening and waking share it).
    struct Grants {
        BrowserDriveGrant browser;
        std::optional<PanelGrant> panels;
    };
    Grants mintGrants(const QString& agentPanelId, const AgentDescriptor& agent);
    void withdrawGrants(const QString& agentPanelId);
    std::optional<PanelGrant> mintPanelGrant(const QString& agentPanelId);
    Result<quint16> bindPanelTools(quint16 port);
    std::optional<std::optional<QString>> cachedLoginShellPath() const { return m_cachedLoginShellPath; }
    std::optional<QString> cachedBinaryPath(AgentID agent) const;
    std::optional<QString> identityConfigDir(const Space& space, AgentID agent, std::optional<IdentityError>& error) const;
    PanelOpening openAgent(const QString& projectId, const std::optional<QString>& worktreePath,
                           const std::optional<QString>& branch, AgentID agent, const std::optional<QString>& prompt,
                           const std::optional<QString>& launchOverrideArgument, const std::optional<QString>& modelId,
                           const std::optional<OllamaModelLocation>& modelLocation,
                           const std::optional<AgentLaunchCustomization>& customization);
    void runLaunch(const Panel& panel, std::shared_ptr<LaunchJob> job);
    void finishLaunch(const QString& panelId, QPointer<TerminalPanelController> terminal, PreparedLaunch prepared);
    void startTerminal(TerminalPanelController* terminal, const QString& panelId, const PanelLaunchSpec& spec, SpawnedTerminal process,
                       const std::optional<PanelProcessRecord>& record);
    void failLaunch(const QString& panelId, TerminalPanelController* terminal, const QString& reason);

    // Processes.
    TerminalPanelController* createTerminal(const Panel& panel);
    void processStarted(const QString& panelId, const PanelProcessRecord& record);
    // By value: closing the panel here ends the terminal whose callback
    // holds the caller's copies.
    void processExited(QString panelId, PanelExit exit);
    void record(const PanelProcessRecord& record);
    void clearRuntimeRecord(const QString& panelId);
    void persistRuntime();
    void finishTermination();
    void setTitle(const QString& title, const QString& panelId);
    void releaseTerminal(const QString& panelId, bool hangUp);
    void agentProcessEndedCleanup(const QString& panelId);
    void browserPanelClosed(const QString& panelId);

    // Waking, binding and sign-in.
    void markAliveForRestore();
    void setSessionId(const std::optional<QString>& sessionId, const QString& panelId);
    bool usesOwnLogin(const Panel& panel) const;
    void judgeLogin(const QString& panelId, const PanelExit& exit, TerminalPanelController* terminal);
    void judgeRunningScreen(const QString& panelId);
    void offerSignIn(const Panel& panel, TerminalPanelController* terminal);
    void recordLoginFailure(const LoginKey& key, const QString& panelId);
    void clearLoginFailure(const LoginKey& key);
    void clearLoginFailureOnDiscoveredBind(const QString& panelId);
    void publishLoginFailures(const LoginFailureLedger& ledger);

    // Browser panels.
    std::variant<std::shared_ptr<NavigatorController>, IdentityError> makeNavigator(const Panel& panel, const Space& space,
                                                                                     const std::optional<QUrl>& initialURL);
    void recordBrowserNavigation(const QString& panelId, const QUrl& url, const std::optional<QString>& pageTitle);
    Status openChannel(const QString& browserPanelId, const BrowserDriveGrant& grant);
    void tearDownChannel(const QString& browserPanelId);
    void evictNavigatorControllers(const QString& identityId);

    Paths m_paths;
    Services m_services;
    BrowserRuntime m_browser;

    Workspace m_workspace;
    std::optional<WorkspaceLoadNotice> m_loadNotice;
    std::optional<QString> m_activeSpaceId;
    LoginFailureLedger m_loginFailures;
    bool m_isReadOnly = false;
    std::optional<QString> m_saveFailure;
    // Writes are numbered in the order they were asked for; the outcome kept
    // is the latest one's.
    quint64 m_saveSequence = 0;
    quint64 m_recordedSaveSequence = 0;

    QHash<QString, QPointer<TerminalPanelController>> m_controllers;
    QHash<QString, std::shared_ptr<NavigatorController>> m_navigators;
    BrowserArming m_arming;
    QHash<QString, BrowserDriveGrant> m_driveGrants;
    QHash<QString, DebugChannel> m_debugChannels;
    QHash<QString, QString> m_debugChannelURLs;
    QHash<QString, BrowserDriveGrant> m_devToolsGrants;
    int m_launchesPreparing = 0;
    QPointer<MCPEndpoint> m_panelToolsEndpoint;
    QPointer<PanelToolService> m_panelToolService;
    QHash<QString, PanelGrant> m_panelGrants;
    QHash<QString, PanelPin> m_panelPins;
    QSet<QString> m_agentOpenedPanels;
    QHash<QString, QString> m_agentDisplayPanels;
    QHash<QString, QString> m_pendingPrefills;
    PanelToolHooks m_hooks;
    std::optional<ForkRequest> m_pendingFork;
    std::optional<NextProposal> m_pendingNextProposal;
    std::optional<BriefProposal> m_pendingBriefProposal;
    std::optional<NextRemoval> m_pendingNextRemoval;
    bool m_isTerminatingAll = false;
    QSet<QString> m_closing;
    QSet<QString> m_reportedGone;
    QHash<QString, std::shared_ptr<NavigatorController>> m_breakControllers;
    QSet<QString> m_revokedBrowserPanelIds;
    RuntimeState m_runtime;
    QTimer m_saveTimer;
    // Since when a change waits for the save timer.
    QElapsedTimer m_unsavedSince;
    bool m_restoreAliveArmed = false;
    QHash<AgentID, QString> m_cachedBinaryPaths;
    std::optional<std::optional<QString>> m_cachedLoginShellPath;
    // Agent panels whose running screen already showed a sign-in failure in
    // this run of their process.
    QSet<QString> m_signInOffered;
    QHash<QString, qint64> m_lastScreenJudged;
    MainThreadPacer* m_pacer = nullptr;
    std::unique_ptr<SerialQueue> m_saveQueue;
    std::unique_ptr<RuntimeFileWriter> m_runtimeWriter;
    ExitingProcesses* m_exiting = nullptr;
    PromptAnswerTyper* m_promptAnswers = nullptr;
};

} // namespace orlo
