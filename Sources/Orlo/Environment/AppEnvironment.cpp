/*
 * Builds the application's long-lived services in one fixed order and ties them together with
 * callbacks and Qt signals. The constructor opens the stores first, then makes the workspace, the
 * models, ingestion, the caches and the refresh steps, and fills in the controller's hooks last,
 * because later steps use pointers that earlier ones set. Parsed transcript events run through
 * pipeline() into the attention, turn, activity and context stores and end in a refresh request.
 * The first-seen times and writers noted on the way, shared under m_firstSeenLock, later decide
 * which session discoverSessionId() gives a panel.
 */
#include "Orlo/Environment/AppEnvironment.h"
#include <QCoreApplication>
#include "OrloShell/Terminal/TerminalSession.h"
#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalPanelController.h"

#include "Orlo/Caches/OllamaModelsCache.h"

#include "Orlo/Caches/BranchDiffStatCache.h"
#include "Orlo/Caches/LiveWorktreeCache.h"
#include "Orlo/Caches/PRStatusCache.h"
#include "Orlo/Caches/ResourceUsageCache.h"
#include "Orlo/Caches/ReviewablePRsCache.h"
#include "Orlo/Dictation/DictationCoordinator.h"
#include "Orlo/Dictation/DictationShortcut.h"
#include "Orlo/Dictation/LiveSpeechEngine.h"
#include "Orlo/Environment/DevTools.h"
#include "Orlo/Environment/EnvironmentTick.h"
#include "Orlo/Environment/FeedbackServices.h"
#include "Orlo/Environment/MachineIdentity.h"
#include "Orlo/Environment/OrloUpdater.h"
#include "OrloShell/Feedback/KeychainFeedbackTokenStore.h"
#include "Orlo/Environment/ForkMessenger.h"
#include "Orlo/Environment/PromptAttention.h"
#include "Orlo/Environment/SessionListRefresh.h"
#include "Orlo/Environment/SessionRefreshSignal.h"
#include "Orlo/Environment/TranscriptPipeline.h"
#include "Orlo/Notch/NotchHostWindow.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Agents/CustomAgent.h"
#include "OrloCore/Attention/AgentStateStore.h"
#include "OrloCore/Attention/LifecycleCues.h"
#include "OrloCore/Attention/NotificationDelivering.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Attention/SessionTurnState.h"
#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/SettingsFile.h"
#include "OrloCore/Foundation/SupportDirectory.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/ThreadKey.h"
#include "OrloCore/Indexing/TranscriptLocation.h"
#include "OrloCore/Intent/IndexDatabase.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Memory/HandoffCard.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/Handoff/PanelContextLedger.h"
#include "OrloShell/Handoff/QuitHandoffCoordinator.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Memory/MemoryRetrievalService.h"
#include "OrloCore/Memory/WhiteboardRender.h"
#include "OrloCore/Messages/PanelMessageCourier.h"
#include "OrloCore/Messages/PanelMessageStore.h"
#include "OrloCore/Models/WorkspacePanels.h"
#include "OrloCore/State/CompanionRuns.h"
#include "OrloCore/State/SessionActivityStore.h"
#include "OrloCore/State/SessionContextStore.h"
#include "OrloCore/State/SessionStateMonitor.h"
#include "OrloCore/Watching/CodexIngestionHub.h"
#include "OrloCore/Watching/ProjectsWatcher.h"
#include "OrloCore/Watching/SessionIngestor.h"
#include "OrloShell/Attention/InboxModel.h"
#include "OrloShell/Attention/NotificationCoordinator.h"
#include "OrloShell/Companions/MemoryReaper.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "OrloShell/Git/WorktreeStatusCache.h"
#include "OrloShell/Launch/IdentityStore.h"
#include "OrloShell/Launch/ReaperGate.h"
#include "OrloShell/Probes/ResourceProbe.h"
#include "OrloShell/Review/AgentReviewModel.h"
#include "OrloShell/Review/ReviewLayoutPrefsStore.h"
#include "OrloSessionUI/Pages/ReviewHTML.h"
#include "OrloShell/Review/ReviewModel.h"
#include "OrloShell/Review/ReviewerPrefsStore.h"
#include "OrloShell/Workspace/WhiteboardScope.h"
#include "OrloShell/Workspace/WorkspaceRoots.h"
#include "OrloShell/Workspace/WorkstreamAttribution.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <QThread>

