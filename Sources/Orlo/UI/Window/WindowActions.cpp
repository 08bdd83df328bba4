/*
 * Holds the small commands a window's controls call, each turned into changes on the scene model,
 * the view state or the workspace. They keep no state of their own, and what the user sees follows
 * from the models they change. Most are a single setter; the longer ones look up a session or a
 * space first, or have to do their steps in a set order.
 */
#include "Orlo/UI/Window/WindowActions.h"

#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/SessionTitle.h"
#include "OrloCore/Layout/HistoryRow.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/Models/Identity.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Window/WindowSceneModel.h"

#include <QPointer>
#include <QTimer>

namespace orlo::WindowActions {

void openSkills(WindowSceneModel& window, const QString& path)
{
    window.setSettingsRoute(SettingsRoute{SettingsPane::skills, SkillsFocus::project(path), std::nullopt});
}

void openTranscript(WindowSceneModel& window, const QString& sessionId, const QString& projectId)
{
    HistoryRow row;
    row.sessionId = sessionId;
    // The title shown when the index is absent or finds nothing better. The record and the opening
    // messages are looked up separately, so a session without a record can still get a title.
    row.title = QStringLiteral("Untitled session");
    if (const std::shared_ptr<SessionIndex>& index = window.env()->index()) {
        if (const Result<std::optional<SessionRecord>> record = index->session(sessionId, QDateTime::currentDateTimeUtc());
            record && *record) {
            row.lastActivityAt = (*record)->lastActivityAt;
            if ((*record)->isLive)
                row.status = HistoryRowStatus::live;
        }
        // Up to five of the earliest user messages are used to make a title; if none comes of
        // them, the placeholder stays.
        if (const auto openings = index->earliestUserMessages({sessionId}, 5))
            row.title = SessionTitle::make(openings->value(sessionId)).value_or(row.title);
    }
    window.env()->viewState()->openTranscript(row, projectId);
}

void openSettings(WindowSceneModel& window, const std::optional<QString>& spaceId)
{
    window.setSettingsRoute(SettingsRoute{SettingsPane::spaces, std::nullopt, spaceId});
}

void toggleSidebar(WindowSceneModel& window)
{
    window.setSidebarHidden(!window.sidebarHidden());
}

void goHome(WindowSceneModel& window)
{
    // The focus goes back to the panels first, because an open transcript, configuration, review
    // or changes page that has the focus keeps the carousel up despite the home flag.
    if (const std::optional<Project> project = window.selectedProject())
        window.env()->viewState()->focusPanels(project->id);
    window.setHomeSelected(true);
}

void leaveHome(WindowSceneModel& window)
{
    window.setHomeSelected(false);
}

void toggleSkyView(WindowSceneModel& window)
{
    if (window.skyViewShowing())
        window.closeSkyView();
    else
        window.openSkyView();
}

void spaceCreated(WindowSceneModel& window, const Space& space)
{
    window.workspace()->setActiveSpaceId(space.id);
    if (!window.resumeAddProjectAfterSpaceCreation())
        return;
    // Cleared before the sheet is scheduled, so the next space created does not open it again.
    window.setResumeAddProjectAfterSpaceCreation(false);
    QPointer<WindowSceneModel> self(&window);
    // Adding the project waits for the next turn of the event loop, after the current handler has
    // returned. The window may be gone by then, hence the guarded pointer.
    QTimer::singleShot(0, &window, [self] {
        if (self)
            self->addProject();
    });
}

void seeWhatsNew(WindowSceneModel& window)
{
    window.setShowUpdateCompleteToast(false);
    window.setShowReleaseNotes(true);
}

void dismissUpdateToast(WindowSceneModel& window)
{
    window.setShowUpdateCompleteToast(false);
}

void installUpdate(WindowSceneModel&) {}

void identitiesChanged(WindowSceneModel& window)
{
    window.env()->resyncTranscriptRoots();
}

void skyHover(WindowSceneModel& window, const std::optional<QString>& panelId)
{
    window.setSkySelectedPanelId(panelId);
}

std::optional<Space> spaceToDelete(WindowSceneModel& window, const QString& spaceId)
{
    for (const Space& space : window.workspace()->workspace().spaces) {
        if (space.id == spaceId) {
            // Only a match closes the sky view; an unknown id changes nothing. The space is
            // returned as a copy and is not deleted here.
            window.closeSkyView();
            return space;
        }
    }
    return std::nullopt;
}

void setSpaceAccount(WindowSceneModel& window, const QString& spaceId, const QString& identityId)
{
    // Each space is copied, so the edit touches the workspace only through updateSpace.
    for (Space space : window.workspace()->workspace().spaces) {
        if (space.id != spaceId)
            continue;
        // The home identity is stored as no identity at all, so a space set back to it looks like
        // one that never had an account chosen.
        space.identityId = identityId == Identity::homeId() ? std::nullopt : std::optional<QString>(identityId);
        window.workspace()->updateSpace(space);
        return;
    }
}

} // namespace orlo::WindowActions
