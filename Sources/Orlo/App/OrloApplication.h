#pragma once

namespace orlo {

// The application object: takes the support directory's single-instance lock,
// shows the main window and runs the event loop until the last window closes.
namespace OrloApplication {

int run(int argc, char* argv[]);

} // namespace OrloApplication

} // namespace orlo
