// Measures the review diff model and the user's own stores:
//
//   orlo-bench-intent [--only diff|stores|ingest] [TRANSCRIPT]
//   orlo-bench-intent --only open-large PATH [MEGABYTES]
//
// - parsing a 50,000-line unified diff and pairing all of its lines;
// - the intent store's and the message store's hot queries over 10,000 rows in
//   each table, in a realistic spread and in the worst case;
// - how long a first ingest of a large transcript (TRANSCRIPT repeated to about
//   100 MB, default: the largest recorded one) holds the shared file's write
//   lock, and how long intent-store writes wait for it meanwhile;
// - with open-large alone: opening an index.sqlite3 of about a gigabyte, made
//   at PATH once and kept for the next run.

#include "OrloCore/Foundation/Sqlite.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Intent/IndexDatabase.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Intent/TableSalvage.h"
#include "OrloCore/Messages/PanelMessageStore.h"
#include "OrloCore/Review/BranchDiff.h"
#include "OrloCore/Watching/SessionIngestor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <time.h>
#include <vector>

using namespace orlo;

namespace {

// All figures are in milliseconds. median and cpuMedian are taken from two separately sorted
// lists, so they may come from different runs.
struct Figures {
    double median = 0;
    double worst = 0;
    // The calling thread's processor time: what the work costs on a machine
    // that is not busy with anything else.
    double cpuMedian = 0;
};

// Reads a clock that advances only while the calling thread is running, so time spent asleep or
// waiting for a lock is left out, and so is work done on other threads. A reading of 2 s and
// 500,000,000 ns gives 2500 ms.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Times body, with before run untimed ahead of each run.
Figures measure(int runs, const std::function<void()>& body, const std::function<void()>& before = {})
{
    // runs must be at least 1, because the lookups after the loop read elements of these lists.
    std::vector<double> times;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        // before runs ahead of both clock readings, so what it does to the store or the file is
        // not charged to body. A default-constructed std::function tests false and is skipped.
        if (before)
            before();
        QElapsedTimer timer;
        // Processor time is read outside the wall-clock interval at both ends, so it includes the
        // small cost of reading the timer and storing its value.
        const double cpuStart = threadCpuMs();
        timer.start();
        body();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - cpuStart);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    // The lists are sorted, so the last time is the worst and the one at half the size is the
    // median: index 7 of 15 runs. With an even count it is the upper of the two middle ones, index
    // 25 of 50.
    return {times[times.size() / 2], times.back(), cpu[cpu.size() / 2]};
}

// The machine's load: the figures mean little when it is far above its cores.
void reportLoad(const char* when)
{
    double load[3] = {0, 0, 0};
    // getloadavg returns how many averages it filled in, or -1. With anything but all three,
    // nothing is printed.
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// A negative rows means there is no count to show. Zero is a real result and is printed as "(0
// rows)".
void report(const char* what, const Figures& figures, qsizetype rows = -1)
{
    std::printf("  %-58s median %7.3f ms (processor %7.3f ms), worst %7.3f ms", what, figures.median,
                figures.cpuMedian, figures.worst);
    if (rows >= 0)
        std::printf(" (%lld rows)", static_cast<long long>(rows));
    std::printf("\n");
}

// Offsets count from a fixed moment rather than from the clock, so two runs store the same times,
// and a larger offset is a later record. The steps after the filling use offsets from 20000 up,
// which puts their times after the filled rows' 0 to 10000.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'780'000'000 + seconds, Qt::UTC);
}

