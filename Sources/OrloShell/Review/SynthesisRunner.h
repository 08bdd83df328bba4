#pragma once

#include "OrloCore/Intent/ReviewRecord.h"
#include "OrloCore/Review/SynthesisState.h"
#include "OrloShell/Companions/UtilityAgentService.h"

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// One tool-free pass that turns a walked review into one instruction. A
// non-blank answer is kept (untrimmed) in the durable synthesis file and the
// hand-off file is removed; any other end leaves the hand-off file for the
// next pass to remove. Blocks: call it off the main thread.
struct SynthesisRunner {
    struct Destination {
        QString handoff;
        QString durable;
    };

    UtilityAgentService service;

    // Always ready or failed; a failure's reason may be empty.
    SynthesisState::RunState run(const QString& branch, const QString& base, const QList<ReviewFinding>& findings,
                                 const QList<FindingNote>& notes, AgentID agentId, const std::optional<QString>& configDir,
                                 const std::optional<QString>& model, const QString& worktreePath,
                                 const Destination& destination) const;
};

} // namespace orlo
