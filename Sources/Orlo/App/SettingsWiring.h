#pragma once

#include <QDialog>

#include <functional>

namespace orlo {

class AppEnvironment;
class PanelRowDensityStore;
class WindowSceneModel;

// The settings sheet of a workspace window over the application's stores:
// each pane built when its tab first shows, with what it edits.
namespace SettingsWiring {

// The sheet for the window's current route.
std::function<QDialog*(WindowSceneModel* window, QWidget* parent)> factory(AppEnvironment& env, PanelRowDensityStore* density);

// After an update: the window that shows the release notes on request.
void announceVersion(WindowSceneModel& window, const QString& previousVersion);

} // namespace SettingsWiring

} // namespace orlo
