/*
 * Reads an agent's state from two sources: transcript events, through ordered rules where the
 * first match wins, and screen text, through groups of substrings. The failure search applies the
 * group test to one line at a time from the bottom up, and the rate-limit query only filters its
 * result.
 */
#include "AgentSignalMap.h"

namespace orlo {

std::optional<AgentSignalMap::EventSignal> AgentSignalMap::signal(const QString& eventType,
                                                                  const std::optional<QString>& toolName,
                                                                  bool isSideChain) const
{
    // A main-conversation tool call is settled here, whatever its event type; a side-chain one
    // falls through to the type rules.
    if (toolName && !isSideChain) {
        if (*toolName == QLatin1String("AskUserQuestion"))
            return EventSignal::needsInput;
        return EventSignal::resumed;
    }
    if (needsInputPrefix && eventType.startsWith(*needsInputPrefix)) {
        // With the prefix "permission-mode:", "permission-mode:plan" leaves "plan" and needs input
        // unless that mode is listed; a listed mode goes on to the type sets.
        const QString mode = eventType.mid(needsInputPrefix->size());
        if (!noInputNeededModes.contains(mode))
            return EventSignal::needsInput;
    }
    if (erroredTypes.contains(eventType))
        return EventSignal::errored;
    if (completedTypes.contains(eventType))
        return EventSignal::completed;
    return std::nullopt;
}

bool AgentSignalMap::screenShows(const QString& screen, const QList<QStringList>& patterns)
{
    for (const QStringList& group : patterns) {
        // Without this skip an empty group would leave the flag true and match every screen.
        if (group.isEmpty())
            continue;
        bool all = true;
        for (const QString& text : group) {
            if (!screen.contains(text, Qt::CaseSensitive)) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

std::optional<AgentSignalMap::StatusLine> AgentSignalMap::newestRateLimit(const QString& screen) const
{
    if (rateLimitScreenPatterns.isEmpty())
        return std::nullopt;
    const std::optional<Failure> failure = newestFailure(screen);
    if (!failure || !failure->isRateLimit)
        return std::nullopt;
    return failure->line;
}

std::optional<AgentSignalMap::Failure> AgentSignalMap::newestFailure(const QString& screen) const
{
    if (rateLimitScreenPatterns.isEmpty() && authFailureScreenPatterns.isEmpty() && errorScreenPatterns.isEmpty())
        return std::nullopt;
    const QStringList lines = screen.split(QLatin1Char('\n'));
    // Counts the non-blank lines passed so far: a match with two text lines and a blank one under
    // it gets 2.
    qsizetype below = 0;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const bool rateLimit = screenShows(line, rateLimitScreenPatterns);
        if (rateLimit || screenShows(line, authFailureScreenPatterns) || screenShows(line, errorScreenPatterns)) {
            // Without the agent's mark in front ("■ ", "✻ ", "∷ ").
            qsizetype start = 0;
            // Cut only after matching, since error patterns may contain the mark: "■ unexpected
            // status 503" is returned from index 2.
            while (start < line.size() && !line[start].isLetterOrNumber())
                ++start;
            return Failure{StatusLine{line.mid(start), below}, rateLimit};
        }
        ++below;
    }
    return std::nullopt;
}

} // namespace orlo
