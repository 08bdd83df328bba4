#pragma once

#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Indexing/ParsedEvent.h"
#include "OrloCore/Indexing/TranscriptReader.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orlo {

class SessionIndex;

// How a read came about: a file that changed while it was followed, or a
// pass over what the agents wrote earlier (the start-up backfill, a resync of
// the transcript folders). Events of a history pass carry isHistory, so that
// what they already caused once (a flag, a cue, a next step) is not done again.
enum class IngestPass { live, history };

// A transcript whose first read produced events but no conversation: the
// agent's format has probably changed.
struct UnparseableRolloutReport {
    QString path;
    // Events counted on the file's first read.
    int eventCount = 0;
    // The distinct event types seen on that read, sorted.
    QStringList unrecognisedTypes;

    bool operator==(const UnparseableRolloutReport&) const = default;
};

// Turns the growth of one agent's transcript files into rows of the session
// index and a stream of parsed events. Each ingest reads a file from where the
// previous one stopped up to its last complete line, writes everything the new
// lines say in one transaction together with the new offset, announces the
// sessions it touched and hands every written event to onEvent. Every event
// carries the working folder its session's lines last stated, when the line
// itself states none (see carryFolder).
//
// Ingests of one instance are serialised: a call from any thread waits for the
// one in progress. The announcement and the callbacks run inside the call,
// before it returns; a callback must not ingest through the same instance.
class SessionIngestor {
public:
    using EventHandler = std::function<void(const ParsedEvent&)>;
    using UnparseableFileHandler = std::function<void(const UnparseableRolloutReport&)>;

    // Tool names whose tool use counts as a file edit: "Edit", "Write", "NotebookEdit".
    static const QSet<QString>& fileEditingTools();

    SessionIngestor(std::shared_ptr<SessionIndex> index, std::shared_ptr<const TranscriptReader> reader,
                    EventHandler onEvent = {}, UnparseableFileHandler onUnparseableFile = {},
                    Clock clock = Clock::system());

    // Reads the file's new complete lines. Fails when the file cannot be
    // opened, the stored offset cannot be read or the index write fails (then
    // nothing of the batch is kept and the same lines are tried again later).
    //
    // Bytes that are not valid UTF-8 are read with replacement characters, so a
    // damaged line never stops a transcript. A file that became smaller than
    // what was read of it, or that no longer holds the lines read last where
    // they were (rewritten or replaced by another file), is read again from its
    // start; a copy that only goes on from what was read (a file replaced by a
    // longer copy of itself) is read on from where reading stopped.
    Status ingest(const QString& path, IngestPass pass = IngestPass::live);
    // Several files at once, as ingest(path) reads each, written in one
    // transaction (each file's lines with its offset; when that transaction
    // fails, each file in its own). Fails with the first failure of a file;
    // the others are read and written all the same.
    Status ingest(const QStringList& paths, IngestPass pass = IngestPass::live);
    // Files a backfill hands over per call: one write for many small files is
    // far cheaper than one each, and their parsed lines stay in memory until
    // they are written.
    static constexpr qsizetype filesPerWrite = 32;

    // The latest model, token usage, context window and time of the session in
    // the last tailBytes of the file, without touching the index. None when no
    // session or none of the three facts is found.
    std::optional<ParsedEvent> latestUsageEvent(const QString& path, quint64 tailBytes) const;

    const TranscriptReader& reader() const { return *m_reader; }

    // The most of a file one read takes in: a longer file is read on in
    // further steps, written one by one; a line longer than a step is passed
    // over. Smaller steps are for tests of the stepping.
    static constexpr quint64 defaultBytesPerRead = 64 * 1024 * 1024;
    void setBytesPerRead(quint64 bytes) { m_bytesPerRead = std::max<quint64>(bytes, 1); }

    // Forgets how far each file was read, before the next file is read: the
    // offsets are asked of the index again (one that started afresh has
    // none). Any thread.
    void forgetReadOffsets() { m_forgetReadOffsets = true; }

private:
    // The last bytes read of a file, up to its committed offset: when the file
    // no longer holds them there, it was rewritten or replaced.
    struct ReadMark {
        quint64 offset = 0;
        quint64 length = 0;
        size_t hash = 0;
    };

    struct FileRead;
    // Reads and parses the file's new complete lines; read.path stays empty
    // when there is nothing to write.
    Status readNewLines(const QString& path, FileRead& read);
    Status writeFiles(const FileRead* reads, size_t count);
    // After a commit: the file's new offset, the announcement and the events.
    void announce(FileRead& read, IngestPass pass);
    // Gives a line that states no working folder the one its session's lines
    // last stated: a Codex rollout states it only in its header and at the
    // start of each turn, never on the replies between. readBefore: lines of
    // the file were read before, perhaps by an earlier ingestor (the index
    // kept the folder they stated).
    void carryFolder(ParsedEvent& event, const QString& sessionId, bool readBefore);

    std::atomic<bool> m_forgetReadOffsets{false};
    std::shared_ptr<SessionIndex> m_index;
    std::shared_ptr<const TranscriptReader> m_reader;
    EventHandler m_onEvent;
    UnparseableFileHandler m_onUnparseableFile;
    Clock m_clock;
    std::mutex m_queue;
    QHash<QString, quint64> m_readOffsets;
    QHash<QString, ReadMark> m_marks;
    // Files whose last read ended inside a line longer than a step.
    QSet<QString> m_overlongLines;
    quint64 m_bytesPerRead = defaultBytesPerRead;
    // The folder each session's lines last stated (empty: none known); one
    // entry a session, replaced as its lines state another.
    QHash<QString, QString> m_folders;
    // What a read reads the file into (under m_queue).
    QByteArray m_readBuffer;
};

} // namespace orlo