namespace orlo {

namespace {

const QLoggingCategory& environmentLog()
{
    return log::category("environment");
}

} // namespace

// Takes the process environment, home and support directory as they are at the call, so a later
// change to an environment variable is not seen. Fields not set here, such as settingsPath,
// openedIndex, feedbackTokens and makeSpeechEngine, keep their declared defaults; the code that
// reads them falls back to the real file or service when they are empty.
AppEnvironment::Services AppEnvironment::Services::defaults()
{
    Services services;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        services.environment.insert(key, system.value(key));
    services.home = QDir::homePath();
    services.supportDirectory = SupportDirectory::current();
    services.controller = WorkspaceController::Services::defaults();
    return services;
}

// The calls follow the dependencies. buildAttention() makes the activity and context stores that
// pipeline() copies in buildIngestion(); buildCaches() hands the inbox the attention, intent and
// branch objects made before it; buildRefresh() connects to the memory cards from buildIntent().
// Some callbacks installed early read members that are filled later, so they look them up when
// they run. Moving a step means checking both kinds of use.
AppEnvironment::AppEnvironment(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_backfillQueue(std::make_unique<SerialQueue>())
{
    Q_ASSERT(QThread::currentThread() == thread());
    // The folder has to be there before openStores(): SQLite creates a missing database file but
    // not the directory that holds it.
    QDir().mkpath(m_services.supportDirectory);
    openStores();
    buildWorkspace();
    buildIntent();
    buildAttention();
    buildIngestion();
    buildHandoff();
    buildMessaging();
    buildOrphanSweep();
    buildCaches();
    buildRefresh();
    buildNotifications();
    buildDictation();
    installControllerHooks();
}

// The timer stops first, so no tick step runs against a half-dismantled environment. The dictation
// coordinator is a child of this object but refers to the engine that m_speechEngine owns. QObject
// deletes leftover children after the members are gone, so the coordinator has to be deleted here,
// while its engine still exists.
AppEnvironment::~AppEnvironment()
{
    m_tickTimer.stop();
    delete m_notch;
    delete m_notifications;
    m_dictationMonitor.reset();
    delete m_dictation;
    // The backfill holds only what it was handed; it still finishes before
    // the stores go.
    m_backfillQueue->waitForDone();
    if (m_watcher)
        m_watcher->stop();
    if (m_codexWatcher)
        m_codexWatcher->stop();
}

// The preferences file and its lock are looked at before any QSettings opens
// them: anything but a regular file (of a bounded size), and a lock QSettings
// would wait on for good, is moved aside and the user told. When it cannot be
// moved, this run keeps its settings in a private file of its own.
void AppEnvironment::openSettings()
{
    // An empty settingsPath stands for the user's own settings, here and in the choice of
    // constructor below. The two tests have to agree, since the check is of use only for the file
    // that is opened afterwards.
    const QString path = m_services.settingsPath.isEmpty() ? SettingsFile::defaultPath() : m_services.settingsPath;
    const SettingsFile::Checked checked = SettingsFile::setAsideIfNotRegular(path, m_services.clock.now());
    // Appended, not assigned: openStores() has already put its own notices in this list, and they
    // must reach the user too.
    if (const std::optional<QString> notice = checked.notice())
        m_startupNotices.append(*notice);
    if (checked.unusable) {
        const Result<QString> folder = files::makePrivateTemporaryDirectory(QStringLiteral("settings"));
        m_settings = std::make_unique<QSettings>((folder ? *folder : QDir::tempPath()) + QStringLiteral("/Orlo.conf"),
                                                 QSettings::IniFormat);
        return;
    }
    // IniFormat in both cases keeps the settings in an ordinary file on each platform instead of a
    // native store such as the macOS preferences. The check above works on a file path, so it
    // depends on this.
    m_settings = m_services.settingsPath.isEmpty()
                     ? std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orlo"),
                                                   QStringLiteral("Orlo"))
                     : std::make_unique<QSettings>(m_services.settingsPath, QSettings::IniFormat);
    // QSettings does not write at setValue() but later, from the event loop, on sync() or when
    // destroyed. The check above looked at the file once, before opening, and so does not cover
    // those later writes.
    SettingsFile::guardDeferredWrites(*m_settings);
}

// Hands over the notices and empties the list in one step, so each is returned once. A caller that
// answers noticesPending() gets what has gathered since the last take, and an empty list when
// there is nothing new.
QStringList AppEnvironment::takeStartupNotices()
{
    return std::exchange(m_startupNotices, {});
}

// The three stores on index.sqlite3: the session index first, then the
// user's own tables, salvaged from a damaged file when there was one.
void AppEnvironment::openStores()
{
    // A supplied openedIndex replaces the opening of index.sqlite3 altogether. Either way the
    // three stores come out of one opening and belong together.
    const IndexDatabaseOpening opening =
        m_services.openedIndex ? m_services.openedIndex()
                               : IndexDatabase::open(m_services.supportDirectory + QStringLiteral("/index.sqlite3"));
    m_index = opening.sessionIndex;
    m_intentStore = opening.intentStore;
    m_messageStore = opening.messageStore;
    // This assignment replaces the whole list. It has to run before openSettings(), called later
    // from buildIntent(), which appends to it.
    m_startupNotices = opening.notices();
    for (const QString& notice : std::as_const(m_startupNotices))
        qCWarning(environmentLog()).noquote() << "index.sqlite3:" << notice;
    // Met on whatever thread read or wrote; handled on this one.
    QPointer<AppEnvironment> self(this);
    // The call is queued even when the damage is met on this object's own thread: the store
    // operation that reported it can then return before onIndexDamaged() moves the index to
    // memory. The guarded pointer keeps the handler harmless if the store outlives the
    // environment.
    m_index->setDamageHandler([self] {
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self)
                    self->onIndexDamaged();
            },
            Qt::QueuedConnection);
    });
}

// The session index is derived from the transcripts: a file found damaged
// while running is left for an index in memory, filled again from the
// transcripts; the next start moves the file aside and copies the user's
// tables (which this run goes on using) out of it. The user is told once.
void AppEnvironment::onIndexDamaged()
{
    // Several reads or writes can report the same damage before the first report is handled. Once
    // the index is in memory the later ones end here, which is what keeps the notice to one per
    // run.
    if (m_index->isInMemory())
        return;
    // The path is taken first, while the index still belongs to the file; the mark and the notice
    // both need it. A failure to continue in memory is logged, and the notice and the new reading
    // of the transcripts go ahead all the same.
    const QString path = m_index->path();
    IndexDatabase::markDamaged(path);
    if (const auto failed = m_index->continueInMemory())
        log::failure(environmentLog(), QStringLiteral("Leaving the damaged session index"), failed->message);
    const QString notice =
        QStringLiteral("Orlo found its session index in \"%1\" damaged. Sessions are read again from the agents' "
                       "transcripts and kept in memory for this run. When Orlo next starts, the file is moved aside "
                       "and the next steps, reviews, memory cards and messages in it are copied into a new one.")
            .arg(path);
    qCWarning(environmentLog()).noquote() << notice;
    m_startupNotices.append(notice);
    emit noticesPending();
    // Every transcript is read again from its start.
    if (m_ingestor)
        m_ingestor->forgetReadOffsets();
    // An index started afresh has none of the lines read earlier. With the old read positions
    // kept, ingestion would go on from the end of each transcript and the earlier sessions would
    // stay absent. The Codex directories are worked out again from the workspace as it is now.
    if (m_codexHub)
        m_codexHub->reset(codexConfigDirs());
    if (m_didStart)
        backfill();
}

