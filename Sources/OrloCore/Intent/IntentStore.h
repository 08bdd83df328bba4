#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Foundation/Sqlite.h"
#include "OrloCore/Foundation/SqliteKeptRows.h"
#include "OrloCore/Foundation/SqliteTableVersions.h"
#include "OrloCore/Intent/MemoryCardRecord.h"
#include "OrloCore/Intent/QueueItem.h"
#include "OrloCore/Intent/ReviewRecord.h"
#include "OrloCore/Intent/ThreadNextRecord.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace orlo {

// Why the intent store could not be opened: the file did not open, or a table
// or index definition failed on it. Both carry SQLite's message.
using IntentStoreError = sqlite::StoreError;

// The user's own records of what comes next and how far a review has got:
// next steps per thread and workstream, parked queue items and their runs,
// tangents, reviews, review reads, files marked as seen, notes on findings,
// one row per memory card, and which workstream each agent session belongs to.
// Nine tables in the shared index.sqlite3, on a connection of their own beside
// the session index's and the message store's; nothing here can be rebuilt.
//
// Every change is one statement (the workstream moves and the card rebuild are
// one transaction each) and fails as a whole. Every query either answers in
// full or fails: a read that stops early (busy past the time-out, an I/O error,
// a damaged page) is a failure, never a shorter list. Calls may come from any
// thread; each runs alone on the connection.
class IntentStore {
public:
    // How long a statement waits for another connection's lock.
    static constexpr int busyTimeoutMs = 2000;
    // The tables this store owns, in the order they are created.
    static const QStringList& tableNames();

    struct Opening {
        std::shared_ptr<IntentStore> store;
        // The file did not open and an empty store in memory stands in.
        bool fellBackToEmpty = false;
        // Why, for the application to show once its windows exist.
        std::optional<IntentStoreError> failure;
    };

    // readWrite: the tables are made or brought up to date (a column that
    // cannot be added fails the opening); readOnly: an existing file (of a
    // newer schema) is read as it is, and every change fails.
    enum class Access { readWrite, readOnly };

    // Opens (creating if needed) the database at path, or ":memory:", and
    // brings the tables up to date.
    static std::shared_ptr<IntentStore> open(const QString& path, IntentStoreError& error,
                                             Access access = Access::readWrite);
    // Never fails: when the file will not open, an empty store in memory stands
    // in for this run and the file on disk is left as it is.
    static Opening openOrEmpty(const QString& path, Access access = Access::readWrite);

    ~IntentStore();
    IntentStore(const IntentStore&) = delete;
    IntentStore& operator=(const IntentStore&) = delete;

    // ---- Next steps

    Status recordNext(const ThreadNextRecord& record);
    // The newest row of each thread and effective workstream, unless that row is
    // dismissed; newest first (rows of one time by row id, newest first).
    // Kept between calls while the next steps and the sessions' workstreams
    // are unchanged, and brought up to date with the rows that changed when a
    // few of them did (whoever changed them).
    Result<QList<ThreadNextRecord>> currentNexts();
    // Dismisses the open next steps of a thread whose effective workstream is
    // exactly the given one (absent matches only rows without one).
    Status dismissNext(const QString& repoPath, const QString& branch, const std::optional<QString>& workstreamId,
                       const QDateTime& at);

    // ---- Queue items and their runs

    Result<QueueItem> addQueueItem(const QueueItemDraft& draft, const QDateTime& at);
    // Queued items (running or not), oldest first (items of one time in the
    // order they were added). Kept between calls while the queue items are
    // unchanged, and brought up to date with the rows that changed when a few
    // did (whoever changed them).
    Result<QList<QueueItem>> queueItems();
    Result<std::optional<QueueItem>> queueItem(const QString& id);
    // Dispatched items that are not dismissed, newest first.
    Result<QList<QueueItem>> earlierRuns();
    Status restoreQueueItem(const QString& id);
    Status dismissQueueItem(const QString& id, const QDateTime& at);
    Status startRun(const QString& id, const QString& panelId, const std::optional<QString>& sessionId);
    // Records the session on items running in the panel that have none yet.
    Status attachRunSession(const QString& panelId, const QString& sessionId);
    // True when a run of the panel ended.
    Result<bool> endRun(const QString& panelId, const QDateTime& at);
    // Ends every run (at start-up); true when any was running.
    Result<bool> endAllRuns(const QDateTime& at);

    // ---- Tangents

    Result<TangentItem> addTangent(const QString& text, const QString& originRepoPath,
                                   const std::optional<QString>& originBranch, const QDateTime& at);
    Result<QStringList> distinctTangentRepos();
    // Open tangents of the repositories, each list oldest first.
    Result<QHash<QString, QList<TangentItem>>> tangents(const QStringList& repoPaths);
    Result<QList<TangentItem>> allTangents();
    Status dismissTangent(const QString& id, const QDateTime& at);

    // ---- Reviews

    // Refused (a failure) when the record has no verdict.
    Status recordReview(const ReviewRecord& record);
    // The newest review of each thread, newest first.
    Result<QList<ReviewRecord>> currentReviews();
    // Diagnostics: writes any text as the verdict of every review of a repository.
    Status debugSetVerdictRaw(const QString& repoPath, const QString& raw);

