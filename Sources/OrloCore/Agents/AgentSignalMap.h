#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// The transcript event types and screen texts by which an agent's state is read.
struct AgentSignalMap {
    // Event types that mean the agent finished its turn.
    QSet<QString> completedTypes;
    // Event types that mean the turn failed.
    QSet<QString> erroredTypes;
    // Prefix of the event types that report a permission mode; the rest of such
    // a type is the mode.
    std::optional<QString> needsInputPrefix;
    // Permission modes in which the agent goes on without asking.
    QSet<QString> noInputNeededModes;
    // The agent reports its mode again at every prompt: only a change of mode
    // (a session's first report is none) can ask for input.
    bool modeRepeatsAtEveryPrompt = false;
    // Groups of texts: the screen shows an approval menu when every text of any
    // one group occurs on it.
    QList<QStringList> approvalScreenPatterns;
    // Groups read the same way, for a multiple-choice question menu.
    QList<QStringList> questionScreenPatterns;
    // Groups read the same way, for a failed or expired sign-in.
    QList<QStringList> authFailureScreenPatterns;
    // Groups read the same way, for a rate limit of the model service the agent
    // is waiting out or gave up on: the session waits for the service, not for
    // the user.
    QList<QStringList> rateLimitScreenPatterns;
    // Groups read the same way, for the agent's own line that ended a turn on
    // another failure of its model service (a server error, a refused
    // request, a dropped connection). Read line by line as a failed turn,
    // never as a failed sign-in; each group holds the agent's own mark, so an
    // answer that quotes such a line is not one.
    QList<QStringList> errorScreenPatterns;
    // Groups read the same way, for the agent retrying a failed request to its
    // model service right now: the turn goes on, though its transcript may
    // show nothing of it yet.
    QList<QStringList> retryScreenPatterns;

    // What one transcript event of a session means, by the map's rules.
    enum class EventSignal { needsInput, resumed, errored, completed };
    // Applies the rules in order: a main-conversation call of the tool
    // "AskUserQuestion" needs input; any other main-conversation tool call
    // resumes; a permission-mode type whose mode is not a no-input mode needs
    // input; then an errored type, then a completed type; else nothing.
    std::optional<EventSignal> signal(const QString& eventType, const std::optional<QString>& toolName,
                                      bool isSideChain) const;

    // True when some non-empty group has every one of its strings in the screen
    // text (case-sensitive substrings, in any order and on any lines). Empty
    // groups never match; an empty list never matches.
    static bool screenShows(const QString& screen, const QList<QStringList>& patterns);

    // A line of the screen that tells of the agent's model service.
    struct StatusLine {
        // The line, trimmed, without the agent's mark in front.
        QString text;
        // How many non-blank lines the screen shows below it.
        qsizetype linesBelow = 0;
        bool operator==(const StatusLine&) const = default;
    };
    // The rate limit the screen shows, when the newest line that tells of a
    // rate limit, a failed sign-in or another error (each read line by line)
    // tells of a rate limit: a 429 below an earlier 401 is a rate limit, a
    // 401 or a 500 below a 429 is not.
    std::optional<StatusLine> newestRateLimit(const QString& screen) const;
    // The newest line that tells of a rate limit, a failed sign-in or
    // another error: the model service's answer that ended or holds up a
    // turn. Only a rate limit is one.
    //
    struct Failure {
        StatusLine line;
        bool isRateLimit = false;
        bool operator==(const Failure&) const = default;
    };
    std::optional<Failure> newestFailure(const QString& screen) const;

    bool operator==(const AgentSignalMap&) const = default;
};

} // namespace orlo
