// Ingests recorded transcripts into a fresh session index through the
// product's own path (SessionIngestor for Claude Code transcripts,
// CodexIngestionHub for Codex rollouts) and times first-page searches.
//
//   orlo-bench-ingest [FOLDER] [--scale N] [--messages M] [--query TEXT]...
//                     [--keep INDEX-FILE] [--work FOLDER] [--no-optimize]
//
// FOLDER defaults to the recorded transcripts in the repository. With --scale N
// the folder is ingested N times, each pass a copy whose session ids are made
// unique; --messages M keeps adding passes until the index holds at least M
// messages. Passes are written to a work folder (--work, default a private
// temporary folder) in rounds of about 256 MB, each round written before it is
// timed and deleted after, so the input on disk stays small and is read from
// the page cache as an agent's freshly written lines are. The ingest's CPU
// time is the whole process's (the index checkpoints on a thread of its own).
//
// After the passes the search index is optimised as a backfill that wrote as
// many messages does (timed apart from the ingest); --no-optimize leaves it
// as the batches wrote it.
//
// --keep writes the index to INDEX-FILE and keeps it; with --scale 0 nothing
// is ingested and the searches run on that file.
//
// Search: for every query, the first search in a fresh process (a child that
// opens the index and searches once; the median of five children, in wall and
// in CPU time), then the median and 95th percentile of 41 searches in this
// process after one unmeasured run, in milliseconds of wall and of CPU time.
// Beside them, "all matches" is the median CPU time of five runs of the plain
// ranked query over every match ("MATCH ... ORDER BY
// rank LIMIT 100" with snippets), which search narrows to the newest matches.
//
// Pin to one core for the figures: taskset -c 2 orlo-bench-ingest ...

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/CodexTranscriptReader.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Watching/CodexIngestionHub.h"
#include "OrloCore/Watching/SessionIngestor.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace orlo;

