#pragma once

#include "OrloCore/Overlays/BreakProvider.h"

#include <QList>
#include <QUrl>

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
// The feeds with their pages at the origin's scheme, host and port.
QList<BreakProvider> servedFrom(const QUrl& origin, QList<BreakProvider> providers);
// The one mini window of the process, installed in the windows' services.
std::unique_ptr<BreakMiniPresenter> installMini(AppEnvironment& env, WorkspaceWindows& windows);

} // namespace OverlayWiring

} // namespace orlo
