#pragma once

#include <QString>

#include <optional>

namespace orlo {

class TranscriptReader;

// The short "who said what" digest of a session's last messages, from which a
// headless agent is asked for the hand-off block the session never wrote.
namespace ReaperDigest {

// The bytes both callers read from the end of a transcript, and the events
// they keep.
constexpr quint64 defaultTailBytes = 524288;
constexpr int defaultMaxEvents = 60;

// Reads the last tailBytes of the transcript (dropping the first line, which
// may be cut, when the read did not start at the beginning), keeps the user
// and assistant messages with text that are not side-chain messages, and
// writes the last maxEvents of them as "<role>: <first 500 characters>" lines
// joined by line feeds. Absent when the file cannot be read, is empty or has
// no such message. Never fails otherwise.
std::optional<QString> make(const QString& transcriptPath, const TranscriptReader& reader, quint64 tailBytes, int maxEvents);

} // namespace ReaperDigest

// The prompt that asks a headless agent to summarise a digest as a hand-off
// block.
namespace ReaperPrompt {

// "The following is the tail of a coding-agent session transcript." The
// prompt begins with it, so the run's own session is known as a companion.
QString signature();
// "review the transcript manually": the next action the agent gives when the
// transcript is too sparse; a hand-off whose next equals it has no next action.
QString sparseFallback();

QString make(const QString& digest);

} // namespace ReaperPrompt

} // namespace orlo
