/*
 * Joins strings into a transcript folder path and touches no disk, so the folder may not exist.
 */
#include "TranscriptLocation.h"

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Indexing/ProjectPathResolver.h"

namespace orlo::TranscriptLocation {

std::optional<QString> projectPath(const AgentDescriptor& agent, const std::optional<QString>& configDir,
                                   const QString& cwd, const QString& home)
{
    // A configDir that is present but empty is used as it stands; only an absent one falls back to
    // the home directory.
    const QString base = configDir ? *configDir : home + u'/' + agent.configDirName;
    switch (agent.transcriptSource) {
    case TranscriptSource::claudeProjects:
        return base + QStringLiteral("/projects/") + ProjectPathResolver::encode(cwd);
    case TranscriptSource::codexRollouts:
        return base + QStringLiteral("/sessions/") + ProjectPathResolver::encode(cwd);
    case TranscriptSource::ptyCapture:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orlo::TranscriptLocation
