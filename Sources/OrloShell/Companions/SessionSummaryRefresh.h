#pragma once

#include "OrloCore/Memory/MemoryCard.h"
#include "OrloShell/Companions/UtilityAgentService.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orlo {

class SessionIndex;

// A past session to write a fresh memory card for, and the card the user is
// looking at (its repository and branch are kept when it is this session's).
struct SessionSummaryRefreshInput {
    QString sessionId;
    std::shared_ptr<SessionIndex> index;
    std::optional<MemoryCard> existingCard;
};

// The proposed card, or a sentence for the user why there is none.
struct SessionSummaryRefreshResult {
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    std::variant<MemoryCard, Failed> value;
    bool operator==(const SessionSummaryRefreshResult&) const = default;
};

// Asks a stopped session's own agent, under the session's own account, to
// summarise the tail of its transcript as a hand-off block: one headless,
// tool-free run in a private folder that is removed afterwards. Stores
// nothing: the card is only proposed (author "orlo-refresh"). run() blocks for
// the whole agent run and never throws: callers run it off the main thread.
struct SessionSummaryRefreshRunner {
    UtilityAgentService service = UtilityAgentService::standard();
    // The folder private workspaces are made under; empty when there is
    // none. Default: the user's private temporary folder.
    std::function<QString()> temporaryDirectory;
    std::function<bool(const QString& path)> fileExists;
    std::function<std::optional<QString>(const QString& directory)> currentBranch;
    // The digest of a transcript's tail (512 KiB, 60 messages).
    std::function<std::optional<QString>(const QString& transcriptPath, AgentID agent, const QString& configDir)> digest;
    std::function<QDateTime()> now;

    // With every default set.
    static SessionSummaryRefreshRunner standard();

    SessionSummaryRefreshResult run(const SessionSummaryRefreshInput& input) const;

    static inline const QString unreadableSession = QStringLiteral("Orlo couldn't read this session.");
    static inline const QString unknownSession = QStringLiteral("Orlo couldn't find this session.");
    static inline const QString stillActive = QStringLiteral("This session is still active.");
    static inline const QString noTranscript = QStringLiteral("This session's transcript is no longer available.");
    static inline const QString noWorkingDirectory = QStringLiteral("Orlo doesn't know where this session worked.");
    static inline const QString unknownAgent = QStringLiteral("Orlo couldn't identify this session's agent and account.");
    static inline const QString noBranch = QStringLiteral("Couldn't determine which branch this summary belongs to.");
    static inline const QString noMessages = QStringLiteral("This conversation has no messages to summarize.");
    static inline const QString noWorkspace = QStringLiteral("Couldn't prepare a private workspace for the summary.");
    static inline const QString agentUnavailable = QStringLiteral("This session's agent is unavailable.");
    static inline const QString couldNotStart = QStringLiteral("This session's agent couldn't start the summary.");
    static inline const QString unreadableReply = QStringLiteral("The agent didn't produce a readable summary.");

    // The sentence for a run that gave no hand-off note.
    static QString failureText(const UtilityAgentService::Outcome& outcome);
};

} // namespace orlo
