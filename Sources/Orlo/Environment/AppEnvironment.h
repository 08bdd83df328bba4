#pragma once

#include "Orlo/Caches/PanelSweeps.h"
#include "Orlo/Caches/ThreadGitFactsCache.h"
#include "Orlo/Environment/LiveFacts.h"
#include "OrloCore/Agents/AgentSignalMap.h"
#include "OrloShell/Probes/SessionWriters.h"
#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Attention/CueThrottle.h"
#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Attention/NotificationPolicy.h"
#include "OrloCore/Attention/SoundCue.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Indexing/SessionRecord.h"
#include "OrloCore/Intent/IndexDatabase.h"
#include "OrloCore/Intent/MemoryCardRecord.h"
#include "OrloCore/Notes/NoteCaptureFlow.h"
#include "OrloCore/Notes/ProjectNote.h"
#include "OrloCore/State/NotchActivityItem.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Git/LiveWorktree.h"
#include "OrloShell/Handoff/HandoffAsker.h"
#include "OrloShell/Companions/ProjectNoteOrganizer.h"
#include "OrloShell/Companions/SessionSummaryRefresh.h"
#include "OrloShell/Workspace/ProjectSuggestions.h"
#include "OrloShell/Workspace/ThreadBoard.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QSettings;
class QThreadPool;

namespace orlo {

class AgentStateStore;
class BranchDiffStatCache;
class CodexIngestionHub;
class CustomAgentsStore;
class OllamaModelsCache;
class AccountMigration;
class DictationCoordinator;
class DictationShortcut;
class FeedbackServices;
class OrloUpdater;
class FeedbackTokenStore;
class EnvironmentTick;
class PanelContextLedger;
class HandoffCloseCoordinator;
class QuitHandoffCoordinator;
struct MemoryCard;
class ForkMessenger;
class InboxModel;
class KeyboardLayoutSource;
class IntentModel;
class IntentStore;
class LifecycleCues;
class ListeningPortsCache;
class LiveWorktreeCache;
class MemoryCards;
class NotchHostWindow;
class NotificationCoordinator;
class NotificationDelivering;
class NotificationPrefsStore;
class PanelMessageCourier;
class PanelMessageStore;
class PRStatusCache;
class ProcessProbe;
class ProjectsWatcher;
class PromptAttention;
class RepoBranchesCache;
class ReviewablePRsCache;
class WorktreeStatusCache;
class ResourceUsageCache;
class ReviewModel;
class AgentReviewModel;
class ReviewerPrefsStore;
class ReviewLayoutPrefsStore;
class SessionActivityStore;
class SessionAttention;
class SessionContextStore;
class SessionIndex;
class ChromiumRuntime;
class WebStores;
class SessionIngestor;
class SessionListRefresh;
class SessionRefreshSignal;
class SessionTurnState;

class SingleInstanceLock;
class SpeechEngine;
class OrphanSweepLaunch;
class PanelViewState;
struct SessionStateSinks;

// The application environment: the one object that owns every store, cache,
// model and controller of the running application. The application makes
// exactly one, on the main thread, before its first window; windows reach
// their models through it.
//
// Construction opens index.sqlite3 (session index first, then the user's
// tables), the workspace controller with its panel-tools server, the intent
// model and memory cards, the transcript pipelines and their watchers, the
// attention stores, the inbox and the caches, and wires them together.
// Nothing runs on its own until startIfNeeded(): it starts the watchers, the
// one-second tick, the dock badge, the history backfill and the background
// probes, once. Main thread only.
//
// The outside world comes in through Services, so tests need no display.
class AppEnvironment : public QObject {
    Q_OBJECT

public:
    struct Services {
        // The support folder (index.sqlite3, workspace.json, runtime.json, memory/ ...).
        QString supportDirectory;
        // The environment and home folder the agents' configuration folders
        // are read from (CLAUDE_CONFIG_DIR, CODEX_HOME, ORLO_HOME_CONFIG_DIR).
        QMap<QString, QString> environment;
        QString home;
        // What the workspace controller looks up on the machine.
        WorkspaceController::Services controller;
        // The panel-tools server's port; none draws one.
        std::optional<quint16> panelToolsPort;
        Clock clock;
        // Sets the count on the launcher icon (0 hides it); default: none.
        std::function<void(int count)> setDockBadge;
        // Whether a window of the application is exposed; default: true.
        std::function<bool()> isAppVisible;
        // Whether Orlo is the active application; default: the desktop's word.
        std::function<bool()> isAppActive;
        // Where each agent's program is, asked off the main thread at start;
        // default: the login shell's lookup.
        std::function<std::optional<QString>(const AgentDescriptor&)> agentLookup;
        // The preferences file (INI); empty: the user's, in the XDG config folder.
        QString settingsPath;
        // The tick's period.
        int tickMilliseconds = 1000;
        // Plays a sound cue; default: the shared sound player.
        std::function<void(SoundCue)> play;
        // Makes the desktop notifier (onJump receives the alert the user
        // opened); default: the freedesktop notification service on the
        // session bus.
        std::function<std::unique_ptr<NotificationDelivering>(AlertOpened onJump)> makeNotifier;
        // Whether the notch overlay is made (it needs a widget application).
        bool notchOverlay = true;
        // The local model server ("host:port").
        QString ollamaHost = QStringLiteral("127.0.0.1:11434");
        // The speech engine of push-to-talk dictation; default: the microphone
        // and the installed model (nothing is opened before a recording).
        std::function<std::unique_ptr<SpeechEngine>()> makeSpeechEngine;
        // The keyboard layout the dictation chord is found on; default: the
        // desktop's. No chord is watched without a widget application.
        std::function<std::shared_ptr<const KeyboardLayoutSource>()> keyboardLayout;
        // Runs the application's own headless agent tasks (organising a
        // note, refreshing a memory card); default: the standard service.
        std::optional<UtilityAgentService> utilityAgents;
        // The build's deployment values (version, the tracker's and the usage
        // service's addresses); default: this build's.
        std::optional<QVariantMap> buildInfo;
        // Where the tracker token is kept; default: the desktop's keyring.
        std::shared_ptr<FeedbackTokenStore> feedbackTokens;
        // The stores on index.sqlite3 in the support folder, opened already
        // (the application opens them while its display connection comes
        // up); default: opened when the environment is built.
        std::function<IndexDatabaseOpening()> openedIndex;

