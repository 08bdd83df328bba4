/*
 * Collects what panel frames need into one services record, hands it to a new PanelFrames and
 * connects the sources whose changes the frames show. The lookups in the record are closures that
 * run when a frame asks, so frames read the caches as they stand then and not a copy from wiring
 * time. Changes in the caches, the context store, the busy shells and the active space all lead to
 * the same header refresh. Message counts take another path: a timer reads them in the background
 * and the result is pushed to the frames when it differs.
 */
#include "Orlo/App/FrameWiring.h"

#include "Orlo/Caches/BranchDiffStatCache.h"
#include "Orlo/Caches/PRStatusCache.h"
#include "Orlo/Caches/UsageSnapshotCache.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Chrome/ChordText.h"
#include "Orlo/UI/Chrome/SpaceAccent.h"
#include "Orlo/UI/Frame/DormantSummary.h"
#include "Orlo/UI/Frame/PanelContainer.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Messages/PanelMessageStore.h"
#include "OrloCore/PanelTitles/PanelRowTitle.h"
#include "OrloCore/State/SessionContextStore.h"
#include "OrloCore/Watching/SessionIndexNotifications.h"
#include "OrloSessionUI/Sessions/SessionDetailView.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "OrloShell/Git/WorktreeStatusCache.h"

#include <QDir>
#include <QTimer>