namespace {

// One recorded transcript: where it is below the input folder, its bytes, and
// the session ids its lines or name carry (replaced in every copy).
struct Transcript {
    QString relativePath;
    bool codex = false;
    QByteArray content;
    QStringList ids;
};

bool isRollout(const QByteArray& content, const QString& path)
{
    return QFileInfo(path).fileName().startsWith(u"rollout-") || content.left(256).contains("\"type\":\"session_meta\"");
}

std::vector<Transcript> readTranscripts(const QString& folder)
{
    const ClaudeTranscriptReader claude;
    const CodexTranscriptReader codex(QStringLiteral("/bench/.codex"));
    std::vector<Transcript> transcripts;
    QDirIterator it(folder, {QStringLiteral("*.jsonl")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        Transcript t;
        t.relativePath = QDir(folder).relativeFilePath(path);
        t.content = file.readAll();
        t.codex = isRollout(t.content, path);
        const TranscriptReader& reader = t.codex ? static_cast<const TranscriptReader&>(codex) : claude;
        const TranscriptFileContext context = reader.context(path);
        QSet<QString> ids;
        for (const std::optional<QString>& id : {context.sessionId, context.parentSessionId}) {
            if (id && !id->isEmpty())
                ids.insert(*id);
        }
        for (const QByteArray& line : t.content.split('\n')) {
            if (const auto event = reader.parse(QByteArrayView(line)); event && event->sessionId && !event->sessionId->isEmpty())
                ids.insert(*event->sessionId);
        }
        t.ids = QStringList(ids.cbegin(), ids.cend());
        // Longer ids first, so an id inside another is replaced after it.
        std::sort(t.ids.begin(), t.ids.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        transcripts.push_back(std::move(t));
    }
    std::sort(transcripts.begin(), transcripts.end(),
              [](const Transcript& a, const Transcript& b) { return a.relativePath < b.relativePath; });
    return transcripts;
}

// Moves every "timestamp" value of the content `days` later, so that copies
// of one transcript do not hold the same times (their messages would all fall
// between each other's in the index, which no real history does).
QByteArray shiftTimestamps(const QByteArray& content, int days)
{
    if (days == 0)
        return content;
    QByteArray shifted;
    shifted.reserve(content.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = content.indexOf("\"timestamp\":", from);
        if (at < 0)
            break;
        qsizetype valueStart = at + 12;
        while (valueStart < content.size() && content.at(valueStart) == ' ')
            ++valueStart;
        if (valueStart >= content.size() || content.at(valueStart) != '"') {
            shifted.append(content.constData() + from, valueStart - from);
            from = valueStart;
            continue;
        }
        ++valueStart;
        const qsizetype valueEnd = content.indexOf('"', valueStart);
        if (valueEnd < 0)
            break;
        shifted.append(content.constData() + from, valueStart - from);
        // Only the date changes: "YYYY-MM-DD" and the rest as it was.
        const QDate date = valueEnd - valueStart >= 10
            ? QDate(content.mid(valueStart, 4).toInt(), content.mid(valueStart + 5, 2).toInt(),
                    content.mid(valueStart + 8, 2).toInt())
            : QDate();
        if (date.isValid()) {
            shifted.append(date.addDays(days).toString(Qt::ISODate).toLatin1());
            from = valueStart + 10;
        } else {
            from = valueStart;
        }
    }
    shifted.append(content.constData() + from, content.size() - from);
    return shifted;
}

// Writes pass `pass` of the input below root: Claude Code transcripts under
// root/claude/<pass>/..., Codex rollouts under root/codex/sessions/<pass>/...,
// every session id given the suffix "-p<pass>" (in file and folder names too)
// and every time moved <pass> days later.
// Returns the written paths with whether each is a rollout.
std::vector<std::pair<QString, bool>> writePass(const std::vector<Transcript>& transcripts, const QString& root, int pass)
{
    const QString suffix = QStringLiteral("-p%1").arg(pass);
    const QByteArray suffixUtf8 = suffix.toUtf8();
    std::vector<std::pair<QString, bool>> written;
    for (const Transcript& t : transcripts) {
        QByteArray content = shiftTimestamps(t.content, pass);
        QString relative = t.relativePath;
        for (const QString& id : t.ids) {
            const QByteArray from = id.toUtf8();
            content.replace(from, from + suffixUtf8);
            relative.replace(id, id + suffix);
        }
        const QString path = root + (t.codex ? QStringLiteral("/codex/sessions/") : QStringLiteral("/claude/"))
            + QString::number(pass) + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            continue;
        }
        written.emplace_back(path, t.codex);
    }
    return written;
}

qint64 completeLineBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray data = file.readAll();
    return data.lastIndexOf('\n') + 1;
}

qint64 messageCount(const QString& indexPath)
{
    sqlite3* db = nullptr;
    qint64 count = -1;
    if (sqlite3_open_v2(indexPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM message_meta;", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

double searchMilliseconds(SessionIndex& index, const QString& query, int& hits)
{
    QElapsedTimer timer;
    timer.start();
    const auto results = index.search(query);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    hits = results ? int(results->size()) : -1;
    if (!results)
        std::fprintf(stderr, "search \"%s\" failed: %s\n", qPrintable(query), qPrintable(results.reason()));
    return ms;
}

// CPU time of this thread: on a machine shared with other work the wall time
// also counts the time spent waiting for the core.
qint64 threadCpuNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// CPU time of the whole process: the ingest's figure counts the threads the
// index runs beside the ingesting one (its checkpoints).
qint64 processCpuNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[at];
}

// The plain ranked query over every match, on a connection of its own: the
// median of five runs after one unmeasured run, in milliseconds of CPU time.
double rankedOverAllMatches(const QString& indexPath, const QString& query)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::vector<double> runs;
    if (sqlite3_open_v2(indexPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "SELECT session_id, snippet(messages, 2, '[', ']', '...', 10) FROM messages "
                                  "WHERE messages MATCH ? ORDER BY rank LIMIT 100;",
                              -1, &statement, nullptr)
            == SQLITE_OK) {
        const QByteArray phrase = SessionIndex::ftsPhrase(query).toUtf8();
        for (int i = 0; i < 6; ++i) {
            const qint64 cpuStart = threadCpuNanoseconds();
            sqlite3_reset(statement);
            sqlite3_bind_text(statement, 1, phrase.constData(), int(phrase.size()), SQLITE_STATIC);
            while (sqlite3_step(statement) == SQLITE_ROW) {
            }
            if (i > 0)
                runs.push_back(double(threadCpuNanoseconds() - cpuStart) / 1e6);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return runs.empty() ? -1 : percentile(runs, 0.5);
}

// The child's job: open the index, time one search, print the milliseconds.
int firstQuery(const QString& indexPath, const QString& query)
{
    auto opened = SessionIndex::open(indexPath);
    if (!opened)
        return 1;
    int hits = 0;
    const qint64 cpuStart = threadCpuNanoseconds();
    const double ms = searchMilliseconds(**opened, query, hits);
    std::printf("%.3f %.3f %d\n", ms, double(threadCpuNanoseconds() - cpuStart) / 1e6, hits);
    return 0;
}

// The first search of a fresh process: wall and CPU milliseconds.
std::pair<double, double> firstQueryInFreshProcess(const QString& indexPath, const QString& query)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-query"), indexPath, query});
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        return {-1, -1};
    const QList<QByteArray> fields = child.readAllStandardOutput().split(' ');
    return {fields.value(0).toDouble(), fields.value(1).toDouble()};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == u"--first-query")
        return firstQuery(args[1], args[2]);

    QString folder = QStringLiteral(ORLO_SOURCE_DIR "/Tests/Data/Recorded/transcripts");
    int scale = 1;
    qint64 targetMessages = 0;
    QStringList queries;
    QString keep;
    QString workRoot;
    bool optimize = true;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--scale" && i + 1 < args.size())
            scale = std::max(0, args[++i].toInt());
        else if (args[i] == u"--messages" && i + 1 < args.size())
            targetMessages = args[++i].toLongLong();
        else if (args[i] == u"--keep" && i + 1 < args.size())
            keep = args[++i];
        else if (args[i] == u"--work" && i + 1 < args.size())
            workRoot = args[++i];
        else if (args[i] == u"--no-optimize")
            optimize = false;
        else if (args[i] == u"--query" && i + 1 < args.size())
            queries.append(args[++i]);
        else if (!args[i].startsWith(u"--"))
            folder = args[i];
        else {
            std::fprintf(stderr, "usage: orlo-bench-ingest [FOLDER] [--scale N] [--messages M] [--query TEXT]... "
                                 "[--keep INDEX-FILE] [--work FOLDER] [--no-optimize]\n");
            return 2;
        }
    }
    if (queries.isEmpty())
        queries = {QStringLiteral("the"), QStringLiteral("test"), QStringLiteral("compile error"),
                   QStringLiteral("zzzunfound")};

    QString work;
    if (workRoot.isEmpty()) {
        const auto made = files::makePrivateTemporaryDirectory(QStringLiteral("bench-ingest"));
        if (!made) {
            std::fprintf(stderr, "no temporary folder: %s\n", qPrintable(made.reason()));
            return 1;
        }
        work = *made;
    } else {
        work = workRoot + QStringLiteral("/bench-ingest-") + QString::number(QCoreApplication::applicationPid());
        if (!QDir().mkpath(work)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(work));
            return 1;
        }
    }
    const QString indexPath = keep.isEmpty() ? work + QStringLiteral("/index.sqlite3") : keep;

