// Kept apart from the descriptors so that code which only reads the catalog does
// not pull in the transcript readers.
#include "AgentRegistry.h"

#include "OrloCore/Indexing/TranscriptReader.h"

namespace orlo::AgentRegistry {

std::shared_ptr<TranscriptReader> reader(AgentID id, const QString& configDir)
{
    // The Codex reader drops one trailing "/" of the directory itself.
    return makeTranscriptReader(descriptor(id).transcriptSource, configDir);
}

} // namespace orlo::AgentRegistry
