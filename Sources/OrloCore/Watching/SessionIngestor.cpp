#include "SessionIngestor.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Watching/SessionIndexNotifications.h"

#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QScopeGuard>

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orlo {

namespace {

const QLoggingCategory& ingestLog()
{
    return log::category("ingest");
}

// Closes a file descriptor when the scope ends.
class FileHandle {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// From offset to the end of the file, at most limit bytes: read into one
// buffer sized from the file's size, grown only if the file grows meanwhile.
bool readFrom(int fd, quint64 offset, quint64 size, quint64 limit, QByteArray& out)
{
    const quint64 expected = std::min(size > offset ? size - offset : 0, limit);
    out.resize(qsizetype(expected) + (expected < limit ? 1 : 0));
    qsizetype done = 0;
    for (;;) {
        if (quint64(done) == limit) {
            out.truncate(done);
            return true;
        }
        if (done == out.size())
            out.resize(qsizetype(std::min(quint64(out.size()) * 2, limit)));
        const ssize_t count = ::pread(fd, out.data() + done, size_t(out.size() - done), off_t(offset + quint64(done)));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0) {
            out.truncate(done);
            return true;
        }
        done += count;
    }
}

// length bytes from offset, fewer when the file ends before.
bool readRange(int fd, quint64 offset, quint64 length, QByteArray& out)
{
    out.resize(qsizetype(length));
    quint64 done = 0;
    while (done < length) {
        const ssize_t count = ::pread(fd, out.data() + done, size_t(length - done), off_t(offset + done));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0)
            break;
        done += quint64(count);
    }
    out.truncate(qsizetype(done));
    return true;
}

// The read buffer is kept between reads up to this size.
constexpr qsizetype kKeptReadBufferBytes = 16 * 1024 * 1024;

// How much of what was read last is kept (as a hash) to recognise the file.
constexpr quint64 kReadMarkBytes = 4096;

// Whether text is valid UTF-8: the vectorised check of the JSON parser, several
// times faster than a byte-wise one on transcripts of large tool outputs.
bool isValidUtf8(QByteArrayView text)
{
    return simdjson::validate_utf8(text.data(), size_t(text.size()));
}

// Calls body for every non-empty line of data (split at line feeds). Bytes that
// are not valid UTF-8 reach body as replacement characters.
template <class Body>
void forEachLine(QByteArrayView data, Body body)
{
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        const QByteArrayView line = data.sliced(start, end - start);
        if (!line.isEmpty()) {
            if (isValidUtf8(line)) {
                body(line);
            } else {
                const QByteArray repaired = QString::fromUtf8(line).toUtf8();
                body(QByteArrayView(repaired));
            }
        }
        start = end + 1;
    }
}

// The line feeds in data, found with memchr: a loop comparing byte by byte
// took a tenth of an ingest's time on transcripts of large lines.
size_t lineFeeds(QByteArrayView data)
{
    size_t count = 0;
    const char* at = data.data();
    const char* const end = at + data.size();
    while (at < end) {
        const void* found = std::memchr(at, '\n', size_t(end - at));
        if (!found)
            break;
        ++count;
        at = static_cast<const char*>(found) + 1;
    }
    return count;
}

struct BatchEntry {
    ParsedEvent event;
    QString sessionId;
    QDateTime at;
};

} // namespace

const QSet<QString>& SessionIngestor::fileEditingTools()
{
    static const QSet<QString> tools{QStringLiteral("Edit"), QStringLiteral("Write"), QStringLiteral("NotebookEdit")};
    return tools;
}

SessionIngestor::SessionIngestor(std::shared_ptr<SessionIndex> index, std::shared_ptr<const TranscriptReader> reader,
                                 EventHandler onEvent, UnparseableFileHandler onUnparseableFile, Clock clock)
    : m_index(std::move(index)), m_reader(std::move(reader)), m_onEvent(std::move(onEvent)),
      m_onUnparseableFile(std::move(onUnparseableFile)), m_clock(std::move(clock))
{
}

// The new complete lines of one file, parsed, and what reading them found.
struct SessionIngestor::FileRead {
    QString path;
    TranscriptFileContext context;
    quint64 newOffset = 0;
    ReadMark mark;
    bool firstRead = false;
    int eventCount = 0;
    bool sawRole = false;
    QSet<QString> seenTypes;
    std::vector<BatchEntry> batch;
    // The read stopped at its step before the file's end: more follows.
    bool more = false;
    // It ended inside a line longer than a step, passed over up to its end.
    bool inOverlongLine = false;
};

