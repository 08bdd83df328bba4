#pragma once

#include "OrloCore/State/AgentActivityState.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <variant>

namespace orlo {

// One running agent panel as the notch, the panel rows and the message
// courier see it: what its agent is doing now and which one-key answers make
// sense. The application environment builds one per running agent panel on
// every presentation pass.
struct NotchActivityItem {
    // A reply button: the key typed into the panel when it is chosen.
    struct Answer {
        QString key;
        QString label;
        bool isPrimary = false;
        bool isDestructive = false;
        // A free-text choice ("tell the agent what to do instead").
        bool isAside = false;
        bool operator==(const Answer&) const = default;
    };

    // What an agent panel is doing, as it is published per panel.
    struct State {
        struct AwaitingApproval {
            std::optional<QString> command;
            bool operator==(const AwaitingApproval&) const = default;
        };
        struct Asking {
            std::optional<QString> question;
            bool operator==(const Asking&) const = default;
        };
        struct Working {
            std::optional<QString> detail;
            int subagents = 0;
            bool operator==(const Working&) const = default;
        };
        struct Errored {
            bool operator==(const Errored&) const = default;
        };
        struct Done {
            bool operator==(const Done&) const = default;
        };
        struct Idle {
            bool operator==(const Idle&) const = default;
        };
        struct Stalled {
            bool operator==(const Stalled&) const = default;
        };
        // The agent waits out a rate limit of its model service, or gave up
        // on one; text is what its screen says of it.
        struct RateLimited {
            std::optional<QString> text;
            bool operator==(const RateLimited&) const = default;
        };
        using Value = std::variant<AwaitingApproval, Asking, Working, Errored, Done, Idle, Stalled, RateLimited>;
        Value value = Idle{};

        template <class Case>
        bool is() const
        {
            return std::holds_alternative<Case>(value);
        }
        // Done or idle: the agent waits at its prompt with nothing to do.
        bool isAtRest() const { return is<Done>() || is<Idle>(); }
        // The state shown for a resolved activity (starting and exited show
        // as idle).
        static State shown(const AgentActivityState& resolved, const std::optional<QString>& phrase,
                           const std::optional<QString>& pendingCommand, const std::optional<QString>& questionText,
                           const std::optional<QString>& rateLimitText = std::nullopt);

        bool operator==(const State&) const = default;
    };

    QString id; // the panel id
    std::optional<QString> sessionId;
    QString projectName;
    std::optional<QString> branch;
    std::optional<QString> phrase;
    QDateTime at;
    bool isAwaitingApproval = false;
    std::optional<QString> pendingCommand;
    bool isAskingQuestion = false;
    std::optional<QString> questionText;
    // What the screen says of a rate limit the agent waits out or gave up on.
    std::optional<QString> rateLimitText;
    bool isErrored = false;
    bool transcriptFresh = false;
    bool childBusy = false;
    int subagentCount = 0;
    bool isDone = false;
    std::optional<double> turnDuration;
    QList<Answer> answers;
    AgentActivityState resolvedState = AgentActivityState::starting();

    // The prompt an answer replies to, as the row shows it: an approval (its
    // command) or a question (its text), with the answers offered. An answer
    // is typed only while the panel's screen still shows this prompt.
    struct Prompt {
        bool isQuestion = false;
        std::optional<QString> text;
        QList<Answer> answers;
        bool operator==(const Prompt&) const = default;
    };
    // None unless the agent waits on an approval or a question.
    std::optional<Prompt> prompt() const;

    // The state shown for the item's resolved state.
    State state() const { return State::shown(resolvedState, phrase, pendingCommand, questionText, rateLimitText); }
    // 0 approval, 1 question, 2 error, 3 stalled, 4 everything else.
    int rank() const;
    // The line under the project's name ("Running — Editing the parser", "Approve", ...).
    QString stateText() const;
    // The short age of the latest activity: "now", "42s", "5m", "2h".
    QString elapsed(const QDateTime& now) const;
    // Ids of items that were present and not done before and are done now.
    static QSet<QString> newlyDone(const QList<NotchActivityItem>& before, const QList<NotchActivityItem>& now);
    // A duration as "42s" or "2m 5s" (rounded to whole seconds, never negative).
    static QString spell(double seconds);
    // By rank, then newest activity first; stable.
    static QList<NotchActivityItem> sorted(QList<NotchActivityItem> items);
    // The items whose agent is working.
    static int workingCount(const QList<NotchActivityItem>& items);

    bool operator==(const NotchActivityItem&) const = default;
};

} // namespace orlo
