#pragma once

#include <optional>

class QKeyEvent;

namespace orlo {

// Whether the key of a release is still held down, as the X server keeps it.
// The server repeats a held key as a release and a press of the same moment,
// and the toolkit takes many of those releases for the key let go: the
// server's own key state tells them apart. None off X11 or when the server
// does not answer.
namespace HeldKey {

std::optional<bool> isDown(const QKeyEvent& release);

} // namespace HeldKey

} // namespace orlo
