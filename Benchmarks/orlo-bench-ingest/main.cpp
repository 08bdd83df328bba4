// Ingests every transcript below a folder into a fresh session index and
// measures the ingest rate and the time of a first-page search.
//
//   orlo-bench-ingest FOLDER [--scale N] [--query TEXT]... [--keep INDEX-FILE]
//
// --keep writes the index to INDEX-FILE and keeps it; with --scale 0 nothing is
// ingested and the searches run on that file.
//
// With --scale N the folder is ingested N times under fresh session ids, so the
// search can be timed over a large index.

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/CodexTranscriptReader.h"
#include "OrloCore/Indexing/FileEditBackfill.h"
#include "OrloCore/Indexing/SessionIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace orlo;

namespace {

// Stops after parsing, to tell the parser's share from the index's.
bool parseOnly = false;

struct Totals {
    qint64 bytes = 0;
    qint64 sessions = 0;
    qint64 messages = 0;
    qint64 toolCalls = 0;
    qint64 fileEdits = 0;
};

struct Transcript {
    QString path;
    bool codex = false;
};

bool looksLikeRollout(const QString& path)
{
    if (QFileInfo(path).fileName().startsWith(u"rollout-"))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(256).contains("\"type\":\"session_meta\"");
}

struct SessionInBatch {
    QString id;
    QDateTime last;
    std::optional<QString> cwd;
};

// One transcript file as the ingestor does it: every complete line parsed,
// then one transaction with the offset, the sessions and the events.
Status ingestFile(SessionIndex& index, const TranscriptReader& reader, const QString& path, const QString& idSuffix,
                  QSet<QString>& seenSessions, Totals& totals)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Status::failure(file.errorString());
    // Read into one reused buffer: mapping costs a page fault per page.
    static QByteArray buffer;
    const qint64 size = file.size();
    if (buffer.size() < size)
        buffer.resize(size);
    const qint64 read = file.read(buffer.data(), size);
    if (read <= 0)
        return Status::success();
    const char* data = buffer.constData();
    const char* lastNewline = static_cast<const char*>(memrchr(data, '\n', size_t(read)));
    const qint64 end = lastNewline ? lastNewline - data + 1 : 0;
    totals.bytes += end;

    const TranscriptFileContext context = reader.context(path);
    std::vector<std::pair<QString, ParsedEvent>> events;
    events.reserve(size_t(std::count(data, data + end, '\n')));
    QList<SessionInBatch> sessions;
    QHash<QString, qsizetype> sessionAt;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qint64 start = 0;
    while (start < end) {
        const char* newline = static_cast<const char*>(std::memchr(data + start, '\n', size_t(end - start)));
        const qint64 stop = newline - data;
        if (stop > start) {
            std::optional<ParsedEvent> event = reader.parse(QByteArrayView(data + start, stop - start));
            if (event) {
                if (std::optional<QString> id = reader.sessionId(*event, context)) {
                    const QString sessionId = *id + idSuffix;
                    auto it = sessionAt.constFind(sessionId);
                    if (it == sessionAt.cend()) {
                        it = sessionAt.insert(sessionId, sessions.size());
                        sessions.append({sessionId, now, std::nullopt});
                    }
                    SessionInBatch& s = sessions[*it];
                    s.last = event->timestamp.value_or(now);
                    if (event->cwd)
                        s.cwd = event->cwd;
                    events.emplace_back(sessionId, std::move(*event));
                }
            }
        }
        start = stop + 1;
    }

    const std::optional<QString> parent = context.parentSessionId ? std::optional(*context.parentSessionId + idSuffix) : std::nullopt;
    if (parseOnly)
        return Status::success();
    const QString projectPath = context.projectPath.value_or(QFileInfo(path).path());
    return index.transaction([&]() -> Status {
        if (Status s = index.setOffset(path + idSuffix, quint64(end)); !s.ok())
            return s;
        for (const SessionInBatch& s : std::as_const(sessions)) {
            if (Status status = index.upsertSession(s.id, projectPath, s.last, parent, s.cwd,
                                                    parent ? std::nullopt : std::optional(path), context.childKind);
                !status.ok())
                return status;
            if (!seenSessions.contains(s.id)) {
                seenSessions.insert(s.id);
                ++totals.sessions;
            }
        }
        for (const auto& [sessionId, event] : events) {
            const QDateTime time = event.timestamp.value_or(now);
            if (event.toolUse && event.toolUse->filePath && FileEditBackfill::isMutatingTool(event.toolUse->name)) {
                if (Status s = index.recordFileEdit(*event.toolUse->filePath, sessionId, time); !s.ok())
                    return s;
                ++totals.fileEdits;
            }
            for (const QString& toolUseId : event.toolUseIds) {
                if (Status s = index.recordToolCall(sessionId, toolUseId, time); !s.ok())
                    return s;
                ++totals.toolCalls;
            }
            if (!event.textContent.isEmpty()) {
                if (Status s = index.insertMessage(sessionId, event.role, event.textContent, time); !s.ok())
                    return s;
                ++totals.messages;
            }
        }
        return Status::success();
    });
}

