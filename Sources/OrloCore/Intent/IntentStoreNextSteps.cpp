// Next steps, queue items with their runs, and tangents.

#include "IntentStore.h"

#include "OrloCore/Foundation/Sqlite.h"
#include "OrloCore/Foundation/SqliteSharedTexts.h"

namespace orlo {

using sqlite::Statement;

namespace {

// Every column of a queue item, in the order QueueItemReader reads them.
#define QUEUE_ITEM_COLUMNS "id, text, when_hint, repo_path, created_at, title, dismissed_at,\n" \
                           "           dispatched_session_id, run_panel_id, run_session_id, last_run_ended_at,\n" \
                           "           workstream_id, creator_session_id"

// Reads queue items row by row; the texts that repeat from item to item
// (repositories, workstreams, sessions, panels) are shared among them.
class QueueItemReader {
public:
    // Positions follow QUEUE_ITEM_COLUMNS; a query may append its own column at 13, as the kept
    // queue does with rowid. Use one reader for all rows of a query, since texts are shared only
    // among the items that the same reader has read.
    QueueItem operator()(const Statement& row)
    {
        QueueItem item;
        item.id = row.text(0);
        item.text = row.text(1);
        item.whenHint = m_texts.optionalText(row, 2);
        item.repoPath = m_texts.optionalText(row, 3);
        item.createdAt = row.time(4);
        item.title = row.optionalText(5);
        item.dismissedAt = row.optionalTime(6);
        item.dispatchedSessionId = m_texts.optionalText(row, 7);
        item.runPanelId = m_texts.optionalText(row, 8);
        item.runSessionId = m_texts.optionalText(row, 9);
        item.lastRunEndedAt = row.optionalTime(10);
        item.workstreamId = m_texts.optionalText(row, 11);
        item.creatorSessionId = m_texts.optionalText(row, 12);
        return item;
    }

private:
    sqlite::SharedTexts m_texts;
};

// Has to follow the UPDATE under the same hold of the lock: changes() tells of the connection's
// latest change, and another thread's statement in between would answer for the wrong one.
Result<bool> changedAny(sqlite::Database& db, const Status& status)
{
    if (!status)
        return Failure{status.reason()};
    return db.changes() > 0;
}

// The last field is left absent: the query that uses this reader selects only tangents that are
// not dismissed and does not fetch that column.
TangentItem readTangent(const Statement& row)
{
    return TangentItem{row.text(0), row.text(1), row.text(2), row.optionalText(3), row.time(4), std::nullopt};
}

// The tables the kept answers are read from, in the order of their marks.
const QStringList& nextTables()
{
    // currentNexts() takes the changed rows by this order, steps at 0 and assignments at 1, so
    // swapping the names would hand row ids of one table to the code for the other.
    static const QStringList tables{QStringLiteral("thread_next"), QStringLiteral("session_workstreams")};
    return tables;
}

const QStringList& queueTables()
{
    static const QStringList tables{QStringLiteral("queue_items")};
    return tables;
}

// Kept answers are brought up to date with at most this many changed rows;
// past that they are read again.
constexpr qsizetype changedRowLimit = 256;
// And with the threads of at most this many changed next steps.
constexpr qsizetype changedThreadLimit = 64;

// Chooses the newest row of each thread and effective workstream from rows
// visited in (thread, newest first) order, as selected by nextScanSql: the
// first row of each effective workstream within a thread.
#define NEXT_SCAN_COLUMNS "rowid, repo_path, branch, source_session_id, workstream_id, dismissed_at IS NULL"
// Needs the rows of a thread next to each other and newest first. Take a thread with rows at time
// 30 (workstream A, dismissed), 20 (A, open) and 10 (no workstream, open). The row at 30 heads A
// but is not listed, the one at 20 is passed over because A has its head, and the one at 10 is
// chosen for the steps without a workstream.
class PartitionHeads {
public:
    // Keeps a reference, so the map has to outlive this object and stay unchanged while rows are
    // visited.
    explicit PartitionHeads(const QHash<QByteArray, QByteArray>& assignments) : m_assignments(assignments) {}

