#pragma once

#include "OrloCore/Shortcuts/ChordMap.h"
#include "OrloCore/Shortcuts/ShortcutInventory.h"

#include <QString>

#include <optional>

namespace orlo {

// The chord a menu item carries: the keys the user holds on this keyboard and
// the text the item shows beside its title ("Ctrl+Shift+K").
struct MenuChord {
    KeyChord chord;
    QString text;

    bool operator==(const MenuChord&) const = default;
};

// Menu items never repeat a shortcut's keys: they ask the inventory, through
// the chord map of the user's layout, for the chord of a shortcut id.
namespace MenuChords {

// Whether a binding has one key a menu item can carry: a character, or one of
// the arrows, Tab, Return, Escape, Space and Backspace; never a run of
// characters or a click.
bool hasMenuKey(const ShortcutBinding& binding);

// The chord of an entry's binding (or of its alternate), as the map assigns it
// on its layout. None when the entry is caught only by a key monitor, when the
// alternate is asked for and the entry has none, when the binding has no menu
// key, or when the layout cannot reach the chord.
std::optional<MenuChord> of(const ShortcutEntry& entry, bool alternate, const ChordMap& map);
// The same for the inventory's entry of the id; none for an id it lacks.
std::optional<MenuChord> of(const ShortcutID& id, bool alternate, const ChordMap& map);

// The chord of the n-th (1 to 9) numbered item of a run (Panel n, Space n):
// the key the map assigns to that character of the run, with the run's
// modifiers, named by the key's legend on the layout.
std::optional<MenuChord> numbered(const ShortcutID& id, int n, const ChordMap& map, const KeyboardLayoutSource& layout);

} // namespace MenuChords

} // namespace orlo