void AppEnvironment::buildWorkspace()
{
    const QString support = m_services.supportDirectory;
    WorkspaceController::Paths paths{support + QStringLiteral("/workspace.json"),
                                     support + QStringLiteral("/runtime.json"), {}, {}};
    m_workspace = new WorkspaceController(paths, m_services.controller, browserRuntime(), this);
    // The hooks are set as a whole here and then extended in place by installControllerHooks()
    // through mutableHooks(). This has to come first, or it would put the proposal hooks in place
    // of the ones added there.
    m_workspace->setHooks(m_workspace->proposalSlotHooks());
    // A tool server that cannot start is logged and construction goes on, so the application still
    // opens. The port logged is the one the call returned, not the one asked for.
    if (const Result<quint16> port = m_workspace->startPanelTools(m_services.panelToolsPort))
        log::info(log::category("panel-tools"), QStringLiteral("listening on 127.0.0.1:%1").arg(*port));
    else
        log::failure(log::category("panel-tools"), QStringLiteral("start"), port.reason());

    m_workspace->sessionExists = [this](const QString& id) { return sessionExists(id); };
    // The whiteboard a starting agent finds in its folder: the latest card of
    // each thread of its project.
    m_workspace->launchWhiteboard = [this](const Panel& panel) -> std::optional<QString> {
        // The repository is derived from the panel's folder, and a panel without a worktree branch
        // is rendered as "main". m_memoryCards is made later, in buildIntent(), so it is looked up
        // at each launch. If it is null or the read fails, the list is empty and the whiteboard is
        // still rendered, just without cards.
        const QString repo = ThreadKey::repoPath(panel.cwd);
        const QList<MemoryCardRecord> cards = m_memoryCards ? m_memoryCards->latestCards().valueOr({}) : QList<MemoryCardRecord>();
        return WhiteboardRender::markdown(repo, panel.worktreeBranch.value_or(QStringLiteral("main")),
                                          WhiteboardScope::cards(cards, panel.id, m_workspace->workspace()),
                                          m_services.clock.now());
    };
    m_workspace->discoverSessionId = [this](const Panel& panel) { return discoverSessionId(panel); };
    // Keeps the latest start for each panel. A restart overwrites the earlier time, so
    // discoverSessionId() then accepts only sessions first seen since the newest start.
    connect(m_workspace, &WorkspaceController::agentProcessStarted, this,
            [this](const QString& panelId) { m_agentStartedAt.insert(panelId, m_services.clock.now()); });
    // A start that found the program elsewhere than the last look, or missing,
    // looks again, so the tray and onboarding follow without a restart.
    connect(m_workspace, &WorkspaceController::agentLookedUp, this,
            [this](AgentID agent, const std::optional<QString>& path) {
                // The contains() test matters because value() gives an empty optional for an agent
                // that has no entry, the same as for one looked up and not found. If Codex has no
                // entry and a start reports it missing, the two values compare equal, and without
                // contains() no new look would follow.
                if (!m_agentPaths.contains(agent) || m_agentPaths.value(agent) != path)
                    recheckAgents();
            });
}

// Made on the first request and kept as a child of this object, so a run that does not ask for
// Ollama's models creates no cache. The check takes no lock, so calls belong on this object's
// thread.
OllamaModelsCache* AppEnvironment::ollamaModels()
{
    if (!m_ollamaModels)
        m_ollamaModels = new OllamaModelsCache(m_services.clock, this);
    return m_ollamaModels;
}

void AppEnvironment::buildIntent()
{
    m_intentModel = new IntentModel(m_intentStore, this);
    // The cards are read and written through the same intent store as the models here, with a
    // folder of files beside it. The rebuild below goes on while the rest of the constructor runs,
    // so nothing that follows may count on its result; a failure is logged and start-up continues.
    m_memoryCards = new MemoryCards(m_intentStore, m_services.supportDirectory + QStringLiteral("/memory"), this);
    // The card files are read off the main thread: start-up never waits on them.
    m_memoryCards->rebuildIfEmptyInBackground([](const Status& rebuilt) {
        if (!rebuilt)
            log::failure(environmentLog(), QStringLiteral("memory cards rebuild"), rebuilt.reason());
    });
    // onMemoryCaptured() tests this pointer before filing a card. While it is unset, a capture is
    // answered with "memory cards are not available".
    m_intentModel->memoryCards = m_memoryCards;
    m_reviewModel = new ReviewModel(m_intentStore, m_intentModel, m_services.supportDirectory, this);
    m_reviewModel->renderer = ReviewPageRenderer{&ReviewHTML::page, &ReviewHTML::emptyPage, &ReviewHTML::errorPage};
    m_agentReviewModel = new AgentReviewModel(m_intentStore, m_reviewModel, m_services.supportDirectory, this);
    // Replaces the agents of both review models together, so the two do not run with different
    // sets. Without an override each keeps the agents it was constructed with.
    if (m_services.utilityAgents) {
        m_reviewModel->agents = *m_services.utilityAgents;
        m_agentReviewModel->agents = *m_services.utilityAgents;
    }
    // Has to come before the custom agents, feedback and review preference objects below: each is
    // handed the raw pointer from m_settings, which is null until this call. The settings stay
    // owned here.
    openSettings();
    m_customAgents = new CustomAgentsStore(m_settings.get(), this);
    m_updater = new OrloUpdater(this);
    m_feedback = new FeedbackServices(m_services.buildInfo.value_or(BuildInfo::dictionary()), m_settings.get(),
                                      MachineIdentity::machineId(),
                                      m_services.feedbackTokens ? m_services.feedbackTokens
                                                                : std::make_shared<KeychainFeedbackTokenStore>(),
                                      this);
    m_reviewerPrefs = new ReviewerPrefsStore(m_settings.get(), this);
    m_reviewLayoutPrefs = new ReviewLayoutPrefsStore(m_settings.get(), this);
    m_viewState = new PanelViewState(this);
    // Runs a crash left open end now.
    if (const Result<bool> ended = m_intentStore->endAllRuns(m_services.clock.now()); ended && *ended)
        m_intentModel->reload();
    m_intentModel->reload();
}

