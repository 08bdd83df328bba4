#pragma once

#include "OrloCore/Memory/MemoryCard.h"

#include <optional>

namespace orlo {

// The text of a memory card file: a front matter of "key: value" lines between
// two "---" lines ("session", "repo", "branch", "agent", "author", an optional
// "model", "created" as an ISO 8601 time in whole seconds), then one "## "
// section per present field: Title, Objective, Status, Next, Decisions,
// Gotchas and Touched files ("- " and a path per line). Everything reads back
// as it was written: a front-matter value or touched path that would not (a
// line break or other control character, blanks at either end, a leading
// double quote) is written as a JSON string, and a section line that would
// read as a heading ("## ...") gets a backslash in front, as does one that
// starts with backslashes before "## ". Blank sections are left out.
namespace MemoryCardMarkdown {

QString render(const MemoryCard& card);

// A line of a section's text as read from the file: one escaping backslash
// removed.
QString sectionLine(const QString& line);

// Absent when the front matter is missing or unterminated, a required key is
// missing or "created" is not an ISO 8601 time without a fraction of a second.
// Text with carriage-return line ends does not parse.
std::optional<MemoryCard> parse(const QString& text);

} // namespace MemoryCardMarkdown

} // namespace orlo
