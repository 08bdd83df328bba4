#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace orlo {

// A key position named by its W3C KeyboardEvent code value ("KeyA", "Digit1",
// "IntlBackslash", "MetaLeft"), whatever the user's layout prints on it.
// Equality and hashing use the code alone, case-sensitively.
struct PhysicalKey {
    QString code;

    PhysicalKey() = default;
    explicit PhysicalKey(QString c) : code(std::move(c)) {}

    // "F" followed by n in decimal.
    static PhysicalKey function(int n);
    // "Key" followed by the upper-case form of the character ("KeyA" for "a";
    // upper-casing may lengthen it: "ß" gives "KeySS").
    static PhysicalKey letter(const QString& character);

    // The text drawn on a key whose face is a name or symbol rather than a
    // character of the layout; none for character keys. "Power" has an empty face.
    std::optional<QString> namedFace() const;
    // True for function keys and the named keys (Escape, Tab, the modifiers,
    // Space, the arrows, ...).
    bool isModifierOrNamed() const;
    // "F" followed by one or more numeric characters.
    bool isFunctionKey() const;

    bool operator==(const PhysicalKey&) const = default;

    static const PhysicalKey escape, backquote, digit1, digit2, digit3, digit4, digit5, digit6, digit7,
        digit8, digit9, digit0, minus, equal, backspace, tab, bracketLeft, bracketRight, backslash,
        capsLock, semicolon, quote, enter, shiftLeft, shiftRight, intlBackslash, comma, period, slash,
        fn, controlLeft, optionLeft, optionRight, commandLeft, commandRight, space, power, arrowLeft,
        arrowRight, arrowUp, arrowDown;
};

inline size_t qHash(const PhysicalKey& key, size_t seed = 0) { return ::qHash(key.code, seed); }

} // namespace orlo
