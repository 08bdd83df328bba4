#pragma once

#include "OrloCore/Shortcuts/ChordMap.h"
#include "OrloCore/Shortcuts/KeyboardLayoutSource.h"

#include <QString>

#include <memory>
#include <optional>

namespace orlo {

// A key event as the matcher reads it.
struct KeyPress {
    bool isKeyDown = true;
    // The modifier keys down: control = Ctrl, option = Alt, shift = Shift,
    // command = Super. AltGr, Caps Lock, Num Lock and the keypad are not among them.
    ModifierSet modifiers;
    // The key's position, from the event's scan code; empty when unknown.
    PhysicalKey key;
    // What the press typed (control characters for Ctrl with a letter).
    QString text;
    // AltGr (the third level) was held.
    bool altGr = false;

    bool operator==(const KeyPress&) const = default;
};

// Whether a key press is one of the application's own chords, as the user's
// layout types them.
namespace KeyMapShortcut {

// The shortcut the press runs on this layout, if any. Only key-downs with at
// least one of Ctrl, Alt, Shift or Super count; a press that typed a character
// its key does not carry on the first two levels was made with AltGr or a
// compose key and is text, not a chord. Read on the layout's shared chord map.
std::optional<ChordMap::Hit> match(const KeyPress& press, const std::shared_ptr<const KeyboardLayoutSource>& layout);
bool isOrloChord(const KeyPress& press, const std::shared_ptr<const KeyboardLayoutSource>& layout);

// Typed with AltGr or another level chooser: the text is a printable character
// that is neither of the key's legends.
bool typedBeyondLegend(const KeyPress& press, const KeyboardLayoutSource& layout);

} // namespace KeyMapShortcut

} // namespace orlo
