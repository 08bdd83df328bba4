// Starting the environment, its one-second tick, the history backfill and the
// delivery of panel messages.

#include "Orlo/Environment/AppEnvironment.h"

#include "Orlo/App/Browser/ChromiumRuntime.h"

#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/Handoff/PanelContextLedger.h"
#include "OrloShell/Handoff/QuitHandoffCoordinator.h"

#include "OrloShell/Git/WorktreeStatusCache.h"

#include "Orlo/Caches/BranchDiffStatCache.h"
#include "Orlo/Caches/LiveWorktreeCache.h"
#include "Orlo/Caches/PRStatusCache.h"
#include "Orlo/Caches/ReviewablePRsCache.h"
#include "Orlo/Dictation/DictationCoordinator.h"
#include "Orlo/Dictation/DictationShortcut.h"
#include "Orlo/UI/Chrome/ChordText.h"
#include "Orlo/Environment/AgentPathProbe.h"
#include "Orlo/Environment/EnvironmentTick.h"
#include "Orlo/Environment/DevTools.h"
#include "Orlo/Environment/FeedbackServices.h"
#include "OrloCore/Releases/ReleaseNote.h"
#include "Orlo/Environment/ForkMessenger.h"
#include "Orlo/Environment/HistoryBackfill.h"
#include "Orlo/Environment/SessionListRefresh.h"
#include "Orlo/Environment/SessionRefreshSignal.h"
#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/State/SessionContextStore.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/ThreadKey.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Messages/PanelMessageCourier.h"
#include "OrloCore/Messages/PanelMessageStore.h"
#include "OrloCore/Models/WorkspacePanels.h"
#include "OrloCore/State/CompanionRuns.h"
#include "OrloCore/Watching/CodexIngestionHub.h"
#include "OrloCore/Watching/ProjectsWatcher.h"
#include "OrloShell/Attention/InboxModel.h"
#include "OrloShell/Companions/MemoryReaper.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "OrloShell/Launch/ProcessProbe.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "OrloShell/Git/WorktreeStatusCache.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThreadPool>

#include <cstdio>

namespace orlo {

// Starts the environment once, then carries the recurring and background work that follows: the
// tick, the agent probe, the history backfill and the slower git refreshes. The members it starts,
// such as the workspace, the tick and the watchers, must exist before the call. Probe and backfill
// run on other threads and post their results to the application object, where a QPointer is
// tested before the environment is touched. buildMessaging and buildOrphanSweep only wire
// callbacks; the sweep itself is run from a timer set during the start.
void AppEnvironment::startIfNeeded(const SingleInstanceLock* lock, const ProcessProbe* probe)
{
    if (m_didStart)
        return;
    // Set before the work rather than after it, so that a call arriving while the start is still
    // under way returns as well.
    m_didStart = true;
    // Browser panels move to the engine when it starts; without it they stay
    // on the system web view.
    chromium()->ensureInitialized();

    // The launch sweep of sessions owed a note runs after start-up.
    QTimer::singleShot(0, this, [this] {
        // Looked up when the timer fires, not when it is set, so a sweep built in between is still
        // found.
        if (m_orphanSweep)
            m_orphanSweep->run();
    });

    // The dictation chord, watched over every window for the life of the
    // environment.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // The layout comes from the services when they supply one, else from ChordText. Without a
        // QApplication this whole block is skipped and no chord is watched.
        std::shared_ptr<const KeyboardLayoutSource> layout =
            m_services.keyboardLayout ? m_services.keyboardLayout()
                                      : ChordText::layout();
        // The monitor's handlers hold a QPointer, so a press or release after the coordinator is
        // gone does nothing.
        QPointer<DictationCoordinator> dictation = m_dictation;
        m_dictationMonitor = DictationShortcut::install(
            [dictation] {
                if (dictation)
                    dictation->press();
            },
            [dictation] {
                if (dictation)
                    dictation->stop();
            },
            std::move(layout));
    }

    m_feedback->startUsageCounting();
    if (onboardingAtStart)
        onboardingAtStart();
    // A new version is announced once: the store records the running one.
    const QVariant version = m_services.buildInfo.value_or(BuildInfo::dictionary()).value(QStringLiteral("CFBundleShortVersionString"));
    // A build without a version string skips the store, so nothing is recorded or announced for
    // it.
    if (version.typeId() == QMetaType::QString) {
        ReleaseNotesStore releases(m_settings.get());
        if (const std::optional<ReleaseNotesStore::Announcement> announced = releases.versionToAnnounce(version.toString())) {
            // The previous version is copied, since announced ends with this block. The callback
            // is tested when the timer fires, so one set just after the start is still called.
            QTimer::singleShot(0, this, [this, previous = announced->previous] {
                if (onVersionAnnounced)
                    onVersionAnnounced(previous);
            });
        }
    }
    updateDockBadge();
    connect(&m_tickTimer, &QTimer::timeout, this, &AppEnvironment::tick);
    m_tickTimer.setTimerType(Qt::PreciseTimer);
    m_tickTimer.start(m_services.tickMilliseconds);