void AppEnvironment::buildAttention()
{
    m_attention = new SessionAttention(this);
    m_turnState = new SessionTurnState(this);
    m_agentStates = std::make_unique<AgentStateStore>();
    // Shared ownership, because the event handlers built by pipeline() keep a copy and run off the
    // main thread. An event still being handled keeps the store alive.
    m_activityStore = std::make_shared<SessionActivityStore>(m_services.clock);
    m_contextStore = new SessionContextStore(this, m_services.clock);
    m_repoBranches = new RepoBranchesCache(15, 2, WorktreeManager::branchFacts, m_services.clock, this);
    m_repoBranches->skipUnchanged(GitStateStamp::of);

    PromptAttention::Services prompts;
    prompts.workspace = [this]() -> const Workspace& { return m_workspace->workspace(); };
    // Copies the controller's prompt into PromptAttention's own type, so that PromptAttention
    // needs to know nothing of the controller. No prompt on the panel's screen gives an empty
    // optional, not a prompt with empty text.
    prompts.showingPrompt = [this](const QString& panelId) -> std::optional<PromptAttention::ScreenPrompt> {
        const std::optional<WorkspaceController::ShownPrompt> shown = m_workspace->showingPrompt(panelId);
        if (!shown)
            return std::nullopt;
        return PromptAttention::ScreenPrompt{shown->kind, shown->question, shown->options};
    };
    prompts.recordAttention = [this](const SessionStateChange& change, const QDateTime& at) {
        m_attention->record(change, at);
    };
    prompts.waitingPanelsChanged = [this] {
        // m_inbox is made later, in buildCaches(). Until then a change in the waiting panels has
        // nobody to tell, and the inbox reads the current ones through its waitingPanels source
        // once it exists.
        if (m_inbox)
            m_inbox->sourceChanged();
    };
    prompts.clock = m_services.clock;
    m_promptAttention = std::make_unique<PromptAttention>(std::move(prompts));
}

QStringList AppEnvironment::claudeRoots() const
{
    return WorkspaceRoots::projectRoots(
        m_workspace->workspace(), WorkspaceRoots::homeClaudeConfigDir(m_services.environment, m_services.home));
}

QString AppEnvironment::identitiesRoot() const
{
    return m_services.controller.identitiesRoot.isEmpty() ? IdentityStore::defaultRoot()
                                                          : m_services.controller.identitiesRoot;
}

QString AppEnvironment::claudeHomeConfigDir() const
{
    return WorkspaceRoots::homeClaudeConfigDir(m_services.environment, m_services.home);
}

QString AppEnvironment::codexHomeConfigDir() const
{
    return WorkspaceRoots::homeCodexConfigDir(m_services.environment, m_services.home);
}

// Worked out from the workspace at each call and not stored, so a reset of the Codex hub picks up
// the directories in use at that moment instead of those known at start-up.
QStringList AppEnvironment::codexConfigDirs() const
{
    return WorkspaceRoots::codexConfigDirs(
        m_workspace->workspace(), WorkspaceRoots::homeCodexConfigDir(m_services.environment, m_services.home),
        identitiesRoot());
}

// One agent's pipeline: hand-off scanner, session state, cues, then the
// activity and context stores and the coalesced refresh, for every event.
std::function<void(const ParsedEvent&)> AppEnvironment::pipeline(const AgentDescriptor& agent)
{
    // The sinks hold a guarded pointer because the handler is copied into the ingestor and the
    // Codex hub, which are shared objects and can be kept alive by work in progress. Once the
    // environment is gone, an event reaching a sink is dropped.
    SessionStateSinks sinks;
    QPointer<AppEnvironment> self = this;
    sinks.recordWork = [self](const ParsedEvent& event, const QSet<QString>& completed, const QDateTime& at) {
        if (self)
            self->m_agentStates->record(event, completed, at);
    };
    sinks.recordAttention = [self](const SessionStateChange& change, const QDateTime& at) {
        if (self)
            self->m_attention->record(change, at);
    };
    sinks.recordTurn = [self](const SessionStateChange& change, const QDateTime& at) {
        if (self)
            self->m_turnState->record(change, at);
    };
    // The observeCue member is looked up for each cue and not copied here, so it can be set or
    // replaced after the pipelines are built. While it is empty, cues are ignored.
    sinks.observeCue = [self](const QString& sessionId, bool isEndTurn, const QDateTime& at) {
        if (self && self->observeCue)
            self->observeCue(sessionId, isEndTurn, at);
    };

    // pipeline() runs once for Claude Code and once for Codex, so each gets a monitor of its own
    // with its own signal map, and the session states of the two do not mix.
    const auto monitor = std::make_shared<SessionStateMonitor>(agent.signalMap);
    std::shared_ptr<SessionActivityStore> activity = m_activityStore;
    QPointer<SessionContextStore> context = m_contextStore;
    // Copied at this point, so buildIngestion() has to create the signal before it calls
    // pipeline(). With the order reversed the copy would stay null and no event would ask for a
    // refresh.
    QPointer<SessionRefreshSignal> refresh = m_refreshSignal;
    const Clock clock = m_services.clock;
    const QStringList programs{agent.binaryName};
    return composedIngestHandler({
        makeHandoffScanner([self](const QString& id) { return self && self->isCompanion(id); },
                           makeHandoffCaptureHandler(
                               agent.id, [self] { return self ? self->m_workspace->workspace() : Workspace{}; },
                               m_intentModel, this)),
        makeEventHandler(monitor, m_index, sinks, agent.signalMap.completedTypes, this),
        makeCueHandler(sinks, agent.signalMap, this),
        [this, activity, context, refresh, clock, programs](const ParsedEvent& event) {
            activity->record(event);
            if (context)
                context->record(event);
            // Replayed history counts as seen too: a session that began
            // before this run is never one a panel's agent began.
            if (event.sessionId) {
                // A quick look under the lock, so that events of a session already known skip the
                // costly part. The lock is let go before the processes are examined, because other
                // events and the main thread's session discovery need it too.
                bool first = false;
                {
                    std::lock_guard lock(m_firstSeenLock);
                    first = !m_firstSeen.contains(*event.sessionId);
                }
                if (first) {
                    // Taken before the writers are read, since that read takes time. Say a
                    // session's event comes at 09:59:59.9, the read lasts 300 ms and a panel's
                    // agent starts at 10:00:00. Stamped after the read, the session would show
                    // 10:00:00.2 and pass for one that began after the agent.
                    const QDateTime seenAt = clock.now();
                    // Who is at work while a new session first grows: its
                    // writer is among them (read here, off the main thread).
                    std::optional<SessionWriters> writers;
                    // The processes running now say nothing about who wrote old lines, so replayed
                    // history gets a first-seen time but no writers. beganInPanel() takes that
                    // absence as no objection.
                    if (!event.isHistory)
                        writers = SessionWriters::read(*event.sessionId, programs,
                                                       qint32(QCoreApplication::applicationPid()));
                    // Seen and its writers recorded at once: a session seen
                    // while its writers are still being read would pass for
                    // one whose writers are unknown, and be taken.
                    std::lock_guard lock(m_firstSeenLock);
                    // Looked at again because another thread may have recorded the session while
                    // the lock was free. The first entry stays, so the time and the writers of one
                    // session come from the same look.
                    if (!m_firstSeen.contains(*event.sessionId)) {
                        m_firstSeen.insert(*event.sessionId, seenAt);
                        if (writers)
                            m_sessionWriters.insert(*event.sessionId, std::move(*writers));
                    }
                }
            }
            // Asked for last, after the stores have the event, so that the refresh it leads to can
            // show it.
            if (refresh)
                refresh->request();
        },
    });
}

