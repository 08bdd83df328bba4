#pragma once

#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Intent/ReviewRecord.h"
#include "OrloCore/Review/ReviewTarget.h"
#include "OrloShell/Git/PRStatus.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace orlo {

class IntentModel;

// The model behind the review pages: the current review and read records of
// every branch (read by the home screen, the inbox and the thread board), the
// pull request a target is looking at, and the watermark where the user last
// read or accepted a branch. The page's diff loading, read marks and second
// opinions build on it. One instance for the life of the application, on the
// main thread.
class ReviewModel : public QObject {
    Q_OBJECT

public:
    // Reads the records once. Without a store the lists stay empty and nothing
    // is written.
    ReviewModel(std::shared_ptr<IntentStore> store, QPointer<IntentModel> intents, QString supportDir,
                QObject* parent = nullptr);

    // The newest review per repository and branch, newest first.
    const QList<ReviewRecord>& reviews() const { return m_reviews; }
    // Read records, most recently read first.
    const QList<ReviewReadRecord>& reads() const { return m_reads; }
    const QString& supportDir() const { return m_supportDir; }

    // Re-reads both lists; a failing read gives an empty list.
    void reload();

    std::optional<ReviewRecord> latestReview(const QString& repoPath, const QString& branch) const;
    // Where the user last read (or skipped) or accepted the branch: the newer
    // of the latest read and the latest review; none when there is neither.
    std::optional<QString> watermark(const ReviewTarget& target) const;
    // The thread still has a next step on the user's worklist.
    bool hasOpenNext(const ReviewTarget& target) const;

    // Remembers (or, with none, forgets) the pull request a target looks at.
    void setPullRequest(const std::optional<PRStatus>& pullRequest, const ReviewTarget& target);
    std::optional<PRStatus> pullRequest(const ReviewTarget& target) const;

    // Records that the user dismissed a review unread; the watermark moves.
    void recordSkip(const QString& repoPath, const QString& branch, const QString& sha);

signals:
    void recordsChanged();
    void pullRequestChanged();

private:
    std::shared_ptr<IntentStore> m_store;
    QPointer<IntentModel> m_intents;
    QString m_supportDir;
    QList<ReviewRecord> m_reviews;
    QList<ReviewReadRecord> m_reads;
    std::optional<std::pair<ReviewTarget, PRStatus>> m_pullRequestForTarget;
};

} // namespace orlo