    if (lock) {
        // Without the instance lock no process is reaped. The system probe is only the fallback
        // for a caller that passes none, and lives just long enough for this call.
        const SystemProcessProbe systemProbe;
        const int reaped = m_workspace->reapOrphans(*lock, probe ? *probe : systemProbe);
        if (reaped > 0)
            std::fprintf(stderr, "Orlo: reaped %d orphaned panel process(es) from a previous run\n", reaped);
    }

    m_watcher->start();
    m_refreshSignal->setHandler([self = QPointer<AppEnvironment>(this)] {
        if (self)
            self->refreshSessions(true);
    });
    m_codexWatcher->start();
    backfill();
    // Refreshes at once instead of waiting for the backfill, which refreshes the list again when
    // its job ends.
    refreshSessions(true);

    // The agents' programs, the login shell's path and the panels an update
    // relaunch left alive, in that order.
    m_workspace->startLaunchProbes();
    QPointer<AppEnvironment> self = this;
    // Restoring waits for the probe's callback, so the paths found have been stored and handed to
    // the workspace by then. The callback also runs when a newer probe has replaced this one, so
    // the panels are restored either way.
    recheckAgents([self] {
        if (!self)
            return;
        // The controller says what it restored.
        self->m_workspace->restoreAlive();
    });
}

void AppEnvironment::recheckAgents(std::function<void()> done)
{
    // Each call takes a new number, and a result is stored only if no later call was made. If
    // probes 1 and 2 overlap and 1 ends last, it finds the generation at 2 and its older paths are
    // dropped.
    const quint64 generation = ++m_agentProbeGeneration;
    ++m_agentProbesRunning;
    QPointer<AppEnvironment> self = this;
    const AgentPathProbe::Lookup lookup = m_services.agentLookup;
    // Created at the first probe. Two threads let a recheck start while an earlier probe is still
    // searching; a third waits its turn. The pool is a child of the environment, and its
    // destructor waits for the probes still running.
    if (!m_agentProbePool) {
        m_agentProbePool = new QThreadPool(this);
        m_agentProbePool->setMaxThreadCount(2);
    }
    m_agentProbePool->start([self, lookup, generation, done = std::move(done)] {
        AgentPathProbe::Paths paths = AgentPathProbe::locateAll(lookup);
        // Posted to the application object because the environment may be gone by the time the
        // search ends. The members are then read and changed on the main thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, done, paths = std::move(paths)] {
                if (!self)
                    return;
                // Lowered for outdated results too, as every call raised it; otherwise the count
                // would never return to zero.
                --self->m_agentProbesRunning;
                if (generation == self->m_agentProbeGeneration && paths != self->m_agentPaths) {
                    self->m_agentPaths = paths;
                    // Launches take the fresh find at once; a program gone
                    // from its old place is looked for again at its next start.
                    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
                        if (it.value())
                            self->m_workspace->prewarmBinaryPath(*it.value(), it.key());
                    }
                    emit self->agentPathsChanged();
                }
                // Runs even when the paths were outdated or unchanged, so a caller can rely on it
                // to go on. It is skipped only when the environment no longer exists.
                if (done)
                    done();
            },
            Qt::QueuedConnection);
    });
}

void AppEnvironment::tick()
{
    m_tick->run();
}

void AppEnvironment::refreshSessions(bool includeHistory)
{
    m_sessionList->refresh(includeHistory);
}

void AppEnvironment::backfill(std::function<void()> done)
{
    // The roots and handles are gathered here, on the caller's thread, so the worker reads no
    // member of the environment. The last value is true for the first job only.
    HistoryBackfillJob job{m_index, m_ingestor, m_contextStore, claudeRoots(), m_codexHub, !m_backfillRepairsDone};
    // Set as the job is queued, not when it ends, so a second backfill requested meanwhile does
    // not ask for the repairs again.
    m_backfillRepairsDone = true;
    QPointer<AppEnvironment> self = this;
    m_backfillQueue->run([job = std::move(job), self, done = std::move(done)] {
        job.run();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, done] {
                if (!self)
                    return;
                // The refresh is requested before done is called, and both are dropped if the
                // environment went away while the job ran.
                self->refreshSessions(true);
                if (done)
                    done();
            },
            Qt::QueuedConnection);
    });
}

