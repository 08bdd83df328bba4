/*
 * Turns hand-written tables into keyboard layouts that tell which legend stands on a physical key.
 * Each reference layout is assembled by build(), which merges a symbol table, a string of letters
 * laid over the letter positions and optional overrides into one hash keyed by key code. Lookups
 * then only read that hash, and nothing here changes it after construction. The codes in the
 * tables must equal those a PhysicalKey carries, since a misspelt one simply finds no legend.
 */
#include "OrloCore/Shortcuts/StaticKeyboardLayoutSource.h"

namespace orlo {

namespace {

using Legends = QHash<QString, KeyLegend>;

// The letter positions, paired with a layout's letter string in this order.
const char* const letterCodes[] = {"KeyQ", "KeyW", "KeyE", "KeyR", "KeyT", "KeyY", "KeyU", "KeyI", "KeyO",
                                   "KeyP", "KeyA", "KeyS", "KeyD", "KeyF", "KeyG", "KeyH", "KeyJ", "KeyK",
                                   "KeyL", "KeyZ", "KeyX", "KeyC", "KeyV", "KeyB", "KeyN", "KeyM"};

// An entry in symbols beats the letter string, and an override beats both. symbols is taken by
// value because it is filled up and returned as the result.
Legends build(Legends symbols, const QString& letters, const Legends& overrides = {})
{
    // The shorter side sets the length, so a short letter string leaves the last positions without
    // a legend. The French one has 25 letters for 26 codes and leaves KeyM to its override.
    const qsizetype count = std::min<qsizetype>(std::size(letterCodes), letters.size());
    for (qsizetype i = 0; i < count; ++i) {
        // Pairing is by index alone: in the German string z is at index 5 and lands on KeyY, y is
        // at index 19 and lands on KeyZ.
        const QString code = QString::fromLatin1(letterCodes[i]);
        if (!symbols.contains(code))
            symbols.insert(code, KeyLegend(letters.mid(i, 1)));
    }
    // insert() replaces a value already there, so this has to run after the letters.
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        symbols.insert(it.key(), it.value());
    return symbols;
}

} // namespace

StaticKeyboardLayoutSource::StaticKeyboardLayoutSource(QString displayName, KeyboardGeometry geometry,
                                                       QHash<QString, KeyLegend> legends, bool altGr)
    : m_displayName(std::move(displayName))
    , m_geometry(std::move(geometry))
    , m_legends(std::move(legends))
    , m_altGr(altGr)
{
}

// Matches on the code alone. A key missing from the table gives none, as IntlBackslash does on the
// U.S. layout.
std::optional<KeyLegend> StaticKeyboardLayoutSource::legend(const PhysicalKey& key) const
{
    if (const auto found = m_legends.constFind(key.code); found != m_legends.cend())
        return *found;
    return std::nullopt;
}

const StaticKeyboardLayoutSource& StaticKeyboardLayoutSource::usQWERTY()
{
    // A local static is initialised once even when threads race to the first call, so the returned
    // reference can be kept. In each pair the plain legend comes first and the shifted one second.
    static const StaticKeyboardLayoutSource layout(
        QStringLiteral("U.S. · QWERTY"), KeyboardGeometry::ansi(),
        build(
            {
                {"Backquote", {"`", "~"}},  {"Digit1", {"1", "!"}},    {"Digit2", {"2", "@"}},
                {"Digit3", {"3", "#"}},     {"Digit4", {"4", "$"}},    {"Digit5", {"5", "%"}},
                {"Digit6", {"6", "^"}},     {"Digit7", {"7", "&"}},    {"Digit8", {"8", "*"}},
                {"Digit9", {"9", "("}},     {"Digit0", {"0", ")"}},    {"Minus", {"-", "_"}},
                {"Equal", {"=", "+"}},      {"BracketLeft", {"[", "{"}}, {"BracketRight", {"]", "}"}},
                {"Backslash", {"\\", "|"}}, {"Semicolon", {";", ":"}}, {"Quote", {"'", "\""}},
                {"Comma", {",", "<"}},      {"Period", {".", ">"}},    {"Slash", {"/", "?"}},
            },
            QStringLiteral("qwertyuiopasdfghjklzxcvbnm")));
    return layout;
}

const StaticKeyboardLayoutSource& StaticKeyboardLayoutSource::frenchAZERTY()
{
    // The digit row is turned round: Digit1 gives & plain and 1 with Shift. The m sits on
    // Semicolon, outside the letter positions, so an override has to place it.
    static const StaticKeyboardLayoutSource layout(
        QStringLiteral("French · AZERTY"), KeyboardGeometry::iso(),
        build(
            {
                {"Backquote", {"<", ">"}},     {"Digit1", {"&", "1"}},        {"Digit2", {"é", "2"}},
                {"Digit3", {"\"", "3"}},       {"Digit4", {"'", "4"}},        {"Digit5", {"(", "5"}},
                {"Digit6", {"§", "6"}},        {"Digit7", {"è", "7"}},        {"Digit8", {"!", "8"}},
                {"Digit9", {"ç", "9"}},        {"Digit0", {"à", "0"}},        {"Minus", {")", "°"}},
                {"Equal", {"-", "_"}},         {"BracketLeft", {"^", "¨"}},   {"BracketRight", {"$", "*"}},
                {"Backslash", {"`", "£"}},     {"Quote", {"ù", "%"}},         {"IntlBackslash", {"@", "#"}},
                {"Comma", {";", "."}},         {"Period", {":", "/"}},        {"Slash", {"=", "+"}},
            },
            QStringLiteral("azertyuiopqsdfghjklwxcvbn"),
            {{"Semicolon", KeyLegend("m")}, {"KeyM", KeyLegend(",", "?")}}));
    return layout;
}

const StaticKeyboardLayoutSource& StaticKeyboardLayoutSource::germanQWERTZ()
{
    // A key with a single string, such as BracketLeft with ü, is given no shifted legend of its
    // own.
    static const StaticKeyboardLayoutSource layout(
        QStringLiteral("German · QWERTZ"), KeyboardGeometry::iso(),
        build(
            {
                {"Backquote", {"^", "°"}},   {"Digit1", {"1", "!"}},     {"Digit2", {"2", "\""}},
                {"Digit3", {"3", "§"}},      {"Digit4", {"4", "$"}},     {"Digit5", {"5", "%"}},
                {"Digit6", {"6", "&"}},      {"Digit7", {"7", "/"}},     {"Digit8", {"8", "("}},
                {"Digit9", {"9", ")"}},      {"Digit0", {"0", "="}},     {"Minus", {"ß", "?"}},
                {"Equal", {"´", "`"}},       {"BracketLeft", {"ü"}},     {"BracketRight", {"+", "*"}},
                {"Backslash", {"#", "'"}},   {"Semicolon", {"ö"}},       {"Quote", {"ä"}},
                {"IntlBackslash", {"<", ">"}}, {"Comma", {",", ";"}},    {"Period", {".", ":"}},
                {"Slash", {"-", "_"}},
            },
            QStringLiteral("qwertzuiopasdfghjklyxcvbnm")));
    return layout;
}

} // namespace orlo
