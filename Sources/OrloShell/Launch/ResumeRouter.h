#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Models/Workspace.h"

#include <QString>

#include <optional>
#include <variant>

namespace orlo {

// Where a past session can be resumed.
struct ResumeRoute {
    struct ResumeInSpace {
        QString spaceId;
        bool operator==(const ResumeInSpace&) const = default;
    };
    struct TranscriptOnly {
        bool operator==(const TranscriptOnly&) const = default;
    };
    std::variant<ResumeInSpace, TranscriptOnly> value;

    static ResumeRoute resumeInSpace(QString spaceId) { return {ResumeInSpace{std::move(spaceId)}}; }
    static ResumeRoute transcriptOnly() { return {TranscriptOnly{}}; }

    bool operator==(const ResumeRoute&) const = default;
};

namespace ResumeRouter {

// The space whose identity's directory for the agent is the one the session
// was found in (absent: the agent's home configuration): the active space
// first, then the first in workspace order; else the transcript only.
ResumeRoute route(const std::optional<QString>& sessionConfigDir, const std::optional<QString>& activeSpaceId, const Workspace& workspace,
                  AgentID agent);

} // namespace ResumeRouter

namespace AgentForSession {

// codex when the folder containing the path's last component is named
// "sessions", else claudeCode.
AgentID infer(const QString& projectPath);

} // namespace AgentForSession

} // namespace orlo