    Status recordRead(const ReviewReadRecord& record);
    // Most recently read first.
    Result<QList<ReviewReadRecord>> currentReads();

    Status recordFileReview(const FileReviewRecord& record);
    // By path.
    Result<QList<FileReviewRecord>> fileReviews(const QString& repoPath, const QString& branch);
    Status forgetFileReview(const QString& repoPath, const QString& branch, const QString& path,
                            const QString& author);

    // Stores the note when isRecordable() holds for it, else forgets the note
    // of that finding.
    Status recordFindingNote(const FindingNote& note);
    Status forgetFindingNote(const QString& repoPath, const QString& branch, const QString& runId,
                             const QString& findingId);
    // By finding identifier.
    Result<QList<FindingNote>> findingNotes(const QString& repoPath, const QString& branch, const QString& runId);

    // ---- Memory-card rows

    // Stores a row for the card with a fresh identifier and createdAt = at; the
    // given id, createdAt and workstreamId are not used.
    Result<MemoryCardRecord> recordCard(const MemoryCardRecord& card, const QDateTime& at);
    Status deleteCard(const QString& id);
    Result<qint64> cardCount();
    // Replaces every row with the given cards (keeping their identifiers) in
    // one transaction: on a failure the table is as it was.
    Status replaceAllCards(const QList<MemoryCardRecord>& cards);
    // The newest card of each thread and workstream, newest first.
    Result<QList<MemoryCardRecord>> latestCards();
    // The same with each agent's cards apart: the newest card of each thread,
    // workstream and agent, newest first.
    Result<QList<MemoryCardRecord>> latestCardsOfEachAgent();
    Result<std::optional<MemoryCardRecord>> latestCard(const QString& sessionId);
    // Among the cards of one repository and workstream (absent: sessions
    // without one), the newest of each session, newest first, at most limit.
    Result<QList<MemoryCardRecord>> latestCardsPerSession(const QString& repoPath,
                                                          const std::optional<QString>& workstreamId, qint64 limit);
    // For cards of sessions without a workstream: each repository with its
    // count, most cards first, then by path.
    Result<QList<RepoCardCount>> repoPathsWithCardCounts();

    // ---- Session workstreams

    // Sets (or, without a workstream, removes) the session's assignment.
    Status assignSession(const QString& sessionId, const std::optional<QString>& workstreamId, const QDateTime& at);
    // Moves the session and the queue items it created, in one transaction.
    Status moveSession(const QString& sessionId, const std::optional<QString>& workstreamId, const QDateTime& at);
    // Forgets the workstream in every table, in one transaction.
    Status releaseWorkstream(const QString& workstreamId);
    Result<QSet<QString>> workstreamIdsInUse();
    Result<std::optional<QString>> workstreamId(const QString& sessionId);
    Result<QHash<QString, QString>> sessionWorkstreams();

    // Equal readings mean no row of any table changed in between (see
    // sqlite::DataStamp), so answers read under one may be kept.
    Result<sqlite::DataStamp> dataStamp();

private:
    explicit IntentStore(std::unique_ptr<sqlite::Database> db);
    std::optional<IntentStoreError> createSchema();
    Status insertCard(const MemoryCardRecord& card);
    Status assign(const QString& sessionId, const std::optional<QString>& workstreamId, const QDateTime& at);
    // A thread: a repository path and a branch, as stored.
    using Thread = std::pair<QByteArray, QByteArray>;
    // The last answer of currentNexts(), where its tables stood when it was
    // read, and what bringing it up to date with changed rows needs.
    struct KeptNexts {
        sqlite::TableVersions::Mark mark;
        // Newest first.
        sqlite::KeptRows<ThreadNextRecord> records{false};
        // Each assigned session's workstream, and the session of each
        // assignment's row.
        QHash<QByteArray, QByteArray> assignments;
        QHash<qint64, QByteArray> assignmentRows;
        // The thread of each partition's newest row (open and listed, or
        // dismissed), by that row's id.
        QHash<qint64, Thread> heads;
    };
    struct KeptQueue {
        sqlite::TableVersions::Mark mark;
        // Oldest first.
        sqlite::KeptRows<QueueItem> items;
    };

    Result<KeptNexts> readCurrentNexts();
    // Reads the threads again, into kept; false when that failed.
    bool readThreads(KeptNexts& kept, const QSet<Thread>& threads);
    // Brings kept up to date with changed rows of thread_next and
    // session_workstreams: each thread a changed step is in, or was the
    // newest row of a partition of, and each thread with steps of a session
    // whose assignment changed, is read again.
    bool applyNextChanges(KeptNexts& kept, const QList<qint64>& steps, const QList<qint64>& assignments);
    // Reads the assignments of the changed rows' sessions again, adding the
    // threads with steps of those sessions.
    bool reassign(KeptNexts& kept, const QList<qint64>& rows, QSet<Thread>& threads);
    Result<KeptQueue> readQueue();
    bool applyQueueChanges(KeptQueue& kept, const QList<qint64>& rows);

    std::unique_ptr<sqlite::Database> m_db;
    std::optional<KeptNexts> m_keptNexts;
    std::optional<KeptQueue> m_keptQueue;
};

} // namespace orlo
