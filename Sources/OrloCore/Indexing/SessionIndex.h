#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Indexing/SessionChildKind.h"
#include "OrloCore/Indexing/SessionRecord.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orlo {

// Why the index failed: it could not be opened, or a statement failed. Both
// carry SQLite's message.
struct SessionIndexError {
    enum class Kind { openFailed, sqlError };
    Kind kind = Kind::sqlError;
    QString message;
    // SQLite's primary result code (SQLITE_CORRUPT, SQLITE_BUSY, ...).
    int code = 0;

    bool operator==(const SessionIndexError&) const = default;
};

// What opening the index had to do about a file it could not use. Shown to the
// user once the windows exist.
struct SessionIndexRecovery {
    // The file that could not be used.
    QString path;
    // Where the damaged file was moved ("index.sqlite3.corrupt"); absent when
    // the file was left where it is.
    std::optional<QString> quarantinedAt;
    // Every file moved or renamed: the damaged file and its companions, and
    // earlier moved-aside copies renamed with their time so none is lost.
    QStringList movedPaths;
    // The index lives in memory for this run; nothing is kept.
    bool inMemory = false;
    // What to tell the user.
    QString notice;

    bool operator==(const SessionIndexRecovery&) const = default;
};

struct SearchResult {
    QString sessionId;
    QString snippet;
    std::optional<QString> title;
    bool operator==(const SearchResult&) const = default;
};

struct TurnCounts {
    int user = 0;
    int assistant = 0;
    bool operator==(const TurnCounts&) const = default;
};

struct SessionWork {
    TurnCounts turns;
    int toolCalls = 0;
    bool operator==(const SessionWork&) const = default;
};

struct TranscriptMessage {
    QString role;
    QString text;
    bool operator==(const TranscriptMessage&) const = default;
};

struct TranscriptPage {
    // Oldest first.
    QList<TranscriptMessage> messages;
    // All messages of the session.
    int totalCount = 0;
    bool operator==(const TranscriptPage&) const = default;
};

// The index of every agent session seen in the agents' transcripts: sessions,
// the text of their messages (full-text searchable), how far each transcript
// has been read, the files sessions edited and the tool calls they made.
//
// One instance per database, shared between threads. Writes and transactions
// are serialised by a recursive lock. The file is in WAL mode; queries run on
// read connections of their own and see only committed rows, so a query never
// sees part of an ingest batch. A query made inside a transaction on the same
// thread sees that transaction's rows.
class SessionIndex {
public:
    // "OrloSessionIndexDidIngest", with the user-information key "sessionIds";
    // posted by the ingestor after each committed batch.
    static constexpr const char* didIngestNotification = "OrloSessionIndexDidIngest";
    static constexpr double livenessWindow = 120.0;
    static constexpr const char* quarantineSuffix = ".corrupt";
    static const QStringList& sidecarSuffixes(); // "-journal", "-wal", "-shm"
    // Search ranks the best hits among this many newest matching messages.
    static constexpr int rankedSearchWindow = 500;

    struct Opening {
        std::shared_ptr<SessionIndex> index;
        std::optional<QString> quarantinedAt;
        // Set when the file could not be used as it was.
        std::optional<SessionIndexRecovery> recovery;
    };

    // Opens or creates the database at path (":memory:" for one that lives only
    // in memory) and brings its schema up to date.
    static Result<std::shared_ptr<SessionIndex>> open(const QString& path);
    static std::shared_ptr<SessionIndex> open(const QString& path, SessionIndexError& error);

    // Never fails. A file SQLite reports as corrupt or not a database is moved
    // aside to path + ".corrupt" with its companion files (an earlier copy there
    // is renamed with its time, never deleted) and a new index is started; any
    // other failure (busy, locked, I/O, a missing folder) leaves the file alone
    // and gives an index in memory for this run.
    static Opening openOrRebuild(const QString& path);

    ~SessionIndex();
    SessionIndex(const SessionIndex&) = delete;
    SessionIndex& operator=(const SessionIndex&) = delete;

    bool isInMemory() const { return m_inMemory; }
    const QString& path() const { return m_path; }

    // Runs body inside one immediate transaction; the write operations may be
    // called inside it on the same thread. A failing body or commit rolls
    // everything back.
    Status transaction(const std::function<Status()>& body);

    // One-time repairs, run once per file on a background queue.
    Result<int> repairUnreadTranscriptsIfNeeded();
    Status backfillMessageMetaIfNeeded();
    bool metaCoversEveryMessage() const { return m_metaCoversEveryMessage.load(); }

    // ---- Writes

