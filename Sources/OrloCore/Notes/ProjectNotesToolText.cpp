/*
 * Turns notes into the plain text an agent reads: either a search answer with one entry per note,
 * or one whole note. The handle is the last component of the note's path, so it names the file
 * itself. searchResults splits the query with the same searchTerms as the notes search, so the
 * excerpt looks for the words the notes were matched on.
 */
#include "ProjectNotesToolText.h"

#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Notes/ProjectNoteMarkdown.h"
#include "OrloCore/Notes/ProjectNotes.h"

#include <algorithm>

namespace orlo::ProjectNotesToolText {

QString unknownHandle() { return QStringLiteral("No note in this project has that handle. Handles come from notes_search, verbatim."); }

QString handle(const ProjectNote& note) { return PathComponents::last(note.path); }

QString excerpt(const ProjectNote& note, const QStringList& terms, int width)
{
    QStringList lines;
    for (const QString& line : note.body.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString trimmed = text::trimmedWhitespace(line);
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')))
            lines.append(std::move(trimmed));
    }
    if (lines.isEmpty())
        return {};
    // Stays the choice when no line holds a term, as when the query is blank or matched only the
    // title or tags.
    QString chosen = lines.first();
    for (const QString& line : lines) {
        const QString lowered = line.toLower();
        if (std::any_of(terms.begin(), terms.end(), [&](const QString& term) { return lowered.contains(term); })) {
            chosen = line;
            break;
        }
    }
    // The ellipsis counts towards the width: at 160, a line of 200 characters becomes 159 and the
    // ellipsis. Graphemes are counted so that a letter and its combining accent are not cut apart.
    if (text::graphemeCount(chosen) > width)
        return text::graphemePrefix(chosen, width - 1) + QChar(0x2026);
    return chosen;
}

QString searchResults(const QList<ProjectNote>& notes, const QString& query, std::optional<int> limit)
{
    const QStringList terms = ProjectNotes::searchTerms(query);
    // A blank query filters nothing, so an empty list then means an empty folder; with words it
    // means that nothing matched.
    if (notes.isEmpty()) {
        if (terms.isEmpty())
            return QStringLiteral("This project has no notes yet \u2014 docs/notes is empty.");
        return QStringLiteral("No note matches \"") + query + QStringLiteral("\". Try fewer or broader words.");
    }
    // A limit of 0 or less becomes 1, and 200 becomes 50. With 30 notes and no limit, 10 are shown
    // and the closing line counts 20 more.
    const qsizetype shown = std::min<qsizetype>(notes.size(), limit ? std::clamp(*limit, 1, maxLimit) : defaultLimit);
    QStringList entries;
    for (qsizetype i = 0; i < shown; ++i) {
        const ProjectNote& note = notes[i];
        QString entry = handle(note) + QStringLiteral("  ") + note.title;
        if (!note.tags.isEmpty())
            entry += QStringLiteral("  [") + note.tags.join(QStringLiteral(", ")) + QLatin1Char(']');
        const QString line = excerpt(note, terms, excerptWidth);
        if (!line.isEmpty())
            entry += QStringLiteral("\n    ") + line;
        entries.append(entry);
    }
    if (notes.size() > shown)
        entries.append(QStringLiteral("\u2026and ") + QString::number(notes.size() - shown)
                       + QStringLiteral(" more. Narrow the query or raise the limit."));
    return entries.join(QLatin1Char('\n'));
}

QString fullText(const ProjectNote& note)
{
    // In line feeds, as the rest of the answer, whatever the file's line ends.
    ProjectNote shown = note;
    if (shown.layout)
        shown.layout->lineEnd = QStringLiteral("\n");
    return QStringLiteral("Note ") + handle(note) + QStringLiteral(" at ") + note.path + QStringLiteral("\n\n")
        + ProjectNoteMarkdown::render(shown);
}

} // namespace orlo::ProjectNotesToolText
