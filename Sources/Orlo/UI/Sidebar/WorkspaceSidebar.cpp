/*
 * Keeps the sidebar in step with the workspace: the attention inbox on top, the displayed space or
 * the create panel in the middle, the space switcher at the foot. Model signals do not touch the
 * widgets; they queue a refresh, and refreshNow reads the models and m_values afresh and hands the
 * results down. User actions travel the other way, to the workspace controller, the view state or
 * the window's callbacks, and their effects show with a later refresh. m_state holds what belongs
 * to the sidebar itself, such as the displayed space and the open tray. Fork and handoff dialogs
 * are raised at the end of a refresh.
 */
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"

#include "Orlo/UI/Sidebar/AttentionInboxSection.h"

#include "Orlo/Caches/PanelSweeps.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/EventCatchers.h"
#include "Orlo/UI/Chrome/SpaceAccent.h"
#include "Orlo/UI/NewPanel/NewPanelTray.h"
#include "Orlo/UI/Sidebar/PanelRowFacts.h"
#include "Orlo/UI/Sidebar/ProjectCardView.h"
#include "Orlo/UI/Sidebar/ProjectListView.h"
#include "Orlo/UI/Sidebar/RenameSheet.h"
#include "Orlo/UI/Sidebar/SidebarLaunches.h"
#include "Orlo/UI/Sidebar/SidebarSections.h"
#include "Orlo/UI/Sidebar/SidebarTexts.h"
#include "Orlo/UI/Sidebar/SpaceViews.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Browser/BrowserPages.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/PanelTitles/SessionTitleCache.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "OrloShell/Git/WorktreeStatusCache.h"
#include "OrloShell/Workspace/WorkstreamBrief.h"
#include "OrloShell/Workspace/WorkstreamMoves.h"
#include "OrloShell/Workspace/WorkstreamRemoval.h"
#include "Orlo/Caches/BranchDiffStatCache.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace orlo {

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.35); background: rgba(128,128,128,0.35)"));
    return line;
}

} // namespace

WorkspaceSidebar::WorkspaceSidebar(SidebarModels models, SidebarCallbacks callbacks, SidebarDialogs dialogs,
                                   QWidget* parent)
    : QWidget(parent)
    , m_models(std::move(models))
    , m_callbacks(std::move(callbacks))
    , m_dialogs(std::move(dialogs))
{
    // These three are used without a null check from here on, so they must be set even in builds
    // where Q_ASSERT does nothing. The title, worktree status, diff stat, branch and density
    // models may be null and are tested before use.
    Q_ASSERT(m_models.workspace && m_models.viewState && m_models.attention);
    nowMilliseconds = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // A single shot of zero milliseconds fires when control returns to the event loop, so a burst
    // of signals ends in one refreshNow rather than one for each signal.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &WorkspaceSidebar::refreshNow);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_inbox = new AttentionInboxSection(this);
    m_column->addWidget(m_inbox);
    m_inboxDivider = divider(this);
    m_column->addWidget(m_inboxDivider);

    auto* area = new QWidget(this);
    m_spaceArea = new QStackedLayout(area);
    m_browsing = new QWidget(area);
    auto* browsing = new QVBoxLayout(m_browsing);
    browsing->setContentsMargins(0, 0, 0, 0);
    browsing->setSpacing(0);
    m_header = new SpaceHeaderView(this, m_browsing);
    browsing->addWidget(m_header);
    browsing->addWidget(divider(m_browsing));
    m_projectList = new ProjectListView(this, m_browsing);
    browsing->addWidget(m_projectList, 1);
    m_spaceArea->addWidget(m_browsing);
    m_createPanel = new SpaceCreatePanel(this, area);
    m_spaceArea->addWidget(m_createPanel);
    m_column->addWidget(area, 1);
    m_column->addWidget(divider(this));
    m_spacesRow = new SpacesRow(this);
    m_column->addWidget(m_spacesRow);

    m_launches = new SidebarLaunches(this);
    // The catcher is laid over the whole sidebar and raised by refreshNow, so it must let mouse
    // events through, or the buttons beneath it could not be clicked.
    auto* catcher = new HorizontalScrollCatcher([this](const ScrollEvent& event) { handleScroll(event); }, this);
    m_scrollCatcher = catcher;
    catcher->setAttribute(Qt::WA_TransparentForMouseEvents);

    WorkspaceController* workspace = m_models.workspace;
    connect(workspace, &WorkspaceController::workspaceChanged, this, &WorkspaceSidebar::scheduleRefresh);
    connect(workspace, &WorkspaceController::controllersChanged, this, &WorkspaceSidebar::scheduleRefresh);
    connect(workspace, &WorkspaceController::browserChannelsChanged, this, &WorkspaceSidebar::scheduleRefresh);
    connect(workspace, &WorkspaceController::pendingProposalsChanged, this, &WorkspaceSidebar::scheduleRefresh);
    connect(workspace, &WorkspaceController::activeSpaceIdChanged, this, &WorkspaceSidebar::scheduleRefresh);
    connect(m_models.viewState, &PanelViewState::changed, this, &WorkspaceSidebar::scheduleRefresh);
    connect(m_models.attention, &SessionAttention::flaggedChanged, this, &WorkspaceSidebar::scheduleRefresh);
    if (m_models.titles)
        connect(m_models.titles, &SessionTitleCache::titlesChanged, this, &WorkspaceSidebar::scheduleRefresh);
    if (m_models.worktreeStatuses)
        connect(m_models.worktreeStatuses, &WorktreeStatusCache::changed, this, &WorkspaceSidebar::scheduleRefresh);
    if (m_models.worktreeDiffStats)
        connect(m_models.worktreeDiffStats, &BranchDiffStatCache::changed, this, &WorkspaceSidebar::scheduleRefresh);
    // Branch changes take the lighter path, which renews the project list's cards and leaves the
    // header, inbox and spaces row alone.
    if (m_models.repoBranches)
        connect(m_models.repoBranches, &RepoBranchesCache::changed, this, &WorkspaceSidebar::scheduleCardRefresh);
    if (m_models.rowDensity)
        connect(m_models.rowDensity, &PanelRowDensityStore::densityChanged, this, &WorkspaceSidebar::scheduleRefresh);

    // Both ids start at the active space, so the refreshNow below sees no change to follow and the
    // first display does not pass through SpaceSlide.
    m_state.displayedSpaceId = workspace->activeSpaceId();
    m_followedActiveId = workspace->activeSpaceId();
    refreshNow();
}

