// Measures memory_search and memory_read over a repository with many memory
// cards, as the memory tools answer them.
//
//   orlo-bench-memory [--cards N] [--cards-per-session K] [--searches S]
//
// Cards are written as files and rows in a temporary folder first (N = 10,000
// by default, K = 4 cards per session). A search reads at most 400 rows and
// scores each: "warm" keeps the service's narrative cache between searches,
// "cold" starts every search with a new service (the operating system's page
// cache stays warm).

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Memory/MemoryCardMarkdown.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Memory/MemoryRetrievalRanker.h"
#include "OrloCore/Memory/MemoryRetrievalService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <sqlite3.h>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace orlo;

namespace {

// Each card, search and read below uses this one path, so the repository filter excludes none of
// the written cards.
const QString repoPath = QStringLiteral("/work/bench/app");

// Cards and queries draw from this same list, so a query's words are ones that occur in the cards
// and the ranking has matches to score.
const QStringList words{
    "login",    "token",     "refresh",  "keychain", "migration", "account",  "cursor",   "batch",    "sidebar",  "panel",
    "terminal", "scrollback", "watcher", "inotify",  "overflow",  "rescan",   "schema",   "index",    "sqlite",   "busy",
    "timeout",  "retry",     "backoff",  "deploy",   "staging",   "release",  "rollback", "feature",  "flag",     "cache",
    "stale",    "invalidate", "review",  "finding",  "diff",      "hunk",     "rename",   "binary",   "worktree", "branch",
    "merge",    "rebase",    "conflict", "prompt",   "handoff",   "session",  "transcript", "digest", "export",   "import",
    "parser",   "grapheme",  "unicode",  "emoji",    "layout",    "keyboard", "shortcut", "palette",  "theme",    "font",
};

// Needs a length of at least 1, because first() on an empty list is invalid. Words are drawn with
// replacement and may repeat; the capital goes into the picked copy, not into the shared list.
QString sentence(QRandomGenerator& random, int length)
{
    QStringList picked;
    for (int i = 0; i < length; ++i)
        picked.append(words[random.bounded(words.size())]);
    picked.first()[0] = picked.first()[0].toUpper();
    return picked.join(' ');
}

// The texts depend on the order of draws from the seeded generator: adding or moving one draw
// changes the later cards and the queries made after them, so timings no longer compare with
// earlier runs.
MemoryCard benchCard(QRandomGenerator& random, const QString& sessionId, const QDateTime& at)
{
    MemoryCard card;
    card.sessionId = sessionId;
    card.repoPath = repoPath;
    // About one card in four is on main; the others get a feature branch named after a random
    // word.
    card.branch = random.bounded(4) == 0 ? QStringLiteral("main") : QStringLiteral("feature/") + words[random.bounded(words.size())];
    card.agent = QStringLiteral("claude");
    card.author = QStringLiteral("agent");
    card.model = QStringLiteral("opus");
    card.createdAt = at;
    card.title = sentence(random, 5);
    card.objective = sentence(random, 12);
    card.status = sentence(random, 10);
    card.next = sentence(random, 9);
    card.decisions = sentence(random, 14) + "\n" + sentence(random, 12) + "\n" + sentence(random, 10);
    card.gotchas = sentence(random, 16) + " \u2014 " + sentence(random, 8);
    card.touchedFiles = {"src/" + words[random.bounded(words.size())] + ".cpp", "src/" + words[random.bounded(words.size())] + ".h"};
    return card;
}

// Counts the calling thread only, so work that a measured call hands to another thread would show
// in the wall time but not here. 2 s and 500,000 ns give 2000.5 ms.
double threadCpuMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Wall-clock and on-CPU times of repeated runs: on a busy machine the thread's
// own CPU time shows the work without the waits for a core.
struct Samples {
    // Entry i of both lists belongs to the same run; measure() appends to the two together.
    std::vector<double> wall;
    std::vector<double> cpu;

    // The CPU interval encloses the wall interval, so it also holds the timer's calls and the
    // storing of the wall sample. For very short work the CPU figure can therefore exceed the wall
    // figure.
    template <class Work>
    void measure(Work&& work)
    {
        QElapsedTimer timer;
        const double cpuStart = threadCpuMilliseconds();
        timer.start();
        work();
        wall.push_back(timer.nsecsElapsed() / 1e6);
        cpu.push_back(threadCpuMilliseconds() - cpuStart);
    }
};

// Takes a copy, so sorting leaves the caller's run order alone. Picks one sample without
// interpolating: for 200 samples a share of 0.5 gives index 100, the 101st smallest. The min keeps
// a share of 1 inside the list; at least one sample is required.
double percentile(std::vector<double> samples, double share)
{
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<size_t>(samples.size() * share))];
}

