/*
 * Builds the home page of each window and keeps it up to date. make turns the page's actions into
 * HomeActions calls on its window and connects the sources of its content to a PageRefresh, which
 * gathers their signals into one rebuild per turn of the event loop and waits while the page is
 * hidden. rebuild then collects the inputs, compares them with those last shown in that window and
 * sets new content only if they differ. What is remembered about pages is keyed by window, so each
 * window is compared with its own last state.
 */
#include "Orlo/App/HomeWiring.h"

#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/Launch/LaunchFailureText.h"
#include "OrloShell/Review/ReviewModel.h"
#include "Orlo/Caches/ReviewablePRsCache.h"
#include "Orlo/Caches/ThreadGitFactsCache.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Environment/SessionListRefresh.h"
#include "Orlo/UI/Agents/AgentRunButton.h"
#include "Orlo/UI/Chrome/SpaceAccent.h"
#include "Orlo/UI/Home/HomeView.h"
#include "Orlo/UI/Notes/EditorMenu.h"
#include "Orlo/UI/Window/HomeActions.h"
#include "Orlo/UI/Window/WindowSceneModel.h"

#include <QEvent>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace orlo {

namespace {

// Rebuilds one page: asked for by any input, done once the event loop is
// back, and only while the page shows.
class PageRefresh : public QObject {
public:
    // A child of its page, so the plain page pointer stays usable for as long as calls can arrive
    // here.
    PageRefresh(HomeView* page, std::function<void()> rebuild)
        : QObject(page)
        , m_page(page)
        , m_rebuild(std::move(rebuild))
    {
        page->installEventFilter(this);
    }

    // The stale mark is set before the early return, so a hidden page remembers that it was asked.
    // If five signals arrive in one turn, the first queues the rebuild and the other four return,
    // which leaves one rebuild.
    void ask()
    {
        m_stale = true;
        if (m_queued || !m_page->isVisible())
            return;
        m_queued = true;
        // Passing this as the context drops the queued call if the page is destroyed first.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rebuild, so that a change which arrives during it can queue
            // another.
            m_queued = false;
            run();
        });
    }

    void run()
    {
        // Visibility is checked again because the page may have been hidden since the call was
        // queued. The stale mark then stays set and the next Show event asks once more.
        if (!m_stale || !m_page->isVisible())
            return;
        // Cleared before the rebuild and not after it, or a change signalled during the rebuild
        // would be lost.
        m_stale = false;
        m_rebuild();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Catches up on changes that came while the page was hidden. The filter returns false in
        // every case, so the page still handles its own events.
        if (watched == m_page && event->type() == QEvent::Show && m_stale)
            ask();
        return false;
    }

private:
    HomeView* m_page;
    std::function<void()> m_rebuild;
    // Starts true so that the first showing builds the page even if no source has changed.
    bool m_stale = true;
    bool m_queued = false;
};

} // namespace