// A patch as git prints it: `files` files of one hunk each, every hunk
// alternating runs of removed and added lines with context between them.
QString makePatch(int files, int linesPerFile)
{
    QString patch;
    for (int f = 0; f < files; ++f) {
        const QString path = QStringLiteral("src/module%1/file%1.cpp").arg(f);
        // arg() fills the lowest-numbered marker left in the text, wherever it occurs. The path
        // therefore goes into every %1 first and the line count into both %2 afterwards, so the
        // two calls cannot change places.
        patch += QStringLiteral("diff --git a/%1 b/%1\nindex 1111111..2222222 100644\n--- a/%1\n+++ b/%1\n"
                                "@@ -1,%2 +1,%2 @@ namespace orlo {\n")
                     .arg(path)
                     .arg(linesPerFile);
        for (int i = 0; i < linesPerFile; ++i) {
            // Ten lines form one cycle: phases 0 to 2 are removed, 3 to 5 added and 6 to 9
            // context. A file of 500 lines thus has 150 removed, 150 added and 200 context lines.
            const int phase = i % 10;
            const char marker = phase < 3 ? '-' : phase < 6 ? '+' : ' ';
            patch += QLatin1Char(marker) + QStringLiteral("    const auto value%1 = compute(input%1, options); // %2\n")
                                              .arg(i)
                                              .arg(f);
        }
    }
    return patch;
}

void benchDiff()
{
    std::printf("Branch diff (50,000 hunk lines)\n");
    // Both shapes come to 50,000 lines, 100 times 500 and 1 times 50,000, so a difference between
    // their figures comes from how the lines are spread over files.
    const struct {
        const char* name;
        int files;
        int lines;
    } shapes[] = {{"100 files of 500 lines", 100, 500}, {"one file of 50,000 lines", 1, 50000}};
    for (const auto& shape : shapes) {
        // The patch is built once, outside the timed bodies, so its cost is in none of the
        // figures.
        const QString patch = makePatch(shape.files, shape.lines);
        qsizetype rows = 0;
        // The limit of 1,000,000 lines per file is far above the 50,000 of the largest one, so the
        // uncapped runs parse all the lines.
        const Figures both = measure(15, [&] {
            const QList<DiffFile> files = BranchDiff::parse(patch, 1'000'000).value();
            // Starting again from zero makes the reported count that of a single run and not the
            // sum of all fifteen.
            rows = 0;
            for (const DiffFile& file : files) {
                for (const DiffHunk& hunk : file.hunks)
                    rows += DiffPairing::rows(hunk).size();
            }
        });
        const Figures parseOnly = measure(15, [&] { BranchDiff::parse(patch, 1'000'000); });
        // Going by the 2,000 lines in the label below, the cap only matters for the single large
        // file; files of 500 lines stay under it.
        const Figures capped = measure(15, [&] { BranchDiff::parse(patch, BranchDiff::defaultMaxLinesPerFile); });
        // Converted to UTF-8 first because a QString holds UTF-16, whose length is not the patch's
        // size in bytes.
        std::printf(" %s (%.1f MB):\n", shape.name, patch.toUtf8().size() / 1e6);
        report("parse, uncapped, and pair every hunk", both, rows);
        report("parse, uncapped", parseOnly);
        report("parse with the 2,000-line cap per file", capped);
    }
}

