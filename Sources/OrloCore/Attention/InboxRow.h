#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// One thing in the attention inbox that needs the user now: a live agent
// session that waits or failed, an open pull request whose checks fail, or
// handed-off work that waits for review.
struct InboxRow {
    // Why the row is there. The names are also the notification categories and
    // the keys of the per-kind notification switches.
    enum class Kind {
        blocked,
        errored,
        checksFailed,
        awaitingReview,
    };

    Kind kind = Kind::blocked;
    QString projectId;
    QString projectName;
    // Worktrees folded into their repository.
    QString repoPath;
    std::optional<QString> branch;
    // Only rows about a live session carry one.
    std::optional<QString> sessionId;
    // A row about an agent panel that shows a menu before its agent has named
    // its session carries the panel instead.
    std::optional<QString> panelId;
    QDateTime since;
    // One line of context shown under the row.
    std::optional<QString> detail;
    // The name of the agent a session row is about, as the user knows it.
    std::optional<QString> agentName;
    // The session asks the user a question (not just waiting).
    bool isQuestion = false;
    std::optional<QString> workstreamId;

    // Stable across rebuilds: the kind's name and the session id, or the kind's
    // name, "panel" and the panel id, or the kind's name, repository, branch
    // and (when present) workstream, joined by U+0001.
    QString id() const;

    // Rows of kind blocked or errored, in order: the rows about live sessions.
    static QList<InboxRow> live(const QList<InboxRow>& rows);

    static QString kindName(Kind kind);
    // The kind named exactly by text; none for any other text.
    static std::optional<Kind> kindFromName(const QString& text);
    static const QList<Kind>& allKinds();
    // 0 for blocked, 1 for errored and checksFailed, 2 for awaitingReview.
    static int urgency(Kind kind);

    bool operator==(const InboxRow&) const = default;
};

// The separator of composite keys (repository + branch, and so on).
inline constexpr QChar keySeparator = QChar(0x01);

} // namespace orlo