HomeWiring::HomeWiring(AppEnvironment& environment, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
{
}

HomeWiring::~HomeWiring() = default;

// The returned function captures this object and must not be called after it is destroyed.
std::function<QWidget*(WindowSceneModel*)> HomeWiring::factory()
{
    return [this](WindowSceneModel* window) -> QWidget* { return make(window); };
}

// Gives null for a window that has had no page made.
HomeView* HomeWiring::homeOf(WindowSceneModel* window) const
{
    return m_pages.value(window);
}

// The view is made without a parent, so the caller takes it over by placing it in the window.
HomeView* HomeWiring::make(WindowSceneModel* window)
{
    QPointer<WindowSceneModel> w(window);
    AppEnvironment* env = &m_environment;
    // The page, filled in below; the actions report failures to it.
    auto page = std::make_shared<QPointer<HomeView>>();
    // Wraps an action so that it runs on the window, or does nothing once the window is gone. The
    // wrapper returns nothing, so an action that must answer its caller can't use it.
    const auto on = [w](auto act) {
        return [w, act](auto&&... args) {
            if (w)
                act(*w, std::forward<decltype(args)>(args)...);
        };
    };
    // The actions are needed to construct the page, so they refer to it through a shared slot that
    // is still empty now. A failure reported after the page is gone is dropped.
    const auto report = [page](const std::optional<HomeLaunchFailure>& failure) {
        if (failure && *page)
            (*page)->recordLaunchFailure(*failure);
    };
    // A write the store refused: its reason on the error line.
    const auto written = [report](const Status& status) {
        if (!status)
            report(HomeLaunchFailure{status.reason(), std::nullopt});
        return status.ok();
    };

    HomeFieldActions a;
    a.onRunThread = on([report](WindowSceneModel& m, const ThreadBoardRow& row, AgentID agent) {
        report(HomeActions::runThread(m, row, agent));
    });
    a.onRetireThread = on([](WindowSceneModel& m, const ThreadBoardRow& row) { HomeActions::retireThread(m, row); });
    a.onDismissThread = on([written](WindowSceneModel& m, const ThreadBoardRow& row) {
        written(HomeActions::dismissThread(m, row.repoPath, row.branch, row.workstreamId));
    });
    a.onFocusPanel = on([](WindowSceneModel& m, const QString& panelId, const QString& projectId) {
        HomeActions::focusPanel(m, panelId, projectId);
    });
    a.onDismissParked = on([written](WindowSceneModel& m, const ParkedRow& row) { written(HomeActions::dismissParked(m, row.id)); });
    a.onRestoreParked = on([written](WindowSceneModel& m, const QString& itemId) { written(HomeActions::restoreParked(m, itemId)); });
    a.onRunParked = on([report](WindowSceneModel& m, const QString& itemId, AgentID agent) {
        report(HomeActions::runParked(m, itemId, agent));
    });
    // Written without the wrapper because the page needs to know whether the capture was stored. A
    // closed window and a refused write both answer false.
    a.onCaptureQueue = [w, written](const QString& title, const QString& content, const QString& path,
                                    const std::optional<QString>& workstreamId) {
        // An empty title is passed as nullopt, meaning that none was given.
        return w
            && written(HomeActions::captureQueue(*w, title.isEmpty() ? std::nullopt : std::optional(title), content, path,
                                                 workstreamId));
    };
    a.onCaptureNext = on([written](WindowSceneModel& m, const QString& text, const ThreadBoardRow& row,
                                   const std::optional<QString>& workstreamId) {
        written(HomeActions::captureNext(m, text, row.repoPath, row.branch, workstreamId));
    });
    a.cardMarkdown = [env](const QString& sessionId) -> std::optional<QString> {
        MemoryCards* cards = env->memoryCards();
        return cards ? cards->cardMarkdown(sessionId) : std::nullopt;
    };
    a.onResumeCard = on([report](WindowSceneModel& m, const MemoryCardRecord& card) {
        report(HomeActions::resumeCard(m, card));
    });
    a.onReviewRow = on([](WindowSceneModel& m, const ReviewRow& row, const ProjectBlock& block) {
        HomeActions::reviewRow(m, row, block);
    });
    a.onDismissReview = on([written](WindowSceneModel& m, const ReviewRow& row, const ProjectBlock& block, const QString& commit) {
        const ThreadBoardRow* thread = row.thread();
        // A row that belongs to a thread is recorded under the thread's repository, any other
        // under the path of its project block.
        written(HomeActions::skipReview(m, thread ? thread->repoPath : block.path, row.branch, commit));
    });
    a.onDeleteCard = on([env, written](WindowSceneModel& m, const MemoryCardRecord& card) {
        written(HomeActions::deleteCard(m, card));
        // Runs after the delete, so that the cards are read again without the deleted one; it also
        // runs if the delete was refused.
        env->refreshHomeMemoryCards();
    });
    a.onKeepCardAsNote = on([](WindowSceneModel& m, const MemoryCardRecord& card, const QString& projectId) {
        HomeActions::keepCardAsNote(m, card, projectId);
    });
    a.onOpenCardTranscript = on([](WindowSceneModel& m, const QString& sessionId, const std::optional<QString>& projectId) {
        HomeActions::openCardTranscript(m, sessionId, projectId);
    });
    a.fillEditorMenu = [](QMenu* menu, const QString& path) {
        EditorMenu::fill(menu, path, std::nullopt, EditorMenu::Scope::folder);
    };

    WorkspaceController* controller = env->workspace();
    HomeView::Window window_;
    window_.setSelectedProjectId = [w](const std::optional<QString>& projectId) {
        if (w)
            w->setSelectedProjectId(projectId);
    };
    // The hooks below use the controller as a plain pointer, so the workspace must exist when the
    // page is made and outlive it.
    window_.isRunning = [controller](const QString& panelId) { return controller->isRunning(panelId); };
    window_.wake = [controller](const QString& panelId) -> std::optional<HomeLaunchFailure> {
        const Expected<bool, PanelLaunchError> woken = controller->wake(panelId);
        if (woken)
            return std::nullopt;
        // Carries the error itself next to its text, unlike a refused write, which has only a
        // text.
        return HomeLaunchFailure{LaunchFailureText::describe(woken.error()), woken.error()};
    };
    window_.repairIdentity = [controller](const QString& identityId) { return controller->repairIdentity(identityId); };
    window_.staleReason = [env]() -> std::optional<QString> {
        return env->intentModel() ? env->intentModel()->staleReason() : std::nullopt;
    };

    auto* view = new HomeView(a, window_, env->dictation());
    *page = view;
    // The slot is filled by now, so failures reach the error line from here on.
    m_pages.insert(window, view);
    // Forgets what the window last showed. Otherwise a new page for the same window could find its
    // inputs unchanged and stay empty.
    connect(view, &QObject::destroyed, this, [this, window] { m_shown.remove(window); });

    auto* refresh = new PageRefresh(view, [this, window] { rebuild(window); });
    const auto ask = [refresh] { refresh->ask(); };
    // A live row's time counts on: while the page shows one it is rebuilt
    // every second, whether or not anything else changed.
    auto* clock = new QTimer(view);
    clock->setInterval(1000);
    connect(clock, &QTimer::timeout, refresh, [this, window, refresh] {
        // The timer ticks for every page, but a page without timed rows ignores it. For the others
        // a tick is only another request and still has to pass the comparison of inputs in
        // rebuild.
        if (m_timedPages.contains(window))
            refresh->ask();
    });
    clock->start();
    // The refresh object is the context of these connections, so they end together with the page.
    // The sources tested for null below are optional.
    connect(controller, &WorkspaceController::workspaceChanged, refresh, ask);
    connect(controller, &WorkspaceController::activeSpaceIdChanged, refresh, ask);
    connect(env, &AppEnvironment::panelStatesChanged, refresh, ask);
    connect(env, &AppEnvironment::activityItemsChanged, refresh, ask);
    connect(env, &AppEnvironment::busyShellPanelIdsChanged, refresh, ask);
    connect(env, &AppEnvironment::agentPathsChanged, refresh, ask);
    if (IntentModel* intent = env->intentModel()) {
        connect(intent, &IntentModel::currentNextsChanged, refresh, ask);
        connect(intent, &IntentModel::queueItemsChanged, refresh, ask);
        connect(intent, &IntentModel::earlierRunsChanged, refresh, ask);
        connect(intent, &IntentModel::tangentItemsChanged, refresh, ask);
        connect(intent, &IntentModel::sessionWorkstreamsChanged, refresh, ask);
        connect(intent, &IntentModel::staleChanged, refresh, ask);
    }
    if (ReviewModel* reviews = env->reviewModel())
        connect(reviews, &ReviewModel::recordsChanged, refresh, ask);
    if (RepoBranchesCache* branches = env->repoBranches())
        connect(branches, &RepoBranchesCache::changed, refresh, ask);
    if (ThreadGitFactsCache* facts = env->threadGitFacts())
        connect(facts, &ThreadGitFactsCache::changed, refresh, ask);
    if (ReviewablePRsCache* prs = env->reviewablePRs())
        connect(prs, &ReviewablePRsCache::changed, refresh, ask);
    if (SessionListRefresh* sessions = env->sessionList()) {
        connect(sessions, &SessionListRefresh::sessionTotalsChanged, refresh, ask);
        connect(sessions, &SessionListRefresh::workstreamSessionActivityChanged, refresh, ask);
        connect(sessions, &SessionListRefresh::forkCountsChanged, refresh, ask);
        connect(sessions, &SessionListRefresh::memoryCardsChanged, refresh, ask);
    }
    // If the page isn't visible yet this only leaves it marked stale, and the first Show event
    // starts the build.
    refresh->ask();
    return view;
}

void HomeWiring::rebuild(WindowSceneModel* window)
{
    HomeView* view = m_pages.value(window);
    if (!view)
        return;
    // Counts each rebuild that found its page, while m_remakes counts those that went on to set
    // content. The difference is the number skipped as unchanged.
    ++m_rebuilds;
    // What the page shows follows from these alone: when none changed (a
    // scan of a repository the page shows nothing of), it is left as it is.
    Inputs inputs;
    // Without an active space the facts aren't gathered and the inputs keep their defaults, which
    // still compare as a state of their own.
    inputs.space = m_environment.workspace()->activeSpace();
    if (inputs.space)
        inputs.facts = m_environment.homeFacts();
    QHash<AgentID, bool> availability;
    const QMap<AgentID, std::optional<QString>>& paths = m_environment.agentPaths();
    // An agent without a path is entered as false and not left out.
    for (auto it = paths.cbegin(); it != paths.cend(); ++it)
        availability.insert(it.key(), it.value().has_value());
    inputs.agents = AgentChoices::available(availability);
    // Not passed to setContent, since the page has its own staleReason hook. It is part of the
    // inputs so that a change of the reason alone still leads to new content.
    if (IntentModel* intent = m_environment.intentModel())
        inputs.staleReason = intent->staleReason();
    // Returning here leaves m_timedPages as it is, which fits because the content on the page
    // hasn't changed either. A window with no entry yet always goes on.
    if (const auto shown = m_shown.constFind(window); shown != m_shown.cend() && *shown == inputs)
        return;
    ++m_remakes;

    const std::optional<Space>& space = inputs.space;
    // Stays empty without an active space, and the page is then given no blocks, so nothing from
    // the previous space remains.
    HomeView::Space shown;
    QList<ProjectBlock> blocks;
    if (space) {
        shown.name = space->name;
        shown.identityId = space->identityId;
        shown.projects.reserve(space->projects.size());
        for (const Project& project : space->projects) {
            QStringList panelIds;
            for (const Panel& panel : project.panels)
                panelIds.append(panel.id);
            shown.projects.append({project.id, panelIds});
        }
        blocks = HomeField::blocks(space->projects, inputs.facts);
    }
    // One live row with an elapsed time is enough: with three blocks and a single such row in the
    // last, the whole page counts as timed.
    const bool timed = std::any_of(blocks.cbegin(), blocks.cend(), [](const ProjectBlock& block) {
        return std::any_of(block.now.cbegin(), block.now.cend(), [](const LiveRow& row) { return row.elapsed.has_value(); });
    });
    // Updated in both directions, so the rebuilds each second stop once the last timed row is
    // gone.
    if (timed)
        m_timedPages.insert(window);
    else
        m_timedPages.remove(window);
    const QColor accent = SpaceAccent::colour(space ? space->accent : std::nullopt);
    // Recorded only when content is set, so the next comparison is with what the page really
    // shows.
    m_shown.insert(window, inputs);
    view->setContent(blocks, shown, accent, inputs.agents);
}

} // namespace orlo
