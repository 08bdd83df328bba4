#pragma once

#include "OrloCore/Indexing/TranscriptReader.h"

namespace orlo {

// Claude Code transcripts: "<config>/projects/<encoded project>/<session>.jsonl"
// and sub-agents at "<project>/<parent session>/subagents/<child>.jsonl".
class ClaudeTranscriptReader final : public TranscriptReader {
public:
    using TranscriptReader::parse;

    // Ends with ".jsonl" and does not begin with "rollout-".
    bool canRead(const QString& path) const override;
    // Session from the file name; a file in a "subagents" folder is a sub-agent
    // of the session named by the folder above.
    TranscriptFileContext context(const QString& path) const override;
    std::optional<ParsedEvent> parse(QByteArrayView utf8Line) const override;
    // A sub-agent file's events belong to the sub-agent; otherwise the line's
    // own session, else the file's.
    std::optional<QString> sessionId(const ParsedEvent& event, const TranscriptFileContext& context) const override;
};

} // namespace orlo