void fillStores(IntentStore& intent, PanelMessageStore& messages, bool worstCase)
{
    // 10,000 next steps: realistic over 500 threads with a few workstreams;
    // worst case every row its own thread.
    for (int i = 0; i < 10000; ++i) {
        // In the spread, 20 steps fall on each of the 500 threads. As 50 divides 500, a branch
        // always meets the same repository: steps 123 and 623 are both branch-123 in repo23.
        const int thread = worstCase ? i : i % 500;
        // Every seventh step names a workstream itself and the others leave it empty, so a thread
        // mixes both kinds. Step 14 has session-14 and ws-2, while step 514 of the same thread has
        // none.
        intent.recordNext(ThreadNextRecord{QStringLiteral("/home/me/src/repo%1").arg(thread % 50),
                                           QStringLiteral("branch-%1").arg(thread),
                                           QStringLiteral("in progress"),
                                           QStringLiteral("Next step number %1 with some words").arg(i),
                                           QStringLiteral("agent"),
                                           QStringLiteral("session-%1").arg(i % 2000),
                                           at(i),
                                           std::nullopt,
                                           i % 7 == 0 ? std::optional<QString>(QStringLiteral("ws-%1").arg(i % 3))
                                                      : std::nullopt});
        // Only sessions 0 to 299 of the 2,000 named above get an assignment, 75 to each of four
        // workstreams, so most steps belong to a session without one.
        if (i < 300)
            intent.assignSession(QStringLiteral("session-%1").arg(i), QStringLiteral("ws-%1").arg(i % 4), at(i));
    }
    // 10,000 queue items: realistic, all but 200 dismissed or dispatched;
    // worst case all queued.
    for (int i = 0; i < 10000; ++i) {
        // The item's id comes back from the store, and the dismissal below needs it. In the
        // spread, items 0 to 199 stay queued and the other 9,800 are dismissed one second after
        // they were added.
        const auto item = intent.addQueueItem(QueueItemDraft{QStringLiteral("Parked work item %1").arg(i), {},
                                                              QStringLiteral("/home/me/src/repo%1").arg(i % 50), {}, {},
                                                              {}},
                                              at(i));
        if (!worstCase && i >= 200)
            intent.dismissQueueItem(item->id, at(i + 1));
    }
    // 10,000 messages among 100 panels; worst case all to and from one panel.
    for (int i = 0; i < 10000; ++i) {
        PanelMessageDraft draft;
        draft.senderPanelId = QStringLiteral("panel-%1").arg(worstCase ? 1 : i % 100);
        draft.senderTitle = QStringLiteral("reviewer");
        // Since 7 and 100 share no factor, the recipients run through all 100 panels. In the
        // spread, panel-0, the one queried later, is addressed by messages 0, 100, 200 and so on.
        // Those are multiples of ten as well, so none of its messages is marked read, although
        // only a tenth of the whole table is left unread.
        draft.recipientPanelId = QStringLiteral("panel-%1").arg(worstCase ? 0 : (i * 7) % 100);
        draft.body = QStringLiteral("Message %1: please look at the failing test in src/module.cpp").arg(i);
        const auto posted = messages.post(draft, at(i));
        if (!worstCase && i % 10 != 0)
            messages.markRead({posted->id}, at(i + 1));
    }
}

