/*
 * Stores what is read from transcripts. Sessions, tool calls, file edits and offsets each go
 * through a single statement that m_database.write runs with a function binding its values.
 * Messages take a longer path: insertMessage queues them, and flushPendingMessages takes the
 * queue, has assignRowids derive ids from the times, and writes text and metadata under the same
 * id. Inside a transaction the queue can grow to a full batch; the database is given functions to
 * write or drop it earlier.
 */
#include "SessionIndexWriter.h"

#include "OrloCore/Indexing/SessionIndexDatabase.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orlo {

using sessionindex::seconds;

SessionIndexWriter::SessionIndexWriter(SessionIndexDatabase& database) : m_database(database)
{
    // The first function writes the queue, the second drops it. insertMessage has already reported
    // success for queued messages, so an error from the first is the only sign that they were not
    // stored. Both capture this, so the writer must neither move nor go away while the database
    // can call them.
    m_database.setHeldBackWrites({[this] { return flushPendingMessages(); }, [this] { m_pendingMessages.clear(); }});
}

// A known id is refreshed, not replaced: an absent value leaves the stored one, so a cwd of /a
// survives a call without cwd. project_path is taken only when the row is first inserted; later
// changes go through updateProjectPath. A session marked as ended becomes live again.
Status SessionIndexWriter::upsertSession(const QString& id, const QString& projectPath, const QDateTime& at,
                                         const std::optional<QString>& parentSessionId,
                                         const std::optional<QString>& cwd, const std::optional<QString>& sourcePath,
                                         const std::optional<SessionChildKind>& childKind)
{
    return m_database.write(
        "INSERT INTO sessions (id, project_path, last_activity_at, is_live, parent_session_id, cwd, "
        "source_path, child_kind) VALUES (?1, ?2, ?3, 1, ?4, ?5, ?6, ?7) "
        "ON CONFLICT(id) DO UPDATE SET last_activity_at = excluded.last_activity_at, is_live = 1, "
        "parent_session_id = COALESCE(excluded.parent_session_id, sessions.parent_session_id), "
        "cwd = COALESCE(excluded.cwd, sessions.cwd), "
        "source_path = COALESCE(excluded.source_path, sessions.source_path), "
        "child_kind = COALESCE(excluded.child_kind, sessions.child_kind);",
        [&](SqliteStatement& s) {
            s.bind(1, id);
            s.bind(2, projectPath);
            s.bind(3, seconds(at));
            s.bind(4, parentSessionId);
            s.bind(5, cwd);
            s.bind(6, sourcePath);
            s.bind(7, childKind ? std::optional<QString>(rawValue(*childKind)) : std::nullopt);
        });
}

Status SessionIndexWriter::markSessionEnded(const QString& id)
{
    return m_database.write("UPDATE sessions SET is_live = 0 WHERE id = ?;",
                            [&](SqliteStatement& s) { s.bind(1, id); });
}

Status SessionIndexWriter::recordSessionEnd(const QString& id, const QString& cause)
{
    return m_database.write("UPDATE sessions SET is_live = 0, end_cause = ? WHERE id = ?;", [&](SqliteStatement& s) {
        s.bind(1, cause);
        s.bind(2, id);
    });
}

Status SessionIndexWriter::updateProjectPath(const QString& sessionId, const QString& projectPath)
{
    return m_database.write("UPDATE sessions SET project_path = ? WHERE id = ?;", [&](SqliteStatement& s) {
        s.bind(1, projectPath);
        s.bind(2, sessionId);
    });
}

Status SessionIndexWriter::updateSourcePath(const QString& sessionId, const QString& sourcePath)
{
    return m_database.write("UPDATE sessions SET source_path = ? WHERE id = ?;", [&](SqliteStatement& s) {
        s.bind(1, sourcePath);
        s.bind(2, sessionId);
    });
}

Status SessionIndexWriter::setCustomTitle(const QString& sessionId, const QString& title)
{
    return m_database.write("UPDATE sessions SET custom_title = ? WHERE id = ?;", [&](SqliteStatement& s) {
        s.bind(1, title);
        s.bind(2, sessionId);
    });
}

// Success inside a transaction can mean queued, not written: an error in storing the message then
// shows up at a later flush. The 8192nd message fills the batch and is written with the rest;
// outside a transaction the call writes at once.
Status SessionIndexWriter::insertMessage(const QString& sessionId, const std::optional<QString>& role,
                                         const QString& text, const QDateTime& at)
{
    std::lock_guard guard(m_database.writeLock());
    m_pendingMessages.push_back({sessionId.toUtf8(), role.value_or(QString()).toUtf8(), text.toUtf8(), seconds(at)});
    if (m_database.inTransaction() && m_pendingMessages.size() < messagesPerWrite)
        return Status::success();
    return flushPendingMessages();
}

