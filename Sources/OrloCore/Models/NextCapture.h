#pragma once

#include <QString>

#include <optional>

namespace orlo {

// Turns selected terminal text (or a next step's body) into a one-line note.
namespace NextCapture {

// NUL characters count as spaces; runs of white space and line breaks become
// one space, with none at either end. Nothing when no word is left. A result of
// more than `limit` characters (grapheme clusters) keeps its first `limit`, cut
// back to before the last space among them when there is one, followed by "…".
std::optional<QString> note(const QString& selection, qsizetype limit);

} // namespace NextCapture

} // namespace orlo
