/*
 * Converts Qt key events into the modifier sets and key presses used for matching shortcuts.
 * read() tries three sources for the key position in turn, scan code, named key and typed
 * character, and stops at the first that gives one. The helpers only map Qt values and keep no
 * state.
 */
#include "OrloShell/Keyboard/KeyPressReader.h"

#include "OrloShell/Keyboard/KeyPositionCodes.h"

#include <QKeyEvent>

namespace orlo::KeyPressReader {

ModifierSet heldModifiers(Qt::KeyboardModifiers modifiers)
{
    ModifierSet held;
    if (modifiers & Qt::ControlModifier)
        held.insert(ModifierSet::control);
    if (modifiers & Qt::AltModifier)
        held.insert(ModifierSet::option);
    if (modifiers & Qt::ShiftModifier)
        held.insert(ModifierSet::shift);
    if (modifiers & Qt::MetaModifier)
        held.insert(ModifierSet::command);
    return held;
}

namespace {

std::optional<ModifierSet> modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Control: return ModifierSet::control;
    case Qt::Key_Alt: return ModifierSet::option;
    case Qt::Key_Shift: return ModifierSet::shift;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return ModifierSet::command;
    default: return std::nullopt;
    }
}

// Qt reports Shift+Tab as Key_Backtab, so both values mean the one Tab key; an empty key means the
// value is not listed.
PhysicalKey namedKey(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return PhysicalKey::tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return PhysicalKey::enter;
    case Qt::Key_Escape: return PhysicalKey::escape;
    case Qt::Key_Space: return PhysicalKey::space;
    case Qt::Key_Backspace: return PhysicalKey::backspace;
    case Qt::Key_Left: return PhysicalKey::arrowLeft;
    case Qt::Key_Right: return PhysicalKey::arrowRight;
    case Qt::Key_Up: return PhysicalKey::arrowUp;
    case Qt::Key_Down: return PhysicalKey::arrowDown;
    default: return {};
    }
}

} // namespace

ModifierSet heldAfter(const QKeyEvent& event)
{
    ModifierSet held = heldModifiers(event.modifiers());
    // Pressing Ctrl may arrive without the Ctrl flag and releasing it may arrive with the flag
    // still set, so the event's own key is added or removed explicitly. Doing so is harmless when
    // Qt's state is already up to date.
    if (const std::optional<ModifierSet> own = modifierOfKey(event.key())) {
        if (event.type() == QEvent::KeyRelease)
            held.remove(*own);
        else
            held.insert(*own);
    }
    return held;
}

KeyPress read(const QKeyEvent& event, const KeyboardLayoutSource& layout)
{
    KeyPress press;
    // Qt sends ShortcutOverride ahead of the KeyPress of the same stroke, so one stroke can be
    // read as down twice.
    press.isKeyDown = event.type() == QEvent::KeyPress || event.type() == QEvent::ShortcutOverride;
    press.modifiers = heldModifiers(event.modifiers());
    // AltGr is kept apart from the modifier set, so it does not count as Alt there.
    press.altGr = event.modifiers() & Qt::GroupSwitchModifier;
    press.text = event.text();
    press.key = KeyPositionCodes::key(event.nativeScanCode());
    if (!press.key.code.isEmpty())
        return press;
    press.key = namedKey(event.key());
    if (!press.key.code.isEmpty())
        return press;
    // A synthetic event without a scan code: the key that types its character.
    const int key = event.key();
    // In this range Qt's key values equal Latin-1 character codes: Key_A is 0x41, which becomes
    // "A" and then "a" for the layout search. Keys such as F1 lie far above it and are not
    // characters. When nothing is found the key stays empty, while text and modifiers remain set.
    if (key >= Qt::Key_Space && key <= Qt::Key_ydiaeresis) {
        if (const std::optional<FoundCharacter> found = findCharacter(QString(QChar(key)).toLower(), layout))
            press.key = found->key;
    }
    return press;
}

} // namespace orlo::KeyPressReader
