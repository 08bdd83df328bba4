#pragma once

namespace orlo {

class AppEnvironment;
class PanelFrames;
struct WindowServices;

namespace BrowserWiring {

// Browser panels in the window: each frame shows its panel's page with the
// toolbar, start page, device frame and find bar, fed by the workspace (the
// stored address, favourites, closed pages, who drives it) and the project's
// listening ports; the break overlay reaches its own page. Before the first
// frame is made.
void install(AppEnvironment& env, PanelFrames* frames, WindowServices& services);

} // namespace BrowserWiring

} // namespace orlo