void AppEnvironment::buildIngestion()
{
    // Created before either pipeline() call below, because each copies this pointer into its
    // handler.
    m_refreshSignal = new SessionRefreshSignal(150, 1000, this);
    m_ingestor = std::make_shared<SessionIngestor>(m_index, std::make_shared<ClaudeTranscriptReader>(),
                                                   pipeline(AgentRegistry::claudeCode()));
    m_watcher = new ProjectsWatcher(claudeRoots(), makeIngestionHandler(m_ingestor), this);
    m_codexHub = std::make_shared<CodexIngestionHub>(m_index, codexConfigDirs(), pipeline(AgentRegistry::codex()));
    // The handler holds the hub by shared pointer, so a file still being read keeps the hub alive.
    // The watched roots are the hub's session folders as they stand at this moment.
    m_codexWatcher = new ProjectsWatcher(
        m_codexHub->sessionRoots(), [hub = m_codexHub](const QString& path) { hub->ingest(path); }, this);
}

void AppEnvironment::buildCaches()
{
    m_resourceUsage = new ResourceUsageCache(std::make_shared<SystemResourceProbe>(), m_services.clock, this);
    m_liveWorktrees = new LiveWorktreeCache(this);
    m_panelContexts = new PanelContextLedger(m_services.clock, {}, m_services.home, this);
    m_worktreeStatuses = new WorktreeStatusCache(5, 2, WorktreeManager::status, m_services.clock, this);
    m_prStatuses = new PRStatusCache(120, PRStatusCache::Facts::live(), m_services.clock, this);
    m_worktreeDiffStats = new BranchDiffStatCache(20, BranchDiffStatCache::Facts::live(), m_services.clock, this);
    m_threadGitFacts = new ThreadGitFactsCache(30, ThreadGitFactsCache::GitFacts::live(), m_services.clock, this);
    m_reviewablePRs = new ReviewablePRsCache(ReviewablePRsCache::Facts::live(), ReviewablePRsCache::defaultTtlSeconds,
                                             m_services.clock, this);

    InboxModel::Sources sources;
    // The inbox and most of its sources are children of this object, and children are deleted one
    // after another. A guarded pointer lets a source answer with an empty value if its object has
    // gone before the inbox asks.
    QPointer<WorkspaceController> workspace = m_workspace;
    sources.workspace = [workspace] { return workspace ? workspace->workspace() : Workspace{}; };
    sources.isBusy = [workspace](const QString& panelId) { return workspace && workspace->isBusy(panelId); };
    sources.reviews = [reviews = QPointer<ReviewModel>(m_reviewModel)] {
        return reviews ? reviews->reviews() : QList<ReviewRecord>{};
    };
    sources.prStatusByRepo = [prs = QPointer<PRStatusCache>(m_prStatuses)] {
        return prs ? prs->statusByRepo() : QHash<QString, QHash<QString, PRStatus>>{};
    };
    // A panel with no entry in the live worktrees gives an empty optional, which the inbox can
    // tell from a branch name. The lookup uses find and not value() to keep that difference.
    sources.liveBranch = [live = QPointer<LiveWorktreeCache>(m_liveWorktrees)](const QString& panelId)
        -> std::optional<QString> {
        if (!live)
            return std::nullopt;
        const auto it = live->byPanel().constFind(panelId);
        return it == live->byPanel().cend() ? std::nullopt : std::optional<QString>(it->branch);
    };
    sources.waitingPanels = [this] {
        QHash<QString, InboxModel::WaitingPanel> waiting;
        const QHash<QString, PromptAttention::ScreenPrompt>& prompts = m_promptAttention->panelPrompts();
        const QHash<QString, QDateTime>& since = m_promptAttention->waitingPanels();
        // The waiting times decide which panels are listed; the prompts add the kind and the
        // question text. A panel that waits without a recorded prompt is still included, with the
        // fields of a default-made prompt.
        for (auto it = since.cbegin(); it != since.cend(); ++it) {
            const PromptAttention::ScreenPrompt prompt = prompts.value(it.key());
            waiting.insert(it.key(), InboxModel::WaitingPanel{*it, prompt.kind == ApprovalPrompt::Kind::question,
                                                              prompt.question});
        }
        return waiting;
    };
    m_inbox = new InboxModel(std::move(sources), m_attention, m_intentModel, m_repoBranches, m_activityStore.get(), this);
    // The workspace, review, pull request and worktree signals all lead to the one sourceChanged()
    // slot, because the inbox pulls its data through the sources above and needs no details of
    // what changed. The dock badge follows the resulting rows and not the sources themselves.
    connect(m_workspace, &WorkspaceController::workspaceChanged, m_inbox, &InboxModel::sourceChanged);
    connect(m_reviewModel, &ReviewModel::recordsChanged, m_inbox, &InboxModel::sourceChanged);
    connect(m_prStatuses, &PRStatusCache::changed, m_inbox, &InboxModel::sourceChanged);
    connect(m_liveWorktrees, &LiveWorktreeCache::changed, m_inbox, &InboxModel::sourceChanged);
    connect(m_inbox, &InboxModel::rowsChanged, this, &AppEnvironment::updateDockBadge);
}