void benchStores(const QString& folder)
{
    for (const bool worstCase : {false, true}) {
        const QString path = folder + (worstCase ? "/worst.sqlite3" : "/spread.sqlite3");
        // The session index makes the file and puts it in WAL mode, as in the application.
        SessionIndex::open(path);
        IntentStoreError intentError;
        std::shared_ptr<IntentStore> intent = IntentStore::open(path, intentError);
        PanelMessageStoreError messageError;
        std::shared_ptr<PanelMessageStore> messages = PanelMessageStore::open(path, messageError);
        // A store that does not open ends the whole section, so a failure in the spread also skips
        // the worst case.
        if (!intent || !messages) {
            std::printf("cannot open %s\n", qPrintable(path));
            return;
        }
        QElapsedTimer filling;
        filling.start();
        fillStores(*intent, *messages, worstCase);
        std::printf("Stores, 10,000 rows per table, %s (filled in %.1f s)\n",
                    worstCase ? "worst case: every next step its own thread, every item queued, every message "
                                "to one panel"
                              : "spread: 500 threads, 200 queued items, 100 panels with 10% unread",
                    filling.elapsed() / 1000.0);
        // Both helpers below write the latest run's row count here, so the number reported is that
        // of the last of the 50 runs.
        qsizetype rows = 0;
        const auto timed = [&](const char* name, const std::function<qsizetype()>& query) {
            // A cost paid only on the first of the 50 runs shows up in the worst figure and hardly
            // in the median.
            const Figures figures = measure(50, [&] { rows = query(); });
            report(name, figures, rows);
        };
        {
            // A yardstick for this machine's speed at the time: a plain read of
            // 10,000 rows of three columns on a connection of its own.
            sqlite::StoreError error;
            // This connection lives only inside the block, so it is gone before the commits that
            // follow.
            auto plain = sqlite::Database::openReadOnly(path, 2000, error);
            timed("reference: plain read of 10,000 rows", [&] {
                // The callback turns the first two columns into text, so the figure covers
                // fetching values as well as stepping through the rows.
                return plain
                    ->query("SELECT repo_path, branch, created_at FROM thread_next;",
                            [](const sqlite::Statement& row) { return row.text(0).size() + row.text(1).size(); })
                    ->size();
            });
        }
        // A connection of its own stands in for the session index: its
        // commits (an ingest batch) change the file but no table read here.
        sqlite::StoreError otherError;
        auto other = sqlite::Database::open(path, 2000, otherError);
        other->execute("CREATE TABLE IF NOT EXISTS bench_other (value INTEGER);");
        // One counter serves all the steps of this pass and is never set back within it, so
        // inserted ids stay distinct and updates write new values. The first step uses 0 to 49,
        // the next one 50 to 99, and so on.
        int change = 0;
        const auto afterEach = [&](const char* name, const std::function<qsizetype()>& query,
                                   const std::function<void()>& before) {
            // The change is made in before, so only the query that follows it is timed, not the
            // commit.
            const Figures figures = measure(50, [&] { rows = query(); }, before);
            report(name, figures, rows);
        };
        const auto otherCommit = [&] { other->run("INSERT INTO bench_other VALUES (?);", change++); };
        const auto nexts = [&] { return qsizetype(intent->currentNexts()->size()); };
        const auto queue = [&] { return qsizetype(intent->queueItems()->size()); };
        const auto unread = [&] { return qsizetype(messages->unread("panel-0")->size()); };
        const auto traffic = [&] { return qsizetype(messages->traffic("panel-0")->size()); };

        std::printf(" currentNexts()\n");
        timed("  again, nothing changed", nexts);
        afterEach("  after another table's commit (an ingest batch)", nexts, otherCommit);
        afterEach("  after this store's own new next step", nexts, [&] {
            intent->recordNext(ThreadNextRecord{"/home/me/src/repo1", QStringLiteral("branch-%1").arg(change % 500),
                                                {}, QString::number(change), "agent", {}, at(20000 + change), {}, {}});
            ++change;
        });
        afterEach("  after another connection's new next step", nexts, [&] {
            // Written in plain SQL on the other connection, so the row does not pass through the
            // intent store's own methods and the store can learn of it only from the file.
            other->run("INSERT INTO thread_next (id, repo_path, branch, next, author, created_at) "
                       "VALUES (?, '/home/me/src/repo2', 'branch-2', 'theirs', 'user', ?);",
                       QString::number(change), at(100000 + change));
            // Raised in a statement of its own because the call above reads change twice, and C++
            // does not fix the order in which arguments are evaluated.
            ++change;
        });
        afterEach("  after another connection dismisses an older step", nexts, [&] {
            // The remainder keeps the row number between 1 and 9000, within the 10,000 filled rows
            // and short of the newest ones. With change at 150 it is row 151, and each run takes
            // the next row.
            other->run("UPDATE thread_next SET dismissed_at = ? WHERE rowid = ?;", at(200000 + change),
                       qint64(1 + change % 9000));
            ++change;
        });
        afterEach("  after a session moves to another workstream", nexts, [&] {
            intent->assignSession(QStringLiteral("session-%1").arg(change % 300), QStringLiteral("ws-%1").arg(change % 4),
                                  at(300000 + change));
            ++change;
        });
        std::printf(" queueItems()\n");
        timed("  again, nothing changed", queue);
        afterEach("  after another table's commit (an ingest batch)", queue, otherCommit);
        afterEach("  after this store's own new item", queue, [&] {
            intent->addQueueItem(QueueItemDraft{QString::number(change), {}, {}, {}, {}, {}}, at(30000 + change));
            ++change;
        });
        afterEach("  after another connection's change of a queued item", queue, [&] {
            // Row 1 is the first item filled in, which is still queued in both passes. Only its
            // title changes, so the number of queued items stays the same.
            other->run("UPDATE queue_items SET title = ? WHERE rowid = 1;", QString::number(change++));
        });
        afterEach("  after another connection's new item", queue, [&] {
            other->run("INSERT INTO queue_items (id, text, created_at) VALUES (?, 'theirs', ?);",
                       QStringLiteral("q%1").arg(change), at(30000 + change));
            ++change;
        });
        // The element type is spelled out because the two lambdas have different types, and the
        // braces need one common type to loop over.
        for (const auto& [name, query] :
             {std::pair<const char*, std::function<qsizetype()>>{" unread(forPanel:)", unread},
              std::pair<const char*, std::function<qsizetype()>>{" traffic(forPanel:)", traffic}}) {
            std::printf("%s\n", name);
            timed("  again, nothing changed", query);
            afterEach("  after another table's commit (an ingest batch)", query, otherCommit);
            afterEach("  after another panel's message is posted and read", query, [&] {
                // Neither panel-5 nor panel-6 is the panel queried, so the table changes while the
                // right answer for panel-0 does not.
                const auto posted = messages->post(PanelMessageDraft{PanelMessage::Kind::agent, "panel-5", {}, {}, {},
                                                                     "panel-6", {}, "x"},
                                                   at(40000 + change++));
                messages->markRead({posted->id}, at(40000 + change++));
            });
            afterEach("  after another connection posts to the panel and marks one read", query, [&] {
                other->run("INSERT INTO panel_messages (id, kind, sender_panel_id, recipient_panel_id, body, sent_at) "
                           "VALUES (?, 'agent', 'panel-9', 'panel-0', 'theirs', ?);",
                           QStringLiteral("m%1").arg(change), at(50000 + change));
                // The row is chosen in a subquery because SQLite accepts ORDER BY and LIMIT
                // directly on an UPDATE only in builds with that option. As one message arrives
                // and one is marked read per run, the panel's unread count stays level.
                other->run("UPDATE panel_messages SET read_at = ? WHERE rowid = (SELECT rowid FROM panel_messages "
                           "WHERE recipient_panel_id = 'panel-0' AND read_at IS NULL ORDER BY sent_at LIMIT 1);",
                           at(60000 + change));
                ++change;
            });
        }
        std::printf(" read in full by a store just opened\n");
        // Declared outside the lambda so that the stores opened in before are still there when the
        // timed query runs.
        std::shared_ptr<IntentStore> freshIntent;
        std::shared_ptr<PanelMessageStore> freshMessages;
        const auto openFresh = [&] {
            // Both stores are replaced ahead of every run, so a query never meets an object that
            // has answered before. The opening itself is not in the figure.
            freshIntent = IntentStore::open(path, intentError);
            freshMessages = PanelMessageStore::open(path, messageError);
        };
        afterEach("  currentNexts()", [&] { return qsizetype(freshIntent->currentNexts()->size()); }, openFresh);
        afterEach("  queueItems()", [&] { return qsizetype(freshIntent->queueItems()->size()); }, openFresh);
        afterEach("  unread(forPanel:)", [&] { return qsizetype(freshMessages->unread("panel-0")->size()); },
                  openFresh);
        afterEach("  traffic(forPanel:)", [&] { return qsizetype(freshMessages->traffic("panel-0")->size()); },
                  openFresh);
        // The stores and the other connection are released before start-up is timed, so the
        // openings below do not share the file with them.
        freshIntent.reset();
        freshMessages.reset();
        other.reset();
        intent.reset();
        messages.reset();
        // Start-up: the damage check of the user's tables, then the three stores.
        report("opening the three stores at start-up", measure(5, [&] { IndexDatabase::open(path); }));
    }
}