        static Services defaults();
    };

    explicit AppEnvironment(Services services = Services::defaults(), QObject* parent = nullptr);
    ~AppEnvironment() override;

    // ------------------------------------------------------------ stores and models

    const std::shared_ptr<SessionIndex>& index() const { return m_index; }
    WorkspaceController* workspace() const { return m_workspace; }
    IntentModel* intentModel() const { return m_intentModel; }
    const std::shared_ptr<IntentStore>& intentStore() const { return m_intentStore; }
    const std::shared_ptr<PanelMessageStore>& messageStore() const { return m_messageStore; }
    MemoryCards* memoryCards() const { return m_memoryCards; }
    ReviewModel* reviewModel() const { return m_reviewModel; }
    AgentReviewModel* agentReviewModel() const { return m_agentReviewModel; }
    ReviewerPrefsStore* reviewerPrefs() const { return m_reviewerPrefs; }
    ReviewLayoutPrefsStore* reviewLayoutPrefs() const { return m_reviewLayoutPrefs; }
    CustomAgentsStore* customAgents() const { return m_customAgents; }
    // The local model server's models and account, for the new-panel trays;
    // made on first use (its HTTP clients cost at start).
    OllamaModelsCache* ollamaModels();
    const QString& ollamaHost() const { return m_services.ollamaHost; }
    SessionAttention* attention() const { return m_attention; }
    SessionTurnState* turnState() const { return m_turnState; }
    AgentStateStore* agentStates() const { return m_agentStates.get(); }
    InboxModel* inbox() const { return m_inbox; }
    RepoBranchesCache* repoBranches() const { return m_repoBranches; }
    SessionActivityStore* activityStore() const { return m_activityStore.get(); }
    SessionContextStore* contextStore() const { return m_contextStore; }
    SessionListRefresh* sessionList() const { return m_sessionList; }
    PanelMessageCourier* courier() const { return m_courier; }
    ResourceUsageCache* resourceUsage() const { return m_resourceUsage; }
    LiveWorktreeCache* liveWorktrees() const { return m_liveWorktrees; }
    // The listening ports per project path, scanned when a browser panel asks.
    ListeningPortsCache* listeningPorts() const { return m_listeningPorts; }
    // Each identity's website data for browser panels, and the break's; made
    // on first use, after the workspace controller, so that it goes after
    // the controller's pages.
    WebStores* webData();
    // The chromium engine browser panels move to once it runs.
    ChromiumRuntime* chromium();
    WorktreeStatusCache* worktreeStatuses() const { return m_worktreeStatuses; }
    PRStatusCache* prStatuses() const { return m_prStatuses; }
    BranchDiffStatCache* worktreeDiffStats() const { return m_worktreeDiffStats; }
    // The home screen's thread branch sizes and pull requests to review.
    ThreadGitFactsCache* threadGitFacts() const { return m_threadGitFacts; }
    ReviewablePRsCache* reviewablePRs() const { return m_reviewablePRs; }
    NotificationPrefsStore* notificationPrefs() const { return m_notificationPrefs; }
    NotificationCoordinator* notifications() const { return m_notifications; }
    // The desktop notifier alerts go through.
    NotificationDelivering* notifier() const { return m_notifier.get(); }
    LifecycleCues* lifecycleCues() const { return m_lifecycleCues.get(); }
    DictationCoordinator* dictation() const { return m_dictation; }
    // The dictation chord's monitor, installed at start; none before.
    DictationShortcut* dictationMonitor() const { return m_dictationMonitor.get(); }
    // The notch overlay; none without a widget application.
    NotchHostWindow* notch() const { return m_notch; }
    // The one owner of every close that asks its agent for a hand-off note,
    // and the collection of notes before quitting.
    HandoffCloseCoordinator* handoffClose() const { return m_handoffClose; }
    QuitHandoffCoordinator* quitHandoff() const { return m_quitHandoff; }
    // Where each agent panel works, as last resolved.
    PanelContextLedger* panelContexts() const { return m_panelContexts; }
    // Settles agents' fork requests and tells the parent agents the outcome.
    ForkMessenger* forkMessenger() const { return m_forkMessenger.get(); }
    // Moves an agent panel's conversation to the account its space selects.
    AccountMigration* accountMigration() const { return m_accountMigration; }
    // The running agent panels whose hand-off notes quitting would lose.
    QList<NotesAtRisk::Candidate> notesAtRisk() const;
    // Every project's layout and open pages, shared by the windows.
    PanelViewState* viewState() const { return m_viewState; }
    // The user's preferences (the settings file).
    QSettings* settings() const { return m_settings.get(); }
    // The issue tracker, the token store and the usage counts.
    FeedbackServices* feedback() const { return m_feedback; }
    // The software-update wrapper (no update service in these builds).
    OrloUpdater* updater() const { return m_updater; }
    // The first-start welcome's step of start-up (it decides whether to show).
    std::function<void()> onboardingAtStart;
    // Called once at start, after an update, with the version that ran before.
    std::function<void(const QString& previousVersion)> onVersionAnnounced;

