/*
 * Joins next steps with cards, reviews, routing and repository facts into sorted rows. The order
 * of the steps within a row matters: a card may move the row's time forward, the review is judged
 * against that time, and the project found by the Router decides which live panel is looked up.
 * The card and review indexes hold pointers into the lists passed in, so they must not outlive the
 * call.
 */
#include "OrloShell/Workspace/ThreadBoard.h"

#include "OrloShell/Workspace/ProjectRouting.h"

#include <algorithm>

namespace orlo::ThreadBoard {

namespace {

// A repository and a branch, compared and hashed without joining them.
using BranchKey = std::pair<QString, QString>;

// Has to match the keys of Facts::livePanels. Without a workstream the key still ends in the
// separator.
QString liveKey(const QString& repoPath, const std::optional<QString>& workstreamId)
{
    return repoPath + QChar(0x1) + workstreamId.value_or(QString());
}

} // namespace

QList<ThreadBoardRow> rows(const QList<ThreadNextRecord>& nexts, const QList<ReviewRecord>& reviews,
                           const QList<MemoryCardRecord>& cards, const Facts& facts)
{
    // Only the first card of a thread (its workstream told apart below) and
    // the first review of a branch count.
    QHash<BranchKey, QList<const MemoryCardRecord*>> cardsByBranch;
    cardsByBranch.reserve(cards.size());
    for (const MemoryCardRecord& card : cards)
        cardsByBranch[BranchKey(card.repoPath, card.branch)].append(&card);
    QHash<BranchKey, const ReviewRecord*> firstReview;
    firstReview.reserve(reviews.size());
    // Position in the list decides, not createdAt, so the order in which reviews are passed
    // matters; the same holds for cards.
    for (const ReviewRecord& review : reviews)
        if (const BranchKey key(review.repoPath, review.branch); !firstReview.contains(key))
            firstReview.insert(key, &review);
    const auto firstCard = [&cardsByBranch](const ThreadNextRecord& n) -> const MemoryCardRecord* {
        // This runs over a copy of the pointer list, but the pointers lead into cards and stay
        // valid after it is gone.
        for (const MemoryCardRecord* card : cardsByBranch.value(BranchKey(n.repoPath, n.branch)))
            if (card->workstreamId == n.workstreamId)
                return card;
        return nullptr;
    };

    const ProjectRouting::Router router(facts.spaces, facts.activeSpaceId);
    QList<ThreadBoardRow> result;
    result.reserve(nexts.size());
    for (const ThreadNextRecord& n : nexts) {
        ThreadBoardRow row;
        row.repoPath = n.repoPath;
        row.branch = n.branch;
        row.next = n.next;
        row.title = n.title;
        row.status = n.status;
        row.author = n.author;
        row.createdAt = n.createdAt;
        row.workstreamId = n.workstreamId;

        // A card of the same time as the step still applies; an older one is passed over.
        if (const MemoryCardRecord* card = firstCard(n);
            card && card->createdAt >= n.createdAt) {
            // The title belonged to the text being replaced, so it goes too. A card without a next
            // leaves both.
            if (card->next) {
                row.next = *card->next;
                row.title.reset();
            }
            if (card->status)
                row.status = card->status;
            row.createdAt = card->createdAt;
            row.cardSessionId = card->sessionId;
        }

        const ReviewRecord* review = firstReview.value(BranchKey(n.repoPath, n.branch));
        // The row's time may be the card's by now: with a step at 10:00, a review at 12:00 and a
        // card at 15:00, the review no longer counts.
        row.reviewState = review && review->verdict && review->createdAt >= row.createdAt
                              ? ThreadReviewState::accepted
                              : ThreadReviewState::none;

        row.projectId = router.projectId(n.repoPath, n.workstreamId);
        // The id enters the key only when routing settled on that workstream. After a fall back to
        // the top-level project, that project's panel is looked up instead.
        const std::optional<QString> workstream =
            row.projectId && n.workstreamId && *row.projectId == *n.workstreamId ? n.workstreamId : std::nullopt;
        if (const auto panels = facts.livePanels.constFind(liveKey(n.repoPath, workstream));
            panels != facts.livePanels.cend()) {
            if (const auto panel = panels->constFind(n.branch); panel != panels->cend())
                row.livePanelId = *panel;
        }

        const auto branches = facts.branchesByRepo.constFind(n.repoPath);
        // A repository with no entry counts as having the branch, since nothing is known against
        // it; an entry with an empty set gives false.
        row.branchExists = branches == facts.branchesByRepo.cend() || branches->contains(n.branch);
        const auto worktrees = facts.worktreeBranchesByRepo.constFind(n.repoPath);
        row.hasWorktree = worktrees == facts.worktreeBranchesByRepo.cend() || worktrees->contains(n.branch);
        row.isDirty = false;
        result.append(std::move(row));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const ThreadBoardRow& a, const ThreadBoardRow& b) { return a.createdAt > b.createdAt; });
    return result;
}

} // namespace orlo::ThreadBoard