void report(const char* what, const Samples& s)
{
    std::printf("%-40s wall median %7.3f ms  p95 %7.3f ms   cpu median %7.3f ms  p95 %7.3f ms\n", what,
                percentile(s.wall, 0.5), percentile(s.wall, 0.95), percentile(s.cpu, 0.5), percentile(s.cpu, 0.95));
}

// The fallback covers a missing name or a name with no value after it. A value that is not a
// number becomes 0 instead, which the callers' std::max raises for two of the options.
int intArgument(const QStringList& arguments, const QString& name, int fallback)
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : fallback;
}

} // namespace

// Builds the cards first, then times whole searches from cold to warm, then the parts of a search.
// The order matters: the later phases reuse the service, documents and prepared list that earlier
// ones filled.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int cardCount = intArgument(arguments, "--cards", 10000);
    // At least 1, since the card loop takes a remainder by it.
    const int perSession = std::max(1, intArgument(arguments, "--cards-per-session", 4));
    // The minimum of 10 also guarantees that percentile() gets samples and that queries.first()
    // exists.
    const int searches = std::max(10, intArgument(arguments, "--searches", 200));

    const auto folder = files::makePrivateTemporaryDirectory(QStringLiteral("bench-memory"));
    if (!folder) {
        std::fprintf(stderr, "no temporary folder: %s\n", qPrintable(folder.reason()));
        return 1;
    }
    // The application's index file is in write-ahead mode (the session index
    // sets it when it opens the file first).
    sqlite3* index = nullptr;
    if (sqlite3_open(QFile::encodeName(*folder + "/index.sqlite3").constData(), &index) != SQLITE_OK
        || sqlite3_exec(index, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 1;
    // Write-ahead mode is recorded in the database file, so it outlives this connection and
    // applies when the store opens the file next.
    sqlite3_close(index);
    IntentStoreError error;
    auto store = IntentStore::open(*folder + "/index.sqlite3", error);
    if (!store) {
        std::fprintf(stderr, "cannot open the store: %s\n", qPrintable(error.message));
        return 1;
    }
    const QString root = *folder + "/memory";
    MemoryCards cards(store, root);

    // Files written plainly (without a flush per card) and rows in one go.
    QElapsedTimer timer;
    timer.start();
    // The fixed seed repeats card texts and queries between runs with equal options. Session ids
    // and creation times are not seeded and differ each time.
    QRandomGenerator random(42);
    QStringList sessions;
    QList<MemoryCardRecord> rows;
    // Cards are one minute apart from here: 10,000 of them span about 7 days, so they all lie in
    // the past. It would take 288,000 to reach the present.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-200);
    // QFile creates no missing folders, so the card loop relies on root existing once this write
    // has succeeded.
    if (!files::writeAtomically(root + "/.keep", QByteArray()))
        return 1;
    for (int i = 0; i < cardCount; ++i) {
        // Consecutive cards share a session: with 4 per session, cards 0 to 3 belong to the first
        // and card 4 starts the next, giving 2,500 sessions for 10,000 cards.
        if (i % perSession == 0)
            sessions.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const MemoryCard card = benchCard(random, sessions.last(), start.addSecs(i * 60));
        // Cards of one session differ by 60 s or more, so time and session id together give each
        // card its own file.
        const QString path = root + "/" + QString::number(card.createdAt.toSecsSinceEpoch()) + "-" + card.sessionId + ".md";
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(MemoryCardMarkdown::render(card).toUtf8()) < 0)
            return 1;
        // Values are positional and must follow the record's field order. Decisions, gotchas and
        // touched files have no place in the row; they go only into the card passed to the
        // renderer.
        MemoryCardRecord row{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                             card.sessionId, card.repoPath, card.branch, card.agent, card.author, card.model,
                             card.objective, card.status, card.next, path, card.createdAt, card.title, std::nullopt};
        rows.append(row);
    }
    if (const Status replaced = store->replaceAllCards(rows); !replaced) {
        std::fprintf(stderr, "cannot store the rows: %s\n", qPrintable(replaced.reason()));
        return 1;
    }
    // The time includes making up the texts and rendering them, not just the writes.
    std::printf("%d cards of %lld sessions in one repository, written in %.1f s\n\n", cardCount,
                static_cast<long long>(sessions.size()), timer.elapsed() / 1000.0);

    // Every third query, from the first, is two words; the others have one to four. There is one
    // query per search, so the loops below may index by search number.
    QStringList queries;
    for (int i = 0; i < searches; ++i)
        queries.append(i % 3 == 0 ? words[random.bounded(words.size())] + " " + words[random.bounded(words.size())]
                                  : sentence(random, 1 + random.bounded(4)).toLower());
    const auto request = [&](const QString& query) {
        return MemoryRetrievalRequest{MemoryRetrievalRequest::Search{query, 5, std::nullopt, repoPath, std::nullopt}};
    };
    // Stays true after the first failure and is examined once, at the end. In each update the call
    // stands left of ||, so it still runs after a failure; swapped, later samples would time
    // nothing.
    bool failed = false;
    const auto searchWith = [&](MemoryRetrievalService& service, const QString& query) {
        failed = service.perform(request(query)).isError || failed;
    };

    Samples rowTimes;
    for (int i = 0; i < searches; ++i) {
        rowTimes.measure([&] {
            const auto found = store->latestCardsPerSession(repoPath, std::nullopt, MemoryRetrievalService::rowsPerSearch);
            // Expects one row per session up to the limit: 400 cards at 4 per session must give
            // 100 rows. Testing found first keeps a failed result from being dereferenced.
            failed = !found || found->size() != std::min<qsizetype>(MemoryRetrievalService::rowsPerSearch, sessions.size()) || failed;
        });
    }
    report("rows of a search (400)", rowTimes);

    Samples coldTimes;
    // Capped at 50 runs, however many searches were asked for.
    for (int i = 0; i < std::min(searches, 50); ++i) {
        // Constructed outside the timed block, so the sample holds the search alone. The store and
        // cards are shared; only the service is new.
        MemoryRetrievalService fresh(store, &cards);
        coldTimes.measure([&] { searchWith(fresh, queries[i]); });
    }
    report("memory_search, narratives not cached", coldTimes);

    MemoryRetrievalService service(store, &cards);
    // Untimed, so that the first warm sample does not pay for filling the cache.
    searchWith(service, queries.first());
    Samples warmTimes;
    for (const QString& query : queries)
        warmTimes.measure([&] { searchWith(service, query); });
    report("memory_search, narratives cached", warmTimes);
    // The first search after any change to the file reads the rows again
    // (documents of unchanged rows are kept): a write to another table first.
    Samples changedTimes;
    // The write stays outside the timed block; only the search that follows it is measured.
    for (int i = 0; i < searches; ++i) {
        store->addTangent(QString::number(i), "/elsewhere", std::nullopt, QDateTime::currentDateTimeUtc());
        changedTimes.measure([&] { searchWith(service, queries[i]); });
    }
    report("memory_search after a change to the file", changedTimes);

    // Its parts: the narratives' checks, documents from the rows (cached
    // narratives), then the ranking of documents made ready once.
    const auto searchRows = *store->latestCardsPerSession(repoPath, std::nullopt, MemoryRetrievalService::rowsPerSearch);
    // The rows were fetched once above, so the parts timed from here on leave out the database
    // query. Each sample covers the whole set of rows, not one card.
    Samples narrativeTimes;
    for (int i = 0; i < searches; ++i) {
        narrativeTimes.measure([&] {
            for (const MemoryCardRecord& row : searchRows)
                service.narrative(row.filePath);
        });
    }
    report("  narratives of 400 rows (cached)", narrativeTimes);
    QList<MemoryRetrievalDocument> documents;
    Samples documentTimes;
    for (int i = 0; i < searches; ++i) {
        documentTimes.measure([&] {
            // Without this the list would grow by a full set every round. The set left by the last
            // round is the input of the next phase.
            documents.clear();
            for (const MemoryCardRecord& row : searchRows)
                documents.append(service.document(row));
        });
    }
    report("  documents of 400 rows", documentTimes);
    QList<MemoryRetrievalRanker::Prepared> prepared;
    Samples prepareTimes;
    for (int i = 0; i < searches; ++i) {
        prepareTimes.measure([&] {
            // Cleared for the same reason; the last round's list is what each query below is
            // ranked against.
            prepared.clear();
            for (const MemoryRetrievalDocument& document : documents)
                prepared.append(MemoryRetrievalRanker::prepare(document));
        });
    }
    report("  400 documents made ready for ranking", prepareTimes);
    Samples rankTimes;
    for (const QString& query : queries)
        rankTimes.measure([&] { MemoryRetrievalRanker::rank(query, prepared, 5); });
    report("  ranking 400 documents made ready", rankTimes);

    Samples readTimes;
    // A fixed 1,000 reads, independent of the number of searches, through the service that is
    // already warm.
    for (int i = 0; i < 1000; ++i) {
        const QString& session = sessions[random.bounded(sessions.size())];
        readTimes.measure([&] {
            failed = service.perform(MemoryRetrievalRequest{MemoryRetrievalRequest::Read{session, repoPath, std::nullopt}}).isError
                || failed;
        });
    }
    report("memory_read of one card", readTimes);
    // Checked after the reports, so figures may already be printed when the exit status says that
    // the run failed.
    if (failed) {
        std::fprintf(stderr, "a search or read failed\n");
        return 1;
    }

    // The store is still in scope here; Linux allows files to be unlinked while they are open.
    QDir(*folder).removeRecursively();
    return 0;
}
