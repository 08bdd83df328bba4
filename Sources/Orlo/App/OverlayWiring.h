#pragma once

#include <memory>

namespace orlo {

class AppEnvironment;
class BreakMiniPresenter;
struct WindowServices;
class WorkspaceWindows;

// The sky view and the break as the windows show them: the overlays built
// over a window's scene model and its workspace, and the break's floating
// mini window.
namespace OverlayWiring {

// Fills the windows' sky view and break overlays.
void install(AppEnvironment& env, WindowServices& services);
// The one mini window of the process, installed in the windows' services.
std::unique_ptr<BreakMiniPresenter> installMini(AppEnvironment& env, WorkspaceWindows& windows);

} // namespace OverlayWiring

} // namespace orlo
