// Closing panels, selection, and the pages a project remembers.

#include "OrloShell/Controller/WorkspaceController.h"

#include "OrloCore/Browser/BrowserPages.h"
#include "OrloShell/Terminal/TerminalPanelController.h"

namespace orlo {

// Ends panels and keeps each project's selection, favorites and recently closed pages up to date.
// A close can be announced early: recordClosing reports the session's end and marks the id in
// m_closing, and closePanel uses that mark to avoid reporting it twice. closePanel copies what it
// needs from the panel and its live page, releases what hangs on the panel, and only then takes it
// out of the workspace. The other methods edit the workspace in place and call documentChanged
// afterwards.
void WorkspaceController::recordClosing(const QString& panelId, SessionEndCause cause)
{
    const std::optional<Panel> closing = panel(panelId);
    if (!closing || m_closing.contains(panelId))
        return;
    // Marked before the signal, so a listener that calls back in for the same panel returns at
    // once and the session's end is sent once.
    m_closing.insert(panelId);
    if (closing->sessionId)
        emit sessionEnded(*closing->sessionId, cause);
    saveInBackground();
}

// The order matters: the panel, the project path and the page are copied while they can still be
// found, and the worktree is retired last. For an unknown id the cleanup by id still runs.
void WorkspaceController::closePanel(const QString& panelId, bool retiringWorktree, SessionEndCause cause)
{
    const std::optional<Panel> closing = panel(panelId);
    std::optional<QString> repoPath;
    // Copied now, because locatePanel can no longer find the panel when the worktree is retired at
    // the end.
    if (const auto place = locatePanel(panelId))
        repoPath = m_workspace.spaces[place->spaceIndex].projects[place->projectIndex].path;

    std::optional<ClosedBrowserPage> page;
    if (closing) {
        if (closing->kind == PanelKind::browser) {
            // The live page's address and title win over the stored ones, which serve as the
            // fallback. They have to be read before the navigator is removed below.
            const NavigatorController* navigator = liveNavigatorController(panelId);
            std::optional<QString> url = closing->url;
            if (navigator && navigator->url())
                url = navigator->url()->toString();
            std::optional<QString> title = closing->title;
            if (navigator && navigator->title())
                title = navigator->title();
            // A browser without any URL leaves no entry among the recently closed pages.
            if (url)
                page = ClosedBrowserPage{*url, title, m_services.clock.now()};
        }
        if (closing->sessionId && closing->customTitle)
            emit customTitlePersisted(*closing->sessionId, *closing->customTitle);
        // A close recorded before is not recorded twice.
        if (closing->sessionId && !m_closing.remove(panelId))
            emit sessionEnded(*closing->sessionId, cause);
    }

    // Hang up, let the terminal go at once; the process is watched until it
    // is gone and killed after the grace when it ignores the hang-up.
    releaseTerminal(panelId, true);
    agentProcessEndedCleanup(panelId);
    // Runs while the navigator is still in the map, so that closing the channel can clear the
    // navigator's debug page URL.
    browserPanelClosed(panelId);
    if (m_navigators.remove(panelId) > 0)
        emit navigatorControllersChanged();
    if (m_revokedBrowserPanelIds.remove(panelId))
        emit revokedBrowserPanelIdsChanged();
    m_pendingPrefills.remove(panelId);
    m_signInOffered.remove(panelId);
    m_lastScreenJudged.remove(panelId);
    // A single proposal is pending at a time, and it may belong to another panel, which must keep
    // it.
    if (m_pendingBriefProposal && m_pendingBriefProposal->panelId == panelId) {
        m_pendingBriefProposal.reset();
        emit pendingProposalsChanged();
    }

    for (Space& space : m_workspace.spaces)
        for (Project& project : space.projects) {
            // Projects without the panel are skipped, so their selection stays as it is and the
            // closed page is recorded only where it was open.
            const bool holds = std::any_of(project.panels.begin(), project.panels.end(),
                                           [&](const Panel& panel) { return panel.id == panelId; });
            if (!holds)
                continue;
            project.panels.removeIf([&](const Panel& panel) { return panel.id == panelId; });
            // Only closing the active panel moves the selection, and it goes to the first one
            // left: with A, B and C open and B active, closing B selects A. Closing the last panel
            // leaves no selection.
            if (project.activePanelId == panelId)
                project.activePanelId = project.panels.isEmpty() ? std::nullopt : std::optional(project.panels.first().id);
            if (page)
                project.recentlyClosedPages = RecentlyClosedPages::recording(*page, project.recentlyClosedPages);
        }
    documentChanged();

    // Comes after the terminal is released and the panel is out of the workspace, since the panel
    // was working in that folder. Without a known project path or a worktree branch there is
    // nothing to retire.
    if (retiringWorktree && closing && closing->worktreeBranch && repoPath && m_services.worktreeRetirer)
        m_services.worktreeRetirer(*repoPath, closing->cwd, *closing->worktreeBranch);
}

// ---------------------------------------------------------------- selection

void WorkspaceController::select(const QString& panelId, const QString& projectId)
{
    const auto place = locate(projectId);
    if (!place)
        return;
    m_workspace.spaces[place->first].projects[place->second].activePanelId = panelId;
    documentChanged();
}

// Moves the selection away while the panel itself stays open. With A and B in the project and A
// active, B becomes active; with A alone the project is left with no active panel.
void WorkspaceController::deselectIfActive(const QString& panelId)
{
    for (Space& space : m_workspace.spaces)
        for (Project& project : space.projects) {
            if (project.activePanelId != panelId)
                continue;
            const auto other = std::find_if(project.panels.begin(), project.panels.end(),
                                            [&](const Panel& panel) { return panel.id != panelId; });
            project.activePanelId = other == project.panels.end() ? std::nullopt : std::optional(other->id);
        }
    documentChanged();
}

void WorkspaceController::rememberLastSeen(const std::optional<QString>& projectId, const QString& spaceId)
{
    for (Space& space : m_workspace.spaces) {
        if (space.id != spaceId)
            continue;
        // A project that is not in this space, or none at all, clears the remembered id instead of
        // keeping the previous one. The space therefore never gets a project of another space from
        // here.
        const bool ownsIt = projectId && std::any_of(space.projects.begin(), space.projects.end(),
                                                     [&](const Project& project) { return project.id == *projectId; });
        space.lastSelectedProjectId = ownsIt ? projectId : std::nullopt;
        documentChanged();
        return;
    }
}

// ---------------------------------------------------------------- browser pages

std::optional<QString> WorkspaceController::currentBrowserURL(const QString& panelId) const
{
    // The live page is asked first because the stored URL may lag behind it. The stored one serves
    // panels with no live navigator, and an unknown panel gives nullopt.
    if (const NavigatorController* navigator = liveNavigatorController(panelId); navigator && navigator->url())
        return navigator->url()->toString();
    const auto found = panel(panelId);
    return found ? found->url : std::nullopt;
}

bool WorkspaceController::isFavorite(const QString& panelId) const
{
    const auto place = locatePanel(panelId);
    if (!place)
        return false;
    // Uses the same address lookup as toggleFavorite, so the state shown and the page toggled
    // agree even after the live page has moved on.
    return BrowserBookmarks::isFavorite(currentBrowserURL(panelId),
                                        m_workspace.spaces[place->spaceIndex].projects[place->projectIndex].favoritePages);
}

void WorkspaceController::toggleFavorite(const QString& panelId)
{
    const auto found = panel(panelId);
    const auto place = locatePanel(panelId);
    if (!found || found->kind != PanelKind::browser || !place)
        return;
    std::optional<QString> title = found->title;
    if (const NavigatorController* navigator = liveNavigatorController(panelId); navigator && navigator->title())
        title = navigator->title();
    Project& project = m_workspace.spaces[place->spaceIndex].projects[place->projectIndex];
    const QList<FavoritePage> toggled = BrowserBookmarks::toggling(currentBrowserURL(panelId), title, project.favoritePages);
    // toggling returns a new list and leaves the project's own untouched. An equal list means
    // nothing was toggled, so the document is not reported as changed.
    if (toggled == project.favoritePages)
        return;
    project.favoritePages = toggled;
    documentChanged();
}

void WorkspaceController::forgetClosedPage(const QString& url, const QString& projectId)
{
    const auto place = locate(projectId);
    if (!place)
        return;
    Project& project = m_workspace.spaces[place->first].projects[place->second];
    const QList<ClosedBrowserPage> kept = RecentlyClosedPages::forgetting(url, project.recentlyClosedPages);
    // When the URL was not among the closed pages the list comes back equal, and the document is
    // left alone.
    if (kept == project.recentlyClosedPages)
        return;
    project.recentlyClosedPages = kept;
    documentChanged();
}

} // namespace orlo