    // What went wrong opening the stores (the index moved aside, the user's
    // tables kept or lost, the intent store in memory), and later what was
    // found damaged while running, for a window to show once; empty when
    // nothing did. Handed out once; noticesPending tells of later ones.
    QStringList takeStartupNotices();

    // ------------------------------------------------------------ published state

    const QHash<QString, NotchActivityItem::State>& panelStates() const { return m_panelStates; }
    const QList<NotchActivityItem>& activityItems() const { return m_activityItems; }
    const QSet<QString>& busyShellPanelIds() const { return m_busyShellPanelIds; }
    const QSet<QString>& panelMessageHeld() const { return m_panelMessageHeld; }
    const QSet<QString>& selectedTextPanelIds() const { return m_selectedTextPanelIds; }
    const QMap<AgentID, std::optional<QString>>& agentPaths() const { return m_agentPaths; }
    // Looks for the agents' programs again, off the main thread, and publishes
    // agentPaths (agentPathsChanged when they differ). Only the newest pass
    // started publishes: a pass that began before a later one (the start-up
    // probe too) ends without a word, so an older look never overwrites a
    // newer find. done (main thread) follows the pass either way.
    void recheckAgents(std::function<void()> done = {});
    // Whether a pass is under way.
    bool isRecheckingAgents() const { return m_agentProbesRunning > 0; }
    // The count on the launcher icon: the inbox's live rows.
    int dockBadgeCount() const { return m_dockBadgeCount; }

