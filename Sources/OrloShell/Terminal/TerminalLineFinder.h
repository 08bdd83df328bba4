#pragma once

#include "OrloShell/Terminal/TerminalPosition.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace orlo {

class TerminalScreenBuffer;

// Finders over a terminal's lines (scroll-back and screen): text matches and
// the link under a position.
namespace TerminalLineFinder {

// Every match on single lines, oldest first.
std::vector<TerminalSearchMatch> find(const TerminalScreenBuffer& screen, const QString& needle, Qt::CaseSensitivity sensitivity);

// The link at a position: the hyperlink the cell carries (its address through
// `hyperlink`), else a web address around it, else the words from the one
// under it to the end of the line.
std::optional<TerminalLink> linkAt(const TerminalScreenBuffer& screen, TerminalPosition position,
                                   const std::function<QString(uint16_t)>& hyperlink);

} // namespace TerminalLineFinder

} // namespace orlo
