#pragma once

#include <QHashFunctions>

namespace orlo {

// What the terminal's context menu offers: the first two act on the terminal
// itself, the other two are handed to the application.
enum class TerminalContextAction {
    copy,
    paste,
    addSelectionToNext,
    recordSelectionAsNote,
};

inline size_t qHash(TerminalContextAction action, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(action), seed);
}

} // namespace orlo