// Runs two threads on one database file: the calling thread ingests the enlarged transcript while
// a second one keeps adding next steps and times each write. A write that has to wait for the
// ingest's lock shows up as a long entry in waits.
void benchIngestLock(const QString& folder, const QString& transcript)
{
    QFile source(transcript);
    if (!source.open(QIODevice::ReadOnly)) {
        std::printf("cannot read %s\n", qPrintable(transcript));
        return;
    }
    const QByteArray once = source.readAll();
    const QString copy = folder + "/big-session.jsonl";
    {
        // The block's end closes the file, which flushes its buffer, before the ingestor opens the
        // copy by name.
        QFile out(copy);
        out.open(QIODevice::WriteOnly);
        // Whole copies only, rounded down: a 30 MB transcript is written 3 times, 90 MB in all.
        // One above 100 MB is still written once, and the inner limit keeps an empty file from
        // causing a division by zero.
        const int repeats = std::max<int>(1, int(100'000'000 / std::max<qsizetype>(once.size(), 1)));
        for (int i = 0; i < repeats; ++i)
            out.write(once);
    }
    const QString path = folder + "/ingest.sqlite3";
    auto index = SessionIndex::open(path);
    IntentStoreError error;
    auto intent = IntentStore::open(path, error);
    if (!index || !intent) {
        std::printf("cannot open %s\n", qPrintable(path));
        return;
    }
    SessionIngestor ingestor(*index, std::make_shared<ClaudeTranscriptReader>());

    std::atomic<bool> done = false;
    // waits and failures need no lock: only the writer touches them while it runs, and this thread
    // reads them after join().
    std::vector<double> waits;
    int failures = 0;
    std::thread writer([&] {
        int i = 0;
        while (!done) {
            QElapsedTimer timer;
            timer.start();
            // The timed span is the whole call, so a value includes the write itself as well as
            // any wait for the lock. The pause at the end of the loop is outside it.
            const Status written = intent->recordNext(ThreadNextRecord{"/r", "main", {}, QString::number(i++), "user",
                                                                       {}, at(i), {}, {}});
            waits.push_back(double(timer.nsecsElapsed()) / 1e6);
            // A failed write is counted here and its time stays in waits as well, so the longest
            // wait may belong to a write that gave up.
            if (!written)
                ++failures;
            // This is a pause between writes, not a fixed rate: after a write that took 200 ms,
            // the next one starts about 205 ms after the last.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    QElapsedTimer timer;
    timer.start();
    const Status ingested = ingestor.ingest(copy);
    // Taken before the writer is told to stop, so the time for its last write and pause is not
    // added to the ingest.
    const double ingestMs = timer.nsecsElapsed() / 1e6;
    // The flag must be set before join(), or the loop would never end. A write already under way
    // is finished and its time kept.
    done = true;
    writer.join();
    std::sort(waits.begin(), waits.end());
    std::printf("Ingest of %.0f MB in one batch while the intent store writes every 5 ms\n",
                QFileInfo(copy).size() / 1e6);
    // The writer may not have completed a single write when the ingest is short, hence the zeros
    // for an empty list. The text behind qPrintable lives until the end of this statement, so it
    // has to be used within the call.
    std::printf("  ingest %s in %.0f ms; %zu intent writes, longest %.0f ms, median %.2f ms, %d failed\n",
                ingested ? "done" : qPrintable(ingested.reason()), ingestMs, waits.size(),
                waits.empty() ? 0.0 : waits.back(), waits.empty() ? 0.0 : waits[waits.size() / 2], failures);
}

} // namespace

// Opening a large index.sqlite3 at start-up: a file of about `megabytes`
// (the session index's own tables hold nearly all of it, as in a long-used
// file; 10,000 next steps and messages beside them), made once at `path` and
// kept, so the same file can be opened by two builds.
void benchOpenLarge(const QString& path, qint64 megabytes)
{
    // A file already at the path is used as it is, and megabytes then has no effect. Another size
    // needs another path or the old file removed.
    if (!QFileInfo::exists(path)) {
        std::printf("making %s (%lld MB)...\n", qPrintable(path), static_cast<long long>(megabytes));
        // Filling takes a while and output to a pipe is buffered, so the notice is pushed out
        // first.
        std::fflush(stdout);
        {
            // Opening it this way creates the tables that the statements below insert into. The
            // inner block lets go of the result before the filling connection is opened.
            const IndexDatabaseOpening made = IndexDatabase::open(path);
        }
        sqlite::StoreError error;
        auto db = sqlite::Database::open(path, 5000, error);
        // Rows of about 1 KB: path, session and time of a file edit.
        const qint64 rows = megabytes * 1024;
        // The recursive queries count from 1 to their limit, so SQLite generates the rows itself
        // and none is passed in from here. The random ids and paths differ from row to row, and
        // the steps fall on 50 branches, 200 to each.
        const QByteArray fill =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + QByteArray::number(rows)
            + ") INSERT INTO file_edits (path, session_id, edited_at) SELECT '/repo/' || hex(randomblob(480)), "
              "'session-' || (i % 5000), i FROM n;"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
              "INSERT INTO thread_next (id, repo_path, branch, next, author, created_at) SELECT "
              "hex(randomblob(16)), '/repo', 'b' || (i % 50), 'next step ' || i, 'agent', i FROM n;"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
              "INSERT INTO panel_messages (id, kind, sender_panel_id, recipient_panel_id, body, sent_at) SELECT "
              "hex(randomblob(16)), 'agent', 'A', 'B', 'message ' || i, i FROM n;";
        if (!db || !db->execute(fill.constData())) {
            std::printf("could not fill %s\n", qPrintable(path));
            return;
        }
    }
    // Divided by 1,048,576 to match the 1,024 rows per megabyte above; the transcript and patch
    // sizes elsewhere use 1,000,000.
    std::printf("%s: %.0f MB\n", qPrintable(path), QFileInfo(path).size() / 1048576.0);
    // The opening without the version, cut and damage-marker checks: the
    // user's tables checked, then the three stores, as before they came.
    const auto userTablesDamaged = [](const QString& file) {
        sqlite::StoreError error;
        auto db = sqlite::Database::openReadOnly(file, IntentStore::busyTimeoutMs, error);
        // A file that cannot be opened for reading counts as not damaged here, because the check
        // needs a connection.
        return db && TableSalvaging::hasDamage(*db, IndexDatabase::userTables());
    };
    // The three stores are locals of the timed body, so the figure includes closing them. The
    // first run may have to fetch pages from the disk that later runs, and the measurement after
    // this one, find in the system's cache.
    report("opening it without the version and cut checks", measure(10, [&] {
               SessionIndex::Opening index = SessionIndex::openOrRebuild(path, userTablesDamaged);
               IntentStore::Opening intent = IntentStore::openOrEmpty(path);
               PanelMessageStoreError error;
               auto messages = PanelMessageStore::open(path, error);
           }));
    report("opening it at start-up (IndexDatabase::open)", measure(10, [&] { IndexDatabase::open(path); }));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString only;
    // --only is recognised only as the first argument with a name after it. Both are then removed,
    // so the first one left is the transcript, or the path for open-large.
    if (arguments.size() >= 2 && arguments.first() == QStringLiteral("--only")) {
        only = arguments.at(1);
        arguments = arguments.mid(2);
    }
    // Without --only all three ordinary sections run. open-large is not among them and is handled
    // before this test is used, so it has to be asked for by name.
    const auto runs = [&](const char* section) { return only.isEmpty() || only == QLatin1String(section); };
    // On a memory file system when there is one: the stores commit every change
    // with a sync, which would make filling them take minutes on a disk.
    QTemporaryDir folder(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/orlo-bench-intent-XXXXXX")
                                                   : QDir::tempPath() + "/orlo-bench-intent-XXXXXX");
    reportLoad("at the start");
    if (only == QLatin1String("open-large")) {
        // orlo-bench-intent --only open-large PATH [MEGABYTES]
        if (arguments.isEmpty()) {
            std::printf("usage: orlo-bench-intent --only open-large PATH [MEGABYTES]\n");
            return 1;
        }
        // The size is 1024 when left out. Text that is not a number becomes 0, which still makes a
        // file, with a single row of file edits.
        benchOpenLarge(arguments.first(), arguments.size() > 1 ? arguments.at(1).toLongLong() : 1024);
        return 0;
    }
    if (runs("diff"))
        benchDiff();
    if (runs("stores"))
        benchStores(folder.path());
    reportLoad("after the stores");
    if (!runs("ingest"))
        return 0;
    // The default path is joined from string literals when the program is compiled, so it points
    // into the source tree of that build.
    const QString transcript =
        !arguments.isEmpty() ? arguments.first()
                 : QStringLiteral(ORLO_SOURCE_DIR "/Tests/Data/Recorded/transcripts/claude/marot__spotter/test/fixtures/transcripts/"
                  "fa812bfe-b295-4cca-9c2f-fdf01028cb46.jsonl");
    // The enlarged copy and the databases lie in the temporary folder, which QTemporaryDir removes
    // when main returns.
    benchIngestLock(folder.path(), transcript);
    return 0;
}