void AppEnvironment::waitForBackfill()
{
    // Covers the jobs only. The refresh and the done callback that a job posts to the main thread
    // still need the event loop to turn afterwards.
    m_backfillQueue->waitForDone();
}

void AppEnvironment::resyncTranscriptRoots()
{
    m_watcher->restart(claudeRoots());
    // The hub has to take the new directories before the Codex watcher restarts, because the
    // watcher's roots are read back from the hub.
    m_codexHub->reset(codexConfigDirs());
    m_codexWatcher->restart(m_codexHub->sessionRoots());
    // Comes last; it asks for the Claude roots afresh and so indexes the new set.
    backfill();
}

// The count on the launcher icon: the inbox rows about live sessions.
void AppEnvironment::updateDockBadge()
{
    const int count = int(InboxRow::live(m_inbox->rows()).size());
    if (count == m_dockBadgeCount && m_didStart)
        return;
    m_dockBadgeCount = count;
    if (m_services.setDockBadge && m_didStart)
        m_services.setDockBadge(count);
    emit dockBadgeCountChanged();
}

// Every fifth tick: the git and pull-request facts of the workspace.
void AppEnvironment::slowWork()
{
    // The projects of all spaces, since branches are refreshed for the whole workspace. The
    // reviewable pull requests further down cover the active space only.
    QStringList repoPaths;
    for (const Space& space : m_workspace->workspace().spaces)
        for (const Project& project : space.projects)
            repoPaths.append(project.path);
    m_repoBranches->refresh(repoPaths, false);
    const QList<LiveWorktree::WorktreePanel> worktrees = resolvePanelContextsNow();

    // Pairs each worktree's repository path with the panel's branch. Nothing is merged here: two
    // panels on one worktree and branch give two equal pairs.
    QList<QPair<QString, QString>> branches;
    for (const LiveWorktree::WorktreePanel& panel : worktrees)
        branches.append({ThreadKey::repoPath(panel.worktreePath), panel.branch});
    m_prStatuses->refresh(branches);

    m_threadGitFacts->refresh(homeThreadsToSize(), m_services.clock.now());
    // Stays empty when no space is active; the refresh is still called, with no paths.
    QStringList activePaths;
    if (const std::optional<Space> space = m_workspace->activeSpace())
        for (const Project& project : space->projects)
            activePaths.append(project.path);
    m_reviewablePRs->refresh(activePaths);
}

