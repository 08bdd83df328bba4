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
// added before the closing "---". Such a note keeps its line ends and the
// text around its body, and its body is written as it is: a change of the
// title alone changes only the title line. A new note's body is written
// after an empty line, without the blank lines around it.
QString render(const ProjectNote& note);

// Absent when the text has no complete front matter, no title (after
// unquoting and trimming), or no "created" time that reads as ISO 8601 without
// a fraction of a second. path becomes the note's path. "tags:" with an empty
// value followed by "- tag" lines reads those lines as the tags. Lines may end
// with "\r\n". The body runs from its first line that is not blank to the
// end of its last one; the note's layout holds the rest.
std::optional<ProjectNote> parse(const QString& text, const QString& path);

// A JSON string literal of text, slashes escaped ("\/").
QString quote(const QString& text);
// The first string of the JSON value "[" + value + "]" when value is in double
// quotes and that reads as a list of strings; otherwise the trimmed value.
QString unquote(const QString& value);
// "[a, \"b\"]" or "a, b" to its tags, empty ones dropped.
QStringList parseTags(const QString& value);
// The tags parse reads from front-matter lines (between the "---" lines):
// the last "tags" key's value, or the "- tag" lines under an empty one.
QStringList tags(const QStringList& frontMatterLines);

} // namespace ProjectNoteMarkdown

} // namespace orlo
