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

// How a note file lays out what a note's fields do not hold, kept by a
// rewrite: its line end ("\n" or "\r\n"), the text from the closing "---"
// to the body's first line (that line's own end and the blank lines), and
// the text after the body's last line. The fields hold "\n" line ends.
struct ProjectNoteLayout {
    QString lineEnd = QStringLiteral("\n");
    QString bodyLead = QStringLiteral("\n\n");
    QString bodyTail = QStringLiteral("\n");

    bool operator==(const ProjectNoteLayout&) const = default;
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
    // The Markdown after the front matter, from its first line that is not
    // blank (indent and all) to the end of its last one (trailing spaces too).
    QString body;
    // Front-matter keys other than title, created, tags and source_session,
    // with their values as read.
    QMap<QString, QString> extraFrontMatter;
    // The front-matter lines as the file held them (comments, lists and
    // all), which a rewrite keeps; empty for a note not read from a file.
    QStringList frontMatterLines;
    // The file's layout; none for a note not read from a file.
    std::optional<ProjectNoteLayout> layout;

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
