#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Indexing/MessageQueries.h"
#include "OrloCore/Indexing/SessionChildKind.h"
#include "OrloCore/Indexing/SessionIndexError.h"
#include "OrloCore/Indexing/SessionQueries.h"
#include "OrloCore/Indexing/SessionRecord.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orlo {

class SessionIndexDatabase;
class SessionIndexWriter;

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

// The index of every agent session seen in the agents' transcripts: sessions,
// the text of their messages (full-text searchable), how far each transcript
// has been read, the files sessions edited and the tool calls they made.
//
// One instance per database, shared between threads. Writes and transactions
// are serialised by a recursive lock. The file is in WAL mode; queries run on
// read connections of their own and see only committed rows, so a query never
// sees part of an ingest batch. A query made inside a transaction on the same
// thread sees that transaction's rows.
//
// Composed of the connections (SessionIndexDatabase), what ingesting writes
// (SessionIndexWriter), session queries (SessionQueries) and message queries
// with search (MessageQueries); opening and recovery are below.
class SessionIndex {
public:
    // "OrloSessionIndexDidIngest", with the user-information key "sessionIds";
    // posted by the ingestor after each committed batch.
    static constexpr const char* didIngestNotification = "OrloSessionIndexDidIngest";
    static constexpr double livenessWindow = 120.0;
    static constexpr const char* quarantineSuffix = ".corrupt";
    static const QStringList& sidecarSuffixes(); // "-journal", "-wal", "-shm"
    // Search ranks the best hits among this many matching messages, the newest
    // by message time.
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

    // Looks at an existing file before the index opens it: true when it finds
    // damage (for example in the tables other stores keep in the same file).
    using DamageCheck = std::function<bool(const QString& path)>;

    // Never fails. A file SQLite reports as corrupt or not a database, or one
    // the damage check finds damaged, is moved aside to path + ".corrupt" with
    // its companion files (an earlier copy there is renamed with its time, never
    // deleted) and a new index is started; any other failure (busy, locked, I/O,
    // a missing folder) leaves the file alone and gives an index in memory for
    // this run.
    static Opening openOrRebuild(const QString& path, const DamageCheck& damaged = {});

    ~SessionIndex();
    SessionIndex(const SessionIndex&) = delete;
    SessionIndex& operator=(const SessionIndex&) = delete;

    bool isInMemory() const;
    const QString& path() const;

    // Told once, on the thread that met it, when a read or write finds the
    // file damaged (SQLite reports it corrupt, or not a database).
    void setDamageHandler(std::function<void()> handler);
    // Leaves a damaged file for an empty index in memory, for the rest of the
    // run: the file is no longer read or written by the index (the other
    // stores on it keep their own connections). Waits for a transaction in
    // progress.
    std::optional<SessionIndexError> continueInMemory();

    // Runs body inside one immediate transaction; the write operations may be
    // called inside it on the same thread. A failing body or commit rolls
    // everything back.
    Status transaction(const std::function<Status()>& body);

    // One-time repairs, run once per file on a background queue.
    Result<int> repairUnreadTranscriptsIfNeeded();
    Status backfillMessageMetaIfNeeded();
    bool metaCoversEveryMessage() const;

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

    // Messages written since the index was opened.
    qint64 messagesWritten() const;
    // Merges the full-text index into one segment, so that a search reads
    // one list per word instead of one per segment. Rewrites the whole index
    // (seconds at a million messages) and holds writes back meanwhile: for
    // after a backfill that wrote many messages, on its thread.
    Status optimizeSearch();
    // Messages a backfill writes before it is worth optimising the search
    // after it.
    static constexpr qint64 messagesWorthOptimizing = 8192;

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
    // first among the rankedSearchWindow matches newest by message time),
    // then sessions found only by their custom title.
    Result<QList<SearchResult>> search(const QString& query);

    // The text as one FTS5 phrase: quotes doubled, enclosed in quotes.
    static QString ftsPhrase(const QString& text);
    // Escapes "\", "%" and "_" for LIKE ... ESCAPE '\'.
    static QString likeEscaped(const QString& text);

private:
    SessionIndex(const QString& path, bool inMemory);
    std::optional<SessionIndexError> initialise();
    // The tables, their migrations and the flags, on the writing connection.
    std::optional<SessionIndexError> createSchema();

    std::unique_ptr<SessionIndexDatabase> m_database;
    std::unique_ptr<SessionIndexWriter> m_writer;
    SessionQueries m_sessions;
    MessageQueries m_messages;
};

} // namespace orlo
