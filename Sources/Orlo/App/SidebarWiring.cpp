/*
 * Connects each window's sidebar to the application's environment and to the window's scene model.
 * The sidebar gets three things: models, which are pointers to long-lived stores; values, a
 * snapshot worked out here; and callbacks, which act on the window. make() joins them, then
 * connects change signals either to a new snapshot or, where the sidebar reads the source itself,
 * to a plain refresh. The title cache and the row density store are shared by the sidebars of all
 * windows. A table from window to sidebar lets trayOpener() find the right one later.
 */
#include "Orlo/App/SidebarWiring.h"

#include "Orlo/Caches/BranchDiffStatCache.h"
#include "Orlo/Caches/OllamaModelsCache.h"
#include "Orlo/Caches/UsageSnapshotCache.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Environment/OrloUpdater.h"
#include "Orlo/Environment/SessionListRefresh.h"
#include "Orlo/UI/Agents/ForkSheet.h"
#include "Orlo/UI/Sidebar/PanelRowLook.h"
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"
#include "Orlo/UI/Window/DetailPages.h"
#include "Orlo/UI/Window/WindowActions.h"
#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"
#include "OrloCore/Agents/CustomAgent.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/PanelTitles/SessionTitleCache.h"
#include "OrloCore/Watching/SessionIndexNotifications.h"
#include "OrloShell/Attention/InboxModel.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/Review/ReviewerPrefsStore.h"

#include <QDesktopServices>
#include <QPointer>

