#pragma once

#include "OrloCore/Shortcuts/KeyboardLayoutSource.h"
#include "OrloCore/Shortcuts/ModifierSet.h"
#include "OrloCore/Shortcuts/ShortcutBinding.h"
#include "OrloCore/Shortcuts/ShortcutInventory.h"

#include <QHash>
#include <QSet>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

namespace orlo {

// A chord as the user holds it on this keyboard: the modifier keys down
// (control = Ctrl, option = Alt, shift = Shift, command = Super) and one key.
struct KeyChord {
    ModifierSet modifiers;
    PhysicalKey key;

    bool operator==(const KeyChord&) const = default;
};

inline size_t qHash(const KeyChord& chord, size_t seed = 0)
{
    return qHashMulti(seed, chord.modifiers.rawValue, chord.key.code);
}

// The chord one binding of the inventory gets on a layout.
struct AssignedChord {
    enum class Outcome {
        declared,    // the binding's modifiers as this keyboard spells them
        altAdded,    // Alt added: the declared chord belongs to another shortcut
        usPosition,  // both chords on the layout's key are taken; the key where a U.S. board has the character
        taken,       // every chord it could have is taken: none on this layout
        unreachable, // no key types the character without AltGr: none on this layout
        click,       // a click with modifiers
    };

    Outcome outcome = Outcome::declared;
    ModifierSet modifiers;           // the keys held
    QList<PhysicalKey> keys;         // what to press, one per character of a run; empty for a click or a dead chord
    QStringList faces;               // the chips after the modifiers: one, or first and last of a run
    ShortcutResolution resolution;   // the declared binding as the layout types it
    std::optional<ShortcutID> yieldedTo; // the shortcut holding the chord this one gave way to
    bool yieldedToTerminal = false;      // that chord is the terminal's own (copy or paste)

    bool isDead() const { return outcome == Outcome::taken || outcome == Outcome::unreachable; }
    QList<KeyChord> chords() const;
    bool operator==(const AssignedChord&) const = default;
};

struct EntryChords {
    ShortcutID id;
    AssignedChord binding;
    std::optional<AssignedChord> alternate;

    bool operator==(const EntryChords&) const = default;
};

// How the shortcuts of the inventory are held on a PC keyboard, the one place
// that decides it. Command is Ctrl+Shift (plain Ctrl and Ctrl+letter belong to
// the program in the terminal), Option is Alt, Control is Ctrl, and a Command
// click is a Ctrl click. Where two shortcuts would land on one chord, the one
// that types its character unshifted or declares no Shift keeps it and the
// other adds Alt; where that is taken too, it moves to the key a U.S. board
// types its character on. A chord left with nowhere to go is dead on the layout,
// as is one whose character needs AltGr. Ctrl+Shift+C and Ctrl+Shift+V stay the
// terminal's copy and paste.
class ChordMap {
public:
    explicit ChordMap(const KeyboardLayoutSource& layout);
    // The map of a layout that does not change, made once while that layout
    // lives and shared by everyone who asks for it: the menus, the shortcut
    // watchers and every label naming a chord read the same one.
    static std::shared_ptr<const ChordMap> shared(const std::shared_ptr<const KeyboardLayoutSource>& layout);

    // Every entry of the inventory, in inventory order.
    const QList<EntryChords>& entries() const { return m_entries; }
    const EntryChords* entry(const ShortcutID& id) const;
    // The one chord an entry's binding gets on this layout (the first of a
    // run); none when the binding is dead here or is a click.
    std::optional<KeyChord> chord(const ShortcutID& id) const;

    struct Hit {
        ShortcutID id;
        bool alternate = false;
        int index = 0; // the character's position within a run

        bool operator==(const Hit&) const = default;
    };
    // The shortcut a chord runs, if any.
    std::optional<Hit> find(const KeyChord& chord) const;

    // The modifier keys a binding's declared modifiers stand for.
    static ModifierSet heldModifiers(const ShortcutBinding& binding);
    // "Ctrl", "Shift", "Alt", "Super", in that order.
    static QStringList modifierNames(ModifierSet held);
    // "Ctrl+Shift+K", "Ctrl+Shift+1–9" for a run's first and last face, "Ctrl+click".
    static QString chordText(ModifierSet held, const QStringList& faces, bool click = false);
    // A chip face as the user reads it: a letter a–z upper-cased, Tab, Enter,
    // Esc, Space, Backspace and arrows for the named keys' symbols.
    static QString keyName(const QString& face);
    // The drawn keys that hold a set: Ctrl, both Shift keys, the Alt keys (the
    // left one only where the right is AltGr), both Super keys.
    static QList<PhysicalKey> modifierKeys(ModifierSet held, const KeyboardLayoutSource& layout);
    // What a drawn cap shows: the layout's unshifted legend; for the modifier
    // keys this keyboard's names ("ctrl", "alt", "altgr", "super", "shift");
    // else the key's named face.
    static std::optional<QString> capFace(const PhysicalKey& key, const KeyboardLayoutSource& layout);
    // The terminal's copy and paste chords as the layout types them.
    static QList<KeyChord> terminalChords(const KeyboardLayoutSource& layout);

private:
    QList<EntryChords> m_entries;
    QHash<KeyChord, Hit> m_owners;
};

} // namespace orlo
