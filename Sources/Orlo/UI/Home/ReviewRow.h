#pragma once

#include "OrloCore/Git/BranchDiffStat.h"
#include "OrloCore/Git/PRStatus.h"
#include "OrloCore/Intent/ThreadBoardRow.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <variant>

namespace orlo {

// One entry of a project block's "To review" zone: a pull request waiting for
// the user, or a handoff thread whose tip no review or read has caught up with.
struct ReviewRow {
    using Source = std::variant<PRStatus, ThreadBoardRow>;

    Source source;
    // The thread's branch, or the pull request's head branch.
    QString branch;
    // The thread's status line; never for a pull request.
    std::optional<QString> status;
    // Only when the change touches at least one file.
    std::optional<BranchDiffStat> size;
    // The tip as the thread git facts know it; "Not now" puts the row down at it.
    std::optional<QString> tipSha;
    // The thread's creation time; the far future for a pull request.
    QDateTime sortedAt;

    const PRStatus* pullRequest() const { return std::get_if<PRStatus>(&source); }
    const ThreadBoardRow* thread() const { return std::get_if<ThreadBoardRow>(&source); }

    // "pr", U+0001 and the number; or "thread", U+0001 and the thread's id.
    QString id() const
    {
        if (const PRStatus* pr = pullRequest())
            return QStringLiteral("pr") + QChar(0x1) + QString::number(pr->number);
        return QStringLiteral("thread") + QChar(0x1) + std::get<ThreadBoardRow>(source).id();
    }

    bool operator==(const ReviewRow&) const = default;
};

} // namespace orlo
