#pragma once

#include "OrloShell/Launch/Expected.h"

#include <QString>

namespace orlo {

// Why a command cannot be typed into a shell for the user to run.
struct ShellPrefillError {
    enum class Kind {
        wouldExecute, // it holds a control character that could run or edit the line
        empty,
    };
    Kind kind = Kind::empty;
    QString command; // the refused command (wouldExecute only)

    bool operator==(const ShellPrefillError&) const = default;
};

namespace ShellPrefill {

// The command unchanged when it can be typed at a shell prompt without running
// before the user presses Return: not blank, and free of C0 controls (tab and
// line breaks included), DEL and C1 controls. Nothing is cleaned: it refuses.
Expected<QString, ShellPrefillError> checked(const QString& command);

} // namespace ShellPrefill

} // namespace orlo
