/*
 * Answers questions about the session index from SQLite and turns rows into records, counts and
 * per-project totals. The simple lookups hand a WHERE fragment to sessionQuery, which adds the
 * shared column list and the newest-first order; activity, end causes, file edits and totals
 * prepare their own SQL. A query takes a read lease, checks ok() before it binds or steps, and
 * checks stepFailed() once no more rows come, so a read cut short is a failure and not a short
 * list.
 */
#include "SessionQueries.h"

#include "OrloCore/Indexing/ProjectPathResolver.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/SessionIndexDatabase.h"

namespace orlo {

using sessionindex::seconds;
using sessionindex::timeFromSeconds;

namespace {

// readSession picks these columns by position, so a column added, removed or moved here needs the
// same change there.
const char* const sessionColumns =
    "id, project_path, last_activity_at, is_live, parent_session_id, cwd, source_path, custom_title, end_cause, "
    "child_kind";

SessionRecord readSession(const SqliteStatement& row, double now)
{
    SessionRecord record;
    record.id = row.text(0);
    record.projectPath = row.text(1);
    const double last = row.real(2);
    record.lastActivityAt = timeFromSeconds(last);
    // The stored flag alone does not make a session live: a row still marked live whose last
    // activity lies further back than the window is reported as not live.
    record.isLive = row.integer(3) == 1 && now - last <= SessionIndex::livenessWindow;
    record.parentSessionId = row.optionalText(4);
    record.cwd = row.optionalText(5);
    record.sourcePath = row.optionalText(6);
    record.customTitle = row.optionalText(7);
    record.endCause = row.optionalText(8);
    if (!row.isNull(9))
        record.childKind = sessionChildKindFromRawValue(row.text(9));
    return record;
}

} // namespace

// The where text becomes part of the SQL, so it must be fixed text with a ? for each value;
// parameters supplies those values in the same order. An empty where selects the whole table.
Result<QList<SessionRecord>> SessionQueries::sessionQuery(const QString& where, const QStringList& parameters,
                                                        const QDateTime& now)
{
    // Declared before the statement so that it is destroyed after it: the statement uses the
    // leased connection until its destructor has run.
    auto lease = m_database.read();
    const QByteArray sql = QByteArray("SELECT ") + sessionColumns + " FROM sessions"
        + (where.isEmpty() ? QByteArray() : " WHERE " + where.toUtf8()) + " ORDER BY last_activity_at DESC;";
    SqliteStatement query(*lease, sql);
    if (!query.ok())
        return query.failure();
    // SQLite numbers its parameters from 1, the list from 0.
    for (int i = 0; i < parameters.size(); ++i)
        query.bind(i + 1, parameters[i]);
    const double nowSeconds = seconds(now);
    QList<SessionRecord> records;
    while (query.step() == SQLITE_ROW)
        records.append(readSession(query, nowSeconds));
    // The loop ends on an error just as it does after the last row; only this check tells the two
    // apart.
    if (query.stepFailed())
        return query.failure();
    return records;
}

Result<std::optional<SessionRecord>> SessionQueries::session(const QString& id, const QDateTime& now)
{
    auto records = sessionQuery(QStringLiteral("id = ?"), {id}, now);
    if (!records)
        return Failure{records.reason()};
    if (records->isEmpty())
        return std::optional<SessionRecord>();
    return std::optional<SessionRecord>(records->first());
}

Result<QList<SessionRecord>> SessionQueries::allSessions(const QDateTime& now)
{
    return sessionQuery(QString(), {}, now);
}

Result<QList<SessionRecord>> SessionQueries::activeSessions(double withinSeconds, const QDateTime& now)
{
    // The SQL tests the stored flag, so an old row still marked live is returned too, although its
    // record may say isLive is false.
    auto lease = m_database.read();
    SqliteStatement query(*lease, QByteArray("SELECT ") + sessionColumns
                                + " FROM sessions WHERE is_live = 1 OR last_activity_at > ? "
                                  "ORDER BY last_activity_at DESC;");
    if (!query.ok())
        return query.failure();
    const double nowSeconds = seconds(now);
    // With now at 1000 and withinSeconds at 300 the bound value is 700: a row at 701 matches, one
    // at exactly 700 only if it is marked live.
    query.bind(1, nowSeconds - withinSeconds);
    QList<SessionRecord> records;
    while (query.step() == SQLITE_ROW)
        records.append(readSession(query, nowSeconds));
    if (query.stepFailed())
        return query.failure();
    return records;
}

Result<QList<SessionRecord>> SessionQueries::childSessions(const QString& parentId, const QDateTime& now)
{
    // In SQL a comparison with NULL is not true, so children without a kind need the IS NULL test
    // or they would be left out.
    return sessionQuery(QStringLiteral("parent_session_id = ? AND (child_kind IS NULL OR child_kind != 'machinery')"),
                        {parentId}, now);
}

Result<QList<SessionRecord>> SessionQueries::sessionsOwedANote(const QDateTime& now)
{
    // NULL NOT IN (...) is not true either, hence the separate test that keeps sessions with no
    // end cause.
    return sessionQuery(QStringLiteral("parent_session_id IS NULL AND (end_cause IS NULL OR end_cause NOT IN "
                                       "('panel_closed', 'stopped'))"),
                        {}, now);
}

Result<QList<SessionRecord>> SessionQueries::sessionsWithoutEndCause(const QDateTime& now)
{
    return sessionQuery(QStringLiteral("end_cause IS NULL AND parent_session_id IS NULL"), {}, now);
}

Result<QList<SessionRecord>> SessionQueries::sessions(const QStringList& projectPaths, const QDateTime& now)
{
    // Without this return the joined condition would be empty, and sessionQuery would answer with
    // every session instead of none.
    if (projectPaths.isEmpty())
        return QList<SessionRecord>();
    QStringList conditions;
    QStringList parameters;
    for (const QString& path : projectPaths) {
        // Each path adds two placeholders, so its two values must be appended in this order: the
        // exact path, then the pattern for its worktrees.
        conditions.append(QStringLiteral("project_path = ? OR project_path LIKE ? ESCAPE '\\'"));
        parameters.append(path);
        parameters.append(SessionIndex::likeEscaped(path) + QStringLiteral("--claude-worktrees-%"));
    }
    auto records = sessionQuery(conditions.join(QStringLiteral(" OR ")), parameters, now);
    if (!records)
        return records;
    static const QString marker = QStringLiteral("--claude-worktrees-");
    QList<SessionRecord> kept;
    for (const SessionRecord& record : std::as_const(*records)) {
        // The % in the pattern also matches a slash, so the rows are sifted again here:
        // "app--claude-worktrees-x" is kept, "app--claude-worktrees-x/sub" is dropped.
        const qsizetype at = record.projectPath.indexOf(marker);
        if (at >= 0 && record.projectPath.indexOf(u'/', at + marker.size()) >= 0)
            continue;
        kept.append(record);
    }
    return kept;
}

Result<QMap<QString, int>> SessionQueries::endCauseCounts()
{
    auto lease = m_database.read();
    SqliteStatement query(*lease,
                    "SELECT end_cause, COUNT(*) FROM sessions WHERE end_cause IS NOT NULL GROUP BY end_cause;");
    if (!query.ok())
        return query.failure();
    QMap<QString, int> counts;
    // GROUP BY yields one row per end cause, so insert does not overwrite an earlier count.
    while (query.step() == SQLITE_ROW)
        counts.insert(query.text(0), int(query.integer(1)));
    if (query.stepFailed())
        return query.failure();
    return counts;
}

Result<std::optional<QString>> SessionQueries::lastEditingSession(const QString& path, const QDateTime& since)
{
    auto lease = m_database.read();
    SqliteStatement query(*lease, "SELECT session_id FROM file_edits WHERE path = ? AND edited_at >= ? "
                            "ORDER BY edited_at DESC LIMIT 1;");
    if (!query.ok())
        return query.failure();
    query.bind(1, path);
    query.bind(2, seconds(since));
    // No row means either that the step failed or that no edit of this path is recent enough; only
    // the second is an empty answer.
    if (query.step() != SQLITE_ROW) {
        if (query.stepFailed())
            return query.failure();
        return std::optional<QString>();
    }
    return std::optional<QString>(query.text(0));
}

Result<QMap<QString, ProjectSessionTotals>> SessionQueries::sessionTotalsByProjectPath()
{
    struct Group {
        std::optional<QString> cwd;
        QString projectPath;
        double last;
        int count;
    };
    QList<Group> groups;
    {
        // The enclosing braces end the statement and the lease before the loop below starts.
        auto lease = m_database.read();
        SqliteStatement query(*lease, "SELECT cwd, project_path, MAX(last_activity_at), COUNT(*) FROM sessions "
                                "GROUP BY cwd, project_path;");
        if (!query.ok())
            return query.failure();
        while (query.step() == SQLITE_ROW)
            groups.append({query.optionalText(0), query.text(1), query.real(2), int(query.integer(3))});
        if (query.stepFailed())
            return query.failure();
    }
    // Resolving folder names searches the file system: done after the read.
    QMap<QString, ProjectSessionTotals> totals;
    for (const Group& group : std::as_const(groups)) {
        // A recorded cwd is used as it is; only groups without one have their project path
        // resolved. Groups that give no folder are skipped, so their sessions appear in no total.
        std::optional<QString> key = group.cwd;
        if (!key) {
            if (group.projectPath.isEmpty())
                continue;
            key = ProjectPathResolver::resolve(group.projectPath);
            if (!key)
                continue;
        }
        // Worktree folders count towards their repository: 3 sessions in "/r/app" and 2 in
        // "/r/app/.claude/worktrees/x" become one entry "/r/app" with 5.
        const qsizetype cut = key->indexOf(QStringLiteral("/.claude/worktrees/"));
        if (cut >= 0)
            key->truncate(cut);
        const QDateTime last = timeFromSeconds(group.last);
        auto it = totals.find(*key);
        if (it == totals.end()) {
            totals.insert(*key, {last, group.count});
        } else {
            // The groups come in no promised order, so the later of the two times has to be chosen
            // here.
            it->lastActivityAt = std::max(it->lastActivityAt, last);
            it->sessionCount += group.count;
        }
    }
    return totals;
}

} // namespace orlo