    // ------------------------------------------------------------ starting and ticking

    // The first call starts everything; later calls return at once. The lock,
    // when given, lets the controller reap the panel processes a previous run
    // left behind.
    void startIfNeeded(const SingleInstanceLock* lock = nullptr, const ProcessProbe* probe = nullptr);
    bool hasStarted() const { return m_didStart; }
    // One tick (the timer runs it every second once started).
    void tick();
    void refreshSessions(bool includeHistory);
    void refreshApprovalAttention();
    void refreshActivityPresentation();
    // Ingests, as history, what the agents wrote while nothing watched; runs
    // on the backfill queue. done (main thread) follows it.
    void backfill(std::function<void()> done = {});
    // Waits for the backfill queue (tests and shutdown).
    void waitForBackfill();

    // ------------------------------------------------------------ acting for a window

    // Types the key into the panel, only while its screen shows the prompt
    // the row (of the overlay, the inbox ...) showed; false when nothing was typed.
    bool answer(const QString& panelId, const QString& key, const std::optional<NotchActivityItem::Prompt>& asked);
    // Whether the application may type into the agent panel now.
    bool acceptsTyping(const QString& panelId) const;
    // What typing into the agent panel waits for; nothing when it may type now.
    std::optional<HandoffWait> handoffReadiness(const QString& panelId) const;
    // Whether the panel's screen shows a menu or dialog that keys answer.
    bool menuOnScreen(const QString& panelId) const;
    // Types a message into the agent's input line the way it takes pasted
    // text (hand-off requests, message notices).
    void typeToAgent(const QString& panelId, const QString& text);
    // Presses Return after such a message, and once more if the agent did
    // not take it (nothing new in its transcript) while it still accepts
    // typing after submitConfirmMilliseconds.
    void submitToAgent(const QString& panelId);
    static constexpr int submitConfirmMilliseconds = 2000;
    // Points the watchers at the current identities' folders and backfills them.
    void resyncTranscriptRoots();

    // ------------------------------------------------------------ sessions, suggestions, notes

    // Where a session no panel runs would be resumed: the agent that wrote it
    // and the space whose account holds its transcript; no space when none
    // does (only its transcript can be shown). A session the index does not
    // know counts as Claude Code's, of the home account.
    struct SessionResume {
        AgentID agent = AgentID::claudeCode;
        std::optional<QString> spaceId;
        bool operator==(const SessionResume&) const = default;
    };
    SessionResume resumeRoute(const QString& sessionId) const;

    // Folders the agents worked in lately that are no projects yet, newest
    // first, at most eight. Recomputed after each session-list refresh that
    // changed the list; the folders are resolved off the main thread.
    const QList<ProjectSuggestion>& suggestions() const { return m_suggestions; }
    void refreshSuggestions();

    // The one capture of a note from a terminal selection that may run now.
    const NoteCaptureFlow& noteCapture() const { return m_noteCapture; }
    // Hands the panel's selected text to an agent that proposes a title, tags
    // and Markdown, then to openNoteEditor; nothing while another capture runs
    // or without a selection.
    void beginNoteCapture(const QString& panelId, const QString& projectId);
    void cancelNoteCapture(const QString& panelId);
    // The note organizer every capture and note editor runs.
    ProjectNoteOrganizer noteOrganizer() const;
    // The memory-card refresh pass the transcript pages run.
    SessionSummaryRefreshRunner summaryRefresher() const;
    // ------------------------------------------------------------ live panels

