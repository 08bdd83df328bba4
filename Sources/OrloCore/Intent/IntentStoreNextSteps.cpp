// Next steps, queue items with their runs, and tangents.

#include "IntentStore.h"

#include "OrloCore/Foundation/Sqlite.h"

namespace orlo {

using sqlite::Statement;

namespace {

// Every column of a queue item, in the order readQueueItem() reads them.
#define QUEUE_ITEM_COLUMNS "id, text, when_hint, repo_path, created_at, title, dismissed_at,\n" \
                           "           dispatched_session_id, run_panel_id, run_session_id, last_run_ended_at,\n" \
                           "           workstream_id, creator_session_id"

QueueItem readQueueItem(const Statement& row)
{
    QueueItem item;
    item.id = row.text(0);
    item.text = row.text(1);
    item.whenHint = row.optionalText(2);
    item.repoPath = row.optionalText(3);
    item.createdAt = row.time(4);
    item.title = row.optionalText(5);
    item.dismissedAt = row.optionalTime(6);
    item.dispatchedSessionId = row.optionalText(7);
    item.runPanelId = row.optionalText(8);
    item.runSessionId = row.optionalText(9);
    item.lastRunEndedAt = row.optionalTime(10);
    item.workstreamId = row.optionalText(11);
    item.creatorSessionId = row.optionalText(12);
    return item;
}

Result<bool> changedAny(sqlite::Database& db, const Status& status)
{
    if (!status)
        return Failure{status.reason()};
    return db.changes() > 0;
}

TangentItem readTangent(const Statement& row)
{
    return TangentItem{row.text(0), row.text(1), row.text(2), row.optionalText(3), row.time(4), std::nullopt};
}

// The tables the kept answers are read from, in the order of their marks.
const QStringList& nextTables()
{
    static const QStringList tables{QStringLiteral("thread_next"), QStringLiteral("session_workstreams")};
    return tables;
}

const QStringList& queueTables()
{
    static const QStringList tables{QStringLiteral("queue_items")};
    return tables;
}

// Two next steps share a partition when their thread and effective workstream
// match; an absent and an empty workstream are one.
bool samePartition(const ThreadNextRecord& a, const ThreadNextRecord& b)
{
    return a.repoPath == b.repoPath && a.branch == b.branch
        && a.workstreamId.value_or(QString()) == b.workstreamId.value_or(QString());
}

} // namespace

template <class Kept, class Apply>
void IntentStore::keepAfterOwnChange(std::optional<Kept>& kept, const QStringList& tables, qsizetype table,
                                     qint64 changed, Apply apply)
{
    if (!kept)
        return;
    const auto now = sqlite::TableVersions::mark(*m_db, tables);
    if (now && sqlite::TableVersions::onlyOwnChange(kept->mark, *now, table, changed) && apply(*kept)) {
        kept->mark = *now;
        return;
    }
    kept.reset();
}

// ---------------------------------------------------------------- next steps

Status IntentStore::recordNext(const ThreadNextRecord& record)
{
    std::lock_guard guard(m_db->lock());
    const Status inserted =
        m_db->run("    INSERT INTO thread_next (id, repo_path, branch, status, next, author, source_session_id, "
                  "created_at, title,\n                             workstream_id)\n"
                  "    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                  sqlite::newIdentifier(), record.repoPath, record.branch, record.status, record.next, record.author,
                  record.sourceSessionId, record.createdAt, record.title, record.workstreamId);
    if (!inserted)
        return inserted;
    // A step newer than every row is the newest of its partition: it takes the
    // place of that partition's step, or is its first open one. An older one
    // may lose to a row not kept here, so the answer is read again.
    keepAfterOwnChange(m_keptNexts, nextTables(), 0, 1, [&](KeptNexts& kept) {
        const double time = sqlite::seconds(record.createdAt);
        if (kept.newest && time < *kept.newest)
            return false;
        kept.newest = time;
        ThreadNextRecord added = record;
        added.createdAt = sqlite::timeFromSeconds(time);
        if (record.sourceSessionId) {
            const auto assigned = kept.assignments.constFind(record.sourceSessionId->toUtf8());
            if (assigned != kept.assignments.constEnd())
                added.workstreamId = QString::fromUtf8(*assigned);
        }
        kept.records.removeIf([&](const ThreadNextRecord& open) { return samePartition(open, added); });
        kept.records.prepend(std::move(added));
        return true;
    });
    return inserted;
}

Result<QList<ThreadNextRecord>> IntentStore::currentNexts()
{
    std::lock_guard guard(m_db->lock());
    const auto now =
        sqlite::TableVersions::mark(*m_db, nextTables(), m_keptNexts ? std::optional(m_keptNexts->mark) : std::nullopt);
    if (!now) {
        m_keptNexts.reset();
        return Failure{now.reason()};
    }
    if (m_keptNexts && m_keptNexts->mark.versions == now->versions) {
        m_keptNexts->mark = *now;
        return m_keptNexts->records;
    }
    auto read = readCurrentNexts();
    if (!read) {
        m_keptNexts.reset();
        return Failure{read.reason()};
    }
    read->mark = *now;
    m_keptNexts = std::move(*read);
    return m_keptNexts->records;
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
    // One read transaction: every statement sees the same state of the file.
    if (Status begun = m_db->execute("BEGIN;"); !begun)
        return Failure{begun.reason()};
    auto result = [&]() -> Result<KeptNexts> {
        KeptNexts kept;
        QHash<QByteArray, QByteArray>& assigned = kept.assignments;
        Statement assignments(*m_db, "SELECT session_id, workstream_id FROM session_workstreams;");
        const Status read = assignments.each(
            [&](const Statement& row) { assigned.insert(row.bytes(0), row.bytes(1)); });
        if (!read)
            return Failure{read.reason()};

        // The chosen rows by row id, with their effective workstream.
        QHash<qint64, std::optional<QString>> chosen;
        QByteArray chosenIds = "[";
        Statement scan(*m_db,
                       "SELECT rowid, repo_path, branch, source_session_id, workstream_id, dismissed_at IS NULL, "
                       "created_at FROM thread_next ORDER BY repo_path DESC, branch DESC, created_at DESC;");
        QByteArray repo, branch;
        QList<QByteArray> seen; // effective workstreams of the current thread
        bool first = true;
        const Status scanned = scan.each([&](const Statement& row) {
            const QByteArrayView rowRepo = row.bytesView(1);
            const QByteArrayView rowBranch = row.bytesView(2);
            if (first || rowRepo != repo || rowBranch != branch) {
                repo = rowRepo.toByteArray();
                branch = rowBranch.toByteArray();
                seen.clear();
                first = false;
            }
            std::optional<QByteArray> workstream;
            auto assignment = assigned.constEnd();
            if (!row.isNull(3) && !assigned.isEmpty()) {
                const QByteArrayView session = row.bytesView(3);
                assignment = assigned.constFind(QByteArray::fromRawData(session.data(), session.size()));
            }
            if (assignment != assigned.constEnd())
                workstream = *assignment;
            else if (!row.isNull(4))
                workstream = row.bytes(4);
            const QByteArray key = workstream.value_or(QByteArray());
            if (seen.contains(key))
                return;
            seen.append(key);
            // Only a partition's newest row can be the newest of all.
            const double time = row.real(6);
            if (!kept.newest || time > *kept.newest)
                kept.newest = time;
            if (row.integer(5) == 0)
                return; // dismissed: no older row of the partition takes its place
            const qint64 rowId = row.integer(0);
            chosen.insert(rowId, workstream ? std::optional<QString>(QString::fromUtf8(*workstream)) : std::nullopt);
            if (chosenIds.size() > 1)
                chosenIds += ',';
            chosenIds += QByteArray::number(rowId);
        });
        if (!scanned)
            return Failure{scanned.reason()};
        chosenIds += ']';

        // All chosen rows in one statement (one look-up per row by a bound
        // statement costs several times as much).
        Statement fetch(*m_db,
                        "SELECT repo_path, branch, status, next, author, source_session_id, created_at, title, rowid "
                        "FROM thread_next WHERE rowid IN (SELECT value FROM json_each(?)) ORDER BY created_at DESC;");
        fetch.bind(1, QString::fromLatin1(chosenIds));
        QList<ThreadNextRecord>& records = kept.records;
        records.reserve(chosen.size());
        const Status fetched = fetch.each([&](const Statement& row) {
            records.append(ThreadNextRecord{row.text(0), row.text(1), row.optionalText(2), row.text(3), row.text(4),
                                            row.optionalText(5), row.time(6), row.optionalText(7),
                                            chosen.value(row.integer(8))});
        });
        if (!fetched)
            return Failure{fetched.reason()};
        return kept;
    }();
    m_db->execute("COMMIT;");
    return result;
}

Status IntentStore::dismissNext(const QString& repoPath, const QString& branch,
                                const std::optional<QString>& workstreamId, const QDateTime& at)
{
    std::lock_guard guard(m_db->lock());
    const Status dismissed = m_db->run("    UPDATE thread_next SET dismissed_at = ?\n"
                                       "    WHERE repo_path = ? AND branch = ? AND dismissed_at IS NULL\n"
                                       "      AND COALESCE((SELECT sw.workstream_id FROM session_workstreams sw\n"
                                       "                    WHERE sw.session_id = thread_next.source_session_id),\n"
                                       "                   thread_next.workstream_id) IS ?;",
                                       at, repoPath, branch, workstreamId);
    if (!dismissed)
        return dismissed;
    // The open step of exactly that workstream, if any, was its partition's
    // newest row; it goes, and no older one takes its place.
    keepAfterOwnChange(m_keptNexts, nextTables(), 0, m_db->changes(), [&](KeptNexts& kept) {
        kept.records.removeIf([&](const ThreadNextRecord& open) {
            return open.repoPath == repoPath && open.branch == branch && open.workstreamId == workstreamId;
        });
        return true;
    });
    return dismissed;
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

    std::lock_guard guard(m_db->lock());
    const Status inserted = m_db->run("    INSERT INTO queue_items (id, text, when_hint, repo_path, created_at, title,\n"
                                      "                             workstream_id, creator_session_id)\n"
                                      "    VALUES (?, ?, ?, ?, ?, ?, ?, ?);",
                                      item.id, item.text, item.whenHint, item.repoPath, at, item.title,
                                      item.workstreamId, item.creatorSessionId);
    if (!inserted)
        return Failure{inserted.reason()};
    // Queued items are kept oldest first: one no older than the last joins the end.
    keepAfterOwnChange(m_keptQueue, queueTables(), 0, 1, [&](KeptQueue& kept) {
        QueueItem read = item;
        read.createdAt = sqlite::timeFromSeconds(sqlite::seconds(at));
        if (!kept.items.isEmpty() && read.createdAt < kept.items.last().createdAt)
            return false;
        kept.items.append(std::move(read));
        return true;
    });
    return item;
}

// Queued items are neither dismissed nor dispatched; earlier runs are
// dispatched, and carry no run of their own.
Result<QList<QueueItem>> IntentStore::queueItems()
{
    std::lock_guard guard(m_db->lock());
    const auto now =
        sqlite::TableVersions::mark(*m_db, queueTables(), m_keptQueue ? std::optional(m_keptQueue->mark) : std::nullopt);
    if (!now) {
        m_keptQueue.reset();
        return Failure{now.reason()};
    }
    if (m_keptQueue && m_keptQueue->mark.versions == now->versions) {
        m_keptQueue->mark = *now;
        return m_keptQueue->items;
    }
    auto items = m_db->query("    SELECT " QUEUE_ITEM_COLUMNS " FROM queue_items\n"
                             "    WHERE dismissed_at IS NULL AND dispatched_session_id IS NULL\n"
                             "    ORDER BY created_at ASC;",
                             readQueueItem);
    if (items)
        m_keptQueue = KeptQueue{*now, *items};
    else
        m_keptQueue.reset();
    return items;
}

Result<std::optional<QueueItem>> IntentStore::queueItem(const QString& id)
{
    return m_db->first("    SELECT " QUEUE_ITEM_COLUMNS "\n    FROM queue_items WHERE id = ?;", readQueueItem, id);
}

Result<QList<QueueItem>> IntentStore::earlierRuns()
{
    return m_db->query("    SELECT " QUEUE_ITEM_COLUMNS "\n"
                       "    FROM queue_items\n"
                       "    WHERE dismissed_at IS NULL AND dispatched_session_id IS NOT NULL\n"
                       "    ORDER BY created_at DESC;",
                       [](const Statement& row) {
                           QueueItem item = readQueueItem(row);
                           item.runPanelId.reset();
                           item.runSessionId.reset();
                           item.lastRunEndedAt.reset();
                           return item;
                       });
}

Status IntentStore::restoreQueueItem(const QString& id)
{
    return m_db->run("UPDATE queue_items SET dispatched_session_id = NULL WHERE id = ?;", id);
}

Status IntentStore::dismissQueueItem(const QString& id, const QDateTime& at)
{
    std::lock_guard guard(m_db->lock());
    const Status dismissed = m_db->run("UPDATE queue_items SET dismissed_at = ? WHERE id = ?;", at, id);
    if (!dismissed)
        return dismissed;
    keepAfterOwnChange(m_keptQueue, queueTables(), 0, m_db->changes(), [&](KeptQueue& kept) {
        kept.items.removeIf([&](const QueueItem& item) { return item.id == id; });
        return true;
    });
    return dismissed;
}

Status IntentStore::startRun(const QString& id, const QString& panelId, const std::optional<QString>& sessionId)
{
    return m_db->run("    UPDATE queue_items SET run_panel_id = ?, run_session_id = ?, last_run_ended_at = NULL\n"
                     "    WHERE id = ?;",
                     panelId, sessionId, id);
}

Status IntentStore::attachRunSession(const QString& panelId, const QString& sessionId)
{
    return m_db->run("    UPDATE queue_items SET run_session_id = ?\n"
                     "    WHERE run_panel_id = ? AND run_session_id IS NULL;",
                     sessionId, panelId);
}

Result<bool> IntentStore::endRun(const QString& panelId, const QDateTime& at)
{
    std::lock_guard guard(m_db->lock());
    return changedAny(*m_db, m_db->run("    UPDATE queue_items SET run_panel_id = NULL, last_run_ended_at = ?\n"
                                       "    WHERE run_panel_id = ?;",
                                       at, panelId));
}

Result<bool> IntentStore::endAllRuns(const QDateTime& at)
{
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
    for (qsizetype i = 0; i < repoPaths.size(); ++i)
        sql += i ? ", ?" : "?";
    sql += ") AND dismissed_at IS NULL\n    ORDER BY origin_repo_path, created_at ASC;";

    std::lock_guard guard(m_db->lock());
    Statement query(*m_db, sql);
    for (qsizetype i = 0; i < repoPaths.size(); ++i)
        query.bind(int(i + 1), repoPaths[i]);
    auto rows = query.rows(readTangent);
    if (!rows)
        return Failure{rows.reason()};
    for (TangentItem& item : *rows)
        byRepo[item.originRepoPath].append(std::move(item));
    return byRepo;
}

Result<QList<TangentItem>> IntentStore::allTangents()
{
    std::lock_guard guard(m_db->lock());
    auto repos = distinctTangentRepos();
    if (!repos)
        return Failure{repos.reason()};
    auto byRepo = tangents(*repos);
    if (!byRepo)
        return Failure{byRepo.reason()};
    QList<TangentItem> all;
    for (const auto& list : std::as_const(*byRepo))
        all.append(list);
    return all;
}

Status IntentStore::dismissTangent(const QString& id, const QDateTime& at)
{
    return m_db->run("UPDATE tangents SET dismissed_at = ? WHERE id = ?;", at, id);
}

#undef QUEUE_ITEM_COLUMNS

} // namespace orlo