WorkspaceSidebar::~WorkspaceSidebar() = default;

void WorkspaceSidebar::setValues(SidebarValues values)
{
    m_values = std::move(values);
    scheduleRefresh();
}

void WorkspaceSidebar::scheduleRefresh()
{
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

// Queues a refresh of the cards alone, at most one at a time. A pending full refresh makes it
// needless, which is tested here and again when the shot fires, since one may have been queued in
// between. While a space is being created the list is out of sight, and endSpaceCreation refreshes
// it.
void WorkspaceSidebar::scheduleCardRefresh()
{
    if (m_refreshTimer.isActive() || m_cardRefreshQueued)
        return;
    m_cardRefreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_cardRefreshQueued = false;
        if (!m_refreshTimer.isActive() && !m_state.creatingSpace)
            m_projectList->refreshMadeCards();
    });
}

// Brings every part of the sidebar up to date at once. Callers that need the widgets current
// before they go on, such as requestNewPanelTray, call it directly instead of scheduling. Stopping
// the timer first lets this run stand in for a queued one, while a change signalled during the run
// can still queue another.
void WorkspaceSidebar::refreshNow()
{
    m_refreshTimer.stop();
    ++m_refreshCount;
    WorkspaceController* workspace = m_models.workspace;
    // The comparison is with the id last followed, not with the displayed one, so each change of
    // the active space is followed once.
    if (workspace->activeSpaceId() != m_followedActiveId)
        followActiveSpace();

    m_inbox->setRows(m_values.inboxRows, m_callbacks.onSelectInboxRow);
    m_inboxDivider->setVisible(!m_values.inboxRows.isEmpty());

    const std::optional<Space> space = displayedSpace();
    m_spaceArea->setCurrentWidget(m_state.creatingSpace ? static_cast<QWidget*>(m_createPanel) : m_browsing);
    // The header and the list are hidden behind the create panel, so they are skipped and keep
    // their old content until the refresh in endSpaceCreation.
    if (!m_state.creatingSpace) {
        m_header->setSpace(space);
        const QList<Project> projects = space ? space->projects : QList<Project>();
        lookForMissingFolders(projects);
        m_projectList->setProjects(projects);
    }
    // Creating and deleting a space are handled here, since they need the create panel and an
    // alert. The other actions are the window's callbacks, passed on as they are, set or not.
    SpacesRow::Actions actions;
    actions.onOpenSpaceSettings = m_callbacks.onOpenSpaceSettings;
    actions.onNewSpace = [this] { beginSpaceCreation(); };
    actions.onManageSpaces = m_callbacks.onManageSpaces;
    actions.onSelectSpace = m_callbacks.onSelectSpace;
    actions.onDeleteSpace = [this](const Space& s) { confirmSpaceDeletion(s); };
    m_spacesRow->setSpaces(workspace->workspace().spaces, workspace->activeSpaceId(), actions);
    // The catcher is in no layout, so its size is renewed here, and raise() puts it back above its
    // siblings.
    m_scrollCatcher->setGeometry(rect());
    m_scrollCatcher->raise();

    // Both run on every refresh and therefore keep marks of their own, m_presentedForkId and
    // m_handoffAlertShown, so that a dialog already shown is not raised again by the next refresh.
    presentPendingFork();
    presentTimedOutHandoff();
    emit refreshed();
}

void WorkspaceSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The alpha is cut to a whole number: 0.05 * 255 is 12.75, so the white wash is painted at 12
    // of 255.
    painter.fillRect(rect(), QColor(255, 255, 255, int(0.05 * 255)));
}

// ------------------------------------------------------------------ spaces

std::optional<Space> WorkspaceSidebar::displayedSpace() const
{
    // An id that matches no space, as after the displayed space was deleted, falls through to the
    // active space, so callers get an empty result only when there is no active space either.
    if (m_state.displayedSpaceId) {
        for (const Space& space : m_models.workspace->workspace().spaces) {
            if (space.id == *m_state.displayedSpaceId)
                return space;
        }
    }
    return m_models.workspace->activeSpace();
}

// Moves the display to the active space. SpaceSlide::follow gets the present display, the new
// active id and the ids in workspace order, and returns the id to display and the slide's edge.
// The active id is recorded as followed, so the next refresh does not repeat the move.
void WorkspaceSidebar::followActiveSpace()
{
    const std::optional<QString> active = m_models.workspace->activeSpaceId();
    m_followedActiveId = active;
    QStringList ids;
    for (const Space& space : m_models.workspace->workspace().spaces)
        ids.append(space.id);
    SpaceSlide current{m_state.displayedSpaceId, m_state.slideEdge, false};
    const SpaceSlide next = SpaceSlide::follow(current, active, ids);
    m_state.displayedSpaceId = next.displayedId;
    m_state.slideEdge = next.edge;
}

// Feeds scroll events with their time to the swipe tracker, which gives a direction once it
// recognises a swipe; until then nothing happens. The target is worked out from the active space,
// and the display is not changed here: it follows in refreshNow once the workspace reports another
// active space.
void WorkspaceSidebar::handleScroll(const ScrollEvent& event)
{
    const std::optional<SpaceSwipe::Direction> direction = m_state.swipe.handle(event, nowMilliseconds());
    if (!direction)
        return;
    QStringList ids;
    for (const Space& space : m_models.workspace->workspace().spaces)
        ids.append(space.id);
    const std::optional<QString> target = SpaceSwipe::target(ids, m_models.workspace->activeSpaceId(), *direction);
    if (target && m_callbacks.onSelectSpace)
        m_callbacks.onSelectSpace(*target);
}

void WorkspaceSidebar::beginSpaceCreation()
{
    // The panel is reset before it comes into view, so a draft from an abandoned creation does not
    // show up again.
    m_createPanel->reset();
    m_state.creatingSpace = true;
    refreshNow();
}

void WorkspaceSidebar::endSpaceCreation()
{
    m_state.creatingSpace = false;
    refreshNow();
}

std::optional<NotchChipState::Tint> WorkspaceSidebar::spacePendingTint(const Space& space) const
{
    // Panels without an entry in panelStates add nothing, so a space whose panels have no known
    // state passes an empty list on.
    QList<NotchActivityItem::State> states;
    for (const Project& project : space.projects) {
        for (const Panel& panel : project.panels) {
            const auto found = m_values.panelStates.constFind(panel.id);
            if (found != m_values.panelStates.cend())
                states.append(*found);
        }
    }
    return NotchChipState::pendingTintAmong(states);
}

// Gathers every panel of the displayed space, with its running state and worktree branch, and
// leaves the choice to IdleSweep::closable. Live sessions and flagged sessions are handed over
// too, the latter as the keys of the attention model's map. Without a space the result is empty.
QStringList WorkspaceSidebar::idleSweepIds() const
{
    const std::optional<Space> space = displayedSpace();
    if (!space)
        return {};
    QList<IdleSweep::Candidate> candidates;
    for (const Project& project : space->projects) {
        for (const Panel& panel : project.panels)
            candidates.append({panel.id, panel.kind, panel.sessionId, m_models.workspace->isRunning(panel.id),
                               panel.worktreeBranch});
    }
    QSet<QString> flagged;
    for (auto it = m_models.attention->flagged().cbegin(); it != m_models.attention->flagged().cend(); ++it)
        flagged.insert(it.key());
    return IdleSweep::closable(candidates, m_values.liveSessionIds, flagged);
}

