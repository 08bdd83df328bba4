// Reviews, review reads, files marked as seen and notes on findings.

#include "IntentStore.h"

#include "OrloCore/Foundation/Sqlite.h"

namespace orlo {

using sqlite::Statement;

namespace {

std::optional<ReviewVerdict> verdictOf(const Statement& row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    return reviewVerdictFromText(row.text(column));
}

std::optional<FindingDisposition> dispositionOf(const Statement& row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    return findingDispositionFromText(row.text(column));
}

} // namespace

Status IntentStore::recordReview(const ReviewRecord& record)
{
    std::lock_guard guard(m_db->lock());
    Statement insert(*m_db,
                     "    INSERT INTO reviews (id, repo_path, branch, verdict, reviewed_sha, note, created_at)\n"
                     "    VALUES (?, ?, ?, ?, ?, ?, ?);");
    insert.bind(1, sqlite::newIdentifier())
        .bind(2, record.repoPath)
        .bind(3, record.branch)
        .bind(4, record.verdict ? std::optional<QString>(reviewVerdictText(*record.verdict)) : std::nullopt)
        .bind(5, record.reviewedSha)
        .bind(6, record.note)
        .bind(7, record.createdAt);
    return insert.run();
}

Result<QList<ReviewRecord>> IntentStore::currentReviews()
{
    std::lock_guard guard(m_db->lock());
    Statement query(*m_db,
                    "    SELECT repo_path, branch, verdict, reviewed_sha, note, created_at FROM (\n"
                    "        SELECT *, ROW_NUMBER() OVER (PARTITION BY repo_path, branch ORDER BY created_at DESC) AS rn\n"
                    "        FROM reviews\n"
                    "    ) WHERE rn = 1\n"
                    "    ORDER BY created_at DESC;");
    return query.rows([](const Statement& row) {
        return ReviewRecord{row.text(0), row.text(1),         verdictOf(row, 2),
                            row.text(3), row.optionalText(4), row.time(5)};
    });
}

Status IntentStore::debugSetVerdictRaw(const QString& repoPath, const QString& raw)
{
    std::lock_guard guard(m_db->lock());
    Statement update(*m_db, "UPDATE reviews SET verdict = ? WHERE repo_path = ?;");
    update.bind(1, raw).bind(2, repoPath);
    return update.run();
}

Status IntentStore::recordRead(const ReviewReadRecord& record)
{
    std::lock_guard guard(m_db->lock());
    Statement upsert(*m_db,
                     "    INSERT INTO review_reads (repo_path, branch, sha, read_at, skipped)\n"
                     "    VALUES (?, ?, ?, ?, ?)\n"
                     "    ON CONFLICT(repo_path, branch)\n"
                     "    DO UPDATE SET sha = excluded.sha, read_at = excluded.read_at,\n"
                     "                  skipped = excluded.skipped;");
    upsert.bind(1, record.repoPath)
        .bind(2, record.branch)
        .bind(3, record.sha)
        .bind(4, record.readAt)
        .bindInt(5, record.wasSkipped ? 1 : 0);
    return upsert.run();
}

Result<QList<ReviewReadRecord>> IntentStore::currentReads()
{
    std::lock_guard guard(m_db->lock());
    Statement query(*m_db,
                    "    SELECT repo_path, branch, sha, read_at, skipped FROM review_reads\n"
                    "    ORDER BY read_at DESC;");
    return query.rows([](const Statement& row) {
        return ReviewReadRecord{row.text(0), row.text(1), row.text(2), row.time(3), row.integer(4) != 0};
    });
}

Status IntentStore::recordFileReview(const FileReviewRecord& record)
{
    std::lock_guard guard(m_db->lock());
    Statement upsert(*m_db,
                     "    INSERT INTO file_reviews (repo_path, branch, path, seen_sha, author, seen_at)\n"
                     "    VALUES (?, ?, ?, ?, ?, ?)\n"
                     "    ON CONFLICT(repo_path, branch, path, author)\n"
                     "    DO UPDATE SET seen_sha = excluded.seen_sha, seen_at = excluded.seen_at;");
    upsert.bind(1, record.repoPath)
        .bind(2, record.branch)
        .bind(3, record.path)
        .bind(4, record.seenSha)
        .bind(5, record.author)
        .bind(6, record.seenAt);
    return upsert.run();
}

Result<QList<FileReviewRecord>> IntentStore::fileReviews(const QString& repoPath, const QString& branch)
{
    std::lock_guard guard(m_db->lock());
    Statement query(*m_db,
                    "    SELECT path, seen_sha, author, seen_at FROM file_reviews\n"
                    "    WHERE repo_path = ? AND branch = ?\n"
                    "    ORDER BY path;");
    query.bind(1, repoPath).bind(2, branch);
    return query.rows([&](const Statement& row) {
        return FileReviewRecord{repoPath, branch, row.text(0), row.text(1), row.text(2), row.time(3)};
    });
}

Status IntentStore::forgetFileReview(const QString& repoPath, const QString& branch, const QString& path,
                                     const QString& author)
{
    std::lock_guard guard(m_db->lock());
    Statement remove(*m_db,
                     "    DELETE FROM file_reviews\n"
                     "    WHERE repo_path = ? AND branch = ? AND path = ? AND author = ?;");
    remove.bind(1, repoPath).bind(2, branch).bind(3, path).bind(4, author);
    return remove.run();
}

Status IntentStore::recordFindingNote(const FindingNote& note)
{
    if (!isRecordable(note.disposition, note.text))
        return forgetFindingNote(note.repoPath, note.branch, note.runId, note.findingId);
    std::lock_guard guard(m_db->lock());
    Statement upsert(*m_db,
                     "    INSERT INTO finding_notes\n"
                     "        (repo_path, branch, run_id, finding_id, text, disposition, updated_at)\n"
                     "    VALUES (?, ?, ?, ?, ?, ?, ?)\n"
                     "    ON CONFLICT(repo_path, branch, run_id, finding_id)\n"
                     "    DO UPDATE SET text = excluded.text, disposition = excluded.disposition,\n"
                     "                  updated_at = excluded.updated_at;");
    upsert.bind(1, note.repoPath)
        .bind(2, note.branch)
        .bind(3, note.runId)
        .bind(4, note.findingId)
        .bind(5, note.text)
        .bind(6, note.disposition ? std::optional<QString>(findingDispositionText(*note.disposition))
                                  : std::nullopt)
        .bind(7, note.updatedAt);
    return upsert.run();
}

Status IntentStore::forgetFindingNote(const QString& repoPath, const QString& branch, const QString& runId,
                                      const QString& findingId)
{
    std::lock_guard guard(m_db->lock());
    Statement remove(*m_db,
                     "    DELETE FROM finding_notes\n"
                     "    WHERE repo_path = ? AND branch = ? AND run_id = ? AND finding_id = ?;");
    remove.bind(1, repoPath).bind(2, branch).bind(3, runId).bind(4, findingId);
    return remove.run();
}

Result<QList<FindingNote>> IntentStore::findingNotes(const QString& repoPath, const QString& branch,
                                                     const QString& runId)
{
    std::lock_guard guard(m_db->lock());
    Statement query(*m_db,
                    "    SELECT finding_id, text, disposition, updated_at FROM finding_notes\n"
                    "    WHERE repo_path = ? AND branch = ? AND run_id = ?\n"
                    "    ORDER BY finding_id;");
    query.bind(1, repoPath).bind(2, branch).bind(3, runId);
    return query.rows([&](const Statement& row) {
        return FindingNote{repoPath, branch, runId, row.text(0), row.text(1), dispositionOf(row, 2), row.time(3)};
    });
}

} // namespace orlo