namespace {

// The last millisecond whose ids are used. The division gives 2251799813685247; one less leaves
// room for the end of the range, first + rowidsPerMillisecond, which would otherwise reach 2^63
// and overflow.
constexpr qint64 latestMillisecond = std::numeric_limits<qint64>::max() / SessionIndexWriter::rowidsPerMillisecond - 1;

} // namespace

Status SessionIndexWriter::assignRowids(std::vector<PendingMessage>& pending)
{
    SqliteConnection& c = m_database.writer();
    // The content table of the full-text table holds every message's row id.
    SqliteStatement highest(c, "SELECT max(id) FROM messages_content WHERE id BETWEEN ?1 AND ?2;");
    if (!highest.ok())
        return Status(highest.failure());
    // Gives the highest id stored in the range, or from - 1 when there is none, so adding one
    // yields the next free id either way. For 4096000 to 4100095 with 4096002 as the highest, that
    // is 4096003.
    auto highestIn = [&](qint64 from, qint64 to) -> Result<qint64> {
        highest.reset();
        highest.bindInt(1, from);
        highest.bindInt(2, to);
        if (highest.step() != SQLITE_ROW)
            return highest.failure();
        return highest.isNull(0) ? from - 1 : highest.integer(0);
    };
    // Per millisecond of this batch: the next free row id.
    QHash<qint64, qint64> next;
    for (PendingMessage& m : pending) {
        // A time of 2.0004 s rounds to millisecond 2000, whose ids start at 8192000. Negative
        // times go to millisecond 0.
        qint64 millisecond = std::clamp<qint64>(std::llround(m.time * 1000.0), 0, latestMillisecond);
        for (;;) {
            const qint64 first = millisecond * rowidsPerMillisecond;
            auto free = next.find(millisecond);
            // The database is asked once per millisecond. Later messages count on from next, since
            // ids handed out in this batch are not stored yet and a new query would give them out
            // twice.
            if (free == next.end()) {
                const Result<qint64> used = highestIn(first, first + rowidsPerMillisecond - 1);
                if (!used)
                    return Status(Failure{used.reason()});
                free = next.insert(millisecond, *used + 1);
            }
            // With 4097 messages at millisecond 2000 and none stored, the first 4096 get 8192000
            // to 8196095 and the last moves on to 8196096, the first id of millisecond 2001.
            if (*free < first + rowidsPerMillisecond) {
                m.rowid = (*free)++;
                break;
            }
            // Every id of this millisecond is taken: those of the next one.
            if (++millisecond > latestMillisecond)
                return Status::failure(QStringLiteral("no message row id left"));
        }
    }
    return Status::success();
}

Status SessionIndexWriter::flushPendingMessages()
{
    // A thread coming from insertMessage or optimizeSearch holds this lock already, so it has to
    // be recursive.
    std::lock_guard guard(m_database.writeLock());
    if (m_pendingMessages.empty())
        return Status::success();
    std::vector<PendingMessage> pending;
    // The queue is empty from here on, so after a failure a later flush does not try these
    // messages again; the returned status is what tells of them.
    pending.swap(m_pendingMessages);
    if (Status assigned = assignRowids(pending); !assigned.ok())
        return assigned;
    std::stable_sort(pending.begin(), pending.end(),
                     [](const PendingMessage& a, const PendingMessage& b) { return a.rowid < b.rowid; });

    // The full-text table writes out what it holds as a new segment at every
    // statement savepoint of the transaction, and SQLite opens one for any
    // statement that writes several rows (an insert of several rows, or one
    // that replaces). So the messages go in one row per statement, and their
    // metadata by statements that open none: the table is written out once
    // per batch, at the commit.
    SqliteConnection& c = m_database.writer();
    SqliteStatement insert(c, "INSERT INTO messages (rowid, session_id, role, text, created_at) VALUES (?, ?, ?, ?, ?);");
    if (!insert.ok())
        return Status(insert.failure());
    for (const PendingMessage& m : pending) {
        insert.reset();
        insert.bindInt(1, m.rowid);
        insert.bindStatic(2, m.sessionId);
        insert.bindStatic(3, m.role);
        insert.bindStatic(4, m.text);
        insert.bind(5, m.time);
        if (Status run = insert.run(); !run.ok())
            return run;
    }
    // A row of the same id is replaced, as by "INSERT OR REPLACE", which would
    // open a statement journal (and a savepoint of the full-text table) for
    // every row.
    SqliteStatement meta(c, "INSERT INTO message_meta (rowid, session_id, role, created_at) VALUES (?, ?, ?, ?) "
                            "ON CONFLICT(rowid) DO UPDATE SET session_id = excluded.session_id, role = excluded.role, "
                            "created_at = excluded.created_at;");
    if (!meta.ok())
        return Status(meta.failure());
    for (const PendingMessage& m : pending) {
        meta.reset();
        meta.bindInt(1, m.rowid);
        meta.bindStatic(2, m.sessionId);
        meta.bindStatic(3, m.role);
        meta.bind(4, m.time);
        if (Status run = meta.run(); !run.ok())
            return run;
    }
    m_messagesWritten += qint64(pending.size());
    return Status::success();
}