// ------------------------------------------------------------------ selection and rows

std::optional<QString> WorkspaceSidebar::selectedProjectId() const
{
    // The selection lives behind the callbacks and the sidebar keeps no copy, so without this
    // callback no project counts as selected.
    return m_callbacks.selectedProjectId ? m_callbacks.selectedProjectId() : std::nullopt;
}

// Selecting a project also leaves Home, so code that must change the selection alone calls
// setSelectedProjectId directly, as createWorkstream does. The refresh is queued rather than run,
// which lets callers such as reveal change more state before anything is redrawn.
void WorkspaceSidebar::selectProject(const QString& projectId)
{
    if (m_callbacks.setSelectedProjectId)
        m_callbacks.setSelectedProjectId(projectId);
    if (m_callbacks.onLeaveHome)
        m_callbacks.onLeaveHome();
    scheduleRefresh();
}

QSet<QString> WorkspaceSidebar::collapsedProjectIds() const
{
    return m_callbacks.collapsedProjectIds ? m_callbacks.collapsedProjectIds() : QSet<QString>();
}

void WorkspaceSidebar::toggleCollapsed(const QString& projectId)
{
    QSet<QString> collapsed = collapsedProjectIds();
    // remove() returns false when the id was not in the set, so one call both expands a collapsed
    // project and tells when to collapse it instead.
    if (!collapsed.remove(projectId))
        collapsed.insert(projectId);
    if (m_callbacks.setCollapsedProjectIds)
        m_callbacks.setCollapsedProjectIds(collapsed);
    refreshNow();
}

// Opens the new panel tray in the selected project's card, and does nothing without a selection.
// The project is expanded first, because a collapsed one would keep the tray out of sight. The
// refresh has to run at once: the card and its tray are looked up right after it, to receive the
// keyboard focus.
void WorkspaceSidebar::requestNewPanelTray(const NewPanelTrayRequest& request)
{
    const std::optional<QString> selected = selectedProjectId();
    if (!selected)
        return;
    QSet<QString> collapsed = collapsedProjectIds();
    if (collapsed.remove(*selected) && m_callbacks.setCollapsedProjectIds)
        m_callbacks.setCollapsedProjectIds(collapsed);
    m_state.newPanelTrayPage =
        request.entry == NewPanelTrayEntry::panels ? NewPanelTrayPage::panels() : NewPanelTrayPage::agents();
    m_state.newPanelTrayPlacement = request.placement;
    m_state.newPanelTrayProjectId = *selected;
    refreshNow();
    // The chord gives the tray the keyboard whatever had it, on the page it
    // already shows too.
    if (ProjectCardView* card = m_projectList ? m_projectList->reveal(*selected) : nullptr) {
        if (NewPanelSection* section = card->newPanelSection(); section && section->tray())
            section->tray()->setFocus(Qt::ShortcutFocusReason);
    }
}

// Brings a panel to the front from elsewhere in the window: selects its project, shows the panel,
// selects it and, if asked, gives it the keyboard. solo() is called only when focusPaneShowing
// says no, so a layout that already shows the panel is kept. Revealing counts as having seen the
// session, so its attention flag is cleared, except for browser panels.
void WorkspaceSidebar::reveal(const Panel& panel, const QString& projectId, RevealFocus focus)
{
    selectProject(projectId);
    PanelViewState& viewState = *m_models.viewState;
    if (!viewState.focusPaneShowing(panel.id, projectId))
        viewState.solo(panel.id, projectId);
    m_models.workspace->select(panel.id, projectId);
    viewState.focusPanels(projectId);
    if (focus != RevealFocus::none)
        m_models.workspace->focusKeyboard(panel.id, false);
    if (focus == RevealFocus::addressBar)
        m_models.workspace->focusKeyboard(panel.id, true);
    if (panel.sessionId && panel.kind != PanelKind::browser)
        m_models.attention->clear(*panel.sessionId);
}

// Lists the panels that get a row of their own, in the project's order: those in one of the
// project's grids are left out, and so are those the handoff is hiding. An unset hiding callback
// hides nothing.
QList<Panel> WorkspaceSidebar::ungroupedPanels(const Project& project) const
{
    const QSet<QString> grouped = m_models.viewState->gridSet(project.id).panelIds();
    const QSet<QString> hiding = m_models.handoff.hiding ? m_models.handoff.hiding() : QSet<QString>();
    QList<Panel> out;
    for (const Panel& panel : project.panels) {
        if (!grouped.contains(panel.id) && !hiding.contains(panel.id))
            out.append(panel);
    }
    return out;
}

