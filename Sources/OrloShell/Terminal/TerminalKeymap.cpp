/*
 * Picks fixed bytes for Return and Enter by the first modifier that matches, Shift before Super
 * before Control, and gives no value for other keys and for Return without these modifiers.
 */
#include "OrloShell/Terminal/TerminalKeymap.h"

namespace orlo::TerminalKeymap {

std::optional<QByteArray> override(int qtKey, Qt::KeyboardModifiers modifiers, bool kittyActive)
{
    if (qtKey != Qt::Key_Return && qtKey != Qt::Key_Enter)
        return std::nullopt;
    if (modifiers & Qt::ShiftModifier)
        return kittyActive ? QByteArray("\x1b[13;2u") : QByteArray("\x1b\r");
    if (modifiers & Qt::MetaModifier)
        return QByteArray("\x1b\r");
    if (modifiers & Qt::ControlModifier)
        return kittyActive ? QByteArray("\x1b[13;5u") : QByteArray("\r");
    return std::nullopt;
}

} // namespace orlo::TerminalKeymap
