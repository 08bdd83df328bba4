#pragma once

namespace orlo {

class AppEnvironment;
class PanelFrames;
class WorkspaceWindows;

namespace EnvironmentWiring {

// Lets the environment act in the windows and the windows reach the
// environment: sessions and inbox rows chosen in a notification, the notch
// or the break are revealed in the right window; the terminals' context
// actions, clicks and links go to the window showing the project; a captured note
// opens in that window's note editor; the sky view cycles through the live
// agent panels. Holds both weakly.
void connect(AppEnvironment& env, WorkspaceWindows& windows);

// Every shell and agent panel's header offers to keep its terminal's
// selection as a project note. Before the first frame is made.
void connectFrames(AppEnvironment& env, PanelFrames* frames);

} // namespace EnvironmentWiring

} // namespace orlo
