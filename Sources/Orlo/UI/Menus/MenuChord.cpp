/*
 * Works out which chord a menu item shows and answers to on the user's layout. An inventory entry
 * passes through filters (discoverability, a single menu key, a live assignment in the chord map),
 * and failing one gives no chord. Numbered items take a separate path, because hasMenuKey refuses
 * the character ranges they come from.
 */
#include "Orlo/UI/Menus/MenuChord.h"

namespace orlo::MenuChords {

bool hasMenuKey(const ShortcutBinding& binding)
{
    switch (binding.kind) {
    case ShortcutBinding::Kind::character:
        return true;
    case ShortcutBinding::Kind::physical: {
        static const QList<PhysicalKey> menuKeys{PhysicalKey::arrowUp, PhysicalKey::arrowDown, PhysicalKey::arrowLeft,
                                                 PhysicalKey::arrowRight, PhysicalKey::tab, PhysicalKey::enter,
                                                 PhysicalKey::escape, PhysicalKey::space, PhysicalKey::backspace};
        return menuKeys.contains(binding.key);
    }
    case ShortcutBinding::Kind::characterRange:
    case ShortcutBinding::Kind::click:
        return false;
    }
    return false;
}

std::optional<MenuChord> of(const ShortcutEntry& entry, bool alternate, const ChordMap& map)
{
    if (entry.discoverability != Discoverability::menu)
        return std::nullopt;
    // An entry without an alternate gives an empty binding here, which ends the search instead of
    // falling back to the main binding.
    const std::optional<ShortcutBinding> binding = alternate ? entry.alternate : std::optional(entry.binding);
    if (!binding || !hasMenuKey(*binding))
        return std::nullopt;
    const EntryChords* chords = map.entry(entry.id);
    if (!chords)
        return std::nullopt;
    const std::optional<AssignedChord> assigned = alternate ? chords->alternate : std::optional(chords->binding);
    if (!assigned || assigned->isDead() || assigned->keys.isEmpty())
        return std::nullopt;
    return MenuChord{KeyChord{assigned->modifiers, assigned->keys.first()},
                     ChordMap::chordText(assigned->modifiers, assigned->faces)};
}

std::optional<MenuChord> of(const ShortcutID& id, bool alternate, const ChordMap& map)
{
    const ShortcutEntry* entry = ShortcutInventory::entry(id);
    return entry ? of(*entry, alternate, map) : std::nullopt;
}

std::optional<MenuChord> numbered(const ShortcutID& id, int n, const ChordMap& map, const KeyboardLayoutSource& layout)
{
    const EntryChords* chords = map.entry(id);
    // Runs are counted from 1 but stored from 0: n = 3 reads keys.at(2). The bound is the number
    // of keys assigned, so a run of 5 keys gives none for n = 6.
    if (!chords || chords->binding.isDead() || n < 1 || n > chords->binding.keys.size())
        return std::nullopt;
    const AssignedChord& run = chords->binding;
    const PhysicalKey& key = run.keys.at(n - 1);
    // A key without a legend on this layout is named by its code.
    const std::optional<QString> face = ChordMap::capFace(key, layout);
    return MenuChord{KeyChord{run.modifiers, key}, ChordMap::chordText(run.modifiers, {face.value_or(key.code)})};
}

} // namespace orlo::MenuChords