    {
        auto opened = SessionIndex::open(indexPath);
        if (!opened) {
            std::fprintf(stderr, "cannot open the index: %s\n", qPrintable(opened.reason()));
            return 1;
        }
        const std::shared_ptr<SessionIndex> index = *opened;
        const std::vector<Transcript> transcripts = scale > 0 ? readTranscripts(folder) : std::vector<Transcript>();
        const QString input = work + QStringLiteral("/input");
        SessionIngestor claude(index, std::make_shared<ClaudeTranscriptReader>());
        CodexIngestionHub codex(index, {input + QStringLiteral("/codex")});

        qint64 bytes = 0;
        qint64 files = 0;
        qint64 nanoseconds = 0;
        qint64 cpuNanoseconds = 0;
        int passes = 0;
        auto wanted = [&](int pass) {
            if (pass < scale)
                return true;
            if (targetMessages <= 0 || index->messagesWritten() >= targetMessages)
                return false;
            // Passes still needed at the rate of those so far.
            const qint64 perPass = std::max<qint64>(1, index->messagesWritten() / std::max(1, passes));
            return pass - passes < (targetMessages - index->messagesWritten() + perPass - 1) / perPass;
        };
        while (scale > 0 && wanted(passes)) {
            // A round: passes written until about roundBytes are on disk, then
            // ingested one after another under one timer, so that work the
            // index leaves to its own threads (checkpoints) is timed with the
            // ingest that caused it, not with the writing of the next round.
            constexpr qint64 roundBytes = 256 * 1000 * 1000;
            std::vector<std::vector<std::pair<QString, bool>>> round;
            qint64 written = 0;
            for (int pass = passes; written < roundBytes && wanted(pass); ++pass) {
                round.push_back(writePass(transcripts, input, pass));
                for (const auto& [path, rollout] : round.back())
                    written += completeLineBytes(path);
            }
            QElapsedTimer timer;
            timer.start();
            const qint64 cpuStart = processCpuNanoseconds();
            for (const auto& pass : round) {
                // One pass is what a backfill hands the ingestors: the files
                // of a folder, in one call each.
                QStringList claudePaths;
                QStringList codexPaths;
                for (const auto& [path, rollout] : pass)
                    (rollout ? codexPaths : claudePaths).append(path);
                if (const Status status = claude.ingest(claudePaths); !status.ok())
                    std::fprintf(stderr, "%s\n", qPrintable(status.reason()));
                codex.ingest(codexPaths);
                files += qint64(pass.size());
            }
            nanoseconds += timer.nsecsElapsed();
            cpuNanoseconds += processCpuNanoseconds() - cpuStart;
            bytes += written;
            passes += int(round.size());
            QDir(input).removeRecursively();
        }
        if (passes > 0) {
            const double seconds = double(nanoseconds) / 1e9;
            std::printf("ingest: %.1f MB/s, %.1f MB/s of CPU time (%lld bytes of %lld files, %d passes, %.2f s), "
                        "%lld messages\n",
                        double(bytes) / 1e6 / seconds, double(bytes) * 1e3 / double(cpuNanoseconds), bytes, files,
                        passes, seconds, messageCount(indexPath));
        } else {
            std::printf("index: %lld messages\n", messageCount(indexPath));
        }
        if (optimize && index->messagesWritten() >= SessionIndex::messagesWorthOptimizing) {
            QElapsedTimer timer;
            timer.start();
            const qint64 cpuStart = threadCpuNanoseconds();
            if (const Status status = index->optimizeSearch(); !status.ok())
                std::fprintf(stderr, "optimize failed: %s\n", qPrintable(status.reason()));
            std::printf("optimize: %.2f s, %.2f s of CPU time\n", double(timer.nsecsElapsed()) / 1e9,
                        double(threadCpuNanoseconds() - cpuStart) / 1e9);
        }
    }

