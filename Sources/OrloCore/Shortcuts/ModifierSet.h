#pragma once

#include "OrloCore/Shortcuts/PhysicalKey.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <initializer_list>

namespace orlo {

// A set of the four modifier keys over a signed 64-bit raw value: control = 1,
// option = 2, shift = 4, command = 8. A binding's set names the modifiers as
// declared; a chord's set (see ChordMap) names the keys held on this keyboard,
// where option is Alt and command is Super.
struct ModifierSet {
    qint64 rawValue = 0;

    constexpr ModifierSet() = default;
    constexpr explicit ModifierSet(qint64 raw) : rawValue(raw) {}
    constexpr ModifierSet(std::initializer_list<ModifierSet> members)
    {
        for (ModifierSet member : members)
            rawValue |= member.rawValue;
    }

    static const ModifierSet control, option, shift, command;

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(ModifierSet member) const { return (member.rawValue & ~rawValue) == 0; }
    constexpr bool isSubset(ModifierSet other) const { return (rawValue & ~other.rawValue) == 0; }
    constexpr bool isSuperset(ModifierSet other) const { return other.isSubset(*this); }
    constexpr bool isDisjoint(ModifierSet other) const { return (rawValue & other.rawValue) == 0; }
    constexpr ModifierSet united(ModifierSet other) const { return ModifierSet(rawValue | other.rawValue); }
    constexpr ModifierSet intersected(ModifierSet other) const { return ModifierSet(rawValue & other.rawValue); }
    constexpr ModifierSet symmetricDifference(ModifierSet other) const { return ModifierSet(rawValue ^ other.rawValue); }
    constexpr ModifierSet subtracting(ModifierSet other) const { return ModifierSet(rawValue & ~other.rawValue); }
    void insert(ModifierSet member) { rawValue |= member.rawValue; }
    void remove(ModifierSet member) { rawValue &= ~member.rawValue; }

    constexpr ModifierSet operator|(ModifierSet other) const { return united(other); }
    constexpr ModifierSet operator&(ModifierSet other) const { return intersected(other); }
    constexpr ModifierSet operator-(ModifierSet other) const { return subtracting(other); }

    // The members' glyphs in the fixed order ⌃ ⌥ ⇧ ⌘.
    QString glyphs() const;
    // The keys that can hold the set, in the order control (ControlLeft),
    // option (AltLeft, AltRight), shift (ShiftLeft, ShiftRight), command
    // (MetaLeft, MetaRight).
    QList<PhysicalKey> keys() const;

    bool operator==(const ModifierSet&) const = default;
};

inline constexpr ModifierSet ModifierSet::control{1};
inline constexpr ModifierSet ModifierSet::option{2};
inline constexpr ModifierSet ModifierSet::shift{4};
inline constexpr ModifierSet ModifierSet::command{8};

inline size_t qHash(ModifierSet set, size_t seed = 0) { return ::qHash(set.rawValue, seed); }

} // namespace orlo
