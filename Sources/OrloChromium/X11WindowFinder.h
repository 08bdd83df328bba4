#pragma once

#include <QList>
#include <QRect>
#include <QString>

class QWidget;

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace orlo {

// Finds the top-level X11 windows a process made, by _NET_WM_PID and title,
// on the application's own display connection.
namespace X11WindowFinder {

// Whether the application runs on X11 (or XWayland), where windows can be
// found and embedded.
bool available();
// The window of the process whose title contains titlePart (empty: any title)
// and that is not among the windows skipped.
std::optional<uint32_t> find(qint64 pid, const QString& titlePart, const QList<uint32_t>& skip = {});
// A shown window of the process whose title lacks notInTitle and that is
// not among the windows skipped.
std::optional<uint32_t> findShown(qint64 pid, const QString& notInTitle, const QList<uint32_t>& skip = {});
// Gives the keyboard to a top-level window of the application, through a
// focus proxy inside it, so keys reach it wherever the pointer is.
void focus(uint32_t topLevel);
// Keeps the keyboard off an embedded window unless a mouse button is down
// (a click into it): chromium takes it as its windows show and load. A
// click into the application takes it back. host: the application's view
// the window is embedded in; it holds the application's keyboard focus
// while the page has the keyboard.
void guardFocus(uint32_t embedded, QWidget* host);
// A page's window is on its way from the process `pid` tells (0 while it
// has none): chromium shows it as a window of its own first and gives it the
// keyboard, which comes back to the application at once, until
// stopAwaiting. `page` stands for the page.
void awaitWindow(const void* page, std::function<qint64()> pid);
void stopAwaiting(const void* page);
void unguardFocus(uint32_t embedded);
// Gives the keyboard to an embedded window, as a click into it does.
void focusPage(uint32_t embedded);
// The application's own chords, as X key codes with their modifier masks:
// while a page has the keyboard each goes to the application's window, and
// chromium never sees it. Replaces the chords kept before.
void reserveKeys(const QList<std::pair<uint32_t, uint32_t>>& chords);
// Every top-level window of the process.
QList<uint32_t> windowsOf(qint64 pid);
// Where a window lies on the screen (its size and its place, in the
// display's pixels); none when it cannot be asked.
std::optional<QRect> placeOnScreen(uint32_t window);
// A window over an embedded one, drawing nothing (what was shown stays),
// for `milliseconds`: chromium takes its page for covered and then
// uncovered, and shows the page again (one hidden by a client that froze
// it, whose unfreezing leaves it hidden).
void coverBriefly(uint32_t embedded, int milliseconds);

} // namespace X11WindowFinder

} // namespace orlo
