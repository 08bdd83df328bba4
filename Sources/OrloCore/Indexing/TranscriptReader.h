#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Indexing/ParsedEvent.h"
#include "OrloCore/Indexing/TranscriptFileContext.h"

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace orlo {

enum class TranscriptSource;

// Reads one agent's transcript format. Readers keep no mutable state and may be
// used from any thread at once; they never write or move transcript files.
class TranscriptReader {
public:
    virtual ~TranscriptReader() = default;

    // Whether the file is one of this format's transcripts. Only the file name
    // is examined.
    virtual bool canRead(const QString& path) const = 0;

    // What the file says about itself; fields that cannot be established are
    // absent. Never fails.
    virtual TranscriptFileContext context(const QString& path) const = 0;

    // One line (UTF-8, without its line feed) to one event; no event when the
    // line is not something the format understands. Never throws.
    virtual std::optional<ParsedEvent> parse(QByteArrayView utf8Line) const = 0;
    std::optional<ParsedEvent> parse(const QString& line) const { return parse(QByteArrayView(line.toUtf8())); }

    // The session the event is attributed to.
    virtual std::optional<QString> sessionId(const ParsedEvent& event, const TranscriptFileContext& context) const = 0;
};

// The reader of a transcript source: Claude Code projects, Codex rollouts below
// configDir (one trailing "/" dropped), or none for captured terminal output.
std::shared_ptr<TranscriptReader> makeTranscriptReader(TranscriptSource source, const QString& configDir);

namespace AgentRegistry {

// The transcript reader of an agent's configuration directory: Claude Code's
// reader ignores the directory; Codex's reads the rollouts below it, with one
// trailing "/" dropped.
std::shared_ptr<TranscriptReader> reader(AgentID id, const QString& configDir);

} // namespace AgentRegistry

} // namespace orlo