    // The sessions of the list that are live now, bound to a panel or not.
    QSet<QString> liveSessionIds() const;
    // The agents' home configuration folders (ORLO_HOME_CONFIG_DIR and
    // ORLO_HOME_CODEX_DIR when set) and where identities keep their folders.
    QString claudeHomeConfigDir() const;
    QString codexHomeConfigDir() const;
    QString identitiesRoot() const;
    // The working folder of every running agent panel (an agent panel whose
    // process runs), in workspace order; two panels in one folder give it twice.
    QStringList liveAgentCwds() const;
    // The repository, branches and workstream of every running agent panel,
    // in workspace order.
    QList<LivePanelIndex::Entry> livePanelEntries() const;
    // The panels of every kind in every project of every space.
    int totalPanelCount() const;
    // What the home screen shows of the panel.
    LiveFacts liveFacts(const Panel& panel) const;
    // The same with the live sessions read once for many panels.
    LiveFacts liveFacts(const Panel& panel, const QSet<QString>& liveSessions) const;
    // An agent panel whose process runs in this run; never one whose close
    // hand-off runs.
    bool isLiveAgentPanel(const Panel& panel) const;
    // Its custom title, its agent's title, its worktree branch, its
    // session's title, else "Claude session".
    QString liveLabel(const Panel& panel) const;
    // Recomputed on every read.
    SkyField::Facts skyFacts() const;
    // The active space's home snapshot: its live rows and dormant panels, and
    // the workspace's threads, queue, cards, reviews and caches. Recomputed
    // on every read.
    HomeField::Facts homeFacts() const;
    // What the thread board needs of the workspace and the repositories.
    ThreadBoard::Facts boardFacts() const;
    // One row per current next step, newest first.
    QList<ThreadBoardRow> boardRows() const;
    // The branches of the board, each once, with the worktree holding each:
    // what the tick keeps sized.
    QList<ThreadGitFactsCache::Thread> homeThreadsToSize() const;
    // The newest memory card of each thread, as the home screen and the board show them.
    const QList<MemoryCardRecord>& homeMemoryCards() const;
    // Reads them again (published only when they changed).
    void refreshHomeMemoryCards();

    // The agent, account and model for a task about the project: the
    // reviewer the user chose where the project's account has it.
    std::pair<UtilityAgentPolicy::Choice, std::optional<QString>> utilityChoice(const QString& projectId) const;

    // ------------------------------------------------------------ for the cue player and the notch

    // The lifecycle cues of the transcripts (a session's first event, an end
    // of turn); never for replayed history. Main thread.
    std::function<void(const QString& sessionId, bool isEndTurn, const QDateTime& at)> observeCue;

    // ------------------------------------------------------------ what the windows fill in

    // Where a chosen inbox row, session or the notification settings lead.
    struct InboxRouter {
        std::function<void(const InboxRow& row)> onSelect;
        std::function<void(const QString& sessionId)> onSelectSession;
        std::function<void()> onOpenSettings;
    };
    InboxRouter inboxRouter;
    // Takes the user to a session (an opened desktop notification).
    std::function<void(const QString& sessionId)> focusSession;
    // The projects the windows show, for what the user can already see.
    std::function<QSet<QString>()> selectedProjectIds;
    // Brings forward the window showing the project (none: the last used one).
    std::function<void(const std::optional<QString>& projectId)> surfaceWindow;
    // What a finished note capture proposes, for the note editor of the
    // window showing the project. With the organizer's reason when it
    // proposed nothing (the captured text is then the body).
    struct NoteProposal {
        QString projectId;
        ProjectNoteDraft draft;
        QString source;
        std::optional<QString> organizerMessage;
        bool operator==(const NoteProposal&) const = default;
    };
    std::function<void(const NoteProposal&)> openNoteEditor;

signals:
    void panelStatesChanged();
    void activityItemsChanged();
    void busyShellPanelIdsChanged();
    void panelMessageHeldChanged();
    void selectedTextPanelIdsChanged();
    void agentPathsChanged();
    void dockBadgeCountChanged();
    void suggestionsChanged();
    void noteCaptureChanged();
    // A notice for the user waits (see takeStartupNotices).
    void noticesPending();

private:
    // Construction.
    void openStores();
    void openSettings();
    void buildWorkspace();
    // Browser panels' pages on each identity's website data (AppEnvironmentBrowser.cpp).
    BrowserRuntime browserRuntime();
    void buildIntent();
    void buildAttention();
    void buildIngestion();
    void buildMessaging();
    void buildOrphanSweep();
    void buildCaches();
    void buildRefresh();
    void buildNotifications();
    void buildDictation();
    void installControllerHooks();
    void buildHandoff();
    // A read or write of the session index found its file damaged.
    void onIndexDamaged();

    // The transcript pipeline of one agent.
    std::function<void(const struct ParsedEvent&)> pipeline(const struct AgentDescriptor& agent);
    QStringList claudeRoots() const;
    QStringList codexConfigDirs() const;

