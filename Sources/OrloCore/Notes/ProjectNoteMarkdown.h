#pragma once

#include "OrloCore/Notes/ProjectNote.h"

#include <optional>

namespace orlo {

// The text of a note file: a front matter between two "---" lines ("title" and
// "source_session" as JSON string literals, "created" as an ISO 8601 time in
// UTC, "tags" as a list of JSON strings in brackets, then the other keys with
// their raw values in key order), an empty line and the body.
namespace ProjectNoteMarkdown {

// A note read from a file keeps its front matter as written: each line stays
// in place, and only the line (with its list) of a known key whose value
// changed is written anew; a known key given a value it did not have is
// added before the closing "---".
QString render(const ProjectNote& note);

// Absent when the text has no complete front matter, no title (after
// unquoting and trimming), or no "created" time that reads as ISO 8601 without
// a fraction of a second. path becomes the note's path. "tags:" with an empty
// value followed by "- tag" lines reads those lines as the tags.
std::optional<ProjectNote> parse(const QString& text, const QString& path);

// A JSON string literal of text, slashes escaped ("\/").
QString quote(const QString& text);
// The first string of the JSON value "[" + value + "]" when value is in double
// quotes and that reads as a list of strings; otherwise the trimmed value.
QString unquote(const QString& value);
// "[a, \"b\"]" or "a, b" to its tags, empty ones dropped.
QStringList parseTags(const QString& value);

} // namespace ProjectNoteMarkdown

} // namespace orlo
