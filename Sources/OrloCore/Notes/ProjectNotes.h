#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Notes/ProjectNote.h"

#include <QList>

namespace orlo {

// The notes folder of a project, "<project>/docs/notes": lists, searches,
// creates, rewrites and deletes its notes. Every operation first proves that
// the folder, with symbolic links resolved, lies inside the project; nothing is
// read or written through a link that leaves it. Failures carry the text of a
// ProjectNoteError (description()) or the file system's own reason. No state:
// every call reads the folder again. Synchronous; callers keep it off hot paths.
namespace ProjectNotes {

// Every note of the folder, newest first (equal times by title, as a file
// manager orders names). Files that are not notes (other extensions, links,
// hidden, nested, over 1 MiB, not UTF-8, malformed) are skipped. A project
// without docs/notes has no notes; nothing is created. Reads the folder as
// readableFolder gives it.
Result<QList<ProjectNote>> list(const QString& projectPath);

// The notes whose title, tags and body hold every white-space separated word
// of query (case-insensitive substrings), in list order. A blank query lists
// every note.
Result<QList<ProjectNote>> search(const QString& query, const QString& projectPath);

// The most bytes a note file may hold: larger ones are not listed, so neither
// create nor update writes one.
inline constexpr qint64 maxNoteBytes = 1048576;

// Writes a new note "<yyyy-MM-dd>-<slug>.md" (UTC day; "-2", "-3", ... when
// the name is taken, never replacing a file), creating docs/notes when
// missing. The title is trimmed ("Untitled note" when empty), tags cleaned.
Result<ProjectNote> create(const ProjectNoteDraft& draft, const QString& projectPath, const QDateTime& at);

// Rewrites an edited note in place (its file keeps its name). Only files
// inside the notes folder (or below it) ending in .md or .markdown may be
// written; an empty title is refused. Given the note as the editor read it,
// the file must still hold that note: a note changed since (by another editor
// or an agent) is not written over, and the failure says so.
Status update(const ProjectNote& note, const QString& projectPath, const std::optional<ProjectNote>& asRead = std::nullopt);

// Removes a note file, under the same rule as update.
Status remove(const ProjectNote& note, const QString& projectPath);

// The file-name part of a title: lower-case ASCII letters and digits with
// accents dropped, every other run of characters one "-"; "note" when nothing
// is left.
QString slug(const QString& title);

// The lower-cased words of a query, split at white space and line breaks.
QStringList searchTerms(const QString& query);

// One file of a notes folder as list() reads it: a regular file (no link),
// at most 1 MiB, UTF-8, with valid front matter; none otherwise.
std::optional<ProjectNote> readNote(const QString& folder, const QString& name);
// Whether a file name has a note's extension (.md, .markdown, any case).
bool isNoteName(const QString& name);
// The notes in list order.
void sortNotes(QList<ProjectNote>& notes);
// The lower-cased text search() looks for terms in.
QString searchedText(const ProjectNote& note);

// The notes folder as every read of it takes it: resolved and checked, not
// created (none when the project has none), and first rid of the temporary
// files of a write that never finished (a killed save) a minute old or more,
// so neither a reader nor the repository shows them.
Result<std::optional<QString>> readableFolder(const QString& projectPath);
// The notes folder, resolved and checked; created when asked.
Result<QString> notesRoot(const QString& projectPath, bool create);
// A note path that update and remove may touch, resolved.
Result<QString> checkedNotePath(const QString& path, const QString& projectPath);
// "yyyy-MM-dd" in UTC.
QString dayString(const QDateTime& time);
// Trimmed, empty ones dropped, later case-insensitive repeats dropped.
QStringList normalisedTags(const QStringList& tags);

} // namespace ProjectNotes

} // namespace orlo