    // Sessions and binding.
    std::optional<QString> discoverSessionId(const Panel& panel) const;
    bool sessionExists(const QString& sessionId) const;
    void rebindRotatedSessions();
    QSet<QString> claimedSessionIds() const;
    bool isCompanion(const QString& sessionId) const;
    bool firstSeenSince(const QString& sessionId, const QDateTime& since) const;
    // Whether the panel's own agent began the session (working in
    // `folder`): not one the same agent began outside the application there.
    bool beganInPanel(const Panel& panel, const QString& sessionId, const QString& folder) const;

    // Live state.
    NotchActivityItem activityItem(const Panel& panel, const QString& projectName, const QDateTime& now,
                                   const QSet<QString>& liveSessions);
    // The rate limit a panel's screen shows as the agent's newest word on its
    // model service, while nothing of the conversation was drawn under it
    // since it was first seen.
    std::optional<QString> standingRateLimit(const QString& panelId, const AgentSignalMap& signalMap, const QString& screen);
    // Whether an agent panel of the session shows a standing rate limit: the
    // turn it ended is no finished turn.
    // The newest rate limit or refused sign-in on the panel's screen, while
    // the conversation has not gone on under it.
    std::optional<AgentSignalMap::Failure> standingFailure(const QString& panelId, const AgentSignalMap& signalMap,
                                                           const QString& screen);
    // The screen of the session's panel shows its turn ended on a failure
    // of the model service (a rate limit, a refused key).
    bool sessionEndedOnFailure(const QString& sessionId);
    void pumpPanelMessages();
    void updateDockBadge();
    void slowWork();
    // The working folder each session of the list last reported (the earlier
    // of two records of one session wins), live or not.
    LiveWorktree::Observations liveCwdBySession() const;
    // Works out where every panel works and feeds the ledger and the
    // worktree caches; the worktree panels found.
    QList<LiveWorktree::WorktreePanel> resolvePanelContextsNow();
    // Whether a running agent panel holds the session (the lifecycle cues'
    // test, asked on every live transcript event).
    bool isBoundToRunningPanel(const QString& sessionId) const;
    void onMemoryCaptured(const MemoryCheckpoint& checkpoint, std::function<void(Result<MemoryCaptureReceipt>)> done);
    void onMemoryDeclined(const QString& panelId);
    Result<MemoryCaptureReceipt> sealCapturedHandoff(const Panel& panel, const MemoryCheckpoint& checkpoint,
                                                     const MemoryCard& card, const MemoryCardRecord& filed);
    void failCapturedHandoff(const MemoryCheckpoint& checkpoint, const QString& reason);
    void onSessionEnded(const QString& sessionId, SessionEndCause cause);
    FocusFacts focusFacts() const;
    void selectActivity(const NotchActivityItem& item);
    void presentToNotch(const QList<NotchActivityItem>& items, int hosted, const QSet<QString>& liveSessions);

    Services m_services;
    bool m_didStart = false;
    QStringList m_startupNotices;

    std::shared_ptr<SessionIndex> m_index;
    std::shared_ptr<IntentStore> m_intentStore;
    std::shared_ptr<PanelMessageStore> m_messageStore;
    std::unique_ptr<QSettings> m_settings;

