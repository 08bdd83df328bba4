#pragma once

#include "OrloCore/Review/SecondOpinionState.h"
#include "OrloShell/Companions/UtilityAgentService.h"

#include <QString>

#include <optional>

namespace orlo {

// One headless pass of a reviewing agent over a branch's worktree: it appends
// its findings to the hand-off file while it works; once it exits, a readable
// stream is copied unchanged to the durable findings file. Blocks for the
// whole run: call it off the main thread.
struct SecondOpinionRunner {
    struct Destination {
        // The file the agent appends to, in a private hand-off folder.
        QString handoff;
        // The kept findings file the review models read once the run ended.
        QString durable;
    };

    UtilityAgentService service;

    // Always finished, abandoned (a stream without its done record) or
    // unreadable (with the launch failure, or the agent's first error line).
    SecondOpinionState::RunState run(AgentID agentId, const QString& worktreePath, const std::optional<QString>& configDir,
                                     const Destination& destination, const QString& branch, const QString& base,
                                     const QString& runId, const std::optional<QString>& model) const;
};

} // namespace orlo
