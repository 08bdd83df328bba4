#pragma once

#include "OrloCore/Notes/ProjectNote.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace orlo {

// The plain-text answers of the notes tools agents call: a compact list of
// matching notes with their handles, and one note in full.
namespace ProjectNotesToolText {

constexpr int defaultLimit = 10;
constexpr int maxLimit = 50;
constexpr int excerptWidth = 160;

// "No note in this project has that handle. Handles come from notes_search,
// verbatim." (an error result).
QString unknownHandle();

// The search answer: per note (at most limit, default 10, within 1 and 50)
// "<handle>  <title>  [tags]" and an indented line of its body; a closing
// line counting the notes not shown. notes are in the order given (newest
// first); query is as the agent sent it (empty when none).
QString searchResults(const QList<ProjectNote>& notes, const QString& query, std::optional<int> limit);

// "Note <handle> at <path>", an empty line and the note in its file form.
QString fullText(const ProjectNote& note);

// The first body line (headings and blank lines skipped) holding one of the
// lower-cased terms, else the first body line; cut to width characters with
// "…". Empty when the body has no such line.
QString excerpt(const ProjectNote& note, const QStringList& terms, int width);

// The note's file name, for example "2026-03-05-release-checklist.md".
QString handle(const ProjectNote& note);

} // namespace ProjectNotesToolText

} // namespace orlo
