#pragma once

#include <QByteArray>
#include <Qt>

#include <optional>

namespace orlo {

// The Return key map: what Return and the keypad Enter key send with
// modifiers, so agents' composers get a newline or a submit in the form they
// understand. The Super key plays the part of the Command key here.
namespace TerminalKeymap {

// Bytes for the key, or no value when the key is not mapped and takes the
// terminal's normal path. `kittyActive`: the program has pushed kitty
// keyboard flags.
std::optional<QByteArray> override(int qtKey, Qt::KeyboardModifiers modifiers, bool kittyActive);

} // namespace TerminalKeymap

} // namespace orlo