    WorkspaceController* m_workspace = nullptr;
    IntentModel* m_intentModel = nullptr;
    MemoryCards* m_memoryCards = nullptr;
    ReviewModel* m_reviewModel = nullptr;
    AgentReviewModel* m_agentReviewModel = nullptr;
    ReviewerPrefsStore* m_reviewerPrefs = nullptr;
    ReviewLayoutPrefsStore* m_reviewLayoutPrefs = nullptr;
    CustomAgentsStore* m_customAgents = nullptr;
    FeedbackServices* m_feedback = nullptr;
    OllamaModelsCache* m_ollamaModels = nullptr;
    OrloUpdater* m_updater = nullptr;
    SessionAttention* m_attention = nullptr;
    SessionTurnState* m_turnState = nullptr;
    std::unique_ptr<AgentStateStore> m_agentStates;
    RepoBranchesCache* m_repoBranches = nullptr;
    InboxModel* m_inbox = nullptr;
    std::shared_ptr<SessionActivityStore> m_activityStore;
    SessionContextStore* m_contextStore = nullptr;
    SessionRefreshSignal* m_refreshSignal = nullptr;
    SessionListRefresh* m_sessionList = nullptr;
    std::unique_ptr<PromptAttention> m_promptAttention;
    PanelMessageCourier* m_courier = nullptr;
    std::shared_ptr<ForkMessenger> m_forkMessenger;
    OrphanSweepLaunch* m_orphanSweep = nullptr;
    ResourceUsageCache* m_resourceUsage = nullptr;
    LiveWorktreeCache* m_liveWorktrees = nullptr;
    ListeningPortsCache* m_listeningPorts = nullptr;
    WebStores* m_webData = nullptr;
    ChromiumRuntime* m_chromium = nullptr;
    WorktreeStatusCache* m_worktreeStatuses = nullptr;
    PRStatusCache* m_prStatuses = nullptr;
    BranchDiffStatCache* m_worktreeDiffStats = nullptr;
    ThreadGitFactsCache* m_threadGitFacts = nullptr;
    ReviewablePRsCache* m_reviewablePRs = nullptr;
    PanelViewState* m_viewState = nullptr;
    std::unique_ptr<EnvironmentTick> m_tick;
    NotificationPrefsStore* m_notificationPrefs = nullptr;
    CueThrottle m_cueThrottle{2.0, 0.5};
    std::unique_ptr<LifecycleCues> m_lifecycleCues;
    std::unique_ptr<NotificationDelivering> m_notifier;
    NotificationCoordinator* m_notifications = nullptr;
    NotchHostWindow* m_notch = nullptr; // top level: deleted with the environment
    HandoffCloseCoordinator* m_handoffClose = nullptr;
    QuitHandoffCoordinator* m_quitHandoff = nullptr;
    std::unique_ptr<SpeechEngine> m_speechEngine;
    DictationCoordinator* m_dictation = nullptr;
    std::unique_ptr<DictationShortcut> m_dictationMonitor;

    std::shared_ptr<SessionIngestor> m_ingestor;
    std::shared_ptr<CodexIngestionHub> m_codexHub;
    ProjectsWatcher* m_watcher = nullptr;
    ProjectsWatcher* m_codexWatcher = nullptr;
    std::unique_ptr<SerialQueue> m_backfillQueue;
    bool m_backfillRepairsDone = false;

    QTimer m_tickTimer;

    // When each agent panel's process last started: discovery takes only a
    // session first seen after it.
    QHash<QString, QDateTime> m_agentStartedAt;
    // When each session was first seen in this run, live or replayed
    // (written on the ingestors' threads).
    mutable std::mutex m_firstSeenLock;
    QHash<QString, QDateTime> m_firstSeen;
    // The agent processes running when a session first grew in this run.
    QHash<QString, SessionWriters> m_sessionWriters;
    // The cards filed through the panel-tools server, by session.
    QHash<QString, QString> m_capturedCardIds;
    PanelContextLedger* m_panelContexts = nullptr;
    AccountMigration* m_accountMigration = nullptr;

    // The agent panels holding each session, rebuilt after the workspace changed.
    mutable QHash<QString, QStringList> m_agentPanelsBySession;
    mutable bool m_agentPanelsBySessionStale = true;

    // Per agent panel, how many lines stood under the rate limit its screen
    // showed when it was first seen.
    QHash<QString, qsizetype> m_rateLimitLinesBelow;
    QHash<QString, NotchActivityItem::State> m_panelStates;
    QList<NotchActivityItem> m_activityItems;
    QSet<QString> m_busyShellPanelIds;
    QSet<QString> m_panelMessageHeld;
    QSet<QString> m_selectedTextPanelIds;
    QMap<AgentID, std::optional<QString>> m_agentPaths;
    quint64 m_agentProbeGeneration = 0;
    // The passes' own threads: a login shell that hangs holds one of these,
    // never a thread of the shared pool.
    QThreadPool* m_agentProbePool = nullptr;
    int m_agentProbesRunning = 0;
    int m_dockBadgeCount = 0;
    QList<ProjectSuggestion> m_suggestions;
    std::unique_ptr<LatestOnlyWork> m_suggestionWork;
    NoteCaptureFlow m_noteCapture;
};

} // namespace orlo