namespace orlo {

namespace {

// Wraps the coordinator in callbacks so the sidebar needs no knowledge of it. Without a
// coordinator the callbacks stay unset. Otherwise each one tests its guarded pointer when called:
// after the coordinator has gone, actions do nothing and queries return an empty set, an empty
// list or no id.
SidebarHandoff handoffOf(HandoffCloseCoordinator* coordinator, WorkspaceController* workspace, SessionTitleCache* titles)
{
    SidebarHandoff h;
    if (!coordinator)
        return h;
    QPointer<HandoffCloseCoordinator> c(coordinator);
    QPointer<WorkspaceController> w(workspace);
    QPointer<SessionTitleCache> t(titles);
    h.closeAskingForHandoff = [c, w, t](const Panel& panel) {
        // Coordinator and workspace are both required; the title cache is not tested and may be
        // passed as null.
        if (c && w)
            c->closeAskingForHandoff(panel, *w, t);
    };
    h.hiding = [c] { return c ? c->hiding() : QSet<QString>(); };
    h.toasts = [c] {
        QList<SidebarHandoff::Toast> out;
        if (!c)
            return out;
        // The coordinator's toasts are copied field by field into the sidebar's own type, in the
        // same order.
        for (const HandoffCloseCoordinator::Toast& toast : c->toasts())
            out.append({toast.panelId, toast.title, toast.kept});
        return out;
    };
    h.keepSealedVisible = [c](const QString& panelId) {
        if (c)
            c->keepSealedVisible(panelId, QDateTime::currentDateTimeUtc());
    };
    h.finishSealing = [c](const QString& panelId) {
        if (c)
            c->finishSealing(panelId);
    };
    h.timedOutPanelId = [c] { return c ? c->timedOutPanelId() : std::nullopt; };
    h.closeAnyway = [c] {
        if (c)
            c->closeAnyway();
    };
    h.keepOpen = [c] {
        if (c)
            c->keepOpen();
    };
    return h;
}

} // namespace

// Starts from the default dialogs and replaces only the fork one.
SidebarDialogs SidebarWiring::dialogs()
{
    SidebarDialogs d = SidebarDialogs::defaults();
    d.fork = [](QWidget* parent, const ForkSheetModel& model,
                std::function<void(const QString&, const QString&, ForkPlacement, const QString&)> confirm,
                std::function<void()> decline) {
        auto* sheet = new ForkSheet({model.parentTitle, model.spaces, model.projectId, model.brief, model.placement},
                                    std::move(confirm), std::move(decline), {}, parent ? parent->window() : nullptr);
        // open() returns at once and nobody keeps the pointer, so the sheet has to delete itself
        // when closed. Its parent is the top-level window of the given widget, which makes it
        // modal to that window.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    };
    return d;
}

// Both stores are children of this object and live as long as it does. The title cache is also the
// receiver of the connection below, so the captured pointer is not used after the cache is gone.
SidebarWiring::SidebarWiring(AppEnvironment& environment, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
    , m_titles(new SessionTitleCache(environment.index(), this))
    , m_rowDensity(new PanelRowDensityStore(*environment.settings(), this))
{
    // Titles of sessions the index took new lines for are read again.
    connect(&SessionIndexNotifications::shared(), &SessionIndexNotifications::didIngest, m_titles,
            [titles = m_titles](SessionIndex*, const QStringList& ids) { titles->invalidate(ids); });
}

SidebarWiring::~SidebarWiring() = default;

// The hand-off callbacks get the same title cache as the sidebar's rows, so both draw on the same
// titles.
SidebarModels SidebarWiring::models() const
{
    SidebarModels m;
    m.workspace = m_environment.workspace();
    m.viewState = m_environment.viewState();
    m.attention = m_environment.attention();
    m.titles = m_titles;
    m.worktreeStatuses = m_environment.worktreeStatuses();
    m.worktreeDiffStats = m_environment.worktreeDiffStats();
    m.repoBranches = m_environment.repoBranches();
    m.rowDensity = m_rowDensity;
    m.usage = &UsageSnapshotCache::shared();
    m.forkMessenger = m_environment.forkMessenger();
    m.ollamaModels = m_environment.ollamaModels();
    m.ollamaHost = m_environment.ollamaHost();
    m.handoff = handoffOf(m_environment.handoffClose(), m_environment.workspace(), m_titles);
    return m;
}

// Works out the whole snapshot anew on every call. Stores that may be absent are tested one by
// one, and the field of an absent store keeps its default.
SidebarValues SidebarWiring::values(const WindowSceneModel& window) const
{
    SidebarValues v;
    v.liveSessionIds = m_environment.liveSessionIds();
    if (SessionListRefresh* sessions = m_environment.sessionList())
        v.subagents = sessions->subagents();
    v.panelStates = m_environment.panelStates();
    v.busyShellPanelIds = m_environment.busyShellPanelIds();
    v.suggestions = m_environment.suggestions();
    const QMap<AgentID, std::optional<QString>>& paths = m_environment.agentPaths();
    // Only whether a path was found is passed on, not the path. With one agent mapped to
    // "/usr/bin/a" and a second mapped to no path, the result is true for the first and false for
    // the second; an agent missing from the map gets no entry at all.
    for (auto it = paths.cbegin(); it != paths.cend(); ++it)
        v.agentAvailability.insert(it.key(), it.value().has_value());
    if (CustomAgentsStore* custom = m_environment.customAgents())
        v.customAgents = custom->agents();
    if (InboxModel* inbox = m_environment.inbox())
        v.inboxRows = InboxRow::live(inbox->rows());
    v.showUpdateCompleteToast = window.showUpdateCompleteToast();
    if (OrloUpdater* updater = m_environment.updater())
        v.updateAvailableVersion = updater->availableUpdateVersion();
    return v;
}

// Static, and holds nothing but a guarded pointer to the window, so the callbacks do not depend on
// the SidebarWiring object.
SidebarCallbacks SidebarWiring::callbacks(WindowSceneModel* window)
{
    QPointer<WindowSceneModel> w(window);
    // Each callback acts on the window while it exists.
    const auto on = [w](auto act) {
        return [w, act](auto&&... args) {
            if (w)
                act(*w, std::forward<decltype(args)>(args)...);
        };
    };
    SidebarCallbacks c;
    c.selectedProjectId = [w] { return w ? w->selectedProjectId() : std::nullopt; };
    c.setSelectedProjectId = on([](WindowSceneModel& m, const std::optional<QString>& id) { m.setSelectedProjectId(id); });
    c.collapsedProjectIds = [w] { return w ? w->collapsedProjectIds() : QSet<QString>(); };
    c.setCollapsedProjectIds = on([](WindowSceneModel& m, const QSet<QString>& ids) { m.setCollapsedProjectIds(ids); });
    // The creation request is set before the route, so the agents pane that the route brings up
    // finds it already waiting.
    c.onCreateAgent = on([](WindowSceneModel& m) {
        if (CustomAgentsStore* custom = m.env()->customAgents())
            custom->setCreationRequested(true);
        m.setSettingsRoute(SettingsRoute{SettingsPane::agents});
    });
    // Not built with the wrapper above, because done must run even when the window has gone;
    // otherwise a caller waiting for the recheck would wait forever.
    c.onRecheckAgents = [w](std::function<void()> done) {
        if (w)
            w->env()->recheckAgents(std::move(done));
        else if (done)
            done();
    };
    c.onChooseReviewer = on([](WindowSceneModel& m, AgentID agent) {
        if (ReviewerPrefsStore* reviewer = m.env()->reviewerPrefs())
            reviewer->setAgentId(agent);
    });
    // Needs no window. Addresses other than http and https are ignored.
    c.openURL = [](const QUrl& url) {
        if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
            QDesktopServices::openUrl(url);
    };
    c.onAddProject = on([](WindowSceneModel& m) { m.addProject(); });
    c.onAddSuggestion = on([](WindowSceneModel& m, const ProjectSuggestion& s) { m.addSuggested(s.path); });
    c.onOpenSession = on([](WindowSceneModel& m, const QString& id) { m.setInspectingSessionId(id); });
    c.onOpenSkills = on([](WindowSceneModel& m, const QString& path) { WindowActions::openSkills(m, path); });
    c.onReviewMainline = on([](WindowSceneModel& m, const Project& project, const QString& branch) {
        DetailPages::reviewBranch(&m, project, branch);
    });
    c.onHome = on([](WindowSceneModel& m) { WindowActions::goHome(m); });
    c.onLeaveHome = on([](WindowSceneModel& m) { WindowActions::leaveHome(m); });
    c.onOpenSpaceSettings = on([](WindowSceneModel& m, const QString& id) { WindowActions::openSettings(m, id); });
    // Spaces are managed in the sky view: nothing to offer without one.
    if (window && window->windows().services().makeSkyOverlay)
        c.onManageSpaces = on([](WindowSceneModel& m) { m.openSkyView(); });
    c.onSelectSpace = on([](WindowSceneModel& m, const QString& id) { m.selectSpace(id); });
    c.onSpaceCreated = on([](WindowSceneModel& m, const Space& space) { WindowActions::spaceCreated(m, space); });
    c.onIdentitiesChanged = on([](WindowSceneModel& m) { WindowActions::identitiesChanged(m); });
    c.onSelectInboxRow = on([](WindowSceneModel& m, const InboxRow& row) {
        if (m.env()->inboxRouter.onSelect)
            m.env()->inboxRouter.onSelect(row);
    });
    c.onSeeWhatsNew = on([](WindowSceneModel& m) { WindowActions::seeWhatsNew(m); });
    c.onDismissUpdateToast = on([](WindowSceneModel& m) { WindowActions::dismissUpdateToast(m); });
    c.onInstallUpdate = on([](WindowSceneModel& m) { WindowActions::installUpdate(m); });
    return c;
}

// The order matters: the sidebar is built, its signals are connected, the first values are put in,
// and only then is it entered in the table. It is created without a parent, so the caller has to
// place it in a widget or delete it. A null window is accepted, but then no values are set.
WorkspaceSidebar* SidebarWiring::make(WindowSceneModel* window, SidebarDialogs dialogs)
{
    auto* sidebar = new WorkspaceSidebar(models(), callbacks(window), std::move(dialogs));
    QPointer<WindowSceneModel> w(window);
    const auto updateValues = [this, sidebar, w] {
        if (w)
            sidebar->setValues(values(*w));
    };
    AppEnvironment* env = &m_environment;
    // The sidebar is the context object of these connections, so they end with it and the captured
    // pointer is not used afterwards. Each signal leads to a complete new snapshot.
    connect(env, &AppEnvironment::panelStatesChanged, sidebar, updateValues);
    connect(env, &AppEnvironment::busyShellPanelIdsChanged, sidebar, updateValues);
    connect(env, &AppEnvironment::agentPathsChanged, sidebar, updateValues);
    connect(env, &AppEnvironment::suggestionsChanged, sidebar, updateValues);
    if (SessionListRefresh* sessions = env->sessionList()) {
        connect(sessions, &SessionListRefresh::sessionsChanged, sidebar, updateValues);
        connect(sessions, &SessionListRefresh::subagentsChanged, sidebar, updateValues);
    }
    if (InboxModel* inbox = env->inbox())
        connect(inbox, &InboxModel::rowsChanged, sidebar, updateValues);
    if (CustomAgentsStore* custom = env->customAgents())
        connect(custom, &CustomAgentsStore::agentsChanged, sidebar, updateValues);
    // The model list and the hand-off state reach the sidebar through its models, not its values,
    // so a refresh is enough and no snapshot is needed.
    if (OllamaModelsCache* models = env->ollamaModels())
        connect(models, &OllamaModelsCache::changed, sidebar, &WorkspaceSidebar::scheduleRefresh);
    if (HandoffCloseCoordinator* handoff = env->handoffClose())
        connect(handoff, &HandoffCloseCoordinator::changed, sidebar, &WorkspaceSidebar::scheduleRefresh);

    // The window's side: selection and folded cards are read through the
    // callbacks on each refresh; a request for a new space is taken and cleared.
    const auto followWindow = [sidebar, w] {
        if (!w)
            return;
        // Cleared before creation begins, so a window change reported meanwhile finds no request
        // and does not start a second one.
        if (w->pendingSpaceCreation()) {
            w->setPendingSpaceCreation(false);
            sidebar->beginSpaceCreation();
        }
        // The window's changed signal covers much more than the toast. Comparing first and copying
        // this single field avoids working out the whole snapshot for unrelated changes.
        if (sidebar->values().showUpdateCompleteToast != w->showUpdateCompleteToast()) {
            SidebarValues next = sidebar->values();
            next.showUpdateCompleteToast = w->showUpdateCompleteToast();
            sidebar->setValues(std::move(next));
        }
        sidebar->scheduleRefresh();
    };
    if (window) {
        connect(window, &WindowSceneModel::changed, sidebar, followWindow);
        connect(window, &WindowSceneModel::selectedProjectIdChanged, sidebar, &WorkspaceSidebar::scheduleRefresh);
    }
    // The signals report only later changes, so both run once by hand. This also picks up a
    // request for a new space made before the sidebar existed.
    updateValues();
    followWindow();
    m_sidebars.insert(window, sidebar);
    // By the time destroyed is emitted the guarded pointer in the table already reads null, hence
    // the second test. If a newer sidebar was made for the same window, the entry is neither null
    // nor this one and stays. The window pointer serves only as a key here and is not followed.
    connect(sidebar, &QObject::destroyed, this, [this, window, sidebar] {
        if (m_sidebars.value(window) == sidebar || !m_sidebars.value(window))
            m_sidebars.remove(window);
    });
    return sidebar;
}

// Null for a window that has no entry, and also when its sidebar has been destroyed.
WorkspaceSidebar* SidebarWiring::sidebarOf(WindowSceneModel* window) const
{
    return m_sidebars.value(window);
}

// The sidebar is looked up at each request rather than captured, so one made or replaced after
// this call is still found. Without a sidebar the request is dropped.
std::function<void(WindowSceneModel*, const NewPanelTrayRequest&)> SidebarWiring::trayOpener()
{
    QPointer<SidebarWiring> self(this);
    return [self](WindowSceneModel* window, const NewPanelTrayRequest& opening) {
        WorkspaceSidebar* sidebar = self ? self->sidebarOf(window) : nullptr;
        if (sidebar)
            sidebar->requestNewPanelTray(opening);
    };
}

// Sidebars made this way use the dialogs from dialogs(), the default argument of make().
std::function<QWidget*(WindowSceneModel*)> SidebarWiring::factory()
{
    QPointer<SidebarWiring> self(this);
    return [self](WindowSceneModel* window) -> QWidget* { return self ? self->make(window) : nullptr; };
}

} // namespace orlo
