#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// A project note before it is written.
struct ProjectNoteDraft {
    QString title;
    QStringList tags;
    QString body;
    std::optional<QString> sourceSessionId;

    bool operator==(const ProjectNoteDraft&) const = default;
};

// A Markdown note in a project's docs/notes folder, as read from or written to
// its file. Identified by its path.
struct ProjectNote {
    // Absolute path of the note file.
    QString path;
    QString title;
    // Kept by the file to the whole second.
    QDateTime createdAt;
    QStringList tags;
    std::optional<QString> sourceSessionId;
    // The Markdown after the front matter.
    QString body;
    // Front-matter keys other than title, created, tags and source_session,
    // with their values as read.
    QMap<QString, QString> extraFrontMatter;
    // The front-matter lines as the file held them (comments, lists and
    // all), which a rewrite keeps; empty for a note not read from a file.
    QStringList frontMatterLines;

    const QString& id() const { return path; }
    ProjectNoteDraft draft() const { return {title, tags, body, sourceSessionId}; }

    // The note's seven fields; how its front matter was written aside.
    bool operator==(const ProjectNote& other) const
    {
        return path == other.path && title == other.title && createdAt == other.createdAt && tags == other.tags
            && sourceSessionId == other.sourceSessionId && body == other.body && extraFrontMatter == other.extraFrontMatter;
    }
};

// Why an operation of the notes folder failed.
enum class ProjectNoteError {
    invalidProject,
    notesDirectoryEscapesProject,
    noteOutsideDirectory,
    unreadable,
    invalidDocument,
};

// The text shown for the error, for example "This project folder is unavailable.".
QString description(ProjectNoteError error);

} // namespace orlo
