#pragma once

#include "OrloCore/Shortcuts/KeyboardLayoutSource.h"
#include "OrloCore/Shortcuts/ModifierSet.h"
#include "OrloCore/Shortcuts/PhysicalKey.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

struct ShortcutResolution;

// What the user presses, as its authors declared it: the key that types a
// character on the user's layout, a fixed key position, one shortcut per
// character of a run (the digits 1 to 9), or a click with modifiers.
// Characters are single user-perceived characters held as strings.
struct ShortcutBinding {
    enum class Kind { character, physical, characterRange, click };

    Kind kind = Kind::click;
    QStringList characters; // one for `character`, the run for `characterRange`
    PhysicalKey key;        // `physical` only
    ModifierSet modifiers;

    static ShortcutBinding character(QString c, ModifierSet modifiers);
    static ShortcutBinding physical(PhysicalKey key, ModifierSet modifiers);
    static ShortcutBinding characterRange(QStringList characters, ModifierSet modifiers);
    static ShortcutBinding click(ModifierSet modifiers);

    // The binding as this layout can type it.
    ShortcutResolution resolve(const KeyboardLayoutSource& layout) const;

    bool operator==(const ShortcutBinding&) const = default;
};

// A character binding whose key prints something else on the user's layout.
struct Relabel {
    QString declared;
    QString printed; // the unshifted legend of the key that reaches it

    bool operator==(const Relabel&) const = default;
};

// Where one character lives on a layout.
struct FoundCharacter {
    PhysicalKey key;
    QString face; // the key's unshifted legend
    bool viaShift = false;

    bool operator==(const FoundCharacter&) const = default;
};

// Finds a character on a layout: the first cap in board order (function row
// skipped) whose unshifted legend, shifted legend or, for a letter, lower-cased
// unshifted legend equals it.
std::optional<FoundCharacter> findCharacter(const QString& character, const KeyboardLayoutSource& layout);

struct ShortcutResolution {
    QList<PhysicalKey> keys;            // in the order of the characters; empty for a click or a dead binding
    ModifierSet modifiers;              // the binding's own modifiers
    std::optional<Relabel> relabelled;
    std::optional<QString> unreachable; // the first character no key types
    QStringList chipFaces;              // the chips that show the binding, without modifiers
    bool reachedViaShift = false;

    bool isDead() const { return keys.isEmpty() && unreachable.has_value(); }
    bool operator==(const ShortcutResolution&) const = default;
};

} // namespace orlo
