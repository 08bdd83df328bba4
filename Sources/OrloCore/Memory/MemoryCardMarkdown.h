#pragma once

#include "OrloCore/Memory/MemoryCard.h"

#include <optional>

namespace orlo {

// The text of a memory card file: a front matter of "key: value" lines between
// two "---" lines ("session", "repo", "branch", "agent", "author", an optional
// "model", "created" as an ISO 8601 time in whole seconds), then one "## "
// section per present field: Title, Objective, Status, Next, Decisions,
// Gotchas and Touched files ("- " and a path per line). Values are written as
// they are, without quoting.
namespace MemoryCardMarkdown {

QString render(const MemoryCard& card);

// Absent when the front matter is missing or unterminated, a required key is
// missing or "created" is not an ISO 8601 time without a fraction of a second.
// Text with carriage-return line ends does not parse.
std::optional<MemoryCard> parse(const QString& text);

} // namespace MemoryCardMarkdown

} // namespace orlo
