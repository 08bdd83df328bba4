#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orlo {

// How a past session stands.
enum class HistoryRowStatus {
    completed, // neither live nor flagged
    live, // its agent still runs
    errored, // flagged because its agent failed
    needsAttention, // flagged because it waits for the user
};

// One past session of a project, as its history lists it; also what a
// transcript page or pane shows.
struct HistoryRow {
    QString sessionId{};
    QString title{};
    QDateTime lastActivityAt{};
    // The identity the session ran under; none for the home account.
    std::optional<QString> accountName{};
    // The worktree the session ran in; none for the main checkout.
    std::optional<QString> worktreeSlug{};
    HistoryRowStatus status = HistoryRowStatus::completed;

    bool operator==(const HistoryRow&) const = default;
};

} // namespace orlo
