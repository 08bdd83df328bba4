#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// The verdict given on a thread at a reviewed commit.
enum class ReviewVerdict { accept };

QString reviewVerdictText(ReviewVerdict verdict);
// "accept" gives accept; any other text gives none.
std::optional<ReviewVerdict> reviewVerdictFromText(const QString& text);
const QList<ReviewVerdict>& allReviewVerdicts();

struct ReviewRecord {
    QString repoPath;
    QString branch;
    // A record without a verdict is refused by the store.
    std::optional<ReviewVerdict> verdict;
    // The commit reviewed.
    QString reviewedSha;
    std::optional<QString> note;
    QDateTime createdAt;

    bool operator==(const ReviewRecord&) const = default;
};

// The last review batch the user read or skipped on a thread; one per thread.
struct ReviewReadRecord {
    QString repoPath;
    QString branch;
    // The commit of the batch.
    QString sha;
    QDateTime readAt;
    // The user skipped the batch instead of reading it.
    bool wasSkipped = false;

    bool operator==(const ReviewReadRecord&) const = default;
};

// A file marked as seen on a thread at a commit, one per path and author: the
// user's marks carry ReviewAuthor::human, a reviewing agent's coverage the
// author its findings stream names.
struct FileReviewRecord {
    QString repoPath;
    QString branch;
    QString path;
    QString seenSha;
    QString author;
    QDateTime seenAt;

    bool operator==(const FileReviewRecord&) const = default;
};

// What the user decided about a finding.
enum class FindingDisposition { worklist, dismissed };

QString findingDispositionText(FindingDisposition disposition);
// "worklist" or "dismissed"; any other text gives none.
std::optional<FindingDisposition> findingDispositionFromText(const QString& text);
const QList<FindingDisposition>& allFindingDispositions();
// True for dismissed: a dismissal needs a note.
bool requiresReason(FindingDisposition disposition);
// Whether a note is kept: its text holds more than white space and line
// breaks, or it puts the finding on the worklist.
bool isRecordable(std::optional<FindingDisposition> disposition, const QString& text);

// The user's note and disposition on one finding of one review run.
struct FindingNote {
    QString repoPath;
    QString branch;
    QString runId;
    QString findingId;
    QString text;
    std::optional<FindingDisposition> disposition;
    QDateTime updatedAt;

    bool operator==(const FindingNote&) const = default;
};

} // namespace orlo
