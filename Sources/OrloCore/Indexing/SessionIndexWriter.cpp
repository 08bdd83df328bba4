#include "SessionIndexWriter.h"

#include "OrloCore/Indexing/SessionIndexDatabase.h"

#include <limits>

namespace orlo {

using sessionindex::seconds;

SessionIndexWriter::SessionIndexWriter(SessionIndexDatabase& database) : m_database(database)
{
    m_database.setHeldBackWrites({[this] { return flushPendingMessages(); }, [this] { m_pendingMessages.clear(); }});
}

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

Status SessionIndexWriter::insertMessage(const QString& sessionId, const std::optional<QString>& role,
                                         const QString& text, const QDateTime& at)
{
    std::lock_guard guard(m_database.writeLock());
    m_pendingMessages.push_back({sessionId.toUtf8(), role.value_or(QString()).toUtf8(), text.toUtf8(), seconds(at)});
    if (m_database.inTransaction() && m_pendingMessages.size() < 512)
        return Status::success();
    return flushPendingMessages();
}
Status SessionIndexWriter::flushPendingMessages()
{
    std::lock_guard guard(m_database.writeLock());
    if (m_pendingMessages.empty())
        return Status::success();
    std::vector<PendingMessage> pending;
    pending.swap(m_pendingMessages);
    SqliteConnection& c = m_database.writer();

    qint64 next = 1;
    {
        SqliteStatement last(c, "SELECT rowid FROM messages ORDER BY rowid DESC LIMIT 1;");
        if (!last.ok())
            return Status(last.failure());
        const int result = last.step();
        if (result == SQLITE_ROW)
            next = last.integer(0) + 1;
        else if (result != SQLITE_DONE)
            return Status(last.failure());
    }
    // A full chunk uses one cached statement; the rest is written in one more.
    constexpr size_t chunk = 64;
    for (size_t from = 0; from < pending.size(); from += chunk) {
        const size_t count = std::min(chunk, pending.size() - from);
        QByteArray values;
        for (size_t i = 0; i < count; ++i)
            values += i == 0 ? "(?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?)";
        {
            SqliteStatement insert(c, "INSERT INTO messages (rowid, session_id, role, text, created_at) VALUES " + values + ";",
                             count == chunk);
            if (!insert.ok())
                return Status(insert.failure());
            int p = 1;
            for (size_t i = 0; i < count; ++i) {
                const PendingMessage& m = pending[from + i];
                insert.bindInt(p++, next + qint64(from + i));
                insert.bindStatic(p++, m.sessionId);
                insert.bindStatic(p++, m.role);
                insert.bindStatic(p++, m.text);
                insert.bind(p++, m.time);
            }
            if (Status run = insert.run(); !run.ok())
                return run;
        }
        QByteArray metaValues;
        for (size_t i = 0; i < count; ++i)
            metaValues += i == 0 ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
        SqliteStatement meta(c, "INSERT OR REPLACE INTO message_meta (rowid, session_id, role, created_at) VALUES " + metaValues + ";",
                       count == chunk);
        if (!meta.ok())
            return Status(meta.failure());
        int p = 1;
        for (size_t i = 0; i < count; ++i) {
            const PendingMessage& m = pending[from + i];
            meta.bindInt(p++, next + qint64(from + i));
            meta.bindStatic(p++, m.sessionId);
            meta.bindStatic(p++, m.role);
            meta.bind(p++, m.time);
        }
        if (Status run = meta.run(); !run.ok())
            return run;
    }
    return Status::success();
}

Status SessionIndexWriter::recordToolCall(const QString& sessionId, const QString& toolUseId, const QDateTime& at)
{
    return m_database.write("INSERT OR IGNORE INTO tool_calls (session_id, tool_use_id, called_at) VALUES (?, ?, ?);",
                     [&](SqliteStatement& s) {
                         s.bind(1, sessionId);
                         s.bind(2, toolUseId);
                         s.bind(3, seconds(at));
                     });
}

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
    return quint64(std::max<qint64>(0, query.integer(0)));
}

Status SessionIndexWriter::setOffset(const QString& path, quint64 offset)
{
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