Status SessionIngestor::ingest(const QString& path, IngestPass pass)
{
    return ingest(QStringList{path}, pass);
}

Status SessionIngestor::ingest(const QStringList& paths, IngestPass pass)
{
    std::lock_guard queue(m_queue);
    Status result;
    // A file longer than a read's step is read a step at a time, each step
    // written before the next is read, so memory stays bounded whatever its size.
    QStringList pending;
    QSet<QString> seen;
    for (const QString& path : paths) {
        if (!seen.contains(path)) {
            seen.insert(path);
            pending.append(path);
        }
    }
    while (!pending.isEmpty()) {
        std::vector<FileRead> reads;
        for (const QString& path : std::as_const(pending)) {
            FileRead read;
            if (Status status = readNewLines(path, read); !status.ok()) {
                if (result.ok())
                    result = status;
                continue;
            }
            if (!read.path.isEmpty())
                reads.push_back(std::move(read));
        }
        pending.clear();
        if (reads.empty())
            break;

        // All files in one transaction; when that fails, each in its own, so
        // that one file that cannot be written holds back no other.
        std::vector<FileRead*> written;
        if (writeFiles(reads.data(), reads.size()).ok()) {
            for (FileRead& read : reads)
                written.push_back(&read);
        } else {
            for (FileRead& read : reads) {
                if (Status status = writeFiles(&read, 1); status.ok())
                    written.push_back(&read);
                else if (result.ok())
                    result = status;
            }
        }
        for (FileRead* read : written) {
            announce(*read, pass);
            if (read->more)
                pending.append(read->path);
        }
    }
    return result;
}

