/*
 * Accepts a command for typing at a prompt or says why not.
 */
#include "ShellPrefill.h"

#include "OrloCore/Foundation/Text.h"

namespace orlo {

Expected<QString, ShellPrefillError> ShellPrefill::checked(const QString& command)
{
    if (text::trimmedWhitespaceAndNewlines(command).isEmpty())
        return ShellPrefillError{ShellPrefillError::Kind::empty, {}};
    for (char32_t c : command.toUcs4()) {
        // The newline in "ls\n" is 10, below 32, so the whole command is refused.
        if (c < 32 || (c >= 127 && c <= 159))
            return ShellPrefillError{ShellPrefillError::Kind::wouldExecute, command};
    }
    return command;
}

} // namespace orlo
