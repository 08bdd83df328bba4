#pragma once

#include "OrloCore/Shortcuts/KeyMapShortcut.h"
#include "OrloCore/Shortcuts/KeyboardLayoutSource.h"

#include <Qt>

class QKeyEvent;

namespace orlo::KeyPressReader {

// The modifier keys Qt reports as held: Ctrl, Alt, Shift and Super (Qt's Meta).
ModifierSet heldModifiers(Qt::KeyboardModifiers modifiers);

// The held modifiers after a press or release of a modifier key itself, which
// Qt may report with the state from before the event.
ModifierSet heldAfter(const QKeyEvent& event);

// A key event as the chord matcher reads it. The key position comes from the
// native scan code; without one (synthetic events) from the named key or from
// the layout's key that types the event's key character.
KeyPress read(const QKeyEvent& event, const KeyboardLayoutSource& layout);

} // namespace orlo::KeyPressReader
