#pragma once

#include "OrloCore/Models/Project.h"
#include "OrloCore/Notes/ProjectNote.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace orlo {

// One opening of the project note editor: a new note or an edited one, the
// fields it starts with, and for a captured note the text that was selected
// and, when the agent proposed nothing, why. Every opening has its own id.
struct ProjectNoteEditorRequest {
    QUuid id;
    Project project;
    // The note being edited; none for a new note.
    std::optional<ProjectNote> note{};
    ProjectNoteDraft draft{};
    std::optional<QString> source{};
    std::optional<QString> organizerMessage{};

    // A new, empty note.
    static ProjectNoteEditorRequest blank(const Project& project)
    {
        return {QUuid::createUuid(), project};
    }
    // Editing a note: its fields as the draft.
    static ProjectNoteEditorRequest edit(const Project& project, const ProjectNote& note)
    {
        return {QUuid::createUuid(), project, note, note.draft()};
    }

    bool operator==(const ProjectNoteEditorRequest&) const = default;
};

} // namespace orlo
