/*
 * Keeps panel messages in one SQLite table and answers queries about them. Changes are plain
 * statements that set a time only where the row's condition still holds. The answers of unread,
 * traffic and pendingRecipients are kept in m_kept; before one is used, keepCurrent compares the
 * table with the kept mark and passes changed rows to applyChanges. That state is shared, so those
 * paths hold the database lock from the check until the answer is copied out. The remaining
 * queries go to the table on each call.
 */
#include "PanelMessageStore.h"

#include "OrloCore/Foundation/Sqlite.h"
#include "OrloCore/Foundation/SqliteSharedTexts.h"

#include <sqlite3.h>

namespace orlo {

using sqlite::Statement;

namespace {

// The order is fixed by position: MessageReader reads columns 0 to 11 in it, and post binds its
// values in it. Queries that add rowid after these find it at index 12, and sent_at is index 9.
#define MESSAGE_COLUMNS "id, kind, sender_panel_id, sender_session_id, sender_agent, sender_title, " \
                        "recipient_panel_id, in_reply_to, body, sent_at, read_at, notified_at"

// Answers kept for this many panels at most, per query.
constexpr qsizetype keptPanels = 16;
// Kept answers are brought up to date with at most this many changed
// messages; past that they are read again.
constexpr qsizetype changedRowLimit = 256;

// The same list goes to track and to refresh. It holds one table, which is why keepCurrent takes
// the first entry of the changed rows.
const QStringList& messageTables()
{
    static const QStringList tables{QString::fromLatin1(PanelMessageStore::tableName)};
    return tables;
}

// Reads messages row by row; the texts that repeat from message to message
// (panels, sessions, agents, titles) are shared among them.
class MessageReader {
public:
    PanelMessage operator()(const Statement& row)
    {
        PanelMessage message;
        message.id = row.text(0);
        message.kind = row.isNull(1) ? PanelMessage::Kind::orlo : PanelMessage::kindFromText(m_texts.text(row, 1));
        message.senderPanelId = m_texts.optionalText(row, 2);
        message.senderSessionId = m_texts.optionalText(row, 3);
        message.senderAgent = m_texts.optionalText(row, 4);
        message.senderTitle = m_texts.optionalText(row, 5);
        message.recipientPanelId = m_texts.text(row, 6);
        message.inReplyTo = row.optionalText(7);
        message.body = row.text(8);
        message.sentAt = row.time(9); // NULL reads as 0: 1970-01-01
        message.readAt = row.optionalTime(10);
        message.notifiedAt = row.optionalTime(11);
        return message;
    }

private:
    // Sharing reaches as far as one reader lives, so a query uses a single reader for all its
    // rows.
    sqlite::SharedTexts m_texts;
};

} // namespace

PanelMessageStore::PanelMessageStore(std::unique_ptr<sqlite::Database> db) : m_db(std::move(db)) {}

PanelMessageStore::~PanelMessageStore() = default;

// Creates what is missing and sets up change tracking in the same transaction, so a failure on the
// way leaves the file as it was. On a file that already has the table, CREATE TABLE IF NOT EXISTS
// does nothing, and a column added later has to come from ALTER TABLE.
std::optional<PanelMessageStoreError> PanelMessageStore::createSchema()
{
    // One transaction, so a new file is written and synced once.
    const auto failed = [this] {
        // Taken before the ROLLBACK, which is a statement of its own and could replace the
        // connection's last error.
        const PanelMessageStoreError error = m_db->schemaError();
        m_db->execute("ROLLBACK;");
        return error;
    };
    std::lock_guard guard(m_db->lock());
    m_db->execute("BEGIN IMMEDIATE;");
    if (!m_db->execute(
            "    CREATE TABLE IF NOT EXISTS panel_messages (\n"
            "      id TEXT PRIMARY KEY, kind TEXT NOT NULL,\n"
            "      sender_panel_id TEXT, sender_session_id TEXT, sender_agent TEXT, sender_title TEXT,\n"
            "      recipient_panel_id TEXT NOT NULL, in_reply_to TEXT, body TEXT NOT NULL,\n"
            "      sent_at REAL NOT NULL, read_at REAL, notified_at REAL,\n"
            "      exit_reported_at REAL);\n"
            "    CREATE INDEX IF NOT EXISTS idx_panel_messages_recipient ON panel_messages(recipient_panel_id, "
            "read_at);\n"
            "    CREATE INDEX IF NOT EXISTS idx_panel_messages_sender ON panel_messages(sender_panel_id);"))
        return failed();

    // A table made before exit reports existed lacks their column.
    Statement columns(*m_db, "PRAGMA table_info(panel_messages);");
    // Column 1 of table_info is the column's name.
    auto names = columns.rows([](const Statement& row) { return row.text(1); });
    if (!names)
        return failed();
    // The names decide, because adding a column that exists is an error in SQLite; a table just
    // created above already has it.
    if (!names->contains(QStringLiteral("exit_reported_at"))
        && !m_db->execute("ALTER TABLE panel_messages ADD COLUMN exit_reported_at REAL;"))
        return failed();
    if (auto tracked = sqlite::TableVersions::track(*m_db, messageTables())) {
        m_db->execute("ROLLBACK;");
        return tracked;
    }
    if (!m_db->execute("COMMIT;"))
        return m_db->schemaError();
    return std::nullopt;
}

// Returns null with `error` filled in when the file cannot be opened or its schema not set up. A
// read-only store skips createSchema, which would have to write.
std::shared_ptr<PanelMessageStore> PanelMessageStore::open(const QString& path, PanelMessageStoreError& error,
                                                           bool readOnly)
{
    auto db = readOnly ? sqlite::Database::openReadOnly(path, busyTimeoutMs, error)
                       : sqlite::Database::open(path, busyTimeoutMs, error);
    if (!db)
        return nullptr;
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<PanelMessageStore> store(new PanelMessageStore(std::move(db)));
    // A file of a newer schema is read as it is.
    if (readOnly)
        return store;
    if (auto failed = store->createSchema()) {
        error = *failed;
        return nullptr;
    }
    return store;
}

// The id is made here, not by the caller. The returned message is the one that was inserted, with
// the read and notified times still unset, and it saves reading the row back.
Result<PanelMessage> PanelMessageStore::post(const PanelMessageDraft& draft, const QDateTime& at)
{
    PanelMessage message{sqlite::newIdentifier(), draft.kind,           draft.senderPanelId,
                         draft.senderSessionId,   draft.senderAgent,    draft.senderTitle,
                         draft.recipientPanelId,  draft.inReplyTo,      draft.body,
                         at,                      std::nullopt,         std::nullopt};
    const Status inserted = m_db->run("    INSERT INTO panel_messages (" MESSAGE_COLUMNS ")\n"
                                      "    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, NULL);",
                                      message.id, PanelMessage::kindText(message.kind), message.senderPanelId,
                                      message.senderSessionId, message.senderAgent, message.senderTitle,
                                      message.recipientPanelId, message.inReplyTo, message.body, at);
    if (!inserted)
        return Failure{inserted.reason()};
    return message;
}

// Runs one statement per id in a single transaction; sql takes the time first and the id second.
// The first failure ends the loop and is returned. With no ids there is nothing to write, so no
// transaction is begun.
Status PanelMessageStore::markEach(const char* sql, const QStringList& ids, const QDateTime& at)
{
    if (ids.isEmpty())
        return Status::success();
    return m_db->transaction([&]() -> Status {
        for (const QString& id : ids) {
            if (Status marked = m_db->run(sql, at, id); !marked)
                return marked;
        }
        return Status::success();
    });
}

Status PanelMessageStore::markRead(const QStringList& ids, const QDateTime& at)
{
    // The IS NULL condition keeps the first time: a message read at 10:00 and marked again at
    // 10:05 stays at 10:00. An id that is listed twice or matches no message changes nothing
    // further.
    return markEach("UPDATE panel_messages SET read_at = ? WHERE id = ? AND read_at IS NULL;", ids, at);
}

Status PanelMessageStore::markExitReported(const QStringList& ids, const QDateTime& at)
{
    return markEach("UPDATE panel_messages SET exit_reported_at = ? WHERE id = ? AND exit_reported_at IS NULL;", ids,
                    at);
}

// A single statement covers the recipient's whole backlog, so the marks are made together.
// Messages announced earlier keep their first time.
Status PanelMessageStore::markNotified(const QString& panelId, const QDateTime& at)
{
    return m_db->run("    UPDATE panel_messages SET notified_at = ?\n"
                     "    WHERE recipient_panel_id = ? AND read_at IS NULL AND notified_at IS NULL;",
                     at, panelId);
}

// Messages already read keep their announcement time. The unread ones return to unnotified and
// pendingRecipients, which is how the next delivery pass finds them.
Status PanelMessageStore::resetNotified(const QString& panelId)
{
    return m_db->run("    UPDATE panel_messages SET notified_at = NULL\n"
                     "    WHERE recipient_panel_id = ? AND read_at IS NULL AND notified_at IS NOT NULL;",
                     panelId);
}

Result<std::optional<PanelMessage>> PanelMessageStore::message(const QString& id)
{
    return m_db->first("SELECT " MESSAGE_COLUMNS " FROM panel_messages WHERE id = ?;", MessageReader(), id);
}

// Call with the database lock held, as both callers do, since it changes m_kept. After success
// m_kept holds a value, which the callers rely on. The first callback brings the kept answers up
// to date from the changed rows; the second supplies empty answers, which later queries fill again
// panel by panel.
Status PanelMessageStore::keepCurrent()
{
    return sqlite::TableVersions::refresh(
        *m_db, messageTables(), m_kept, changedRowLimit,
        [this](KeptAnswers& kept, const sqlite::TableVersions::ChangedRows& rows) {
            return applyChanges(kept, rows.first());
        },
        [] { return Result<KeptAnswers>(KeptAnswers{}); });
}

// Serves unread and traffic, which differ in the map named by `answers`, the statement and the
// order. `ascending` has to agree with the statement's ORDER BY, because rows that change later
// are put in place by the kept order and not by SQL.
Result<QList<PanelMessage>> PanelMessageStore::keptOrRead(PerPanel KeptAnswers::*answers, const QString& panelId,
                                                          const char* sql, bool ascending)
{
    std::lock_guard guard(m_db->lock());
    if (const Status current = keepCurrent(); !current)
        return Failure{current.reason()};
    PerPanel& kept = (*m_kept).*answers;
    // A panel without messages is kept as well, with no rows, so asking for it again does not
    // reach the table.
    if (const auto found = kept.constFind(panelId); found != kept.constEnd())
        return found->rows();
    // Rows read after the mark hold at least what it counts; the changes
    // that land in between are applied again on the next call, to the same
    // effect.
    Statement query(*m_db, sql);
    query.bindAll(panelId);
    // Built apart from the map: a read that fails midway returns before the insert, and no partial
    // answer is kept.
    sqlite::KeptRows<PanelMessage> messages(ascending);
    MessageReader readMessage;
    const Status read = query.each(
        [&](const Statement& row) { messages.append(readMessage(row), sqlite::RowKey{row.real(9), row.integer(12)}); });
    if (!read)
        return Failure{read.reason()};
    // The whole map is emptied rather than one entry chosen: with 16 panels kept, a 17th clears
    // them and is then the only one.
    if (kept.size() >= keptPanels)
        kept.clear();
    return kept.insert(panelId, std::move(messages))->rows();
}

// Moves changed rows into or out of each kept panel. The changed messages are read in full before
// a list is touched, so when that read fails and this returns false, the lists are as they were;
// only the pending answer is gone.
bool PanelMessageStore::applyChanges(KeptAnswers& kept, const QList<qint64>& rows)
{
    // Who has messages waiting is asked again after any change.
    kept.pending.reset();
    // No lists are kept, so there is nothing to correct and the read can be skipped.
    if (kept.unread.isEmpty() && kept.traffic.isEmpty())
        return true;
    Statement query(*m_db, "SELECT " MESSAGE_COLUMNS ", rowid FROM panel_messages "
                           "WHERE rowid IN (SELECT value FROM json_each(?));");
    // The ids are bound as one JSON array, which json_each turns into rows, so the statement has
    // one parameter however many ids there are.
    query.bind(1, sqlite::TableVersions::idArray(rows));
    QList<std::pair<PanelMessage, sqlite::RowKey>> changed;
    MessageReader readMessage;
    if (!query.each([&](const Statement& row) {
            changed.append({readMessage(row), sqlite::RowKey{row.real(9), row.integer(12)}});
        }))
        return false;
    // Takes in every changed id, including one whose row the query no longer finds.
    const QSet<qint64> ids(rows.cbegin(), rows.cend());
    const auto update = [&](PerPanel& perPanel, const auto& belongs) {
        for (auto panel = perPanel.begin(); panel != perPanel.end(); ++panel) {
            // Old copies go first, then rows that belong are put back with their new values. When
            // message row 7 is marked read, it leaves its recipient's unread list for good, while
            // in traffic its old copy is replaced by one that has the read time.
            panel->remove(ids);
            for (const auto& [message, key] : std::as_const(changed)) {
                if (belongs(message, panel.key()))
                    panel->insert(message, key);
            }
        }
    };
    // These two conditions repeat the WHERE clauses of unread and traffic, and have to change with
    // them; otherwise a kept answer would differ from a fresh one.
    update(kept.unread, [](const PanelMessage& message, const QString& panelId) {
        return message.recipientPanelId == panelId && !message.readAt;
    });
    update(kept.traffic, [](const PanelMessage& message, const QString& panelId) {
        // A message without a sender has no value here, which equals no panel id.
        return message.senderPanelId == panelId || message.recipientPanelId == panelId;
    });
    return true;
}

Result<QList<PanelMessage>> PanelMessageStore::unread(const QString& panelId)
{
    return keptOrRead(&KeptAnswers::unread, panelId,
                      "    SELECT " MESSAGE_COLUMNS ", rowid FROM panel_messages\n"
                      "    WHERE recipient_panel_id = ?1 AND read_at IS NULL ORDER BY sent_at ASC, rowid ASC;",
                      true);
}

// Not kept between calls: it reads the table each time. The delivery pass asks it just for panels
// that pendingRecipients named.
Result<QList<PanelMessage>> PanelMessageStore::unnotified(const QString& panelId)
{
    return m_db->query("    SELECT " MESSAGE_COLUMNS " FROM panel_messages\n"
                       "    WHERE recipient_panel_id = ? AND read_at IS NULL AND notified_at IS NULL\n"
                       "    ORDER BY sent_at ASC, rowid ASC;",
                       MessageReader(), panelId);
}

// The kind condition leaves out messages of the application itself, which have no sending agent to
// tell. Messages given to markExitReported drop out of this answer, so a sender hears of each one
// once.
Result<QList<PanelMessage>> PanelMessageStore::unreadOnExit(const QString& panelId)
{
    return m_db->query("    SELECT " MESSAGE_COLUMNS " FROM panel_messages\n"
                       "    WHERE recipient_panel_id = ? AND kind = 'agent'\n"
                       "      AND read_at IS NULL AND exit_reported_at IS NULL\n"
                       "    ORDER BY sent_at ASC, rowid ASC;",
                       MessageReader(), panelId);
}

// ?1 stands in both conditions, so the panel is bound once. A message that a panel sent to itself
// is a single row and is listed once.
Result<QList<PanelMessage>> PanelMessageStore::traffic(const QString& panelId)
{
    return keptOrRead(&KeptAnswers::traffic, panelId,
                      "    SELECT " MESSAGE_COLUMNS ", rowid FROM panel_messages\n"
                      "    WHERE sender_panel_id = ?1 OR recipient_panel_id = ?1\n"
                      "    ORDER BY sent_at DESC, rowid DESC;",
                      false);
}

// UNION ALL keeps duplicates, which the count needs. Two messages from A to B and one from B to A
// give 3 for each; a message without a sender adds 1 to its recipient alone. A message from A to A
// counts 2 here though traffic lists it once.
Result<QHash<QString, qint64>> PanelMessageStore::trafficCounts()
{
    std::lock_guard guard(m_db->lock());
    Statement query(*m_db,
                    "    SELECT panel, COUNT(*) FROM (\n"
                    "        SELECT sender_panel_id AS panel FROM panel_messages WHERE sender_panel_id IS NOT NULL\n"
                    "        UNION ALL\n"
                    "        SELECT recipient_panel_id AS panel FROM panel_messages\n"
                    "    ) GROUP BY panel;");
    QHash<QString, qint64> counts;
    const Status read = query.each([&](const Statement& row) {
        if (!row.isNull(0))
            counts.insert(row.text(0), row.integer(1));
    });
    if (!read)
        return Failure{read.reason()};
    return counts;
}

Result<QStringList> PanelMessageStore::pendingRecipients()
{
    std::lock_guard guard(m_db->lock());
    // Asked on every tick: the answer is kept while no message changes.
    if (const Status current = keepCurrent(); !current)
        return Failure{current.reason()};
    // An empty list is a kept answer too; only an unset value leads to the query. applyChanges
    // unsets it whenever a message changes, such as after markNotified.
    if (m_kept->pending)
        return *m_kept->pending;
    Statement query(*m_db,
                    "    SELECT DISTINCT recipient_panel_id FROM panel_messages\n"
                    "    WHERE read_at IS NULL AND notified_at IS NULL ORDER BY recipient_panel_id;");
    QStringList recipients;
    const Status read = query.each([&](const Statement& row) {
        if (!row.isNull(0))
            recipients.append(row.text(0));
    });
    if (!read)
        return Failure{read.reason()};
    // Set after a complete read only, so a failed query is asked again on the next call.
    m_kept->pending = recipients;
    return recipients;
}

#undef MESSAGE_COLUMNS

} // namespace orlo
