#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orlo {

// Whether a thread's branch has been accepted in review.
enum class ThreadReviewState { none, accepted };

// One thread on the home board: a current next step of a repository, branch
// and workstream, with what the board learned about it (its newest memory
// card, latest review, project, live panel, branch and worktree).
struct ThreadBoardRow {
    QString repoPath;
    QString branch;
    // The applied memory card's next step when it has one, else the next step's text.
    QString next;
    // Absent when the applied card supplied the next step.
    std::optional<QString> title;
    std::optional<QString> status;
    QString author;
    QDateTime createdAt;
    // The project the thread routes to.
    std::optional<QString> projectId;
    // The live agent panel working on the branch.
    std::optional<QString> livePanelId;
    // True while the repository has not been scanned.
    bool branchExists = true;
    bool hasWorktree = true;
    bool isDirty = false;
    ThreadReviewState reviewState = ThreadReviewState::none;
    // The session of the applied memory card.
    std::optional<QString> cardSessionId;
    std::optional<QString> workstreamId;

    // The repository, U+0001, the branch, U+0001 and the workstream (empty when none).
    QString id() const
    {
        return repoPath + QChar(0x1) + branch + QChar(0x1) + workstreamId.value_or(QString());
    }

    bool operator==(const ThreadBoardRow&) const = default;
};

} // namespace orlo