QColor WorkspaceSidebar::accent() const
{
    const std::optional<Space> space = displayedSpace();
    return SpaceAccent::colour(space ? space->accent : std::nullopt);
}

bool WorkspaceSidebar::isMissing(const Project& project) const
{
    // Answers from the last finished folder check without touching the disk, so a folder that
    // vanished since then still counts as present, as does every folder before the first check
    // ends.
    return m_missingPaths.contains(project.path);
}

// Checks in the background which project folders are gone, since a slow disk would otherwise stall
// the refresh that calls this. One check runs at a time, and a new one starts no sooner than two
// seconds after the last ended: a refresh 1500 ms later is turned away, one at 2000 ms is let
// through. No timer repeats the check; it depends on refreshes happening.
void WorkspaceSidebar::lookForMissingFolders(const QList<Project>& projects)
{
    if (m_missingCheckRunning || (m_missingCheckedAt.isValid() && m_missingCheckedAt.elapsed() < 2000))
        return;
    QStringList paths;
    for (const Project& project : projects)
        paths.append(project.path);
    m_missingCheckRunning = true;
    runInBackground(
        this,
        [paths] {
            QSet<QString> missing;
            for (const QString& path : paths) {
                if (!QFileInfo(path).isDir())
                    missing.insert(path);
            }
            return missing;
        },
        [this](QSet<QString> missing) {
            m_missingCheckRunning = false;
            m_missingCheckedAt.start();
            // Refreshing only on a difference matters: each refresh calls this check again, so an
            // unconditional one would keep the two going round for ever.
            if (missing != m_missingPaths) {
                m_missingPaths = missing;
                scheduleRefresh();
            }
        });
}

