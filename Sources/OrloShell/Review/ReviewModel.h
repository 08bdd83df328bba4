#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Intent/ReviewRecord.h"
#include "OrloCore/Review/FindingStream.h"
#include "OrloCore/Review/ReviewBatch.h"
#include "OrloCore/Review/ReviewProgress.h"
#include "OrloCore/Review/ReviewTarget.h"
#include "OrloCore/Review/SecondOpinionState.h"
#include "OrloShell/Companions/UtilityAgentService.h"
#include "OrloShell/Review/ReviewLoad.h"
#include "OrloShell/Review/ReviewTargetEntries.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace orlo {

class FindingsWatcher;
class IntentModel;
class LatestOnlyWork;

// What one review page shows of its target: the loaded diff, the user's read
// marks, and the second opinion on the branch.
struct ReviewState {
    // The rendered diff, empty page or error page; none before the first load.
    std::optional<QString> html;
    bool isLoading = false;
    // The user asked for the whole batch although a watermark exists.
    bool wholeBatch = false;
    std::optional<QString> loadedSha;
    // Untracked files after the tracked ones.
    QList<DiffFile> files;
    // Of every author, for the target's repository and branch.
    QList<FileReviewRecord> fileRecords;
    std::optional<BranchDiffStat> batchSize;
    // Present only while an increment is shown.
    std::optional<BranchDiffStat> wholeBatchSize;
    std::optional<ReviewBatch> batch;
    QList<ReviewFinding> findings;
    SecondOpinionState::RunState runState;

    ReviewProgress::Summary progress() const
    {
        return ReviewProgress::summary(files, fileRecords, loadedSha);
    }
    bool offersWholeBatchToggle() const { return wholeBatch || (batch && batch->provenance.isIncrement()); }
};

// The model behind the review pages. Holds the review and read records of
// every branch (the home screen, the inbox and the thread board read them)
// and, for each target a page shows, that page's own review: its diff loaded
// off the main thread, its read marks, its verdict and its second opinion.
// One instance for the life of the application, on the main thread.
class ReviewModel : public QObject {
    Q_OBJECT

public:
    // Reads the records once. Without a store the lists stay empty and nothing
    // is written.
    ReviewModel(std::shared_ptr<IntentStore> store, QPointer<IntentModel> intents, QString supportDir,
                QObject* parent = nullptr);
    ~ReviewModel() override;

    // Replaceable before the first load (tests, the benchmark).
    ReviewGitFacts git = ReviewGitFacts::live();
    ReviewPageRenderer renderer;
    UtilityAgentService agents = UtilityAgentService::standard();
    // Orlo's private temporary folder, where hand-off folders are made.
    std::function<Result<QString>()> temporaryRoot;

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

    // ---- One target's review

    // The target's review; an empty one for a target never loaded.
    const ReviewState& state(const ReviewTarget& target) const;
    // Loads the target's diff in the background; an unforced load of a target
    // already shown does nothing. A load overtaken by a later one of the same
    // target publishes nothing.
    void load(const ReviewTarget& target, bool force, DiffLayout layout);
    void setWholeBatch(const ReviewTarget& target, bool whole);
    // The user's read mark of one file at the loaded commit, shown at once and
    // stored right after; a diff read through then writes a read record.
    void markSeen(const QString& path, const ReviewTarget& target);
    // Removes only the user's mark of the file.
    void unmarkSeen(const QString& path, const ReviewTarget& target);
    // Records the verdict at the loaded commit (the empty text without one);
    // the store's failure, when it could not. Without a store nothing is
    // recorded, which is no failure.
    Status recordVerdict(ReviewVerdict verdict, const ReviewTarget& target);
    // Starts a second opinion in the target's worktree; nothing without one
    // or while a run of the branch is in flight.
    void startSecondOpinion(const ReviewTarget& target, AgentID agentId, const std::optional<QString>& configDir,
                            const std::optional<QString>& model);
    // Pages hold the targets they show; a target no page holds any more is
    // dropped with its diff and its watch.
    void retain(const ReviewTarget& target);
    void release(const ReviewTarget& target);

    // The hand-off file a run of the branch writes while it is in flight.
    std::optional<QString> inFlightHandoff(const QString& repoPath, const QString& branch) const;

signals:
    void recordsChanged();
    void pullRequestChanged();
    // Something of the target's review changed.
    void stateChanged(const orlo::ReviewTarget& target);
    // A second opinion of the branch started or ended.
    void runsChanged(const QString& repoPath, const QString& branch);

private:
    struct Entry;
    Entry& entry(const ReviewTarget& target);
    Entry* existing(const ReviewTarget& target) const;
    void watchFindings(Entry& entry);
    void received(const ReviewTarget& target, const QString& path, const std::optional<FindingStream>& stream);
    void writeCoverage(Entry& entry, const FindingStream& stream);
    void refreshFileRecords(Entry& entry);
    void recordReadIfComplete(Entry& entry);
    void runEnded(const ReviewTarget& target, const SecondOpinionState::RunState& result);

    std::shared_ptr<IntentStore> m_store;
    QPointer<IntentModel> m_intents;
    QString m_supportDir;
    QList<ReviewRecord> m_reviews;
    QList<ReviewReadRecord> m_reads;
    std::optional<std::pair<ReviewTarget, PRStatus>> m_pullRequestForTarget;
    ReviewTargetEntries<Entry> m_entries;
    // Findings path of a branch -> hand-off file of its run in flight.
    QHash<QString, QString> m_inFlight;
};

} // namespace orlo
