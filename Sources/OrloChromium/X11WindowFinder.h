#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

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
// Gives the keyboard to a top-level window of the application, through a
// focus proxy inside it, so keys reach it wherever the pointer is.
void focus(uint32_t topLevel);
// Keeps the keyboard off an embedded window unless a mouse button is down
// (a click into it): chromium takes it as its windows show and load. A
// click into the application takes it back.
void guardFocus(uint32_t embedded, std::function<uint32_t()> owner);
void unguardFocus(uint32_t embedded);
// Every top-level window of the process.
QList<uint32_t> windowsOf(qint64 pid);

} // namespace X11WindowFinder

} // namespace orlo
