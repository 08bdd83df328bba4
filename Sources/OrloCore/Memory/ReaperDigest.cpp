/*
 * Condenses the end of a session transcript into a few role-marked lines, and builds the prompt
 * that asks for a hand-off from them. The digest reads a bounded tail, parses it line by line,
 * filters the events and then keeps the latest. The prompt places that digest after its
 * instructions.
 */
#include "ReaperDigest.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Indexing/TranscriptReader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace orlo {

namespace {

constexpr qsizetype maxCharactersPerEvent = 500;

} // namespace

std::optional<QString> ReaperDigest::make(const QString& transcriptPath, const TranscriptReader& reader, quint64 tailBytes,
                                          int maxEvents)
{
    // Only a regular file: opening a named pipe would wait for a writer.
    QFile file;
    if (!files::openRegularFile(file, transcriptPath, files::Links::follow))
        return std::nullopt;
    const qint64 size = file.size();
    quint64 offset = 0;
    // A file of 1,000,000 bytes with a tail of 524,288 is read from offset 475,712; a file no
    // longer than the tail is read whole.
    if (size > 0 && static_cast<quint64>(size) >= tailBytes)
        offset = static_cast<quint64>(size) - tailBytes;
    if (!file.seek(static_cast<qint64>(offset)))
        return std::nullopt;
    const QByteArray data = file.read(qint64(std::min<quint64>(tailBytes, quint64(std::numeric_limits<qint64>::max()))));
    if (data.isEmpty())
        return std::nullopt;

    // Invalid sequences (a character cut by the tail's start among them) become
    // replacement characters before the lines are parsed.
    QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
    // Dropped whether or not it was really cut, as the bytes before the offset are not looked at.
    // If the tail lies within one long line, nothing remains and the digest is absent.
    if (offset != 0 && !lines.isEmpty())
        lines.removeFirst();

    QStringList kept;
    for (const QString& line : lines) {
        const auto event = reader.parse(line);
        if (!event || event->isSidechain || event->textContent.isEmpty())
            continue;
        // An absent role differs from both names, so such an event is skipped too.
        if (event->role != QLatin1String("user") && event->role != QLatin1String("assistant"))
            continue;
        kept.append(event->role.value_or(QStringLiteral("?")) + QStringLiteral(": ")
                    + text::graphemePrefix(event->textContent, maxCharactersPerEvent));
    }
    // With 75 events and a maximum of 60, the first 15 go. A maximum of zero or less removes them
    // all, which gives an absent digest.
    if (maxEvents < kept.size())
        kept = kept.sliced(kept.size() - std::max(maxEvents, 0));
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QLatin1Char('\n'));
}

QString ReaperPrompt::signature() { return QStringLiteral("The following is the tail of a coding-agent session transcript."); }

QString ReaperPrompt::sparseFallback() { return QStringLiteral("review the transcript manually"); }

// The opening and the fallback come from the functions above, so code that compares against them
// stays in step with what the agent was told.
QString ReaperPrompt::make(const QString& digest)
{
    return signature()
        + QStringLiteral(" Summarize it as a handoff.\nReply with ONLY a fenced code block labeled orlo-handoff \u2014 no prose "
                         "before or after \u2014 with fields `objective:` (one line), `status:` (one line, where this stands), "
                         "`next:` (one line, the exact next action, imperative), and optional `decisions:` (key choices, one "
                         "per line), `gotchas:` (surprises the next person needs), `touched:` (important files, one per line). "
                         "State only what the transcript supports; if it is too sparse to summarize, use `next: ")
        + sparseFallback() + QStringLiteral("`.\n\nTRANSCRIPT TAIL:\n") + digest;
}

} // namespace orlo
