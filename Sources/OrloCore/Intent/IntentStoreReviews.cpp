// Reviews, review reads, files marked as seen and notes on findings.

#include "IntentStore.h"

#include "OrloCore/Foundation/Sqlite.h"

namespace orlo {

using sqlite::Statement;

namespace {

// A null column and a stored text that reviewVerdictFromText does not know both come back as no
// verdict. An unknown value therefore does not fail the read, but callers cannot tell the two
// cases apart.
std::optional<ReviewVerdict> verdictOf(const Statement& row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    return reviewVerdictFromText(row.text(column));
}

// Follows the same rule as verdictOf: null and unknown text both read as no disposition, and the
// rest of the note is still returned.
std::optional<FindingDisposition> dispositionOf(const Statement& row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    return findingDispositionFromText(row.text(column));
}

} // namespace

// Adds a new row under a fresh identifier on every call, so earlier reviews of the branch stay in
// the table. Which one counts as current is decided on reading, by the created_at the caller
// supplied.
Status IntentStore::recordReview(const ReviewRecord& record)
{
    const auto verdict = record.verdict ? std::optional<QString>(reviewVerdictText(*record.verdict)) : std::nullopt;
    return m_db->run("    INSERT INTO reviews (id, repo_path, branch, verdict, reviewed_sha, note, created_at)\n"
                     "    VALUES (?, ?, ?, ?, ?, ?, ?);",
                     sqlite::newIdentifier(), record.repoPath, record.branch, verdict, record.reviewedSha,
                     record.note, record.createdAt);
}

Result<QList<ReviewRecord>> IntentStore::currentReviews()
{
    // Rows are numbered within each repository and branch from newest to oldest, and only number 1
    // is kept. With reviews at 10:00 and 11:00 on one branch, the 11:00 row is returned, even if
    // it has no verdict and the older one does. Equal times leave the choice between those rows
    // open.
    return m_db->query(
        "    SELECT repo_path, branch, verdict, reviewed_sha, note, created_at FROM (\n"
        "        SELECT *, ROW_NUMBER() OVER (PARTITION BY repo_path, branch ORDER BY created_at DESC) AS rn\n"
        "        FROM reviews\n"
        "    ) WHERE rn = 1\n"
        "    ORDER BY created_at DESC;",
        [](const Statement& row) {
            // The indexes follow the outer SELECT list, so a change to its column order must be
            // repeated here.
            return ReviewRecord{row.text(0), row.text(1),         verdictOf(row, 2),
                                row.text(3), row.optionalText(4), row.time(5)};
        });
}

// Writes the text without going through reviewVerdictText, so it can store values the enum lacks;
// verdictOf then reads those as no verdict. The update reaches every review row of the repository,
// across all branches and older reviews too.
Status IntentStore::debugSetVerdictRaw(const QString& repoPath, const QString& raw)
{
    return m_db->run("UPDATE reviews SET verdict = ? WHERE repo_path = ?;", raw, repoPath);
}

Status IntentStore::recordRead(const ReviewReadRecord& record)
{
    // The upsert keeps one row per repository and branch, which is why currentReads needs no
    // ranking. It relies on a unique constraint over exactly the conflict columns; without one
    // SQLite rejects the statement. The last call wins, even if its readAt is earlier than the
    // stored one.
    return m_db->run("    INSERT INTO review_reads (repo_path, branch, sha, read_at, skipped)\n"
                     "    VALUES (?, ?, ?, ?, ?)\n"
                     "    ON CONFLICT(repo_path, branch)\n"
                     "    DO UPDATE SET sha = excluded.sha, read_at = excluded.read_at,\n"
                     "                  skipped = excluded.skipped;",
                     record.repoPath, record.branch, record.sha, record.readAt, record.wasSkipped);
}

Result<QList<ReviewReadRecord>> IntentStore::currentReads()
{
    return m_db->query("    SELECT repo_path, branch, sha, read_at, skipped FROM review_reads\n"
                       "    ORDER BY read_at DESC;",
                       [](const Statement& row) {
                           return ReviewReadRecord{row.text(0), row.text(1), row.text(2), row.time(3),
                                                   row.integer(4) != 0};
                       });
}

Status IntentStore::recordFileReview(const FileReviewRecord& record)
{
    // The author is part of the key, so two people can mark the same path at different commits
    // without overwriting each other. Marking it again as the same author replaces the commit and
    // time.
    return m_db->run("    INSERT INTO file_reviews (repo_path, branch, path, seen_sha, author, seen_at)\n"
                     "    VALUES (?, ?, ?, ?, ?, ?)\n"
                     "    ON CONFLICT(repo_path, branch, path, author)\n"
                     "    DO UPDATE SET seen_sha = excluded.seen_sha, seen_at = excluded.seen_at;",
                     record.repoPath, record.branch, record.path, record.seenSha, record.author, record.seenAt);
}

Result<QList<FileReviewRecord>> IntentStore::fileReviews(const QString& repoPath, const QString& branch)
{
    return m_db->query(
        "    SELECT path, seen_sha, author, seen_at FROM file_reviews\n"
        "    WHERE repo_path = ? AND branch = ?\n"
        "    ORDER BY path;",
        [&](const Statement& row) {
            // Repository and branch are taken from the arguments, as the WHERE clause already
            // fixes them, so column 0 is the path.
            return FileReviewRecord{repoPath, branch, row.text(0), row.text(1), row.text(2), row.time(3)};
        },
        repoPath, branch);
}

// Removes one author's mark only; marks by others on the same path remain. If no row matches,
// nothing is deleted.
Status IntentStore::forgetFileReview(const QString& repoPath, const QString& branch, const QString& path,
                                     const QString& author)
{
    return m_db->run("    DELETE FROM file_reviews\n"
                     "    WHERE repo_path = ? AND branch = ? AND path = ? AND author = ?;",
                     repoPath, branch, path, author);
}

Status IntentStore::recordFindingNote(const FindingNote& note)
{
    // Saving a note that has nothing worth keeping deletes the stored one. Clearing the text of a
    // note without a disposition thus removes its row, while a worklist note with empty text goes
    // on to the upsert.
    if (!isRecordable(note.disposition, note.text))
        return forgetFindingNote(note.repoPath, note.branch, note.runId, note.findingId);
    const auto disposition =
        note.disposition ? std::optional<QString>(findingDispositionText(*note.disposition)) : std::nullopt;
    // Text and disposition are replaced together, so the caller must pass the whole note: leaving
    // the disposition out drops the stored one.
    return m_db->run("    INSERT INTO finding_notes\n"
                     "        (repo_path, branch, run_id, finding_id, text, disposition, updated_at)\n"
                     "    VALUES (?, ?, ?, ?, ?, ?, ?)\n"
                     "    ON CONFLICT(repo_path, branch, run_id, finding_id)\n"
                     "    DO UPDATE SET text = excluded.text, disposition = excluded.disposition,\n"
                     "                  updated_at = excluded.updated_at;",
                     note.repoPath, note.branch, note.runId, note.findingId, note.text, disposition, note.updatedAt);
}

Status IntentStore::forgetFindingNote(const QString& repoPath, const QString& branch, const QString& runId,
                                      const QString& findingId)
{
    return m_db->run("    DELETE FROM finding_notes\n"
                     "    WHERE repo_path = ? AND branch = ? AND run_id = ? AND finding_id = ?;",
                     repoPath, branch, runId, findingId);
}

Result<QList<FindingNote>> IntentStore::findingNotes(const QString& repoPath, const QString& branch,
                                                     const QString& runId)
{
    return m_db->query(
        "    SELECT finding_id, text, disposition, updated_at FROM finding_notes\n"
        "    WHERE repo_path = ? AND branch = ? AND run_id = ?\n"
        "    ORDER BY finding_id;",
        [&](const Statement& row) {
            return FindingNote{repoPath, branch, runId, row.text(0), row.text(1), dispositionOf(row, 2), row.time(3)};
        },
        repoPath, branch, runId);
}

} // namespace orlo