    void visit(const Statement& row)
    {
        const QByteArrayView rowRepo = row.bytesView(1);
        const QByteArrayView rowBranch = row.bytesView(2);
        // A new thread starts with no workstreams seen. m_first is needed because the first row
        // could have an empty repository and branch, which would equal the initial members.
        if (m_first || rowRepo != m_repo || rowBranch != m_branch) {
            // Copied because a view into the row is valid only until the statement steps on;
            // comparing views first means a copy is made once per thread and not once per row.
            m_repo = rowRepo.toByteArray();
            m_branch = rowBranch.toByteArray();
            m_seen.clear();
            m_first = false;
        }
        std::optional<QByteArray> workstream;
        auto assignment = m_assignments.constEnd();
        if (!row.isNull(3) && !m_assignments.isEmpty()) {
            const QByteArrayView session = row.bytesView(3);
            // Wraps the row's bytes without copying them, which is enough for a look-up that ends
            // before the next step.
            assignment = m_assignments.constFind(QByteArray::fromRawData(session.data(), session.size()));
        }
        // The session's assignment goes before the workstream stored in the row. dismissNext()
        // states the same precedence in SQL, and the two have to agree, or a listed step could not
        // be dismissed under the workstream it is shown with.
        if (assignment != m_assignments.constEnd())
            workstream = *assignment;
        else if (!row.isNull(4))
            workstream = row.bytes(4);
        // Rows without a workstream share the empty key and so form a partition of their own.
        const QByteArray key = workstream.value_or(QByteArray());
        if (m_seen.contains(key))
            return;
        m_seen.append(key);
        const qint64 rowId = row.integer(0);
        // Noted before the test for dismissal, because applyNextChanges() also has to find the
        // thread of a dismissed head when that row changes or is deleted.
        threads.insert(rowId, {m_repo, m_branch});
        // The column is the expression dismissed_at IS NULL, so 0 stands for a dismissed row.
        if (row.integer(5) == 0)
            return; // dismissed: no older row of the partition takes its place
        chosen.insert(rowId, workstream ? std::optional<QString>(QString::fromUtf8(*workstream)) : std::nullopt);
        chosenIds.append(rowId);
    }