// Gathers what one panel row shows and does. The facts are a snapshot taken now, while the
// callbacks run later, perhaps after the panel has changed or gone; they therefore capture ids and
// look the panel or project up again when they need more. An optional callback left unset, such as
// onOpenInSplit, means the action does not apply to this row.
PanelRowInputs WorkspaceSidebar::rowInputs(const Panel& panel, const Project& project, bool isCompact)
{
    WorkspaceController* workspace = m_models.workspace;
    PanelViewState& viewState = *m_models.viewState;
    PanelRowInputs in;
    in.panel = panel;
    in.isSelected = PanelRowFacts::isSelected(project, panel.id, selectedProjectId(), viewState);
    in.isRunning = workspace->isRunning(panel.id);
    const bool busy = workspace->isBusy(panel.id);
    in.isLiveSession = PanelRowFacts::isLiveSession(panel, in.isRunning, workspace->controller(panel.id) != nullptr, busy,
                                                    m_values.liveSessionIds);
    in.needsAttention = panel.sessionId && m_models.attention->isFlagged(*panel.sessionId);
    if (m_values.panelStates.contains(panel.id))
        in.sessionState = m_values.panelStates.value(panel.id);
    in.isDriven = panel.kind == PanelKind::browser && workspace->driverOfBrowserPanel(panel.id).has_value();
    in.isBusy = m_values.busyShellPanelIds.contains(panel.id);
    std::optional<WorktreeStatus> status;
    std::optional<BranchDiffStat> stat;
    // Worktree facts are asked for only when the panel has a worktree branch. A missing cache
    // leaves its value empty, which checkout() receives as it is.
    if (panel.worktreeBranch) {
        if (m_models.worktreeStatuses)
            status = m_models.worktreeStatuses->status(panel.id, panel.cwd);
        if (m_models.worktreeDiffStats)
            stat = m_models.worktreeDiffStats->stat(panel.id, panel.cwd);
    }
    // The panel's repository alone, as the cache knows it first: the cache
    // may know thousands.
    QHash<QString, QString> branches;
    const QHash<QString, QString> scanned =
        m_models.repoBranches ? m_models.repoBranches->currentBranchByRepo() : QHash<QString, QString>();
    // The scanned branches come first and an entry already present is not replaced. If the scan
    // has "main" for a repository and m_values has "dev", the row gets "main"; m_values fills in
    // when the scan does not know the repository. The cast gives both pointers the same const
    // type, which the braced list needs.
    for (const QHash<QString, QString>* known : {&scanned, static_cast<const QHash<QString, QString>*>(&m_values.currentBranchByRepo)})
        if (const std::optional<QString> repo = PanelRowFacts::repoPath(panel.cwd, *known); repo && !branches.contains(*repo))
            branches.insert(*repo, known->value(*repo));
    in.checkout = PanelRowFacts::checkout(panel, branches, status, stat);
    in.accent = accent();
    in.isCompact = isCompact;
    in.density = m_models.rowDensity ? m_models.rowDensity->density() : PanelRowDensity::collapsed;
    if (panel.kind == PanelKind::agent)
        in.agentSymbol = AgentRegistry::descriptor(panel.agentId).symbolName;
    if (const std::optional<Space> space = displayedSpace())
        in.moveTargets = WorkstreamMoves::targets(project, *space);
    if (panel.kind == PanelKind::browser) {
        BrowserRowMarks marks;
        marks.isFavorite = workspace->isFavorite(panel.id);
        marks.hasAddress = BrowserBookmarks::keepable(workspace->currentBrowserURL(panel.id)).has_value();
        const QString id = panel.id;
        marks.onToggleFavorite = [workspace, id] { workspace->toggleFavorite(id); };
        in.browserMarks = marks;
    }

    const QString panelId = panel.id, projectId = project.id;
    const std::optional<QString> sessionId = panel.sessionId;
    // Follows the same order as reveal, with two differences: the keyboard always goes to the
    // panel, and the session's flag is cleared whatever the panel's kind.
    in.action = [this, panelId, projectId, sessionId] {
        selectProject(projectId);
        PanelViewState& state = *m_models.viewState;
        if (!state.focusPaneShowing(panelId, projectId))
            state.solo(panelId, projectId);
        m_models.workspace->select(panelId, projectId);
        state.focusPanels(projectId);
        m_models.workspace->focusKeyboard(panelId, false);
        if (sessionId)
            m_models.attention->clear(*sessionId);
    };
    // When the handoff hook is set it takes over the whole close. Otherwise the panel is closed
    // here, and the cause tells an agent that was closed without being asked for a note from any
    // other panel.
    in.onClose = [this, panelId] {
        const std::optional<Panel> current = m_models.workspace->panel(panelId);
        if (!current)
            return;
        if (m_models.handoff.closeAskingForHandoff) {
            m_models.handoff.closeAskingForHandoff(*current);
            return;
        }
        m_models.workspace->closePanel(panelId, true,
                                       current->kind == PanelKind::agent ? SessionEndCause::closedUnasked
                                                                         : SessionEndCause::panelClosed);
    };
    in.onRename = [this, panelId](const QString& title) { m_models.workspace->renamePanel(panelId, title); };
    const QSet<QString> hiding = m_models.handoff.hiding ? m_models.handoff.hiding() : QSet<QString>();
    const std::optional<QString> active = derivedPanePanelId(project, hiding);
    // The offer is judged against the pane showing at this moment, leaving out panels hidden by a
    // handoff. The callback works the pane out again when it runs, since the layout may have
    // changed between drawing the row and choosing the action.
    if (viewState.canOpenInSplit(panel.id, project.id, active)) {
        in.onOpenInSplit = [this, panelId, projectId, sessionId] {
            const std::optional<Project> now = m_models.workspace->project(projectId);
            if (!now)
                return;
            const QSet<QString> hidden = m_models.handoff.hiding ? m_models.handoff.hiding() : QSet<QString>();
            selectProject(projectId);
            PanelViewState& state = *m_models.viewState;
            state.focusPanels(projectId);
            state.openInSplit(panelId, projectId, derivedPanePanelId(*now, hidden));
            m_models.workspace->select(panelId, projectId);
            m_models.workspace->focusKeyboard(panelId, false);
            if (sessionId)
                m_models.attention->clear(*sessionId);
        };
    }
    // Separating is offered only to a panel that belongs to one of the project's grids.
    if (viewState.gridSet(project.id).gridId(panel.id)) {
        in.onSeparateFromSplit = [this, panelId, projectId] { m_models.viewState->removeFromSplit(panelId, projectId); };
    }
    in.onMoveTo = [this, panelId](const Project& target) { m_models.workspace->movePanel(panelId, target.id); };
    return in;
}

// Keeps track of the one drop target under a drag. A leave clears the target only if it is still
// the current one, because the enter of the next row may arrive first: after enter "a", enter "b",
// leave "a", the target stays "b". The sidebar refreshes only when the target really changed, as
// drag events come often.
void WorkspaceSidebar::targeting(const QString& key, bool isTargeted)
{
    const std::optional<QString> before = m_state.panelDropTarget;
    if (isTargeted)
        m_state.panelDropTarget = key;
    else if (m_state.panelDropTarget == key)
        m_state.panelDropTarget.reset();
    if (before != m_state.panelDropTarget)
        refreshNow();
}

// ------------------------------------------------------------------ sheets and alerts