void AppEnvironment::buildRefresh()
{
    // SessionListRefresh reaches the rest of the environment through these callbacks alone,
    // besides the index it is given. They run against the members as they are at the time of the
    // refresh.
    SessionListRefresh::Services services;
    services.workspace = [this]() -> const Workspace& { return m_workspace->workspace(); };
    services.sessionWorkstreams = [this] { return m_intentModel->sessionWorkstreams(); };
    // Home's memory rail: a branch two agents worked on shows each one's hand-off.
    services.latestCards = [this] { return m_memoryCards->latestCardsOfEachAgent(); };
    services.bindDiscoveredSessions = [this] { m_workspace->bindDiscoveredSessionsIfNeeded(); };
    services.rebindRotatedSessions = [this] { rebindRotatedSessions(); };
    services.refreshActivityPresentation = [this] { refreshActivityPresentation(); };
    services.refreshSuggestions = [this] { refreshSuggestions(); };
    services.clock = m_services.clock;
    m_suggestionWork = std::make_unique<LatestOnlyWork>(this);
    m_sessionList = new SessionListRefresh(m_index, std::move(services), this);
    // The home screen's cards follow every card filed, refreshed or deleted.
    connect(m_memoryCards, &MemoryCards::cardsChanged, m_sessionList, &SessionListRefresh::refreshMemoryCards);

    EnvironmentTick::Steps steps;
    steps.refreshApprovalAttention = [this] { refreshApprovalAttention(); };
    steps.nextLivenessRefreshAt = [this] { return m_sessionList->nextLivenessRefreshAt(); };
    steps.refreshSessions = [this] { refreshSessions(false); };
    steps.refreshActivityPresentation = [this] { refreshActivityPresentation(); };
    // Without an isAppVisible function the application counts as visible, so sampling is not held
    // back. With one, occluded is simply its opposite.
    steps.isOccluded = [this] { return m_services.isAppVisible && !m_services.isAppVisible(); };
    steps.sampleResources = [this](bool occluded) {
        // The occlusion state is set before refresh(), so that this very sample already goes by it
        // and not by the state of the tick before.
        m_resourceUsage->setOccluded(occluded);
        m_resourceUsage->refresh(m_workspace->processRecords());
    };
    steps.advanceCloseHandoffs = [this](const QDateTime& now) {
        m_handoffClose->tick(now);
        m_quitHandoff->poll();
    };
    steps.quitDeadline = [this] { return m_quitHandoff->deadline(); };
    steps.settleQuit = [this] { m_quitHandoff->skip(); };
    // m_dictation does not exist yet here; buildDictation() makes it afterwards. The steps read
    // the members when they run, so no tick may run before the constructor has finished.
    steps.advanceDictation = [this] { m_dictation->tick(); };
    steps.slowWork = [this] { slowWork(); };
    steps.clock = m_services.clock;
    m_tick = std::make_unique<EnvironmentTick>(std::move(steps));
}

// Push-to-talk dictation into fields and terminals: nothing listens before a
// recording starts.
void AppEnvironment::buildDictation()
{
    // The engine comes first because the coordinator is given a reference to it, not ownership.
    // The engine must therefore outlive the coordinator, which is why the destructor deletes the
    // coordinator by hand.
    m_speechEngine = m_services.makeSpeechEngine ? m_services.makeSpeechEngine()
                                                 : std::make_unique<LiveSpeechEngine>();
    m_dictation = new DictationCoordinator(*m_speechEngine, {}, {}, {}, this);
}

