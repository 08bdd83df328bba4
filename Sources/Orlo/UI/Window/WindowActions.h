#pragma once

#include "OrloCore/Models/Project.h"
#include "OrloCore/Models/Space.h"

#include <QString>

#include <functional>
#include <optional>

namespace orlo {

class WindowSceneModel;

// What the sidebar, the toolbar, the sky view and the sheets of a window do,
// as plain calls on its scene model (the menus call the same ones).
namespace WindowActions {

// The settings sheet on the Skills pane, focused on a project's folder.
void openSkills(WindowSceneModel& window, const QString& path);
// A past session's transcript viewer in a project's pages (from its history
// and its changes), titled as the history lists it.
void openTranscript(WindowSceneModel& window, const QString& sessionId, const QString& projectId);
// The settings sheet on the Spaces pane (the toolbar's settings button), on one space.
void openSettings(WindowSceneModel& window, const std::optional<QString>& spaceId = std::nullopt);
// Shows or hides the sidebar column.
void toggleSidebar(WindowSceneModel& window);
// Leaves every page of the selected project and shows the home screen.
void goHome(WindowSceneModel& window);
void leaveHome(WindowSceneModel& window);
// Opens the sky view, or closes it when open.
void toggleSkyView(WindowSceneModel& window);
// A new space became the active one; adding a project resumes when it had
// to ask for a space first.
void spaceCreated(WindowSceneModel& window, const Space& space);
void seeWhatsNew(WindowSceneModel& window);
void dismissUpdateToast(WindowSceneModel& window);
// The updater has no controller in these builds: nothing is checked or fetched.
void installUpdate(WindowSceneModel& window);
void identitiesChanged(WindowSceneModel& window);
// The sky view's hover (none clears the selection).
void skyHover(WindowSceneModel& window, const std::optional<QString>& panelId);
// A space chosen for deletion in the sky view; the window asks to confirm.
// None for a space that no longer exists.
std::optional<Space> spaceToDelete(WindowSceneModel& window, const QString& spaceId);
// Stores the space's account: none for the home identity.
void setSpaceAccount(WindowSceneModel& window, const QString& spaceId, const QString& identityId);

} // namespace WindowActions

} // namespace orlo