void WorkspaceSidebar::showLaunchError(const QString& text)
{
    // The text stays in m_state until the alert is answered. Without an alert dialog it is kept
    // there and nothing is shown.
    m_state.worktreeError = text;
    if (!m_dialogs.alert)
        return;
    m_dialogs.alert(this, {QStringLiteral("Couldn't open panel"), text, QString()},
                    [this](SidebarDialogs::Answer) { m_state.worktreeError.reset(); });
}

void WorkspaceSidebar::renameProject(const Project& project)
{
    // open() returns at once, so the sheet outlives this call and its callback holds the id, not
    // the reference to the project. WA_DeleteOnClose frees the sheet when it closes.
    const QString id = project.id;
    auto* sheet = new RenameSheet(
        QStringLiteral("Rename Project"), {}, project.name, std::nullopt,
        [this, id](const QString& name, const std::optional<QString>&) { m_models.workspace->renameProject(id, name); },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

void WorkspaceSidebar::createWorkstream(const Project& project)
{
    if (!m_dialogs.newWorkstream)
        return;
    const QString parentId = project.id;
    m_dialogs.newWorkstream(this, project.name, [this, parentId](const QString& name) {
        const std::optional<Project> added = m_models.workspace->addWorkstream(name, parentId);
        // The new workstream is selected only if it was really added; an empty result leaves the
        // selection as it was.
        if (added && m_callbacks.setSelectedProjectId)
            m_callbacks.setSelectedProjectId(added->id);
        scheduleRefresh();
    });
}

// Works out everything the alert and its answer need before asking: the panels that would close,
// the notes at risk, the briefs and the parent to return to. Once removeProject has run, the
// project can no longer be looked up for any of this. The projects of all spaces are passed along
// so that the WorkstreamRemoval helpers can see its relations.
void WorkspaceSidebar::confirmProjectRemoval(const Project& project)
{
    if (!m_dialogs.alert)
        return;
    QList<Project> all;
    for (const Space& space : m_models.workspace->workspace().spaces)
        all += space.projects;
    QList<NotesAtRisk::Candidate> candidates;
    for (const Panel& panel : WorkstreamRemoval::panelsClosed(project, all))
        candidates.append({panel.id, panel.title, panel.kind, m_models.workspace->isRunning(panel.id), std::nullopt});
    QString text = SidebarTexts::removalWarning(NotesAtRisk::among(candidates));
    if (const std::optional<QString> extra = WorkstreamRemoval::extraMessage(project, all))
        text += QStringLiteral("\n\n") + *extra;
    SidebarDialogs::Alert alert{SidebarTexts::projectRemovalTitle(project.name), text, QStringLiteral("Remove")};
    alert.checkbox = WorkstreamRemoval::briefOption(project, all);
    const QStringList briefIds = WorkstreamRemoval::briefIds(project, all);
    const std::optional<QString> parentId =
        WorkstreamRemoval::returnsToParent(project, all) ? project.parentProjectId : std::nullopt;
    const QString id = project.id;
    m_dialogs.alert(this, alert, [this, id, briefIds, parentId](SidebarDialogs::Answer answer) {
        if (!answer.confirmed)
            return;
        // Briefs are deleted and the selection moved only after the removal succeeded. A refusal
        // leaves the brief files and the selection untouched.
        if (!m_models.workspace->removeProject(id))
            return;
        if (answer.checked) {
            for (const QString& briefId : briefIds)
                WorkstreamRemoval::deleteBrief(briefId, WorkstreamBrief::defaultRoot());
        }
        // The selection returns to the parent only if it still points at the removed project, so a
        // choice made while the alert was open is respected.
        if (selectedProjectId() == id && parentId && m_callbacks.setSelectedProjectId)
            m_callbacks.setSelectedProjectId(*parentId);
        scheduleRefresh();
    });
}

void WorkspaceSidebar::confirmIdleSweep(const QStringList& panelIds)
{
    if (!m_dialogs.alert)
        return;
    const SidebarDialogs::Alert alert{SidebarTexts::idleSweepAlertTitle(int(panelIds.size())),
                                      SidebarTexts::idleSweepAlertMessage(), QStringLiteral("Close")};
    m_dialogs.alert(this, alert, [this, panelIds](SidebarDialogs::Answer answer) {
        if (!answer.confirmed)
            return;
        // The ids are those the alert counted, not a fresh sweep, so the user closes what was
        // announced. Each panel is looked up again for its kind, and one that can no longer be
        // found is reported with the agent's cause.
        for (const QString& id : panelIds) {
            const std::optional<Panel> panel = m_models.workspace->panel(id);
            const bool agent = !panel || panel->kind == PanelKind::agent;
            m_models.workspace->closePanel(id, true, agent ? SessionEndCause::closedUnasked : SessionEndCause::panelClosed);
        }
        scheduleRefresh();
    });
}

void WorkspaceSidebar::confirmSpaceDeletion(const Space& space)
{
    if (!m_dialogs.alert)
        return;
    // The notes at risk are gathered from every project of the space, since deleting it takes all
    // their panels along. The warning reflects the moment the alert opens; on confirmation the
    // space is removed by its id.
    QList<NotesAtRisk::Candidate> candidates;
    for (const Project& project : space.projects) {
        for (const Panel& panel : project.panels)
            candidates.append({panel.id, panel.title, panel.kind, m_models.workspace->isRunning(panel.id), std::nullopt});
    }
    const SidebarDialogs::Alert alert{SidebarTexts::spaceDeletionTitle(space.name),
                                      SidebarTexts::removalWarning(NotesAtRisk::among(candidates)), QStringLiteral("Delete")};
    const QString id = space.id;
    m_dialogs.alert(this, alert, [this, id](SidebarDialogs::Answer answer) {
        if (answer.confirmed)
            m_models.workspace->removeSpace(id);
        scheduleRefresh();
    });
}

// Shows the fork sheet for the workspace's pending request, once per request id. The id is
// recorded before the sheet opens, because refreshes go on while it is up and each of them comes
// through here.
void WorkspaceSidebar::presentPendingFork()
{
    const std::optional<ForkRequest>& pending = m_models.workspace->pendingFork();
    if (!pending || m_presentedForkId == pending->id || !m_dialogs.fork)
        return;
    // A copy is needed: closeSheet clears the pending fork before confirmFork or declineFork uses
    // the request, and the reference above would then no longer hold it.
    const ForkRequest request = *pending;
    m_presentedForkId = request.id;
    ForkSheetModel model;
    model.parentTitle = m_launches->parentTitle(request.parentPanelId);
    model.spaces = m_models.workspace->workspace().spaces;
    model.projectId = request.projectId;
    model.brief = request.brief;
    model.placement = request.placement;
    // Only branches of panels in the request's project are collected for the suggestion; if the
    // project is gone the list is empty.
    QStringList branches;
    if (const std::optional<Project> project = m_models.workspace->project(request.projectId)) {
        for (const Panel& panel : project->panels) {
            if (panel.worktreeBranch)
                branches.append(*panel.worktreeBranch);
        }
    }
    model.suggestedBranch = WorktreeOffer::suggestBranch(branches);
    // Clears the pending fork only if it is still this one, so answering an old sheet does not
    // throw away a newer request that arrived meanwhile.
    const auto closeSheet = [this, id = request.id] {
        const std::optional<ForkRequest>& now = m_models.workspace->pendingFork();
        if (now && now->id == id)
            m_models.workspace->setPendingFork(std::nullopt);
    };
    m_dialogs.fork(
        this, model,
        [this, request, closeSheet](const QString& projectId, const QString& brief, ForkPlacement placement,
                                    const QString& branch) {
            closeSheet();
            m_launches->confirmFork(request, projectId, brief, placement, branch);
        },
        [this, request, closeSheet] {
            closeSheet();
            m_launches->declineFork(request);
        });
}

// Asks what to do when an agent has not written its handoff note in time. The flag keeps repeated
// refreshes from stacking alerts, and it is dropped as soon as no panel is timed out, so a later
// timeout is announced again.
void WorkspaceSidebar::presentTimedOutHandoff()
{
    const SidebarHandoff& handoff = m_models.handoff;
    if (!handoff.timedOutPanelId || !m_dialogs.alert)
        return;
    const bool timedOut = handoff.timedOutPanelId().has_value();
    if (!timedOut) {
        m_handoffAlertShown = false;
        return;
    }
    if (m_handoffAlertShown)
        return;
    m_handoffAlertShown = true;
    SidebarDialogs::Alert alert{QStringLiteral("The handoff note hasn't appeared"),
                                QStringLiteral("The agent may still be working. Keep the panel open to let it finish, "
                                               "or close without a note."),
                                QStringLiteral("Close anyway"), QStringLiteral("Keep open")};
    m_dialogs.alert(this, alert, [this](SidebarDialogs::Answer answer) {
        m_handoffAlertShown = false;
        const SidebarHandoff& h = m_models.handoff;
        if (answer.confirmed && h.closeAnyway)
            h.closeAnyway();
        if (h.keepOpen)
            h.keepOpen();
        scheduleRefresh();
    });
}

} // namespace orlo