// The hooks through which the tool server and the controller reach the
// intent store, the memory cards and the session index.
void AppEnvironment::installControllerHooks()
{
    // A reference to the controller's own hooks, so each assignment below takes effect in place
    // and the hooks set in buildWorkspace() stay.
    PanelToolHooks& hooks = m_workspace->mutableHooks();
    QPointer<IntentModel> model = m_intentModel;
    // Read from the store, so that a failing read is answered as the error it
    // is rather than as an empty list.
    hooks.performNextListing = [store = m_intentStore](std::function<void(Result<QList<QueueItem>>)> done) {
        done(store->queueItems());
    };
    hooks.onMemoryCaptured = [this](const MemoryCheckpoint& checkpoint,
                                    std::function<void(Result<MemoryCaptureReceipt>)> done) {
        onMemoryCaptured(checkpoint, std::move(done));
    };
    // The service is a child of this object and the hook holds a guarded pointer to it, so the
    // hook does not keep it alive. It answers within the call, through done, and not later.
    auto* retrieval = new MemoryRetrievalService(m_intentStore, m_memoryCards, this);
    hooks.performMemoryRetrieval = [retrieval = QPointer<MemoryRetrievalService>(retrieval)](
                                       const MemoryRetrievalRequest& request,
                                       std::function<void(MemoryRetrievalOutcome)> done) {
        if (retrieval)
            done(retrieval->perform(request));
    };
    // The report is stored under its panel before the contexts are resolved, so the resolving that
    // follows at once already takes it into account.
    hooks.onPanelContextReported = [this](const PanelContextReport& report) {
        m_panelContexts->reports.insert(report.panelId, LiveWorktree::Observation{report.cwd, report.at});
        resolvePanelContextsNow();
    };

    std::shared_ptr<IntentStore> store = m_intentStore;
    // Returns whether the store took the move, so the controller learns of a failure and need not
    // treat the session as moved. The model is reloaded after a successful write alone, since a
    // failed one leaves nothing new to show. The store is held by shared pointer and stays valid
    // for as long as the hook does.
    m_workspace->onSessionMoved = [store, model](const QString& sessionId, const std::optional<QString>& workstream) {
        if (const Status moved = store->moveSession(sessionId, workstream, QDateTime::currentDateTimeUtc()); !moved) {
            log::failure(log::category("workstreams"), QStringLiteral("moveSession"), moved.reason());
            return false;
        }
        if (model)
            model->reload();
        return true;
    };
    // Follows the same contract as onSessionMoved: false means the store still ties sessions to
    // the workstream, and the model is left as it was.
    m_workspace->onWorkstreamRemoved = [store, model](const QString& workstreamId) {
        if (const Status released = store->releaseWorkstream(workstreamId); !released) {
            log::failure(log::category("workstreams"), QStringLiteral("releaseWorkstream"), released.reason());
            return false;
        }
        if (model)
            model->reload();
        return true;
    };
    // The result is tested twice: first that the store could be written, then that a run was in
    // fact ended. A panel whose agent had no open run causes no reload.
    connect(m_workspace, &WorkspaceController::agentProcessEnded, this, [this](const QString& panelId) {
        if (const Result<bool> ended = m_intentStore->endRun(panelId, m_services.clock.now()); ended && *ended)
            m_intentModel->reload();
    });
    connect(m_workspace, &WorkspaceController::panelSessionBound, this,
            [this](const QString& panelId, const QString& sessionId) {
                resolvePanelContextsNow();
                (void)m_intentStore->attachRunSession(panelId, sessionId);
                // The session joins a workstream here only if its panel belongs to one; otherwise
                // whatever the store holds for it stays as it is. The run and the workstream are
                // both written before the single reload, so the model shows them together.
                if (const std::optional<QString> workstream =
                        WorkstreamAttribution::workstreamId(panelId, m_workspace->workspace()))
                    (void)m_intentStore->assignSession(sessionId, workstream, m_services.clock.now());
                m_intentModel->reload();
            });
    connect(m_workspace, &WorkspaceController::sessionEnded, this,
            [this](const QString& sessionId, SessionEndCause cause) { onSessionEnded(sessionId, cause); });
    connect(m_workspace, &WorkspaceController::customTitlePersisted, this,
            [this](const QString& sessionId, const QString& title) { (void)m_index->setCustomTitle(sessionId, title); });
    connect(m_workspace, &WorkspaceController::terminalSelectionChanged, this,
            [this](const QString& panelId, bool hasSelection) {
                // Works on a copy and compares it with the current set, so the signal goes out for
                // real changes alone. If panel A is already in the set and reports a selection
                // again, the copy is equal and nothing is emitted.
                QSet<QString> selected = m_selectedTextPanelIds;
                if (hasSelection)
                    selected.insert(panelId);
                else
                    selected.remove(panelId);
                if (selected == m_selectedTextPanelIds)
                    return;
                m_selectedTextPanelIds = selected;
                emit selectedTextPanelIdsChanged();
            });
    // onMemoryCaptured() calls this after a card is written. It goes through the member at call
    // time, so it may be replaced or left empty.
    m_intentModel->onCardFiled = [this] { m_sessionList->refresh(true); };
}

// An agent saved its memory through the tool server: the card is filed on the
// panel's branch, read with git off the main thread. The agent is answered
// once the card is written, with what was written or why nothing was.
void AppEnvironment::onMemoryCaptured(const MemoryCheckpoint& checkpoint,
                                      std::function<void(Result<MemoryCaptureReceipt>)> done)
{
    // The panel is looked up once, at the time of the request. If it has already closed, the agent
    // is answered at once with the reason and no background work starts.
    const std::optional<Panel> panel = m_workspace->panel(checkpoint.panelId);
    if (!panel)
        return done(Failure{QStringLiteral("the panel is no longer open")});
    // Copied into plain values because the work below runs on another thread and must not touch
    // the panel or the workspace.
    const QString cwd = panel->cwd;
    const std::optional<QString> fallback = panel->worktreeBranch;
    runInBackground(
        this,
        [cwd, fallback] {
            // The branch git reports comes first, then the panel's recorded worktree branch, then
            // "main". If git gives none and the panel has "fix-a", the card is filed under
            // "fix-a"; with neither, under "main".
            return WorktreeManager::currentBranch(cwd).value_or(fallback.value_or(QStringLiteral("main")));
        },
        [this, checkpoint, panel = *panel, done = std::move(done)](const QString& branch) {
            // Back on this object's thread. The panel is the copy captured with the request, so
            // closing it while git was running does not stop the card from being filed.
            const HandoffNote note = checkpoint.note();
            MemoryCard card = HandoffCard::fromNote(
                note, {checkpoint.sessionId, ThreadKey::repoPath(panel.cwd), branch,
                       HandoffCard::agentLabel(panel.agentId == AgentID::codex), QStringLiteral("agent"),
                       panel.modelId, m_services.clock.now()});
            // Set after the card is built from the note, so the checkpoint's own next step and
            // title are the ones that stay, whatever fromNote() put there.
            card.next = checkpoint.next;
            card.title = checkpoint.title;
            const Result<MemoryCardRecord> filed =
                m_intentModel->memoryCards ? m_memoryCards->capture(card)
                                           : Result<MemoryCardRecord>(Failure{QStringLiteral("memory cards are not available")});
            // A card that cannot be written is logged, marked as a failed hand-off and reported to
            // the agent with the same reason. The return keeps the success path, and a second
            // answer through done, from following.
            if (!filed) {
                log::failure(log::category("handoff"), QStringLiteral("capture"), filed.reason());
                failCapturedHandoff(checkpoint, filed.reason());
                return done(Failure{filed.reason()});
            }
            // Remembered by session, so a later capture in the same session takes the place of the
            // earlier card's id. The models and the home list are brought up to date next, and the
            // agent is answered last, once the card is stored and sealed.
            m_capturedCardIds.insert(checkpoint.sessionId, filed->id);
            m_intentModel->reload();
            if (m_intentModel->onCardFiled)
                m_intentModel->onCardFiled();
            done(sealCapturedHandoff(panel, checkpoint, card, *filed));
        });
}

// A panel's session ended: recorded, and its note recovered when it was
// abandoned without one since its last user turn. Quitting starts no run:
// the next launch's sweep recovers what the quit left without a note.
void AppEnvironment::onSessionEnded(const QString& sessionId, SessionEndCause cause)
{
    (void)m_index->recordSessionEnd(sessionId, rawValue(cause));
    if (cause == SessionEndCause::appQuit)
        return;
    // The lookup can fail, or succeed with no card; both leave the time empty, so a store that
    // cannot be read is treated as a session without a note.
    std::optional<QDateTime> latestCard;
    if (const auto card = m_memoryCards->latestCard(sessionId); card && *card)
        latestCard = (*card)->createdAt;
    // A failed read counts as no known user turn. ReaperGate weighs this time against the latest
    // card's to decide on a recovery, and MemoryReaper is started only if it agrees.
    const std::optional<QDateTime> lastTurn = m_index->lastUserTurnAt(sessionId).valueOr({});
    if (ReaperGate::shouldReap(cause, false, latestCard, lastTurn, m_services.clock.now()))
        MemoryReaper::reap(sessionId, m_index, m_intentModel);
}

