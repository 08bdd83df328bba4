// Memory-card rows and the workstreams of agent sessions.

#include "IntentStore.h"

#include "OrloCore/Foundation/Sqlite.h"

#include <QSet>

#include <limits>

namespace orlo {

using sqlite::Statement;

namespace {

// readCard() reads these by position, from id at 0 to title at 12, so a column added or moved here
// has to change there too. Position 13 is left to whatever the query appends.
#define CARD_COLUMNS_WITHOUT_WS "id, session_id, repo_path, branch, agent, author, model, objective, status, next, " \
                                "file_path, created_at, title"
// Works only in a query that selects from CARD_SOURCE, since ws is a name given there and not a
// column of memory_cards.
#define CARD_COLUMNS CARD_COLUMNS_WITHOUT_WS ", ws"
// Every card with its session's workstream as ws.
#define CARD_SOURCE "(SELECT mc.*, sw.workstream_id AS ws FROM memory_cards mc\n" \
                    " LEFT JOIN session_workstreams sw ON sw.session_id = mc.session_id)"

// Expects the columns of CARD_COLUMNS in their order. A query with something else at position 13
// has to set workstreamId itself afterwards, as latestCardsPerSession() does.
MemoryCardRecord readCard(const Statement& row)
{
    MemoryCardRecord card;
    card.id = row.text(0);
    card.sessionId = row.text(1);
    card.repoPath = row.text(2);
    card.branch = row.text(3);
    card.agent = row.text(4);
    card.author = row.text(5);
    card.model = row.optionalText(6);
    card.objective = row.optionalText(7);
    card.status = row.optionalText(8);
    card.next = row.optionalText(9);
    // The column is NOT NULL, so insertCard() stores an absent next step as empty text; here it
    // becomes absent again. A card given an empty next step therefore also reads back without one.
    if (card.next && card.next->isEmpty())
        card.next.reset();
    card.filePath = row.text(10);
    card.createdAt = row.time(11);
    card.title = row.optionalText(12);
    // Absent when the LEFT JOIN found no assignment for the card's session.
    card.workstreamId = row.optionalText(13);
    return card;
}

} // namespace

// ---------------------------------------------------------------- card rows

Status IntentStore::insertCard(const MemoryCardRecord& card)
{
    // Names 13 columns, and the values have to follow in the same order. The workstream is not
    // stored with the card: reads take it from the session's current assignment, so moving a
    // session moves its cards without touching them. An identifier that is already in the table
    // makes the insert fail.
    return m_db->run("    INSERT INTO memory_cards (id, session_id, repo_path, branch, agent, author, model,\n"
                     "                              objective, status, next, file_path, created_at, title)\n"
                     "    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                     card.id, card.sessionId, card.repoPath, card.branch, card.agent, card.author, card.model,
                     card.objective, card.status, card.next.value_or(QString()), card.filePath, card.createdAt,
                     card.title);
}

Result<MemoryCardRecord> IntentStore::recordCard(const MemoryCardRecord& fields, const QDateTime& at)
{
    MemoryCardRecord card = fields;
    card.id = sqlite::newIdentifier();
    card.createdAt = at;
    // Cleared because it is not stored; the returned card would otherwise claim a workstream that
    // a later read might not confirm.
    card.workstreamId.reset();
    if (Status inserted = insertCard(card); !inserted)
        return Failure{inserted.reason()};
    return card;
}

// An identifier that is not in the table deletes nothing, which SQLite does not treat as an error.
Status IntentStore::deleteCard(const QString& id)
{
    return m_db->run("DELETE FROM memory_cards WHERE id = ?;", id);
}

Result<qint64> IntentStore::cardCount()
{
    auto count = m_db->query("SELECT COUNT(*) FROM memory_cards;", [](const Statement& row) { return row.integer(0); });
    if (!count)
        return Failure{count.reason()};
    // COUNT(*) gives one row even for an empty table, so the default only guards the access.
    return count->value(0, 0);
}

// A failure returned from the lambda undoes the transaction, the DELETE included. An empty list
// simply empties the table.
Status IntentStore::replaceAllCards(const QList<MemoryCardRecord>& cards)
{
    return m_db->transaction([&]() -> Status {
        // Has to come first: cards that keep their identifiers would otherwise collide with their
        // own old rows.
        if (Status cleared = m_db->run("DELETE FROM memory_cards;"); !cleared)
            return cleared;
        for (const MemoryCardRecord& card : cards) {
            // Goes through insertCard() and not recordCard(), which would give each card a new
            // identifier and time. Two cards with one identifier in the list fail here and so undo
            // the whole replacement.
            if (Status inserted = insertCard(card); !inserted)
                return inserted;
        }
        return Status::success();
    });
}

// The newest card of each group of cards alike in the columns named, newest
// first.
#define LATEST_CARDS(PARTITION) \
    "    SELECT " CARD_COLUMNS " FROM (\n" \
    "        SELECT *, ROW_NUMBER() OVER (PARTITION BY " PARTITION " ORDER BY created_at DESC) AS rn\n" \
    "        FROM " CARD_SOURCE "\n" \
    "    ) WHERE rn = 1\n" \
    "    ORDER BY created_at DESC;"

// COALESCE puts cards without a workstream into one group per thread. Of two such cards with times
// 10 and 20, the later gets rn 1 and stays, the earlier gets rn 2 and is dropped. For equal times
// SQLite may number either one first.
Result<QList<MemoryCardRecord>> IntentStore::latestCards()
{
    return m_db->query(LATEST_CARDS("repo_path, branch, COALESCE(ws, '')"), readCard);
}

// With the agent in the partition, two agents that wrote cards on the same thread and workstream
// each keep their newest one, where latestCards() keeps a single card.
Result<QList<MemoryCardRecord>> IntentStore::latestCardsOfEachAgent()
{
    return m_db->query(LATEST_CARDS("repo_path, branch, COALESCE(ws, ''), agent"), readCard);
}

#undef LATEST_CARDS

// A session without cards is an empty optional and not a failure.
Result<std::optional<MemoryCardRecord>> IntentStore::latestCard(const QString& sessionId)
{
    return m_db->first("    SELECT " CARD_COLUMNS " FROM " CARD_SOURCE "\n"
                       "    WHERE session_id = ? ORDER BY created_at DESC LIMIT 1;",
                       readCard, sessionId);
}

// Works in two passes: a walk over the index picks row ids until enough sessions are found, then
// one statement reads just those rows in full. The workstream comes from a map read beforehand
// instead of a join.
Result<QList<MemoryCardRecord>> IntentStore::latestCardsPerSession(const QString& repoPath,
                                                                   const std::optional<QString>& workstreamId,
                                                                   qint64 limit)
{
    // A negative limit becomes 0 and gives an empty list without a query; a huge one is capped at
    // 2147483647.
    const qint64 wanted = std::clamp<qint64>(limit, 0, std::numeric_limits<qint32>::max());
    if (wanted == 0)
        return QList<MemoryCardRecord>();
    // sessionWorkstreams() below takes the same lock again on this thread, so the lock has to
    // allow that.
    std::lock_guard guard(m_db->lock());
    // One read transaction: every statement sees the same state of the file.
    if (Status begun = m_db->execute("BEGIN;"); !begun)
        return Failure{begun.reason()};
    // A lambda, so that each early return inside still passes the COMMIT below.
    auto result = [&]() -> Result<QList<MemoryCardRecord>> {
        const auto assigned = sessionWorkstreams();
        if (!assigned)
            return Failure{assigned.reason()};

        // The repository's cards newest first in the order of its index (equal
        // times: by session, then the later row first), so the first card met
        // of a session is its newest there. The walk reads only the index and
        // ends at the limit instead of numbering every card of the repository.
        Statement scan(*m_db,
                       "SELECT session_id, rowid FROM memory_cards INDEXED BY idx_memory_cards_repo_newest\n"
                       "WHERE repo_path = ? ORDER BY created_at DESC, session_id DESC, rowid DESC;");
        // INDEXED BY makes SQLite refuse the statement when that index is missing, so dropping or
        // renaming the index shows up here as a failure and not as a slow scan.
        if (!scan.ok())
            return scan.failure();
        scan.bind(1, repoPath);
        QSet<QByteArray> seen;
        // The chosen rows by row id: their place in the answer and workstream.
        QHash<qint64, std::pair<qsizetype, std::optional<QString>>> chosen;
        QByteArray chosenIds = "[";
        int step = Statement::rowCode;
        // The size is tested first, so reaching the limit ends the loop without another step and
        // leaves step at rowCode.
        while (chosen.size() < wanted && (step = scan.step()) == Statement::rowCode) {
            const QByteArray session = scan.bytes(0);
            if (seen.contains(session))
                continue;
            // Noted before the workstream is checked: all cards of a session share its assignment,
            // so once one is turned down the older ones need no look.
            seen.insert(session);
            std::optional<QString> workstream;
            if (!assigned->isEmpty()) {
                const auto assignment = assigned->constFind(QString::fromUtf8(session));
                if (assignment != assigned->constEnd())
                    workstream = *assignment;
            }
            // An absent workstream equals only an absent one, so asking without one leaves out the
            // sessions that are assigned.
            if (workstream != workstreamId)
                continue;
            const qint64 rowId = scan.integer(1);
            // The size is read before the insertion, so it is the card's place: rows 42 and then
            // 17 get places 0 and 1, and the text becomes "[42,17]".
            chosen.insert(rowId, {chosen.size(), workstream});
            if (chosenIds.size() > 1)
                chosenIds += ',';
            chosenIds += QByteArray::number(rowId);
        }
        // The walk ends properly either at the limit (rowCode) or after the last row (doneCode).
        // Any other code means it broke off, and the cards found so far would be a list cut short.
        if (step != Statement::rowCode && step != Statement::doneCode)
            return scan.failure();
        // With nothing chosen this is "[]", which json_each turns into no rows, and the answer is
        // empty.
        chosenIds += ']';

        // The chosen rows in one statement, put in the walk's order.
        Statement fetch(*m_db,
                        "SELECT " CARD_COLUMNS_WITHOUT_WS ", rowid FROM memory_cards\n"
                        "WHERE rowid IN (SELECT value FROM json_each(?));");
        fetch.bind(1, QString::fromLatin1(chosenIds));
        // Sized in advance because the statement below returns rows in no promised order; each
        // card is written to its own place.
        QList<MemoryCardRecord> cards(chosen.size());
        const Status fetched = fetch.each([&](const Statement& row) {
            MemoryCardRecord card = readCard(row);
            const auto& [place, workstream] = chosen.value(row.integer(13)); // column 13 is the row id here
            // Replaces what readCard() took from position 13, which is the row id in this query.
            card.workstreamId = workstream;
            cards[place] = std::move(card);
        });
        if (!fetched)
            return Failure{fetched.reason()};
        return cards;
    }();
    // Runs after success and failure alike, when the lambda's statements are gone. Nothing was
    // written, so there is nothing to undo, but a transaction left open would make the next BEGIN
    // fail.
    m_db->execute("COMMIT;");
    return result;
}

// The assignment's workstream_id is NOT NULL, so a null after the LEFT JOIN means that the session
// has no assignment. A session has at most one assignment, so the join cannot count a card twice.
Result<QList<RepoCardCount>> IntentStore::repoPathsWithCardCounts()
{
    return m_db->query("    SELECT mc.repo_path, COUNT(*) AS n FROM memory_cards mc\n"
                       "    LEFT JOIN session_workstreams sw ON sw.session_id = mc.session_id\n"
                       "    WHERE sw.workstream_id IS NULL\n"
                       "    GROUP BY mc.repo_path ORDER BY n DESC, mc.repo_path ASC;",
                       [](const Statement& row) { return RepoCardCount{row.text(0), row.integer(1)}; });
}

#undef CARD_COLUMNS
#undef CARD_COLUMNS_WITHOUT_WS
#undef CARD_SOURCE

// ---------------------------------------------------------------- workstreams

Status IntentStore::assign(const QString& sessionId, const std::optional<QString>& workstreamId, const QDateTime& at)
{
    // No workstream is stored as no row, since the column cannot be null.
    if (!workstreamId)
        return m_db->run("DELETE FROM session_workstreams WHERE session_id = ?;", sessionId);
    // REPLACE deletes the session's old row and inserts another, which may have a different rowid;
    // reassign() allows for that.
    return m_db->run("    INSERT OR REPLACE INTO session_workstreams (session_id, workstream_id, assigned_at)\n"
                     "    VALUES (?, ?, ?);",
                     sessionId, *workstreamId, at);
}

// Leaves the workstream of the session's queue items as it is, unlike moveSession().
Status IntentStore::assignSession(const QString& sessionId, const std::optional<QString>& workstreamId,
                                  const QDateTime& at)
{
    return assign(sessionId, workstreamId, at);
}

// The session's next steps need no update when a workstream is given, because currentNexts() puts
// the session's assignment before the workstream stored in the step.
Status IntentStore::moveSession(const QString& sessionId, const std::optional<QString>& workstreamId,
                                const QDateTime& at)
{
    return m_db->transaction([&]() -> Status {
        if (Status assigned = assign(sessionId, workstreamId, at); !assigned)
            return assigned;
        // An absent workstream is written as NULL, so the items leave their workstream together
        // with the session.
        return m_db->run("UPDATE queue_items SET workstream_id = ? WHERE creator_session_id = ?;", workstreamId,
                         sessionId);
    });
}

// An assignment is deleted because its workstream cannot be null, while queue items and next steps
// stay and lose only the reference. Memory cards follow through their session.
Status IntentStore::releaseWorkstream(const QString& workstreamId)
{
    return m_db->transaction([&]() -> Status {
        for (const char* sql : {"DELETE FROM session_workstreams WHERE workstream_id = ?;",
                                "UPDATE queue_items SET workstream_id = NULL WHERE workstream_id = ?;",
                                "UPDATE thread_next SET workstream_id = NULL WHERE workstream_id = ?;"}) {
            if (Status done = m_db->run(sql, workstreamId); !done)
                return done;
        }
        return Status::success();
    });
}

// Reads the same three tables that releaseWorkstream() clears; another table that stores a
// workstream has to be added to both. UNION already drops repeated identifiers.
Result<QSet<QString>> IntentStore::workstreamIdsInUse()
{
    auto rows = m_db->query("    SELECT workstream_id FROM session_workstreams\n"
                            "    UNION SELECT workstream_id FROM queue_items WHERE workstream_id IS NOT NULL\n"
                            "    UNION SELECT workstream_id FROM thread_next WHERE workstream_id IS NOT NULL;",
                            [](const Statement& row) { return row.optionalText(0); });
    if (!rows)
        return Failure{rows.reason()};
    QSet<QString> ids;
    for (const auto& id : *rows) {
        if (id)
            ids.insert(*id);
    }
    return ids;
}

Result<std::optional<QString>> IntentStore::workstreamId(const QString& sessionId)
{
    auto rows = m_db->query("SELECT workstream_id FROM session_workstreams WHERE session_id = ?;",
                            [](const Statement& row) { return row.optionalText(0); }, sessionId);
    if (!rows)
        return Failure{rows.reason()};
    // The session is the primary key, so there is one row at most; none means no assignment.
    return rows->value(0, std::nullopt);
}

// latestCardsPerSession() calls this inside its own transaction, so it must not begin one: SQLite
// does not nest BEGIN.
Result<QHash<QString, QString>> IntentStore::sessionWorkstreams()
{
    std::lock_guard guard(m_db->lock());
    Statement query(*m_db, "SELECT session_id, workstream_id FROM session_workstreams;");
    QHash<QString, QString> map;
    const Status read = query.each([&](const Statement& row) {
        // SQLite lets a TEXT primary key be null, so the session is checked too.
        if (!row.isNull(0) && !row.isNull(1))
            map.insert(row.text(0), row.text(1));
    });
    if (!read)
        return Failure{read.reason()};
    return map;
}

} // namespace orlo
