#include "SessionIngestor.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Watching/SessionIndexNotifications.h"

#include <QByteArrayView>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Everything from offset to the end of the file.
bool readFrom(int fd, quint64 offset, QByteArray& out)
{
    out.clear();
    char buffer[256 * 1024];
    quint64 position = offset;
    for (;;) {
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, off_t(position));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0)
            return true;
        out.append(buffer, count);
        position += quint64(count);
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

// How much of what was read last is kept (as a hash) to recognise the file.
constexpr quint64 kReadMarkBytes = 4096;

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
            if (line.isValidUtf8()) {
                body(line);
            } else {
                const QByteArray repaired = QString::fromUtf8(line).toUtf8();
                body(QByteArrayView(repaired));
            }
        }
        start = end + 1;
    }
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

Status SessionIngestor::ingest(const QString& path, IngestPass pass)
{
    std::lock_guard queue(m_queue);
    return ingestLocked(path, pass);
}

Status SessionIngestor::ingestLocked(const QString& path, IngestPass pass)
{
    if (!m_reader->canRead(path))
        return Status::success();
    // Not blocking: a named pipe under a transcript's name must not stall the caller.
    const FileHandle file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd() < 0)
        return Status::failure(QStringLiteral("Opening %1: %2").arg(path, errnoText(errno)));
    const TranscriptFileContext context = m_reader->context(path);
    if (!context.projectPath)
        return Status::success();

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

    QByteArray data;
    if (!readFrom(file.fd(), start, data))
        return Status::failure(QStringLiteral("Reading %1: %2").arg(path, errnoText(errno)));
    const qsizetype lastLineFeed = data.lastIndexOf('\n');
    if (lastLineFeed < 0)
        return Status::success();
    const QByteArrayView chunk = QByteArrayView(data).first(lastLineFeed + 1);
    const quint64 newOffset = start + quint64(chunk.size());

    const quint64 markLength = std::min<quint64>(quint64(chunk.size()), kReadMarkBytes);
    const ReadMark mark{newOffset, markLength, qHash(chunk.last(qsizetype(markLength)))};

    const bool firstRead = start == 0;
    int eventCount = 0;
    bool sawRole = false;
    QSet<QString> seenTypes;
    QList<BatchEntry> batch;
    forEachLine(chunk, [&](QByteArrayView line) {
        std::optional<ParsedEvent> event = m_reader->parse(line);
        if (!event)
            return;
        if (firstRead && event->type != u"session_meta") {
            ++eventCount;
            if (event->role)
                sawRole = true;
            if (event->type)
                seenTypes.insert(*event->type);
        }
        std::optional<QString> sessionId = m_reader->sessionId(*event, context);
        if (!sessionId)
            return;
        const QDateTime at = event->timestamp.value_or(m_clock.now());
        batch.append(BatchEntry{std::move(*event), std::move(*sessionId), at});
    });
    data.clear();

    const Status written = m_index->transaction([&]() -> Status {
        if (Status status = m_index->setOffset(path, newOffset); !status)
            return status;
        // Per session, in order of first appearance: the time of its last
        // line and the last working directory any of its lines stated.
        QStringList order;
        QHash<QString, std::pair<QDateTime, std::optional<QString>>> sessions;
        for (const BatchEntry& entry : std::as_const(batch)) {
            auto found = sessions.find(entry.sessionId);
            if (found == sessions.end()) {
                order.append(entry.sessionId);
                found = sessions.insert(entry.sessionId, {entry.at, std::nullopt});
            }
            found->first = entry.at;
            if (entry.event.cwd)
                found->second = entry.event.cwd;
        }
        const std::optional<QString> sourcePath = context.parentSessionId ? std::nullopt : std::optional<QString>(path);
        for (const QString& id : std::as_const(order)) {
            const auto& [at, cwd] = sessions.value(id);
            if (Status status = m_index->upsertSession(id, *context.projectPath, at, context.parentSessionId, cwd,
                                                        sourcePath, context.childKind);
                !status)
                return status;
        }
        for (const BatchEntry& entry : std::as_const(batch)) {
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
                if (Status status = m_index->insertMessage(entry.sessionId, event.role, event.textContent, entry.at);
                    !status)
                    return status;
            }
        }
        return Status::success();
    });
    if (!written)
        return written;
    m_readOffsets.insert(path, newOffset);
    m_marks.insert(path, mark);

    if (!batch.isEmpty()) {
        QStringList ids;
        QSet<QString> distinct;
        for (const BatchEntry& entry : std::as_const(batch)) {
            if (!distinct.contains(entry.sessionId)) {
                distinct.insert(entry.sessionId);
                ids.append(entry.sessionId);
            }
        }
        emit SessionIndexNotifications::shared().didIngest(m_index.get(), ids);
    }
    if (m_onEvent) {
        for (BatchEntry& entry : batch) {
            entry.event.sessionId = entry.sessionId;
            entry.event.isHistory = pass == IngestPass::history;
            m_onEvent(entry.event);
        }
    }
    if (firstRead && !sawRole && eventCount >= 3 && m_onUnparseableFile) {
        QStringList types(seenTypes.cbegin(), seenTypes.cend());
        std::sort(types.begin(), types.end());
        m_onUnparseableFile(UnparseableRolloutReport{path, eventCount, types});
    }
    return Status::success();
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
        if (!line.isValidUtf8()) {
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
