#pragma once

#include <QString>

namespace orlo {

class OrloTerminalView;
class TerminalEmulator;

// The visible text of a terminal: one line per screen row, trailing blanks
// removed, joined with "\n" (none after the last), NUL read as a space.
namespace TerminalScreen {

QString text(const TerminalEmulator& terminal);
QString text(const OrloTerminalView* view);

} // namespace TerminalScreen

} // namespace orlo
