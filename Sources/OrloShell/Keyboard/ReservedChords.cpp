#include "OrloShell/Keyboard/ReservedChords.h"

#include "OrloShell/Keyboard/KeyPositionCodes.h"

namespace orlo::ReservedChords {

quint32 modifierMask(ModifierSet held)
{
    quint32 mask = 0;
    if (held.contains(ModifierSet::shift))
        mask |= 1;
    if (held.contains(ModifierSet::control))
        mask |= 4;
    if (held.contains(ModifierSet::option))
        mask |= 8;
    if (held.contains(ModifierSet::command))
        mask |= 64;
    return mask;
}

QList<XKeyGrab> of(const ChordMap& map)
{
    QList<XKeyGrab> grabs;
    const auto add = [&grabs](const AssignedChord& assigned) {
        if (assigned.modifiers.isEmpty())
            return;
        for (const KeyChord& chord : assigned.chords()) {
            const std::optional<quint32> keycode = KeyPositionCodes::xkbKeycode(chord.key);
            const XKeyGrab grab{keycode.value_or(0), modifierMask(chord.modifiers)};
            if (keycode && !grabs.contains(grab))
                grabs.append(grab);
        }
    };
    for (const EntryChords& entry : map.entries()) {
        const ShortcutEntry* declared = ShortcutInventory::entry(entry.id);
        if (declared && declared->availability == Availability::devBuilds)
            continue;
        add(entry.binding);
        if (entry.alternate)
            add(*entry.alternate);
    }
    return grabs;
}

std::optional<XKeyGrab> copy(const KeyboardLayoutSource& layout)
{
    // Copy, then paste, each where its letter is typed.
    const QList<KeyChord> chords = ChordMap::terminalChords(layout);
    if (chords.size() != 2)
        return std::nullopt;
    const std::optional<quint32> keycode = KeyPositionCodes::xkbKeycode(chords.first().key);
    if (!keycode)
        return std::nullopt;
    return XKeyGrab{*keycode, modifierMask(chords.first().modifiers)};
}

} // namespace orlo::ReservedChords
