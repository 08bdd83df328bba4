#pragma once

#include "OrloCore/Shortcuts/ChordMap.h"

#include <QList>
#include <QtGlobal>

namespace orlo {

// A chord as an X server matches a key grab: the key code and the core
// modifier mask held with it.
struct XKeyGrab {
    quint32 keycode = 0;
    quint32 modifiers = 0;

    bool operator==(const XKeyGrab&) const = default;
};

// The chords the application keeps for itself when another program's window
// inside its own (an embedded page) has the keyboard.
namespace ReservedChords {

// The core modifier mask of held modifier keys: Shift 1, Control 4, Alt
// (Mod1) 8, Super (Mod4) 64.
quint32 modifierMask(ModifierSet held);

// Every chord the map assigns on its layout: each binding and alternate, each
// key of a run, once each. Clicks, chords dead on the layout, keys held
// without a modifier and the development builds' own chords are left out.
QList<XKeyGrab> of(const ChordMap& map);

// The chords held back from a page besides the map's: the terminal's copy,
// Ctrl+Shift on the key that types c, which copies the page's selection,
// and chromium's other keys for its own inspector, Ctrl+Shift on the key
// that types j and F12, which would open it in a window outside the
// application (a panel's developer tools are docked in the panel). The
// terminal's paste, Ctrl+Shift+V, stays the page's: chromium pastes as
// plain text.
QList<XKeyGrab> heldFromPages(const KeyboardLayoutSource& layout);

} // namespace ReservedChords

} // namespace orlo