Status SessionIndexWriter::optimizeSearch()
{
    std::lock_guard guard(m_database.writeLock());
    // Queued messages go in first so that the merge covers them. The insert below names the table
    // itself as the column, which FTS5 takes as a command; no row is stored.
    if (Status written = flushPendingMessages(); !written.ok())
        return written;
    if (auto failed = m_database.writer().exec("INSERT INTO messages(messages) VALUES('optimize');"))
        return Status::failure(failed->message);
    return Status::success();
}

// The key is session and tool use, so a call met again when a transcript is reread keeps its first
// time.
Status SessionIndexWriter::recordToolCall(const QString& sessionId, const QString& toolUseId, const QDateTime& at)
{
    return m_database.write("INSERT OR IGNORE INTO tool_calls (session_id, tool_use_id, called_at) VALUES (?, ?, ?);",
                     [&](SqliteStatement& s) {
                         s.bind(1, sessionId);
                         s.bind(2, toolUseId);
                         s.bind(3, seconds(at));
                     });
}

// file_edits has no unique key, so a repeated call for the same edit adds a second row.
Status SessionIndexWriter::recordFileEdit(const QString& path, const QString& sessionId, const QDateTime& at)
{
    return m_database.write("INSERT INTO file_edits (path, session_id, edited_at) VALUES (?, ?, ?);", [&](SqliteStatement& s) {
                         s.bind(1, path);
                         s.bind(2, sessionId);
                         s.bind(3, seconds(at));
                     });
}

Result<quint64> SessionIndexWriter::offset(const QString& path)
{
    auto lease = m_database.read();
    SqliteStatement query(*lease, "SELECT offset FROM file_offsets WHERE path = ?;");
    if (!query.ok())
        return query.failure();
    query.bind(1, path);
    if (query.step() != SQLITE_ROW) {
        // A failed read is not "never read": reading again from the start
        // would store every message of the transcript twice.
        if (query.stepFailed())
            return query.failure();
        return quint64(0);
    }
    // A negative value counts as the start; cast directly, -1 would become 18446744073709551615.
    return quint64(std::max<qint64>(0, query.integer(0)));
}

Status SessionIndexWriter::setOffset(const QString& path, quint64 offset)
{
    // The column holds signed 64-bit integers. 2^63 would turn negative in the cast below and come
    // back from offset() as 0, the start of the transcript.
    if (offset > quint64(std::numeric_limits<qint64>::max()))
        return Status::failure(QStringLiteral("offset out of range"));
    return m_database.write("INSERT INTO file_offsets (path, offset) VALUES (?, ?) "
                     "ON CONFLICT(path) DO UPDATE SET offset = excluded.offset;",
                     [&](SqliteStatement& s) {
                         s.bind(1, path);
                         s.bindInt(2, qint64(offset));
                     });
}

Status SessionIndexWriter::deleteOffset(const QString& path)
{
    return m_database.write("DELETE FROM file_offsets WHERE path = ?;",
                     [&](SqliteStatement& s) { s.bind(1, path); });
}

// The path is compared as written, so /a and /a/ are two roots. A failed read is returned as an
// error, since false would say that the root still needs its backfill.
Result<bool> SessionIndexWriter::hasBackfilledFileEdits(const QString& rootPath)
{
    auto lease = m_database.read();
    SqliteStatement query(*lease, "SELECT 1 FROM file_edit_backfilled_roots WHERE root_path = ?;");
    if (!query.ok())
        return query.failure();
    query.bind(1, rootPath);
    const bool found = query.step() == SQLITE_ROW;
    if (query.stepFailed())
        return query.failure();
    return found;
}

Status SessionIndexWriter::markFileEditsBackfilled(const QString& rootPath)
{
    return m_database.write("INSERT OR IGNORE INTO file_edit_backfilled_roots (root_path) VALUES (?);",
                            [&](SqliteStatement& s) { s.bind(1, rootPath); });
}

} // namespace orlo
