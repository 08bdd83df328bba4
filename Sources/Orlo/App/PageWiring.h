#pragma once

#include "Orlo/UI/Panes/PageFactory.h"

#include <functional>

namespace orlo {

class AppEnvironment;
class PanelFrames;
class WindowSceneModel;
class WorkspaceWindows;

// The pages every window shows beside its panels and in its panes, built over
// the application's environment: the one place that fills the windows'
// page factory. A page without a builder here is drawn as a placeholder.
namespace PageWiring {

// The pages of one window.
PageFactory make(AppEnvironment& environment, WindowSceneModel* window);
// The windows' pages service. Holds the environment weakly.
std::function<PageFactory(WindowSceneModel*)> factory(AppEnvironment& environment);

// A panel header's Review opens its branch's review page (without a pull
// request) in the window that shows the panel's project.
void connectFrames(AppEnvironment& environment, PanelFrames* frames, WorkspaceWindows& windows);

} // namespace PageWiring

} // namespace orlo