Status SessionIngestor::readNewLines(const QString& path, FileRead& read)
{
    if (!m_reader->canRead(path))
        return Status::success();
    // Not blocking: a named pipe under a transcript's name must not stall the caller.
    const FileHandle file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd() < 0)
        return Status::failure(QStringLiteral("Opening %1: %2").arg(path, errnoText(errno)));
    TranscriptFileContext context = m_reader->context(path);
    if (!context.projectPath)
        return Status::success();

    if (m_forgetReadOffsets.exchange(false)) {
        m_readOffsets.clear();
        m_marks.clear();
    }
    quint64 start = 0;
    if (auto cached = m_readOffsets.constFind(path); cached != m_readOffsets.constEnd()) {
        start = cached.value();
    } else {
        const Result<quint64> stored = m_index->offset(path);
        if (!stored)
            return Status::failure(stored.reason());
        start = *stored;
    }

    // A transcript truncated, rewritten or replaced under the same path is
    // read again from its start instead of past its end (or from the middle of
    // another file's lines).
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0)
        return Status::failure(QStringLiteral("Reading %1: %2").arg(path, errnoText(errno)));
    if (!S_ISREG(info.st_mode))
        return Status::failure(QStringLiteral("Reading %1: not a regular file").arg(path));
    if (start > 0) {
        std::optional<QString> why;
        if (quint64(info.st_size) < start) {
            why = QStringLiteral("truncated");
        } else if (auto mark = m_marks.constFind(path); mark != m_marks.constEnd() && mark->offset == start) {
            QByteArray last;
            if (!readRange(file.fd(), start - mark->length, mark->length, last))
                return Status::failure(QStringLiteral("Reading %1: %2").arg(path, errnoText(errno)));
            if (quint64(last.size()) != mark->length || qHash(QByteArrayView(last)) != mark->hash)
                why = QStringLiteral("rewritten or replaced");
        }
        if (why) {
            log::info(ingestLog(), QStringLiteral("%1 was %2; reading it again from the start").arg(path, *why));
            start = 0;
            m_readOffsets.insert(path, 0);
            m_marks.remove(path);
            if (Status reset = m_index->setOffset(path, 0); !reset)
                log::failure(ingestLog(), QStringLiteral("Resetting the offset of %1").arg(path), reset.reason());
        }
    }

    // One buffer for every read: a fresh one per file costs a page fault per
    // page it is read into (glibc maps large blocks anew each time).
    QByteArray& data = m_readBuffer;
    const auto releaseLargeBuffer = qScopeGuard([&data] {
        if (data.capacity() > kKeptReadBufferBytes)
            data = QByteArray();
    });
    if (!readFrom(file.fd(), start, quint64(info.st_size), m_bytesPerRead, data))
        return Status::failure(QStringLiteral("Reading %1: %2").arg(path, errnoText(errno)));
    const bool full = quint64(data.size()) == m_bytesPerRead;
    // A line longer than a whole step is passed over up to its end: what was
    // read of it is dropped, and so is the rest as it comes.
    bool skipping = start > 0 && m_overlongLines.contains(path);
    qsizetype from = 0;
    if (skipping) {
        const qsizetype end = data.indexOf('\n');
        from = end < 0 ? data.size() : end + 1;
        skipping = end < 0;
    }
    const qsizetype lastLineFeed = data.lastIndexOf('\n');
    qsizetype to = std::max(from, lastLineFeed + 1);
    if (full && lastLineFeed < 0 && from == 0) {
        log::info(ingestLog(), QStringLiteral("A line of %1 is longer than %2 bytes; it is passed over").arg(path).arg(m_bytesPerRead));
        skipping = true;
        to = data.size();
    }
    if (to == 0)
        return Status::success();
    const QByteArrayView chunk = QByteArrayView(data).first(to);
    const QByteArrayView lines = chunk.sliced(from);

    read.path = path;
    read.context = std::move(context);
    read.newOffset = start + quint64(chunk.size());
    read.more = full;
    read.inOverlongLine = skipping;
    const quint64 markLength = std::min<quint64>(quint64(chunk.size()), kReadMarkBytes);
    read.mark = ReadMark{read.newOffset, markLength, qHash(chunk.last(qsizetype(markLength)))};
    read.firstRead = start == 0;
    std::optional<QDateTime> now;
    // Room for an event per line up front: growing the list moves every
    // event parsed so far.
    read.batch.reserve(lineFeeds(lines));
    forEachLine(lines, [&](QByteArrayView line) {
        std::optional<ParsedEvent> event = m_reader->parse(line);
        if (!event)
            return;
        if (read.firstRead && event->type != u"session_meta") {
            ++read.eventCount;
            if (event->role)
                read.sawRole = true;
            if (event->type)
                read.seenTypes.insert(*event->type);
        }
        std::optional<QString> sessionId = m_reader->sessionId(*event, read.context);
        if (!sessionId)
            return;
        carryFolder(*event, *sessionId, start > 0);
        if (!event->timestamp && !now)
            now = m_clock.now();
        const QDateTime at = event->timestamp ? *event->timestamp : *now;
        read.batch.emplace_back(std::move(*event), std::move(*sessionId), at);
    });
    return Status::success();
}

void SessionIngestor::carryFolder(ParsedEvent& event, const QString& sessionId, bool readBefore)
{
    if (event.cwd) {
        m_folders.insert(sessionId, *event.cwd);
        return;
    }
    auto known = m_folders.constFind(sessionId);
    if (known == m_folders.cend()) {
        QString stored;
        if (readBefore) {
            const Result<std::optional<SessionRecord>> record = m_index->session(sessionId, m_clock.now());
            if (!record)
                return; // asked again with the next line
            if (*record && (*record)->cwd)
                stored = *(*record)->cwd;
        }
        known = m_folders.insert(sessionId, stored);
    }
    if (!known->isEmpty())
        event.cwd = *known;
}