double searchMilliseconds(SessionIndex& index, const QString& query, int& hits)
{
    QElapsedTimer timer;
    timer.start();
    const auto results = index.search(query);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    hits = results ? int(results->size()) : -1;
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString folder;
    int scale = 1;
    QStringList queries;
    QString keep; // an index file to keep instead of a temporary one
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--scale" && i + 1 < args.size())
            scale = std::max(0, args[++i].toInt()); // 0: search an index kept earlier
        else if (args[i] == u"--parse-only")
            parseOnly = true;
        else if (args[i] == u"--keep" && i + 1 < args.size())
            keep = args[++i];
        else if (args[i] == u"--query" && i + 1 < args.size())
            queries.append(args[++i]);
        else
            folder = args[i];
    }
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: orlo-bench-ingest FOLDER [--scale N] [--query TEXT]... [--keep INDEX-FILE]\n");
        return 2;
    }
    if (queries.isEmpty())
        queries = {QStringLiteral("test"), QStringLiteral("the"), QStringLiteral("compile error"), QStringLiteral("zzzunfound")};

    std::vector<Transcript> transcripts;
    QDirIterator it(folder, {QStringLiteral("*.jsonl")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        transcripts.push_back({path, looksLikeRollout(path)});
    }
    std::sort(transcripts.begin(), transcripts.end(), [](const Transcript& a, const Transcript& b) { return a.path < b.path; });

    const auto work = files::makePrivateTemporaryDirectory(QStringLiteral("bench-ingest"));
    if (!work) {
        std::fprintf(stderr, "no temporary folder: %s\n", qPrintable(work.reason()));
        return 1;
    }
    auto opened = SessionIndex::open(keep.isEmpty() ? *work + QStringLiteral("/index.sqlite3") : keep);
    if (!opened) {
        std::fprintf(stderr, "cannot open the index: %s\n", qPrintable(opened.reason()));
        return 1;
    }
    SessionIndex& index = **opened;
    const ClaudeTranscriptReader claude;
    const CodexTranscriptReader codex(QStringLiteral("/bench/.codex"));

    Totals totals;
    QSet<QString> seenSessions;
    QElapsedTimer timer;
    timer.start();
    for (int pass = 0; pass < scale; ++pass) {
        const QString suffix = pass == 0 ? QString() : QStringLiteral("-copy%1").arg(pass);
        for (const Transcript& t : transcripts) {
            const Status status = ingestFile(index, t.codex ? static_cast<const TranscriptReader&>(codex) : claude, t.path, suffix,
                                             seenSessions, totals);
            if (!status.ok())
                std::fprintf(stderr, "%s: %s\n", qPrintable(t.path), qPrintable(status.reason()));
        }
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (scale > 0)
        std::printf("ingest: %.1f MB/s, %lld sessions, %lld messages, %lld tool calls, %lld file edits\n",
                double(totals.bytes) / 1e6 / seconds, totals.sessions, totals.messages, totals.toolCalls, totals.fileEdits);
    std::fprintf(stderr, "  %lld bytes of %zu files x %d in %.2f s\n", totals.bytes, transcripts.size(), scale, seconds);

    // The first query is the reported figure: the median of several runs after
    // one cold run; the others are listed for comparison.
    for (qsizetype q = 0; q < queries.size(); ++q) {
        int hits = 0;
        const double cold = searchMilliseconds(index, queries[q], hits);
        std::vector<double> runs;
        for (int i = 0; i < 7; ++i)
            runs.push_back(searchMilliseconds(index, queries[q], hits));
        std::sort(runs.begin(), runs.end());
        if (q == 0)
            std::printf("search: %.2f ms\n", runs[runs.size() / 2]);
        std::fprintf(stderr, "  search \"%s\": %d results, cold %.2f ms, median %.2f ms\n", qPrintable(queries[q]), hits, cold,
                     runs[runs.size() / 2]);
    }
    opened->reset();
    QDir(*work).removeRecursively();
    if (scale == 0 && keep.isEmpty())
        std::fprintf(stderr, "--scale 0 searches an index given with --keep\n");
    return 0;
}
