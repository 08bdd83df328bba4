/*
 * Translates between key position names and XKB key codes through one fixed table, read in both
 * directions. The table is built on first use and does not change afterwards, so lookups need no
 * further setup.
 */
#include "OrloShell/Keyboard/KeyPositionCodes.h"

#include <QHash>

namespace orlo::KeyPositionCodes {

namespace {

// Both maps are filled from the same pairs, which keeps them inverse to each other. This holds
// only while each name and each number occurs once in the list, since inserting a repeated key
// replaces the earlier entry.
struct Table {
    QHash<QString, quint32> byCode;
    QHash<quint32, QString> byKeycode;
};

const Table& table()
{
    // A local static is initialised once even when several threads make the first call. As an
    // example of the offset, Linux numbers the A key 30, so KeyA stands here as 38.
    static const Table t = [] {
        // Linux input codes (linux/input-event-codes.h) plus 8.
        const std::pair<const char*, quint32> pairs[] = {
            {"Escape", 9},        {"Digit1", 10},      {"Digit2", 11},        {"Digit3", 12},      {"Digit4", 13},
            {"Digit5", 14},       {"Digit6", 15},      {"Digit7", 16},        {"Digit8", 17},      {"Digit9", 18},
            {"Digit0", 19},       {"Minus", 20},       {"Equal", 21},         {"Backspace", 22},   {"Tab", 23},
            {"KeyQ", 24},         {"KeyW", 25},        {"KeyE", 26},          {"KeyR", 27},        {"KeyT", 28},
            {"KeyY", 29},         {"KeyU", 30},        {"KeyI", 31},          {"KeyO", 32},        {"KeyP", 33},
            {"BracketLeft", 34},  {"BracketRight", 35}, {"Enter", 36},        {"ControlLeft", 37}, {"KeyA", 38},
            {"KeyS", 39},         {"KeyD", 40},        {"KeyF", 41},          {"KeyG", 42},        {"KeyH", 43},
            {"KeyJ", 44},         {"KeyK", 45},        {"KeyL", 46},          {"Semicolon", 47},   {"Quote", 48},
            {"Backquote", 49},    {"ShiftLeft", 50},   {"Backslash", 51},     {"KeyZ", 52},        {"KeyX", 53},
            {"KeyC", 54},         {"KeyV", 55},        {"KeyB", 56},          {"KeyN", 57},        {"KeyM", 58},
            {"Comma", 59},        {"Period", 60},      {"Slash", 61},         {"ShiftRight", 62},  {"AltLeft", 64},
            {"Space", 65},        {"CapsLock", 66},    {"F1", 67},            {"F2", 68},          {"F3", 69},
            {"F4", 70},           {"F5", 71},          {"F6", 72},            {"F7", 73},          {"F8", 74},
            {"F9", 75},           {"F10", 76},         {"IntlBackslash", 94}, {"F11", 95},         {"F12", 96},
            {"NumpadEnter", 104}, {"ControlRight", 105}, {"AltRight", 108},   {"ArrowUp", 111},    {"ArrowLeft", 113},
            {"ArrowRight", 114},  {"ArrowDown", 116},  {"Power", 124},        {"MetaLeft", 133},   {"MetaRight", 134},
        };
        Table t;
        for (const auto& [code, keycode] : pairs) {
            t.byCode.insert(QString::fromLatin1(code), keycode);
            t.byKeycode.insert(keycode, QString::fromLatin1(code));
        }
        return t;
    }();
    return t;
}

} // namespace

std::optional<quint32> xkbKeycode(const PhysicalKey& key)
{
    // The name must match the table exactly, including its case: "KeyA" is found, "keya" is not.
    if (const auto found = table().byCode.constFind(key.code); found != table().byCode.cend())
        return *found;
    return std::nullopt;
}

PhysicalKey key(quint32 xkbKeycode)
{
    // An unlisted number yields an empty string and so a key with an empty code.
    // KeyPressReader::read tests for that to decide whether to fall back on Qt's key value.
    return PhysicalKey(table().byKeycode.value(xkbKeycode));
}

} // namespace orlo::KeyPositionCodes