Status SessionIngestor::writeFiles(const FileRead* reads, size_t count)
{
    return m_index->transaction([&]() -> Status {
        for (size_t i = 0; i < count; ++i) {
            const FileRead& read = reads[i];
            const TranscriptFileContext& context = read.context;
            if (Status status = m_index->setOffset(read.path, read.newOffset); !status)
                return status;
            // Per session, in order of first appearance: the time of its last
            // line and the last working directory any of its lines stated.
            QStringList order;
            QHash<QString, std::pair<QDateTime, std::optional<QString>>> sessions;
            for (const BatchEntry& entry : read.batch) {
                auto found = sessions.find(entry.sessionId);
                if (found == sessions.end()) {
                    order.append(entry.sessionId);
                    found = sessions.insert(entry.sessionId, {entry.at, std::nullopt});
                }
                found->first = entry.at;
                if (entry.event.cwd)
                    found->second = entry.event.cwd;
            }
            const std::optional<QString> sourcePath =
                context.parentSessionId ? std::nullopt : std::optional<QString>(read.path);
            for (const QString& id : std::as_const(order)) {
                const auto& [at, cwd] = sessions.value(id);
                if (Status status = m_index->upsertSession(id, *context.projectPath, at, context.parentSessionId, cwd,
                                                            sourcePath, context.childKind);
                    !status)
                    return status;
            }
            for (const BatchEntry& entry : read.batch) {
                const ParsedEvent& event = entry.event;
                if (event.toolUse && event.toolUse->filePath && fileEditingTools().contains(event.toolUse->name)) {
                    if (Status status = m_index->recordFileEdit(*event.toolUse->filePath, entry.sessionId, entry.at);
                        !status)
                        return status;
                }
                for (const QString& toolUseId : event.toolUseIds) {
                    if (Status status = m_index->recordToolCall(entry.sessionId, toolUseId, entry.at); !status)
                        return status;
                }
                if (!event.textContent.isEmpty()) {
                    if (Status status =
                            m_index->insertMessage(entry.sessionId, event.role, event.textContent, entry.at);
                        !status)
                        return status;
                }
            }
        }
        return Status::success();
    });
}

void SessionIngestor::announce(FileRead& read, IngestPass pass)
{
    m_readOffsets.insert(read.path, read.newOffset);
    m_marks.insert(read.path, read.mark);
    if (read.inOverlongLine)
        m_overlongLines.insert(read.path);
    else
        m_overlongLines.remove(read.path);

    if (!read.batch.empty()) {
        QStringList ids;
        QSet<QString> distinct;
        for (const BatchEntry& entry : read.batch) {
            if (!distinct.contains(entry.sessionId)) {
                distinct.insert(entry.sessionId);
                ids.append(entry.sessionId);
            }
        }
        emit SessionIndexNotifications::shared().didIngest(m_index.get(), ids);
    }
    if (m_onEvent) {
        for (BatchEntry& entry : read.batch) {
            entry.event.sessionId = entry.sessionId;
            entry.event.isHistory = pass == IngestPass::history;
            m_onEvent(entry.event);
        }
    }
    if (read.firstRead && !read.sawRole && read.eventCount >= 3 && m_onUnparseableFile) {
        QStringList types(read.seenTypes.cbegin(), read.seenTypes.cend());
        std::sort(types.begin(), types.end());
        m_onUnparseableFile(UnparseableRolloutReport{read.path, read.eventCount, types});
    }
}

std::optional<ParsedEvent> SessionIngestor::latestUsageEvent(const QString& path, quint64 tailBytes) const
{
    const TranscriptFileContext context = m_reader->context(path);
    // Not blocking, as for an ingest: a named pipe gives nothing.
    const FileHandle file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const quint64 size = quint64(info.st_size);
    QByteArray data;
    const quint64 length = std::min(size, tailBytes);
    if (!readRange(file.fd(), size - length, length, data))
        return std::nullopt;

    // The lines, newest first. The first line of the tail is usually cut; it
    // does not parse and is skipped like any other broken line.
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        if (end > start)
            lines.append(QByteArrayView(data).sliced(start, end - start));
        start = end + 1;
    }

    std::optional<QString> sessionId;
    ParsedEvent result;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QByteArray repaired;
        QByteArrayView line = *it;
        if (!isValidUtf8(line)) {
            repaired = QString::fromUtf8(line).toUtf8();
            line = repaired;
        }
        const std::optional<ParsedEvent> event = m_reader->parse(line);
        if (!event || event->isSidechain)
            continue;
        if (!sessionId)
            sessionId = m_reader->sessionId(*event, context);
        if (!result.model && event->model)
            result.model = event->model;
        if (!result.usage && event->usage)
            result.usage = event->usage;
        if (!result.contextWindow && event->contextWindow)
            result.contextWindow = event->contextWindow;
        if (!result.timestamp && event->timestamp)
            result.timestamp = event->timestamp;
    }
    if (!sessionId || (!result.model && !result.usage && !result.contextWindow))
        return std::nullopt;
    result.sessionId = sessionId;
    return result;
}

} // namespace orlo
