/*
 * Gives each project-note error a fixed sentence, without the path or other details of the failing
 * note.
 */
#include "ProjectNote.h"

namespace orlo {

QString description(ProjectNoteError error)
{
    switch (error) {
    case ProjectNoteError::invalidProject:
        return QStringLiteral("This project folder is unavailable.");
    case ProjectNoteError::notesDirectoryEscapesProject:
        return QStringLiteral("docs/notes resolves outside the project, so Orlo refused to write there.");
    case ProjectNoteError::noteOutsideDirectory:
        return QStringLiteral("Orlo can edit only files it read from this project's docs/notes folder.");
    case ProjectNoteError::unreadable:
        return QStringLiteral("The note could not be read.");
    case ProjectNoteError::invalidDocument:
        return QStringLiteral("The note's front matter is incomplete or invalid.");
    }
    // Satisfies the return type for values outside the enumerators; a new error needs its own
    // case, or its description would be empty.
    return {};
}

} // namespace orlo
