#pragma once

#include "Orlo/UI/Frame/PanelFrames.h"

namespace orlo {

class AppEnvironment;

namespace FrameWiring {

// The frames' services over the application's environment: its workspace,
// layout state, stores and caches, with each change the frames show
// connected (hand-off, messages, caches, indexed sessions). What comes from
// other parts of the application (the close coordinator, drift, the note
// button, the chat and browser views, deriving) is left for the caller to set
// on PanelFrames::services() before frames are made.
PanelFrames* make(AppEnvironment& environment, PanelViewState* viewState, QObject* parent);

// The pane services' panelWidget: a panel's frame.
std::function<QWidget*(const Panel&)> paneWidget(PanelFrames* frames);

} // namespace FrameWiring

} // namespace orlo
