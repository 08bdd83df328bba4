#include "ReviewModel.h"

#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Models/ThreadAuthor.h"

namespace orlo {

ReviewModel::ReviewModel(std::shared_ptr<IntentStore> store, QPointer<IntentModel> intents, QString supportDir,
                         QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_intents(std::move(intents)), m_supportDir(std::move(supportDir))
{
    reload();
}

void ReviewModel::reload()
{
    QList<ReviewRecord> reviews;
    QList<ReviewReadRecord> reads;
    if (m_store) {
        if (auto current = m_store->currentReviews())
            reviews = std::move(*current);
        if (auto current = m_store->currentReads())
            reads = std::move(*current);
    }
    if (reviews == m_reviews && reads == m_reads)
        return;
    m_reviews = std::move(reviews);
    m_reads = std::move(reads);
    emit recordsChanged();
}

std::optional<ReviewRecord> ReviewModel::latestReview(const QString& repoPath, const QString& branch) const
{
    for (const ReviewRecord& review : m_reviews) {
        if (review.repoPath == repoPath && review.branch == branch)
            return review;
    }
    return std::nullopt;
}

std::optional<QString> ReviewModel::watermark(const ReviewTarget& target) const
{
    const std::optional<ReviewRecord> review = latestReview(target.repoPath, target.branch);
    std::optional<ReviewReadRecord> read;
    for (const ReviewReadRecord& candidate : m_reads) {
        if (candidate.repoPath == target.repoPath && candidate.branch == target.branch) {
            read = candidate;
            break;
        }
    }
    if (read && review)
        return read->readAt >= review->createdAt ? read->sha : review->reviewedSha;
    if (read)
        return read->sha;
    if (review)
        return review->reviewedSha;
    return std::nullopt;
}

bool ReviewModel::hasOpenNext(const ReviewTarget& target) const
{
    if (!m_intents)
        return false;
    for (const ThreadNextRecord& next : m_intents->currentNexts()) {
        if (next.repoPath == target.repoPath && next.branch == target.branch && ThreadAuthor::isWorklist(next.author))
            return true;
    }
    return false;
}

void ReviewModel::setPullRequest(const std::optional<PRStatus>& pullRequest, const ReviewTarget& target)
{
    if (pullRequest)
        m_pullRequestForTarget = std::make_pair(target, *pullRequest);
    else
        m_pullRequestForTarget.reset();
    emit pullRequestChanged();
}

std::optional<PRStatus> ReviewModel::pullRequest(const ReviewTarget& target) const
{
    if (m_pullRequestForTarget && m_pullRequestForTarget->first == target)
        return m_pullRequestForTarget->second;
    return std::nullopt;
}

void ReviewModel::recordSkip(const QString& repoPath, const QString& branch, const QString& sha)
{
    if (m_store)
        (void)m_store->recordRead(ReviewReadRecord{repoPath, branch, sha, QDateTime::currentDateTimeUtc(), true});
    reload();
}

} // namespace orlo
