#pragma once

#include <QString>

#include <optional>

namespace orlo {

// The one-line headline of a next step, shown in rows, cards, confirmations and
// the next-step list handed to agents.
namespace ThreadNextHeadline {

// The title without white space at its ends when anything is left of it;
// otherwise the headline of the content.
QString text(const std::optional<QString>& title, const QString& content);

// The first line (split at line feeds) that holds more than blanks. A Markdown
// heading gives its heading text; any other line is answered untrimmed. When no
// line holds anything, the content unchanged.
QString text(const QString& content);

} // namespace ThreadNextHeadline

} // namespace orlo
