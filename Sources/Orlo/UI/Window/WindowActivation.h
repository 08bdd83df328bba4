#pragma once

class QWidget;

namespace orlo {

// Brings a window to the front and gives it the keyboard when the user asked
// for it from outside its windows (a notification's action, the tray's menu,
// the overlay): restored when minimised, raised, and activated. On X11 the
// window manager is asked with the server's time now: a request stamped with
// the application's last event is older than the user's last action in the
// program in front, and a manager that prevents focus stealing refuses it.
namespace WindowActivation {

void bringForward(QWidget* window);

} // namespace WindowActivation

} // namespace orlo
