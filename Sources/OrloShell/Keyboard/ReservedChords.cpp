/*
 * Turns shortcut chords into X key grabs, each a key code paired with a core modifier mask. of()
 * walks the entries of a chord map, while heldFromPages() looks characters up on a layout and adds
 * F12. Both take the code from KeyPositionCodes and the mask from modifierMask(), and a key
 * without a code yields no grab.
 */
#include "OrloShell/Keyboard/ReservedChords.h"

#include "OrloShell/Keyboard/KeyPositionCodes.h"

namespace orlo::ReservedChords {

quint32 modifierMask(ModifierSet held)
{
    // Each modifier sets its own bit, so Control with Shift gives 4 + 1 = 5.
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
            // The 0 from value_or() only fills the struct: a key without a code is dropped here,
            // as is a grab already in the list.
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

QList<XKeyGrab> heldFromPages(const KeyboardLayoutSource& layout)
{
    QList<XKeyGrab> grabs;
    const ModifierSet controlShift{ModifierSet::control, ModifierSet::shift};
    for (const QString& letter : {QStringLiteral("c"), QStringLiteral("j")}) {
        // A layout with no key for the letter adds no grab.
        const std::optional<FoundCharacter> found = findCharacter(letter, layout);
        if (const std::optional<quint32> keycode = found ? KeyPositionCodes::xkbKeycode(found->key) : std::nullopt)
            grabs.append(XKeyGrab{*keycode, modifierMask(controlShift)});
    }
    if (const std::optional<quint32> keycode = KeyPositionCodes::xkbKeycode(PhysicalKey::function(12)))
        grabs.append(XKeyGrab{*keycode, 0});
    return grabs;
}

} // namespace orlo::ReservedChords