namespace orlo::FrameWiring {

// The environment is captured as a plain pointer by several closures, so it must outlive the
// returned frames. The optional caches and stores may be null; the workspace is connected to
// without a check and must exist.
PanelFrames* make(AppEnvironment& environment, PanelViewState* viewState, QObject* parent)
{
    FrameServices s;
    WorkspaceController* workspace = environment.workspace();
    s.workspace = workspace;
    s.viewState = viewState;
    s.intentModel = environment.intentModel();
    s.contextStore = environment.contextStore();
    s.sessionIndex = environment.index().get();
    // Terminals in focused panes take push-to-talk dictation.
    s.dictation = environment.dictation();
    s.home = QDir::homePath();
    s.modeChord = ChordText::of(ShortcutID::toggleMode);
    // The caches are held through QPointer because a frame can still ask after one has been
    // destroyed. The answer is then nullopt, the same as for a fact that isn't known.
    QPointer<RepoBranchesCache> branches = environment.repoBranches();
    s.currentBranch = [branches](const QString& repo) -> std::optional<QString> {
        if (!branches)
            return std::nullopt;
        // Held in a local so that the iterator and the end it is compared with belong to the same
        // hash, which stays alive until the value is copied out.
        const QHash<QString, QString> current = branches->currentBranchByRepo();
        const auto it = current.constFind(repo);
        return it == current.cend() ? std::nullopt : std::optional(*it);
    };
    QPointer<WorktreeStatusCache> statuses = environment.worktreeStatuses();
    s.worktreeStatus = [statuses](const QString& panelId, const std::optional<QString>& path) -> std::optional<WorktreeStatus> {
        if (!statuses)
            return std::nullopt;
        // Without a path the lookup goes by the panel id alone.
        return path ? statuses->status(panelId, *path) : statuses->status(panelId);
    };
    QPointer<BranchDiffStatCache> diffs = environment.worktreeDiffStats();
    s.diffStat = [diffs](const QString& panelId, const QString& path) {
        return diffs ? diffs->stat(panelId, path) : std::nullopt;
    };
    QPointer<PRStatusCache> prs = environment.prStatuses();
    s.prStatus = [prs](const QString& repo, const QString& branch) { return prs ? prs->status(repo, branch) : std::nullopt; };
    AppEnvironment* env = &environment;
    s.isRunningCommand = [env](const QString& panelId) { return env->busyShellPanelIds().contains(panelId); };
    QPointer<WorkspaceController> weakWorkspace(workspace);
    s.accent = [weakWorkspace] {
        // Looked up at each call, so a header refresh after a switch of spaces picks up the new
        // accent. No workspace, no active space and a space without an accent all pass nullopt on
        // to SpaceAccent.
        const auto space = weakWorkspace ? weakWorkspace->activeSpace() : std::nullopt;
        return SpaceAccent::colour(space ? space->accent : std::nullopt);
    };
    s.usage = &UsageSnapshotCache::shared();
    s.usageConfigDir = [weakWorkspace](const QString& projectId) -> std::optional<QString> {
        if (!weakWorkspace)
            return std::nullopt;
        const auto identity = weakWorkspace->identityForProject(projectId);
        // The lookup answers with a variant, and only its Identity alternative has a config
        // folder. Any other alternative gives nullopt.
        const auto* found = std::get_if<Identity>(&identity);
        return found ? found->configDir : std::nullopt;
    };
    std::shared_ptr<PanelMessageStore> messages = environment.messageStore();
    s.messaging.load = [messages, weakWorkspace](const QString& panelId) {
        PanelMessagingContext::Loaded loaded;
        if (!messages)
            return loaded;
        // A failed read leaves the list empty, so the caller sees no messages and gets no error.
        loaded.messages = messages->traffic(panelId).valueOr({});
        // Both ends of each message get a title, keyed by panel id, so A to B followed by B to A
        // leaves two entries. A message without a sender adds only its recipient, and a panel the
        // workspace can't find gets no title.
        for (const PanelMessage& message : std::as_const(loaded.messages))
            for (const auto& id : {message.senderPanelId, std::optional(message.recipientPanelId)})
                if (id && weakWorkspace)
                    if (const auto panel = weakWorkspace->panel(*id))
                        loaded.titles.insert(*id, PanelRowTitle::display(*panel, nullptr));
        return loaded;
    };
    // Chat mode: the panel's session as a transcript that keeps growing.
    // Its links go where the panel's terminal links go, relative ones read
    // from the panel's folder.
    s.chatView = [index = environment.index(), weakWorkspace](const Panel& panel, QWidget* parent) -> QWidget* {
        // A panel that has no session yet has no transcript to show, so the caller must expect
        // null.
        if (!index || !panel.sessionId)
            return nullptr;
        auto* view = new SessionDetailView(*panel.sessionId, index, {}, parent);
        // Only the panel's id is kept, and its project is looked up when a link is opened. A panel
        // that has moved since is reported under its present project, and a link from a panel in
        // no project is dropped.
        view->setWorkingFolder(panel.cwd, [weakWorkspace, panelId = panel.id](const QString& path) {
            if (!weakWorkspace)
                return;
            if (const std::optional<QString> project = weakWorkspace->projectId(panelId))
                emit weakWorkspace->linkOpened(panelId, *project, path);
        });
        return view;
    };
    s.dormant = DormantSummarySource::readsOver(environment.index(), environment.intentStore(), environment.memoryCards());

    // The record is moved from here, so later changes must go through frames->services().
    auto* frames = new PanelFrames(std::move(s), parent);
    // With frames as the context object the connection ends when they are destroyed, and the call
    // runs in their thread even if the signal comes from another.
    QObject::connect(&SessionIndexNotifications::shared(), &SessionIndexNotifications::didIngest, frames,
                     [frames](SessionIndex*, const QStringList& ids) { frames->sessionsChanged(ids); });
    if (environment.repoBranches())
        QObject::connect(environment.repoBranches(), &RepoBranchesCache::changed, frames, &PanelFrames::headerFactsChanged);
    if (environment.worktreeStatuses())
        QObject::connect(environment.worktreeStatuses(), &WorktreeStatusCache::changed, frames,
                         &PanelFrames::headerFactsChanged);
    if (environment.prStatuses())
        QObject::connect(environment.prStatuses(), &PRStatusCache::changed, frames, &PanelFrames::headerFactsChanged);
    if (environment.worktreeDiffStats())
        QObject::connect(environment.worktreeDiffStats(), &BranchDiffStatCache::changed, frames,
                         &PanelFrames::headerFactsChanged);
    if (environment.contextStore())
        QObject::connect(environment.contextStore(), &SessionContextStore::entriesChanged, frames,
                         &PanelFrames::headerFactsChanged);
    QObject::connect(env, &AppEnvironment::busyShellPanelIdsChanged, frames, &PanelFrames::headerFactsChanged);
    // The mode switch takes the active space's accent.
    QObject::connect(workspace, &WorkspaceController::activeSpaceIdChanged, frames, &PanelFrames::headerFactsChanged);

    // Message counts: read off the main thread every two seconds; frames
    // hear of them only when they changed.
    auto* poll = new QTimer(frames);
    poll->setInterval(2000);
    // The counts last passed on, shared by all refreshes. They start empty, so a first read
    // without messages tells the frames nothing unless the held state differs.
    auto counts = std::make_shared<QHash<QString, int>>();
    const auto refreshCounts = [frames, messages, env, counts] {
        if (!messages)
            return;
        runInBackground(
            frames,
            [messages] {
                // Runs outside the main thread and touches only the message store, which the
                // captured shared pointer keeps alive until the read is done.
                QHash<QString, int> out;
                const auto read = messages->trafficCounts();
                if (read)
                    for (auto it = read->cbegin(); it != read->cend(); ++it)
                        out.insert(it.key(), int(it.value()));
                return out;
            },
            [frames, env, counts](QHash<QString, int> fresh) {
                // The held state is compared too, since it can change while the counts stay equal:
                // {a: 2} read twice is passed on the second time if messages became held in
                // between.
                if (fresh == *counts && frames->services().messaging.held == env->panelMessageHeld())
                    return;
                *counts = fresh;
                frames->messagingChanged(fresh, env->panelMessageHeld());
            });
    };
    QObject::connect(poll, &QTimer::timeout, frames, refreshCounts);
    QObject::connect(env, &AppEnvironment::panelMessageHeldChanged, frames, refreshCounts);
    poll->start();
    // The first read starts at once; the timer alone would leave the frames without counts for two
    // seconds.
    refreshCounts();
    return frames;
}

std::function<QWidget*(const Panel&)> paneWidget(PanelFrames* frames)
{
    // A pane may ask for its widget after the frames are gone and then gets null.
    QPointer<PanelFrames> weak(frames);
    return [weak](const Panel& panel) -> QWidget* { return weak ? weak->frame(panel) : nullptr; };
}

} // namespace orlo::FrameWiring