    // Every query: the first search of a fresh process, then warm figures in
    // this one (its first run unmeasured).
    auto opened = SessionIndex::open(indexPath);
    if (!opened) {
        std::fprintf(stderr, "cannot open the index: %s\n", qPrintable(opened.reason()));
        return 1;
    }
    SessionIndex& index = **opened;
    std::printf("%-16s %8s %10s %10s %10s %10s %10s %10s %12s\n", "query", "results", "first", "first CPU",
                "median", "median CPU", "p95", "p95 CPU", "all matches");
    for (const QString& query : std::as_const(queries)) {
        std::vector<double> first;
        std::vector<double> firstCpu;
        for (int i = 0; i < 5; ++i) {
            const auto [wall, cpu] = firstQueryInFreshProcess(indexPath, query);
            first.push_back(wall);
            firstCpu.push_back(cpu);
        }
        int hits = 0;
        searchMilliseconds(index, query, hits);
        std::vector<double> runs;
        std::vector<double> cpuRuns;
        for (int i = 0; i < 41; ++i) {
            const qint64 cpuStart = threadCpuNanoseconds();
            runs.push_back(searchMilliseconds(index, query, hits));
            cpuRuns.push_back(double(threadCpuNanoseconds() - cpuStart) / 1e6);
        }
        std::printf("%-16s %8d %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %12.2f\n",
                    qPrintable(QStringLiteral("\"%1\"").arg(query)), hits, percentile(first, 0.5),
                    percentile(firstCpu, 0.5), percentile(runs, 0.5), percentile(cpuRuns, 0.5), percentile(runs, 0.95),
                    percentile(cpuRuns, 0.95), rankedOverAllMatches(indexPath, query));
    }
    opened->reset();
    if (keep.isEmpty() || !workRoot.isEmpty())
        QDir(work).removeRecursively();
    return 0;
}
