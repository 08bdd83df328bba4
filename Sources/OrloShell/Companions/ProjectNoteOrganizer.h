#pragma once

#include "OrloCore/Notes/ProjectNote.h"
#include "OrloShell/Companions/UtilityAgentService.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace orlo {

// What an agent proposes for a project note.
struct ProjectNoteProposal {
    QString title;
    QStringList tags;
    QString markdown;
    bool operator==(const ProjectNoteProposal&) const = default;
};

// A proposal, or a one-line reason for the user why there is none.
struct ProjectNoteOrganizerResult {
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    std::variant<ProjectNoteProposal, Failed> value;
    bool operator==(const ProjectNoteOrganizerResult&) const = default;
};

// Turns a rough note draft into a titled, tagged Markdown note by asking one
// utility agent, tool-free, in a private empty folder that is removed
// afterwards. Nothing is written to the project. run() blocks for the whole
// agent run: callers run it off the main thread.
struct ProjectNoteOrganizer {
    UtilityAgentService service = UtilityAgentService::standard();
    // The folder private workspaces are made under (default: the user's
    // private temporary folder, never the shared /tmp); callable from any thread.
    std::function<QString()> temporaryDirectory;

    ProjectNoteOrganizerResult run(const QString& projectName, const ProjectNoteDraft& draft,
                                   const UtilityAgentPolicy::Choice& choice, const std::optional<QString>& model) const;

    static QString prompt(const QString& projectName, const ProjectNoteDraft& draft);
    // The proposal in an agent's final message: one JSON object, bare or in a
    // fenced block, with a non-blank title and Markdown.
    static std::optional<ProjectNoteProposal> parse(const QString& message);

    static inline const QString unusable = QStringLiteral("The agent didn't return a usable note proposal.");
    static inline const QString noWorkspace = QStringLiteral("Couldn't prepare a private workspace for this proposal.");
};

} // namespace orlo