    // The chosen open rows with their effective workstream.
    QHash<qint64, std::optional<QString>> chosen;
    // The keys of chosen again as a list, the form in which fetchChosen() hands them to the
    // statement.
    QList<qint64> chosenIds;
    // The thread of each partition's newest row, open or dismissed.
    QHash<qint64, std::pair<QByteArray, QByteArray>> threads;

private:
    const QHash<QByteArray, QByteArray>& m_assignments;
    QByteArray m_repo;
    QByteArray m_branch;
    QList<QByteArray> m_seen; // effective workstreams of the current thread
    bool m_first = true;
};

// Reads the chosen rows in full, newest first, handing each to add.
template <class Add>
Status fetchChosen(sqlite::Database& db, const PartitionHeads& heads, Add add)
{
    if (heads.chosenIds.isEmpty())
        return Status::success();
    // All chosen rows in one statement (one look-up per row by a bound
    // statement costs several times as much).
    Statement fetch(db, "SELECT repo_path, branch, status, next, author, source_session_id, created_at, title, rowid "
                        "FROM thread_next WHERE rowid IN (SELECT value FROM json_each(?)) "
                        "ORDER BY created_at DESC, rowid DESC;");
    // All ids travel in one bound JSON array, so the statement's text stays the same however many
    // rows are chosen.
    fetch.bind(1, sqlite::TableVersions::idArray(heads.chosenIds));
    // Repositories, branches, states, authors and sessions repeat from step to step.
    sqlite::SharedTexts texts;
    return fetch.each([&](const Statement& row) {
        const qint64 rowId = row.integer(8);
        // The workstream comes from the choice and not from the table, whose own column may be
        // overruled by the session's assignment.
        add(ThreadNextRecord{texts.text(row, 0), texts.text(row, 1), texts.optionalText(row, 2), row.text(3),
                             texts.text(row, 4), texts.optionalText(row, 5), row.time(6), row.optionalText(7),
                             heads.chosen.value(rowId)},
            sqlite::RowKey{row.real(6), rowId});
    });
}

} // namespace

// ---------------------------------------------------------------- next steps

Status IntentStore::recordNext(const ThreadNextRecord& record)
{
    // Adds a row and leaves the older ones in place; the newest time decides which is current.
    // dismissed_at is not named and so starts as NULL: a newer step shows up again in a partition
    // whose last one was dismissed.
    return m_db->run("    INSERT INTO thread_next (id, repo_path, branch, status, next, author, source_session_id, "
                     "created_at, title,\n                             workstream_id)\n"
                     "    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                     sqlite::newIdentifier(), record.repoPath, record.branch, record.status, record.next,
                     record.author, record.sourceSessionId, record.createdAt, record.title, record.workstreamId);
}

// refresh() either leaves the kept answer, has the changed rows applied to it, or has it read
// anew. A false from applyNextChanges() leads to the full reading.
Result<QList<ThreadNextRecord>> IntentStore::currentNexts()
{
    // Guards m_keptNexts as well as the connection, so it is held until the rows are handed to the
    // result.
    std::lock_guard guard(m_db->lock());
    const Status kept = sqlite::TableVersions::refresh(
        *m_db, nextTables(), m_keptNexts, changedRowLimit,
        [this](KeptNexts& kept, const sqlite::TableVersions::ChangedRows& rows) {
            return applyNextChanges(kept, rows[0], rows[1]);
        },
        [this] { return readCurrentNexts(); });
    if (!kept)
        return Failure{kept.reason()};
    return m_keptNexts->records.rows();
}

// The newest row of each thread and effective workstream, unless it is
// dismissed (an older open row does not take its place), newest first. Where
// two rows of a partition have the same time, either may be taken.
//
// Rather than numbering every row in a window sorted by the effective
// workstream, the rows are read from an index in (thread, newest first) order
// and the first row of each effective workstream within a thread is taken;
// the sessions' assignments are few and read first. Only the chosen rows are
// then read in full.
Result<IntentStore::KeptNexts> IntentStore::readCurrentNexts()
{
    // Takes no lock of its own; currentNexts() holds it. The answer is built in a local value, so
    // a failure on the way hands out nothing half read.
    KeptNexts kept;
    Statement assignments(*m_db, "SELECT rowid, session_id, workstream_id FROM session_workstreams;");
    const Status read = assignments.each([&](const Statement& row) {
        const QByteArray session = row.bytes(1);
        kept.assignments.insert(session, row.bytes(2));
        // Needed because a change is reported by row id alone: once an assignment is deleted, only
        // this map still tells which session it belonged to.
        kept.assignmentRows.insert(row.integer(0), session);
    });
    if (!read)
        return Failure{read.reason()};

    PartitionHeads heads(kept.assignments);
    // With all three columns descending, SQLite can walk idx_thread_next_current backwards and
    // needs no sort. Which thread comes first does not matter, only that its rows are adjacent and
    // newest first.
    Statement scan(*m_db, "SELECT " NEXT_SCAN_COLUMNS " FROM thread_next "
                          "ORDER BY repo_path DESC, branch DESC, created_at DESC;");
    if (const Status scanned = scan.each([&](const Statement& row) { heads.visit(row); }); !scanned)
        return Failure{scanned.reason()};
    kept.records.reserve(heads.chosenIds.size());
    // The rows arrive in the order the kept list has, so each one can go to the end without a
    // search.
    const Status fetched = fetchChosen(*m_db, heads, [&](ThreadNextRecord record, const sqlite::RowKey& key) {
        kept.records.append(std::move(record), key);
    });
    if (!fetched)
        return Failure{fetched.reason()};
    // Holds the dismissed heads too, which records does not show.
    kept.heads = std::move(heads.threads);
    return kept;
}

// Gathers the threads that the changes can affect and chooses their heads again from all their
// rows, since one changed row can bring forward or hide another. After a false the assignments in
// kept may be changed already, so kept has to be replaced by a full reading.
bool IntentStore::applyNextChanges(KeptNexts& kept, const QList<qint64>& steps, const QList<qint64>& assignments)
{
    QSet<Thread> threads;
    // Comes first because readThreads() chooses by the assignments in kept, which have to be
    // current by then.
    if (!assignments.isEmpty() && !reassign(kept, assignments, threads))
        return false;
    // Where the changed rows are now (none for a deleted row)...
    Statement where(*m_db, "SELECT repo_path, branch FROM thread_next "
                           "WHERE rowid IN (SELECT value FROM json_each(?));");
    where.bind(1, sqlite::TableVersions::idArray(steps));
    if (!where.each([&](const Statement& row) { threads.insert({row.bytes(0), row.bytes(1)}); }))
        return false;
    // ... and where they were when they were the newest of a partition.
    for (const qint64 row : steps) {
        // Say row 12 headed a partition and was deleted: the query above finds nothing for it, but
        // heads still names its thread, and reading that thread lets the next older row take over.
        // A deleted row that was no head changes nothing in the answer and adds no thread.
        if (const auto head = kept.heads.constFind(row); head != kept.heads.constEnd())
            threads.insert(*head);
    }
    // Counts threads and not rows: 200 changed steps in 3 threads are applied, while 65 steps in
    // 65 threads lead to a full reading.
    if (threads.size() > changedThreadLimit)
        return false;
    return readThreads(kept, threads);
}

bool IntentStore::reassign(KeptNexts& kept, const QList<qint64>& rows, QSet<Thread>& threads)
{
    // The sessions whose assignment changed: those the changed rows held and
    // hold now. (A replaced assignment notes only its new row, of the same
    // session.)
    QSet<QByteArray> sessions;
    // Covers the rows that are gone: a deleted assignment no longer names its session in the
    // table.
    for (const qint64 row : rows) {
        if (const auto session = kept.assignmentRows.constFind(row); session != kept.assignmentRows.constEnd())
            sessions.insert(*session);
    }
    Statement where(*m_db, "SELECT session_id FROM session_workstreams "
                           "WHERE rowid IN (SELECT value FROM json_each(?));");
    where.bind(1, sqlite::TableVersions::idArray(rows));
    if (!where.each([&](const Statement& row) { sessions.insert(row.bytes(0)); }))
        return false;
    // Removes by session and not by row id. If session S moved from row 5 to row 9, only 9 is
    // reported, yet the entry for 5 has to go as well; the loop below then enters 9.
    kept.assignmentRows.removeIf([&](const auto& entry) { return sessions.contains(entry.value()); });
    Statement assignment(*m_db, "SELECT rowid, workstream_id FROM session_workstreams WHERE session_id = ?;");
    // The threads with steps of those sessions are chosen again.
    Statement stepsOf(*m_db, "SELECT DISTINCT repo_path, branch FROM thread_next WHERE source_session_id = ?;");
    for (const QByteArray& session : std::as_const(sessions)) {
        // Removed before the table is asked, so a session whose assignment was deleted stays
        // without one when the query returns no row.
        kept.assignments.remove(session);
        // Both statements are used again for each session, and SQLite does not take new values for
        // a statement that has not been reset.
        assignment.reset();
        assignment.bindText(1, session);
        stepsOf.reset();
        stepsOf.bindText(1, session);
        // Finds one row at most, the session being the primary key. The second query then names
        // each thread in which the session has steps, because any of them may now fall into other
        // partitions.
        if (!assignment.each([&](const Statement& row) {
                kept.assignments.insert(session, row.bytes(1));
                kept.assignmentRows.insert(row.integer(0), session);
            })
            || !stepsOf.each([&](const Statement& row) { threads.insert({row.bytes(0), row.bytes(1)}); }))
            return false;
    }
    return true;
}

bool IntentStore::readThreads(KeptNexts& kept, const QSet<Thread>& threads)
{
    // Success and not failure: a change may touch no current thread, for instance the deletion of
    // a step that was no longer the newest.
    if (threads.isEmpty())
        return true;
    PartitionHeads heads(kept.assignments);
    Statement scan(*m_db, "SELECT " NEXT_SCAN_COLUMNS " FROM thread_next WHERE repo_path = ? AND branch = ? "
                          "ORDER BY created_at DESC;");
    // One PartitionHeads serves all threads. They come from a set, so none is visited twice, and
    // visit() starts afresh when the repository or branch changes.
    for (const Thread& thread : threads) {
        scan.reset();
        scan.bindText(1, thread.first).bindText(2, thread.second);
        if (!scan.each([&](const Statement& row) { heads.visit(row); }))
            return false;
    }
    // Collected aside, so a failed reading leaves the records and heads of kept alone.
    QList<std::pair<ThreadNextRecord, sqlite::RowKey>> added;
    const Status fetched = fetchChosen(*m_db, heads, [&](ThreadNextRecord record, const sqlite::RowKey& key) {
        added.append({std::move(record), key});
    });
    if (!fetched)
        return false;
    // Nothing of the kept answer changes before every read has succeeded.
    kept.records.removeIf([&](const ThreadNextRecord&, const sqlite::RowKey& key) {
        // Each listed record is the head of its partition, so its row id leads to its thread
        // through heads.
        return threads.contains(kept.heads.value(key.row));
    });
    // Has to follow the removal of the records, which looks up their threads in this map.
    kept.heads.removeIf([&](const auto& head) { return threads.contains(head.value()); });
    // Inserted by time and row id, because the new records belong among those of the threads that
    // were not read.
    for (auto& [record, key] : added)
        kept.records.insert(std::move(record), key);
    kept.heads.insert(heads.threads);
    return true;
}

// Marks each open row of the partition and not just its newest. The comparison uses IS because an
// absent workstream is bound as NULL, and "= NULL" would match no row. The inner COALESCE takes
// the session's assignment first and the row's own workstream second.
Status IntentStore::dismissNext(const QString& repoPath, const QString& branch,
                                const std::optional<QString>& workstreamId, const QDateTime& at)
{
    return m_db->run("    UPDATE thread_next SET dismissed_at = ?\n"
                     "    WHERE repo_path = ? AND branch = ? AND dismissed_at IS NULL\n"
                     "      AND COALESCE((SELECT sw.workstream_id FROM session_workstreams sw\n"
                     "                    WHERE sw.session_id = thread_next.source_session_id),\n"
                     "                   thread_next.workstream_id) IS ?;",
                     at, repoPath, branch, workstreamId);
}

// ---------------------------------------------------------------- queue items

Result<QueueItem> IntentStore::addQueueItem(const QueueItemDraft& draft, const QDateTime& at)
{
    QueueItem item;
    item.id = sqlite::newIdentifier();
    item.text = draft.text;
    item.whenHint = draft.whenHint;
    item.repoPath = draft.repoPath;
    item.createdAt = at;
    item.title = draft.title;
    item.workstreamId = draft.workstreamId;
    item.creatorSessionId = draft.creatorSessionId;

    // The columns for dismissal, dispatch and runs are not named and start as NULL, which is what
    // makes the item count as queued. The returned item is the one built above and is not read
    // back.
    const Status inserted = m_db->run("    INSERT INTO queue_items (id, text, when_hint, repo_path, created_at, title,\n"
                                      "                             workstream_id, creator_session_id)\n"
                                      "    VALUES (?, ?, ?, ?, ?, ?, ?, ?);",
                                      item.id, item.text, item.whenHint, item.repoPath, at, item.title,
                                      item.workstreamId, item.creatorSessionId);
    if (!inserted)
        return Failure{inserted.reason()};
    return item;
}

// Queued items are neither dismissed nor dispatched; earlier runs are
// dispatched, and carry no run of their own.
#define QUEUED "dismissed_at IS NULL AND dispatched_session_id IS NULL"

Result<QList<QueueItem>> IntentStore::queueItems()
{
    std::lock_guard guard(m_db->lock());
    // The same scheme as in currentNexts(), with a single table, so the changed rows are the first
    // and only list.
    const Status kept = sqlite::TableVersions::refresh(
        *m_db, queueTables(), m_keptQueue, changedRowLimit,
        [this](KeptQueue& kept, const sqlite::TableVersions::ChangedRows& rows) {
            return applyQueueChanges(kept, rows.first());
        },
        [this] { return readQueue(); });
    if (!kept)
        return Failure{kept.reason()};
    return m_keptQueue->items.rows();
}

Result<IntentStore::KeptQueue> IntentStore::readQueue()
{
    KeptQueue kept;
    QueueItemReader readQueueItem;
    Statement query(*m_db, "    SELECT " QUEUE_ITEM_COLUMNS ", rowid FROM queue_items\n"
                           "    WHERE " QUEUED " ORDER BY created_at ASC, rowid ASC;");
    // Position 4 is created_at and 13 the appended rowid, the same pair the query sorts by; later
    // insertions by key therefore fit the order of the rows appended here.
    const Status read = query.each(
        [&](const Statement& row) { kept.items.append(readQueueItem(row), sqlite::RowKey{row.real(4), row.integer(13)}); });
    if (!read)
        return Failure{read.reason()};
    return kept;
}

// Takes all changed rows out and puts back those that are still queued. If row 3 was dismissed and
// row 7 got a new title, the query returns only 7; both leave the list and 7 comes back with its
// new text. Deleted rows drop out the same way, and new ones just come in.
bool IntentStore::applyQueueChanges(KeptQueue& kept, const QList<qint64>& rows)
{
    Statement query(*m_db, "    SELECT " QUEUE_ITEM_COLUMNS ", rowid FROM queue_items\n"
                           "    WHERE rowid IN (SELECT value FROM json_each(?)) AND " QUEUED ";");
    query.bind(1, sqlite::TableVersions::idArray(rows));
    QList<std::pair<QueueItem, sqlite::RowKey>> queued;
    QueueItemReader readQueueItem;
    // Everything is read before kept is touched, so a failure leaves it as it was.
    if (!query.each([&](const Statement& row) {
            queued.append({readQueueItem(row), sqlite::RowKey{row.real(4), row.integer(13)}});
        }))
        return false;
    kept.items.remove(QSet<qint64>(rows.cbegin(), rows.cend()));
    // The key decides the place, so a changed item returns to where its time puts it and not to
    // the end.
    for (auto& [item, key] : queued)
        kept.items.insert(std::move(item), key);
    return true;
}

#undef QUEUED

// Finds the item in any state, dismissed and dispatched ones included, with its run fields as
// stored.
Result<std::optional<QueueItem>> IntentStore::queueItem(const QString& id)
{
    return m_db->first("    SELECT " QUEUE_ITEM_COLUMNS "\n    FROM queue_items WHERE id = ?;", QueueItemReader(), id);
}

Result<QList<QueueItem>> IntentStore::earlierRuns()
{
    return m_db->query("    SELECT " QUEUE_ITEM_COLUMNS "\n"
                       "    FROM queue_items\n"
                       "    WHERE dismissed_at IS NULL AND dispatched_session_id IS NOT NULL\n"
                       "    ORDER BY created_at DESC;",
                       [readQueueItem = QueueItemReader()](const Statement& row) mutable {
                           QueueItem item = readQueueItem(row);
                           // Cleared in the answer only; the row keeps these values, and
                           // queueItem() still shows them.
                           item.runPanelId.reset();
                           item.runSessionId.reset();
                           item.lastRunEndedAt.reset();
                           return item;
                       });
}

// Puts a dispatched item back in the queue. A dismissed one stays out, since dismissed_at is not
// touched.
Status IntentStore::restoreQueueItem(const QString& id)
{
    return m_db->run("UPDATE queue_items SET dispatched_session_id = NULL WHERE id = ?;", id);
}

// The row stays in the table but leaves both queueItems() and earlierRuns(). Dismissing it again
// overwrites the time.
Status IntentStore::dismissQueueItem(const QString& id, const QDateTime& at)
{
    return m_db->run("UPDATE queue_items SET dismissed_at = ? WHERE id = ?;", at, id);
}

// A set run_panel_id is what marks an item as running, so the end time of an earlier run is
// cleared with it. Without a session the column becomes NULL, even if an earlier run had left one,
// and attachRunSession() can fill it later.
Status IntentStore::startRun(const QString& id, const QString& panelId, const std::optional<QString>& sessionId)
{
    return m_db->run("    UPDATE queue_items SET run_panel_id = ?, run_session_id = ?, last_run_ended_at = NULL\n"
                     "    WHERE id = ?;",
                     panelId, sessionId, id);
}

Status IntentStore::attachRunSession(const QString& panelId, const QString& sessionId)
{
    // The test for NULL keeps the first session recorded for a run; a later call for the same
    // panel changes nothing.
    return m_db->run("    UPDATE queue_items SET run_session_id = ?\n"
                     "    WHERE run_panel_id = ? AND run_session_id IS NULL;",
                     sessionId, panelId);
}

// Clears the panel but leaves run_session_id, so the session of the last run can still be read. A
// second call for the same panel finds no row and answers false.
Result<bool> IntentStore::endRun(const QString& panelId, const QDateTime& at)
{
    std::lock_guard guard(m_db->lock());
    return changedAny(*m_db, m_db->run("    UPDATE queue_items SET run_panel_id = NULL, last_run_ended_at = ?\n"
                                       "    WHERE run_panel_id = ?;",
                                       at, panelId));
}

Result<bool> IntentStore::endAllRuns(const QDateTime& at)
{
    // Held over the UPDATE and the count of its changes, as in endRun().
    std::lock_guard guard(m_db->lock());
    return changedAny(*m_db, m_db->run("    UPDATE queue_items SET run_panel_id = NULL, last_run_ended_at = ?\n"
                                       "    WHERE run_panel_id IS NOT NULL;",
                                       at));
}

// ---------------------------------------------------------------- tangents

Result<TangentItem> IntentStore::addTangent(const QString& text, const QString& originRepoPath,
                                            const std::optional<QString>& originBranch, const QDateTime& at)
{
    TangentItem item{sqlite::newIdentifier(), text, originRepoPath, originBranch, at, std::nullopt};
    const Status inserted = m_db->run("    INSERT INTO tangents (id, text, origin_repo_path, origin_branch, created_at)\n"
                                      "    VALUES (?, ?, ?, ?, ?);",
                                      item.id, text, originRepoPath, originBranch, at);
    if (!inserted)
        return Failure{inserted.reason()};
    return item;
}

// Dismissed tangents do not count, so a repository disappears from the list with its last open
// one. The query sets no order.
Result<QStringList> IntentStore::distinctTangentRepos()
{
    auto rows = m_db->query("    SELECT DISTINCT origin_repo_path FROM tangents WHERE dismissed_at IS NULL;",
                            [](const Statement& row) { return row.optionalText(0); });
    if (!rows)
        return Failure{rows.reason()};
    QStringList paths;
    for (const auto& path : *rows) {
        if (path)
            paths.append(*path);
    }
    return paths;
}

Result<QHash<QString, QList<TangentItem>>> IntentStore::tangents(const QStringList& repoPaths)
{
    QHash<QString, QList<TangentItem>> byRepo;
    if (repoPaths.isEmpty())
        return byRepo;
    QByteArray sql = "    SELECT id, text, origin_repo_path, origin_branch, created_at FROM tangents\n"
                     "    WHERE origin_repo_path IN (";
    // One placeholder per path: three paths give "?, ?, ?". The paths themselves are bound below
    // and never become part of the SQL text, so quotes in a path do no harm.
    for (qsizetype i = 0; i < repoPaths.size(); ++i)
        sql += i ? ", ?" : "?";
    sql += ") AND dismissed_at IS NULL\n    ORDER BY origin_repo_path, created_at ASC;";

    std::lock_guard guard(m_db->lock());
    Statement query(*m_db, sql);
    // SQLite numbers its parameters from 1, the list from 0.
    for (qsizetype i = 0; i < repoPaths.size(); ++i)
        query.bind(int(i + 1), repoPaths[i]);
    auto rows = query.rows(readTangent);
    if (!rows)
        return Failure{rows.reason()};
    // The rows come sorted by time within each repository, so appending keeps each list oldest
    // first. A repository without open tangents gets no entry at all.
    for (TangentItem& item : *rows)
        byRepo[item.originRepoPath].append(std::move(item));
    return byRepo;
}

Result<QList<TangentItem>> IntentStore::allTangents()
{
    // Held over both queries, so no other thread can use this connection to change the tangents
    // between them. Both calls take the lock again.
    std::lock_guard guard(m_db->lock());
    auto repos = distinctTangentRepos();
    if (!repos)
        return Failure{repos.reason()};
    auto byRepo = tangents(*repos);
    if (!byRepo)
        return Failure{byRepo.reason()};
    // The lists are joined in the hash's order, which is not fixed: tangents of one repository
    // stay together and oldest first, but the repositories follow no order a caller could rely on.
    QList<TangentItem> all;
    for (const auto& list : std::as_const(*byRepo))
        all.append(list);
    return all;
}

// Keeps the row and only sets the time, which takes the tangent out of the queries above. An
// unknown identifier matches nothing and is no error to SQLite.
Status IntentStore::dismissTangent(const QString& id, const QDateTime& at)
{
    return m_db->run("UPDATE tangents SET dismissed_at = ? WHERE id = ?;", at, id);
}

#undef QUEUE_ITEM_COLUMNS
#undef NEXT_SCAN_COLUMNS

} // namespace orlo