// Panel messages: stored by the tool server, announced by the courier when
// the recipient is at rest; the application's own fork and departure notes.
void AppEnvironment::buildMessaging()
{
    // Without a message store nothing below is wired: no courier, no tool hooks and no fork
    // messenger.
    if (!m_messageStore)
        return;
    PanelMessageCourier::Services services;
    QPointer<WorkspaceController> workspace = m_workspace;
    QPointer<AppEnvironment> self = this;
    services.type = [self](const QString& panelId, const QString& text) {
        if (self)
            self->typeToAgent(panelId, text);
    };
    services.submit = [self](const QString& panelId) {
        if (self)
            self->submitToAgent(panelId);
    };
    // A panel showing a prompt reports no state even when m_panelStates has one for it, and a
    // panel missing from the map reports none either.
    services.stateNow = [this](const QString& panelId) -> std::optional<NotchActivityItem::State> {
        if (m_workspace->showingPrompt(panelId))
            return std::nullopt;
        const auto it = m_panelStates.constFind(panelId);
        return it == m_panelStates.cend() ? std::nullopt : std::optional(*it);
    };
    // No notice is typed into a panel whose hand-off runs.
    services.isHandingOff = [this](const QString& panelId) {
        // A quit hand-off in flight holds back every panel, a waiting close only its own.
        return m_quitHandoff->isInFlight() || m_handoffClose->isWaiting(panelId);
    };
    services.clock = m_services.clock;
    m_courier = new PanelMessageCourier(m_messageStore, std::move(services), this);
    m_courier->onTrafficChanged = [this] {
        // Traffic can change without changing which panels are held, so the sets are compared and
        // the signal is sent only for a real difference.
        if (m_courier->held() != m_panelMessageHeld) {
            m_panelMessageHeld = m_courier->held();
            emit panelMessageHeldChanged();
        }
    };

    PanelToolHooks& hooks = m_workspace->mutableHooks();
    hooks.panelMessageStore = m_messageStore;
    hooks.onPanelMessagePosted = [self = QPointer<AppEnvironment>(this)](const QString&) {
        // Put off to the next turn of the event loop, so that the pump does not run inside the
        // code that has just posted the message.
        if (self)
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->pumpPanelMessages();
            });
    };
    hooks.isPanelMessageHeld = [courier = QPointer<PanelMessageCourier>(m_courier)](const QString& panelId) {
        return courier && courier->held().contains(panelId);
    };
    // A key typed while the agent shows a menu answers the menu: the line
    // the user writes in the composer stays as it was.
    connect(m_workspace, &WorkspaceController::panelUserInput, m_courier, [this](const QString& panelId, DraftEffect effect) {
        // Only an effect that would change the draft is turned into keeps. The value none passes
        // through as it is, so the courier can still tell the two apart.
        if (effect != DraftEffect::none && effect != DraftEffect::keeps && menuOnScreen(panelId))
            effect = DraftEffect::keeps;
        m_courier->userInput(panelId, effect);
    });
    connect(m_workspace, &WorkspaceController::agentProcessStarted, m_courier, &PanelMessageCourier::processStarted);

    ForkMessenger::Services fork;
    QPointer<PanelMessageCourier> courier = m_courier;
    fork.post = [courier](const PanelMessageDraft& draft) {
        if (courier)
            courier->post(draft);
    };
    fork.isLive = [workspace](const QString& panelId) { return workspace && workspace->isLiveAgentPanel(panelId); };
    std::shared_ptr<PanelMessageStore> store = m_messageStore;
    // The callbacks hold a share of the store, which keeps it alive as long as the messenger. A
    // failed read counts as nothing unread.
    fork.unreadOnExit = [store](const QString& panelId) { return store->unreadOnExit(panelId).valueOr({}); };
    fork.markExitReported = [store](const QStringList& ids) {
        (void)store->markExitReported(ids, QDateTime::currentDateTimeUtc());
    };
    m_forkMessenger = std::make_shared<ForkMessenger>(std::move(fork));
    connect(m_workspace, &WorkspaceController::agentPanelGone, this, [this](const QString& panelId) {
        // The panel may have left the workspace already; the messenger is then told without a
        // parent.
        const std::optional<Panel> panel = m_workspace->panel(panelId);
        m_forkMessenger->gone(panelId, panel ? panel->parentPanelId : std::nullopt);
    });
}

// The launch sweep over the sessions earlier runs left owing a note.
void AppEnvironment::buildOrphanSweep()
{
    QPointer<WorkspaceController> workspace = m_workspace;
    OrphanSweepLaunch::Services sweep;
    std::shared_ptr<SessionIndex> index = m_index;
    QPointer<IntentModel> model = m_intentModel;
    // A failed query gives an empty list, so the sweep then has no candidates.
    sweep.candidates = [index] { return index->sessionsOwedANote(QDateTime::currentDateTimeUtc()).valueOr({}); };
    sweep.panelSessionIds = [this] { return claimedSessionIds(); };
    // Panels that have no session id yet are left out, and a workspace that is gone gives an empty
    // set.
    sweep.runningIds = [workspace] {
        QSet<QString> ids;
        if (workspace)
            for (const Panel& panel : workspace->runningAgentPanels())
                if (panel.sessionId)
                    ids.insert(*panel.sessionId);
        return ids;
    };
    // Two layers are unwrapped: the read may fail, and a successful read may hold no card. Both
    // give no date, as does a missing card store.
    sweep.latestCardAt = [cards = QPointer<MemoryCards>(m_memoryCards)](const QString& id) -> std::optional<QDateTime> {
        if (!cards)
            return std::nullopt;
        const auto card = cards->latestCard(id);
        return card && *card ? std::optional((*card)->createdAt) : std::nullopt;
    };
    sweep.lastUserTurnAt = [index](const QString& id) { return index->lastUserTurnAt(id).valueOr({}); };
    sweep.isCompanion = [](const QString& id) { return CompanionRuns::shared().ids().contains(id); };
    sweep.stamp = [index](const QString& id) { (void)index->recordSessionEnd(id, QStringLiteral("orphaned")); };
    // Needs the intent model; once that is gone the session is left as it is.
    sweep.reap = [index, model](const QString& id) {
        if (model)
            MemoryReaper::reap(id, index, model);
    };
    // Only builds the sweep; startIfNeeded runs it. The environment owns it as its parent.
    m_orphanSweep = new OrphanSweepLaunch(std::move(sweep), 5000, m_services.clock, this);
}

} // namespace orlo
