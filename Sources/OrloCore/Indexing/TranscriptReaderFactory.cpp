/*
 * Picks the reader for a transcript source; the lookup by agent takes the source from the agent's
 * descriptor and goes through the same switch.
 */
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Agents/TranscriptSource.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/CodexTranscriptReader.h"
#include "OrloCore/Indexing/TranscriptReader.h"

namespace orlo {

std::shared_ptr<TranscriptReader> makeTranscriptReader(TranscriptSource source, const QString& configDir)
{
    switch (source) {
    case TranscriptSource::claudeProjects:
        return std::make_shared<ClaudeTranscriptReader>();
    case TranscriptSource::codexRollouts:
        return std::make_shared<CodexTranscriptReader>(configDir);
    case TranscriptSource::ptyCapture:
        // A null pointer is a normal result here, also through AgentRegistry::reader, so callers
        // must check before use.
        return nullptr;
    }
    return nullptr;
}

std::shared_ptr<TranscriptReader> AgentRegistry::reader(AgentID id, const QString& configDir)
{
    // The Codex reader drops one trailing "/" of the directory itself.
    return makeTranscriptReader(descriptor(id).transcriptSource, configDir);
}

} // namespace orlo
