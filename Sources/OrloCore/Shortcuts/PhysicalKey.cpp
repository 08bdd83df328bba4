/*
 * Defines the shared key constants and answers, from a key's code string alone, whether the key is
 * a named one and what its face shows. The constants and factories only build code strings. The
 * queries then compare those strings with fixed tables or with the F-plus-number pattern, so an
 * unknown code is not rejected but treated as a character key. Both tables hold the same nineteen
 * codes, which makes isModifierOrNamed() true exactly when namedFace() returns a value; a code
 * added to one has to be added to the other.
 */
#include "OrloCore/Shortcuts/PhysicalKey.h"

#include <QSet>

namespace orlo {

const PhysicalKey PhysicalKey::escape{QStringLiteral("Escape")};
const PhysicalKey PhysicalKey::backquote{QStringLiteral("Backquote")};
const PhysicalKey PhysicalKey::digit1{QStringLiteral("Digit1")};
const PhysicalKey PhysicalKey::digit2{QStringLiteral("Digit2")};
const PhysicalKey PhysicalKey::digit3{QStringLiteral("Digit3")};
const PhysicalKey PhysicalKey::digit4{QStringLiteral("Digit4")};
const PhysicalKey PhysicalKey::digit5{QStringLiteral("Digit5")};
const PhysicalKey PhysicalKey::digit6{QStringLiteral("Digit6")};
const PhysicalKey PhysicalKey::digit7{QStringLiteral("Digit7")};
const PhysicalKey PhysicalKey::digit8{QStringLiteral("Digit8")};
const PhysicalKey PhysicalKey::digit9{QStringLiteral("Digit9")};
const PhysicalKey PhysicalKey::digit0{QStringLiteral("Digit0")};
const PhysicalKey PhysicalKey::minus{QStringLiteral("Minus")};
const PhysicalKey PhysicalKey::equal{QStringLiteral("Equal")};
const PhysicalKey PhysicalKey::backspace{QStringLiteral("Backspace")};
const PhysicalKey PhysicalKey::tab{QStringLiteral("Tab")};
const PhysicalKey PhysicalKey::bracketLeft{QStringLiteral("BracketLeft")};
const PhysicalKey PhysicalKey::bracketRight{QStringLiteral("BracketRight")};
const PhysicalKey PhysicalKey::backslash{QStringLiteral("Backslash")};
const PhysicalKey PhysicalKey::capsLock{QStringLiteral("CapsLock")};
const PhysicalKey PhysicalKey::semicolon{QStringLiteral("Semicolon")};
const PhysicalKey PhysicalKey::quote{QStringLiteral("Quote")};
const PhysicalKey PhysicalKey::enter{QStringLiteral("Enter")};
const PhysicalKey PhysicalKey::shiftLeft{QStringLiteral("ShiftLeft")};
const PhysicalKey PhysicalKey::shiftRight{QStringLiteral("ShiftRight")};
const PhysicalKey PhysicalKey::intlBackslash{QStringLiteral("IntlBackslash")};
const PhysicalKey PhysicalKey::comma{QStringLiteral("Comma")};
const PhysicalKey PhysicalKey::period{QStringLiteral("Period")};
const PhysicalKey PhysicalKey::slash{QStringLiteral("Slash")};
const PhysicalKey PhysicalKey::fn{QStringLiteral("Fn")};
const PhysicalKey PhysicalKey::controlLeft{QStringLiteral("ControlLeft")};
// The members are called option and command, but the codes are the W3C spellings, Alt and Meta.
// Equality and the tables below go by the code, so a key built from the string "AltLeft" equals
// this constant and one built from "OptionLeft" does not.
const PhysicalKey PhysicalKey::optionLeft{QStringLiteral("AltLeft")};
const PhysicalKey PhysicalKey::optionRight{QStringLiteral("AltRight")};
const PhysicalKey PhysicalKey::commandLeft{QStringLiteral("MetaLeft")};
const PhysicalKey PhysicalKey::commandRight{QStringLiteral("MetaRight")};
const PhysicalKey PhysicalKey::space{QStringLiteral("Space")};
const PhysicalKey PhysicalKey::power{QStringLiteral("Power")};
const PhysicalKey PhysicalKey::arrowLeft{QStringLiteral("ArrowLeft")};
const PhysicalKey PhysicalKey::arrowRight{QStringLiteral("ArrowRight")};
const PhysicalKey PhysicalKey::arrowUp{QStringLiteral("ArrowUp")};
const PhysicalKey PhysicalKey::arrowDown{QStringLiteral("ArrowDown")};

// There is no range check on n: 12 gives "F12" and 0 gives "F0", which isFunctionKey() accepts,
// while -1 gives "F-1", which it rejects at the minus sign.
PhysicalKey PhysicalKey::function(int n)
{
    return PhysicalKey(QStringLiteral("F") + QString::number(n));
}

// The argument is not checked to be a letter: "1" gives "Key1", which is a different key from
// digit1.
PhysicalKey PhysicalKey::letter(const QString& character)
{
    return PhysicalKey(QStringLiteral("Key") + character.toUpper());
}

bool PhysicalKey::isFunctionKey() const
{
    // The size test comes first because front() needs a non-empty string; it also turns away a
    // lone "F".
    if (code.size() < 2 || code.front() != u'F')
        return false;
    // Starts after the F. "F12" passes on both digits, while "Fn" stops at the n, so that key is
    // recognised through the tables instead.
    for (qsizetype i = 1; i < code.size(); ++i) {
        if (!code.at(i).isNumber())
            return false;
    }
    return true;
}

std::optional<QString> PhysicalKey::namedFace() const
{
    // Built once, on the first call. Power maps to an empty string so that the caller gets a face
    // that is present but blank, rather than the nullopt that makes ShortcutBinding::resolve()
    // fall back to the raw code.
    static const QHash<QString, QString> faces{
        {QStringLiteral("Escape"), QStringLiteral("esc")},
        {QStringLiteral("Tab"), QStringLiteral("⇥")},
        {QStringLiteral("CapsLock"), QStringLiteral("caps")},
        {QStringLiteral("Enter"), QStringLiteral("return")},
        {QStringLiteral("Backspace"), QStringLiteral("⌫")},
        {QStringLiteral("ShiftLeft"), QStringLiteral("⇧")},
        {QStringLiteral("ShiftRight"), QStringLiteral("⇧")},
        {QStringLiteral("ControlLeft"), QStringLiteral("⌃")},
        {QStringLiteral("AltLeft"), QStringLiteral("⌥")},
        {QStringLiteral("AltRight"), QStringLiteral("⌥")},
        {QStringLiteral("MetaLeft"), QStringLiteral("⌘")},
        {QStringLiteral("MetaRight"), QStringLiteral("⌘")},
        {QStringLiteral("ArrowUp"), QStringLiteral("▲")},
        {QStringLiteral("ArrowDown"), QStringLiteral("▼")},
        {QStringLiteral("ArrowLeft"), QStringLiteral("◀")},
        {QStringLiteral("ArrowRight"), QStringLiteral("▶")},
        {QStringLiteral("Space"), QStringLiteral("space")},
        {QStringLiteral("Fn"), QStringLiteral("fn")},
        {QStringLiteral("Power"), QString()},
    };
    if (const auto found = faces.constFind(code); found != faces.cend())
        return *found;
    if (isFunctionKey())
        return code;
    return std::nullopt;
}

bool PhysicalKey::isModifierOrNamed() const
{
    static const QSet<QString> namedCodes{
        QStringLiteral("Escape"), QStringLiteral("Backspace"), QStringLiteral("Tab"), QStringLiteral("CapsLock"),
        QStringLiteral("Enter"), QStringLiteral("ShiftLeft"), QStringLiteral("ShiftRight"), QStringLiteral("Fn"),
        QStringLiteral("ControlLeft"), QStringLiteral("AltLeft"), QStringLiteral("AltRight"), QStringLiteral("MetaLeft"),
        QStringLiteral("MetaRight"), QStringLiteral("Space"), QStringLiteral("Power"), QStringLiteral("ArrowLeft"),
        QStringLiteral("ArrowRight"), QStringLiteral("ArrowUp"), QStringLiteral("ArrowDown"),
    };
    return isFunctionKey() || namedCodes.contains(code);
}

} // namespace orlo