    Status upsertSession(const QString& id, const QString& projectPath, const QDateTime& at,
                         const std::optional<QString>& parentSessionId, const std::optional<QString>& cwd,
                         const std::optional<QString>& sourcePath, const std::optional<SessionChildKind>& childKind);
    Status markSessionEnded(const QString& id);
    Status recordSessionEnd(const QString& id, const QString& cause);
    Status updateProjectPath(const QString& sessionId, const QString& projectPath);
    Status updateSourcePath(const QString& sessionId, const QString& sourcePath);
    Status setCustomTitle(const QString& sessionId, const QString& title);

    // An absent role is stored as "".
    Status insertMessage(const QString& sessionId, const std::optional<QString>& role, const QString& text,
                         const QDateTime& at);
    Status recordToolCall(const QString& sessionId, const QString& toolUseId, const QDateTime& at);
    Status recordFileEdit(const QString& path, const QString& sessionId, const QDateTime& at);

    // Bytes of a transcript file already ingested; 0 when never stored.
    Result<quint64> offset(const QString& path);
    Status setOffset(const QString& path, quint64 offset);
    Status deleteOffset(const QString& path);

    Result<bool> hasBackfilledFileEdits(const QString& rootPath);
    Status markFileEditsBackfilled(const QString& rootPath);

    // ---- Session queries (newest first)

    Result<std::optional<SessionRecord>> session(const QString& id, const QDateTime& now);
    Result<QList<SessionRecord>> allSessions(const QDateTime& now);
    // Marked live, or active within the last `withinSeconds`.
    Result<QList<SessionRecord>> activeSessions(double withinSeconds, const QDateTime& now);
    // Children other than the agent's own machinery.
    Result<QList<SessionRecord>> childSessions(const QString& parentId, const QDateTime& now);
    Result<QList<SessionRecord>> sessionsOwedANote(const QDateTime& now);
    Result<QList<SessionRecord>> sessionsWithoutEndCause(const QDateTime& now);
    // Sessions of the project paths and of the agent worktrees made under them.
    Result<QList<SessionRecord>> sessions(const QStringList& projectPaths, const QDateTime& now);
    Result<QMap<QString, int>> endCauseCounts();
    Result<std::optional<QString>> lastEditingSession(const QString& path, const QDateTime& since);
    // Per repository path (working directory, else the resolved project folder;
    // agent worktrees fold into their repository).
    Result<QMap<QString, ProjectSessionTotals>> sessionTotalsByProjectPath();

    // ---- Message queries

    Result<TurnCounts> turnCounts(const QString& sessionId);
    Result<int> toolCallCount(const QString& sessionId);
    Result<SessionWork> sessionWork(const QString& sessionId);
    Result<std::optional<QString>> firstUserMessage(const QString& sessionId);
    Result<std::optional<QDateTime>> lastUserTurnAt(const QString& sessionId);
    // Every message, oldest first, after skipping the first `skipping` (a
    // negative count skips none).
    Result<QList<TranscriptMessage>> messages(const QString& sessionId, int skipping = 0);
    Result<TranscriptPage> transcriptTail(const QString& sessionId, int limit);
    Result<QStringList> latestMessages(const QString& sessionId, int limit);
    Result<QHash<QString, QStringList>> earliestUserMessages(const QStringList& sessionIds, int limit);
    // The user's text as one phrase over message texts (at most 100 hits, best
    // first among the newest rankedSearchWindow matches), then sessions found
    // only by their custom title.
    Result<QList<SearchResult>> search(const QString& query);

    // The text as one FTS5 phrase: quotes doubled, enclosed in quotes.
    static QString ftsPhrase(const QString& text);
    // Escapes "\", "%" and "_" for LIKE ... ESCAPE '\'.
    static QString likeEscaped(const QString& text);

    class Connection;

private:
    SessionIndex(QString path, bool inMemory);
    std::optional<SessionIndexError> initialise();

    class ReadLease;
    ReadLease read();
    void releaseRead(Connection* connection);

    struct PendingMessage {
        QByteArray sessionId;
        QByteArray role;
        QByteArray text;
        double time;
    };
    // Writes the messages held back in the open transaction.
    Status flushPendingMessages();

    Result<QList<SessionRecord>> sessionQuery(const QString& where, const QStringList& parameters,
                                              const QDateTime& now);

    QString m_path;
    bool m_inMemory = false;
    std::unique_ptr<Connection> m_writer;
    std::recursive_mutex m_transactionLock;
    std::atomic<std::thread::id> m_transactionOwner{};
    int m_transactionDepth = 0;
    // Messages of the open transaction, written together: each statement on
    // the full-text table makes it write out what it holds, so one statement
    // for many messages is far cheaper than one each.
    std::vector<PendingMessage> m_pendingMessages;
    std::optional<Failure> m_pendingFailure;
    std::atomic<bool> m_metaCoversEveryMessage{false};

    std::mutex m_readPoolLock;
    std::vector<std::unique_ptr<Connection>> m_idleReaders;
};

} // namespace orlo
