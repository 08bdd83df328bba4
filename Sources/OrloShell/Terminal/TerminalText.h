#pragma once

#include "OrloShell/Terminal/TerminalCell.h"

#include <QString>

#include <vector>

namespace orlo {

// Text of terminal rows, as copied, searched and matched for links.
namespace TerminalText {

// The text of cells [from, to) of a row: a cell never written reads as a
// space, the continuation of a double-width character adds nothing, and
// combining marks follow their character. When asked, `columns` gets the
// column of each UTF-16 unit of the text.
QString cells(const TerminalRow& row, int from, int to, std::vector<int>* columns = nullptr);

// Removes trailing spaces (and their entries in `columns`).
void trimTrailingSpaces(QString& text, std::vector<int>* columns = nullptr);

// The whole row from its first column, trailing blanks removed.
QString row(const TerminalRow& row);

} // namespace TerminalText

} // namespace orlo
