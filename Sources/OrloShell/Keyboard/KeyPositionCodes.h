#pragma once

#include "OrloCore/Shortcuts/PhysicalKey.h"

#include <QtGlobal>

#include <optional>

namespace orlo::KeyPositionCodes {

// The XKB key code of a key position (the Linux input code plus 8), which is
// also the native scan code of Qt's key events on X11 and Wayland. None for a
// position without one (Fn is handled by the keyboard itself).
std::optional<quint32> xkbKeycode(const PhysicalKey& key);
// The key position of an XKB key code; an empty key when it names none.
PhysicalKey key(quint32 xkbKeycode);

} // namespace orlo::KeyPositionCodes
