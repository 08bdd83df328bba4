#pragma once

#include "OrloCore/Shortcuts/ChordMap.h"
#include "OrloCore/Shortcuts/KeyboardLayoutSource.h"
#include "OrloCore/Shortcuts/ShortcutInventory.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace orlo {

// What the key map is about right now.
struct KeyMapFocus {
    enum class Kind { action, key, holding, resting };

    Kind kind = Kind::resting;
    ShortcutID id;        // action
    PhysicalKey key;      // key
    ModifierSet modifiers; // holding: the modifier keys down (control = Ctrl, option = Alt, shift = Shift, command = Super)

    static KeyMapFocus action(ShortcutID id) { return {Kind::action, std::move(id), {}, {}}; }
    static KeyMapFocus forKey(PhysicalKey key) { return {Kind::key, {}, std::move(key), {}}; }
    static KeyMapFocus holding(ModifierSet held) { return {Kind::holding, {}, {}, held}; }
    static KeyMapFocus resting() { return {}; }

    bool operator==(const KeyMapFocus&) const = default;
};

// How a drawn key is lit: a key to press, a modifier to hold with it, the mark
// of a chord this layout cannot type, a modifier the user holds.
enum class KeyMapKeyState { target, modifier, unreachable, held };

struct KeyMapRow {
    ShortcutID id;
    QString title;
    QString note;
    QStringList chips; // the chord as key chips, modifier names first
    bool isDead = false;
    Consequence tone = Consequence::ordinary;

    bool operator==(const KeyMapRow&) const = default;
};

struct KeyMapColumn {
    ShortcutGroup group = ShortcutGroup::moveAround;
    QString title;
    QList<KeyMapRow> rows;

    bool operator==(const KeyMapColumn&) const = default;
};

struct KeyMapCaption {
    QString headline;
    QString body;
    std::optional<QString> flag; // how the chord behaves on this layout
    Consequence tone = Consequence::ordinary;

    bool operator==(const KeyMapCaption&) const = default;
};

// Everything the key-map overlay shows, computed afresh from the inventory, the
// chord map and a layout on every call.
namespace KeyMapField {

QList<KeyMapRow> essentials(const KeyboardLayoutSource& layout);
// The non-essential entries by group, filtered by the search text.
QList<KeyMapColumn> everythingElse(const KeyboardLayoutSource& layout, const QString& filter);
QList<KeyMapColumn> columns(const KeyboardLayoutSource& layout, const QString& filter,
                            const std::function<bool(const ShortcutEntry&)>& include);
// The rows whose chord or alternate chord presses this key.
QList<KeyMapRow> rows(const PhysicalKey& key, const KeyboardLayoutSource& layout);
// The rows whose chord holds exactly these modifier keys.
QList<KeyMapRow> rows(ModifierSet held, const KeyboardLayoutSource& layout);
QHash<PhysicalKey, KeyMapKeyState> keyStates(const KeyMapFocus& focus, const KeyboardLayoutSource& layout);
KeyMapCaption caption(const KeyMapFocus& focus, const KeyboardLayoutSource& layout);
// The shortcut that holds the chord this one gave way to on the layout.
const ShortcutEntry* shadow(const ShortcutID& id, const KeyboardLayoutSource& layout);

} // namespace KeyMapField

} // namespace orlo
