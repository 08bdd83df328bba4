/*
 * Gives a terminal's visible text as its emulator reports it, or an empty string for a null view.
 */
#include "OrloShell/Terminal/TerminalScreen.h"

#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalEmulator.h"

namespace orlo::TerminalScreen {

QString text(const TerminalEmulator& terminal)
{
    return terminal.screenText();
}

QString text(const OrloTerminalView* view)
{
    return view ? text(view->emulator()) : QString();
}

} // namespace orlo::TerminalScreen