bool AppEnvironment::sessionExists(const QString& sessionId) const
{
    // The outer test is for a failed read, the inner one for an id the index does not know. Both
    // answer false.
    const auto record = m_index->session(sessionId, m_services.clock.now());
    if (!record || !*record)
        return false;
    // A session with no recorded transcript path counts as existing, since there is no file to
    // look for. The answer turns false when a path is recorded and the file has gone, for example
    // after a transcript was deleted.
    const std::optional<QString>& source = (*record)->sourcePath;
    return !source || QFileInfo::exists(*source);
}

bool AppEnvironment::isCompanion(const QString& sessionId) const
{
    return CompanionRuns::shared().ids().contains(sessionId);
}

// Collects the session of each panel in the workspace, the asking panel included. A panel that
// already holds a session will therefore not be given that same one again by discoverSessionId().
QSet<QString> AppEnvironment::claimedSessionIds() const
{
    QSet<QString> ids;
    forEachPanel(m_workspace->workspace(), [&](const Project&, const Panel& panel) {
        if (panel.sessionId)
            ids.insert(*panel.sessionId);
    });
    return ids;
}

// The session the panel's agent began: the newest one of its transcript
// folder that no other panel holds, that is no companion run, and that was
// first seen growing after the panel's agent started. A session another
// program began in the same folder earlier is never taken.
std::optional<QString> AppEnvironment::discoverSessionId(const Panel& panel) const
{
    const std::optional<QString> folder = TranscriptLocation::projectPath(
        AgentRegistry::descriptor(panel.agentId), panel.configDir, panel.cwd, m_services.home);
    if (!folder)
        return std::nullopt;
    // Start times are kept in memory and set when an agent process starts in this run. Without one
    // there is nothing to compare first-seen times with, so no session is chosen rather than a
    // guess made.
    const auto started = m_agentStartedAt.constFind(panel.id);
    if (started == m_agentStartedAt.cend())
        return std::nullopt;
    // The first record that passes is returned, so the choice of the newest session rests on the
    // index listing newest first. A failed read gives an empty list and therefore no session.
    const QList<SessionRecord> records = m_index->sessions({*folder}, m_services.clock.now()).valueOr({});
    const QSet<QString> claimed = claimedSessionIds();
    for (const SessionRecord& record : records) {
        // Sessions that have a parent are passed over along with claimed ones and companion runs:
        // they were begun by another session and not as the panel's own conversation.
        if (claimed.contains(record.id) || record.parentSessionId || isCompanion(record.id))
            continue;
        // With an agent started at 10:00, a session first seen at 09:58 is refused here, while one
        // first seen at 10:03 goes on to beganInPanel(). That look at process records costs more,
        // so it comes second. A record without a folder is judged by the panel's folder.
        if (firstSeenSince(record.id, *started) && beganInPanel(panel, record.id, record.cwd.value_or(panel.cwd)))
            return record.id;
    }
    return std::nullopt;
}

// The panel's agent, by the record it keeps of its process, works in the
// session now; else the agent that held the session's transcript open when
// it first grew is the panel's, or, when none did, no agent from outside the
// application worked in the session's folder then. (Claude Code opens its
// transcript only for each write: a new conversation begun in the panel is
// told from the one an outside run in its folder began by that record.) A
// session seen only before this run has nothing recorded and is judged by the
// other rules alone.
bool AppEnvironment::beganInPanel(const Panel& panel, const QString& sessionId, const QString& folder) const
{
    SessionWriters writers;
    {
        // The writers are copied out and the lock released before any process is looked at,
        // because the pipelines take the same lock for incoming events.
        std::lock_guard lock(m_firstSeenLock);
        const auto found = m_sessionWriters.constFind(sessionId);
        // No writers on record means the session was first met in replayed history, so there is no
        // evidence against the panel. The start time was already checked by the caller.
        if (found == m_sessionWriters.cend())
            return true;
        writers = *found;
    }
    // Holds the processes under the panel's terminal. It stays empty when the panel has no
    // terminal controller or its process has no valid id; the record lookup is then skipped and
    // writers.beganIn() decides with an empty set.
    QSet<qint32> tree;
    if (const TerminalPanelController* terminal = m_workspace->controller(panel.id))
        if (const qint32 pid = terminal->terminalView()->session().process().pid(); pid > 0)
            tree = SessionWriters::tree(pid);
    const AgentDescriptor& agent = AgentRegistry::descriptor(panel.agentId);
    if (agent.processRecordsFolder && !tree.isEmpty()) {
        // The panel's own configuration folder wins over the one in the home folder. With home
        // "/home/u", a configDirName of ".agent" and a records folder "runs", the path searched is
        // "/home/u/.agent/runs"; with configDir "/work/a" it is "/work/a/runs".
        const QString configuration = panel.configDir.value_or(m_services.home + u'/' + agent.configDirName);
        // A match settles it. No match is not a refusal, because the agent may have no record for
        // this session yet; the writers noted when the session first grew then decide.
        if (SessionWriters::workingIn(sessionId, tree, configuration + u'/' + *agent.processRecordsFolder))
            return true;
    }
    return writers.beganIn(tree, folder);
}

// The time pipeline() noted is compared inclusively, so a session first seen at the very moment
// the agent started counts. One that no event has mentioned in this run gives false, even if the
// index lists it.
bool AppEnvironment::firstSeenSince(const QString& sessionId, const QDateTime& since) const
{
    std::lock_guard lock(m_firstSeenLock);
    const auto seen = m_firstSeen.constFind(sessionId);
    return seen != m_firstSeen.cend() && *seen >= since;
}

} // namespace orlo
