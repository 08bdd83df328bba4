/*
 * Turns an agent panel's resolved state and the texts that go with it into what the user is shown:
 * a published state, a status line, a sort rank, an age and the prompt an answer replies to. The
 * case is chosen from resolvedState alone, so setting a flag such as isDone without it changes
 * none of these results. Nothing is cached; each call computes from the item's current fields. The
 * list functions order items by urgency, count the working ones and compare two passes to find
 * agents that have just finished.
 */
#include "NotchActivityItem.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace orlo {

// Only the resolved activity picks the case; the texts merely fill it, and those that don't belong
// to it are dropped. A phrase passed along with a blocked activity, for example, goes nowhere.
// Empty texts are passed on as they are, whereas stateText() treats them as missing.
NotchActivityItem::State NotchActivityItem::State::shown(const AgentActivityState& resolved,
                                                         const std::optional<QString>& phrase,
                                                         const std::optional<QString>& pendingCommand,
                                                         const std::optional<QString>& questionText,
                                                         const std::optional<QString>& rateLimitText)
{
    if (const auto* working = resolved.as<AgentActivityState::Working>())
        return {Working{phrase, working->subagents}};
    if (const auto* blocked = resolved.as<AgentActivityState::Blocked>()) {
        switch (blocked->cause) {
        case AgentActivityState::Cause::approval:
            return {AwaitingApproval{pendingCommand}};
        case AgentActivityState::Cause::question:
            return {Asking{questionText}};
        case AgentActivityState::Cause::error:
            return {Errored{}};
        }
    }
    if (resolved.is<AgentActivityState::Done>())
        return {Done{}};
    if (resolved.is<AgentActivityState::Stalled>())
        return {Stalled{}};
    if (resolved.is<AgentActivityState::RateLimited>())
        return {RateLimited{rateLimitText}};
    return {Idle{}}; // idle, starting, exited
}

int NotchActivityItem::rank() const
{
    if (const auto* blocked = resolvedState.as<AgentActivityState::Blocked>()) {
        switch (blocked->cause) {
        case AgentActivityState::Cause::approval:
            return 0;
        case AgentActivityState::Cause::question:
            return 1;
        case AgentActivityState::Cause::error:
            return 2;
        }
    }
    // Working, done, idle, starting, exited and rate-limited items share rank 4, so among them
    // only the time of activity decides the order.
    return resolvedState.is<AgentActivityState::Stalled>() ? 3 : 4;
}

QList<NotchActivityItem> NotchActivityItem::sorted(QList<NotchActivityItem> items)
{
    // Rank outweighs age: a panel stalled an hour ago comes before one that worked a second ago.
    // Items equal in both keep their incoming order, so rows don't swap places between passes.
    std::stable_sort(items.begin(), items.end(), [](const NotchActivityItem& a, const NotchActivityItem& b) {
        const int ra = a.rank();
        const int rb = b.rank();
        if (ra != rb)
            return ra < rb;
        return a.at > b.at;
    });
    return items;
}

int NotchActivityItem::workingCount(const QList<NotchActivityItem>& items)
{
    return int(std::count_if(items.cbegin(), items.cend(), [](const NotchActivityItem& item) {
        return item.resolvedState.is<AgentActivityState::Working>();
    }));
}

namespace {

// An empty text counts as missing, which keeps the status line from ending in a bare dash.
bool present(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

std::optional<QString> subagentPhrase(int count)
{
    if (count < 1)
        return std::nullopt;
    if (count == 1)
        return QStringLiteral("1 subagent running");
    return QString::number(count) + QStringLiteral(" subagents running");
}

} // namespace

std::optional<NotchActivityItem::Prompt> NotchActivityItem::prompt() const
{
    const auto* blocked = resolvedState.as<AgentActivityState::Blocked>();
    // An error blocks the agent too but offers nothing to reply to, so it yields no prompt, just
    // like the states that aren't blocked.
    if (!blocked || blocked->cause == AgentActivityState::Cause::error)
        return std::nullopt;
    const bool question = blocked->cause == AgentActivityState::Cause::question;
    return Prompt{question, question ? questionText : pendingCommand, answers};
}

QString NotchActivityItem::spell(double seconds)
{
    // Rounding comes before the split into minutes and seconds, so 59.6 becomes 60 and reads "1m
    // 0s", never "60s". Likewise 125.4 gives "2m 5s", and a negative duration gives "0s".
    const qint64 whole = std::max<qint64>(0, std::llround(seconds));
    if (whole < 60)
        return QString::number(whole) + u's';
    return QStringLiteral("%1m %2s").arg(whole / 60).arg(whole % 60);
}

QString NotchActivityItem::stateText() const
{
    if (const auto* working = resolvedState.as<AgentActivityState::Working>()) {
        // Either part may be absent. The phrase "Editing main.c" with two subagents gives "Running
        // — Editing main.c · 2 subagents running"; with neither, the line is just "Running".
        QStringList parts;
        if (present(phrase))
            parts.append(*phrase);
        if (const auto subagents = subagentPhrase(working->subagents))
            parts.append(*subagents);
        return parts.isEmpty() ? QStringLiteral("Running")
                               : QStringLiteral("Running \u2014 ") + parts.join(QStringLiteral(" \u00b7 "));
    }
    if (const auto* blocked = resolvedState.as<AgentActivityState::Blocked>()) {
        switch (blocked->cause) {
        case AgentActivityState::Cause::approval:
            return present(pendingCommand) ? QStringLiteral("Approve") : QStringLiteral("Waiting on your approval");
        case AgentActivityState::Cause::question:
            return present(questionText) ? QStringLiteral("Asking \u2014 ") + *questionText : QStringLiteral("Asking");
        case AgentActivityState::Cause::error:
            return QStringLiteral("Error");
        }
    }
    if (resolvedState.is<AgentActivityState::Done>())
        return turnDuration ? QStringLiteral("Done \u2014 ") + spell(*turnDuration) : QStringLiteral("Done");
    if (resolvedState.is<AgentActivityState::Stalled>())
        return QStringLiteral("Stopped \u2014 waiting on you");
    if (resolvedState.is<AgentActivityState::RateLimited>())
        return present(rateLimitText) ? QStringLiteral("Rate limited \u2014 ") + *rateLimitText : QStringLiteral("Rate limited");
    return QStringLiteral("Idle");
}

QString NotchActivityItem::elapsed(const QDateTime& now) const
{
    // An invalid time on either side becomes NaN, which the next test shows as "now". A time
    // slightly in the future gives a negative age and ends up there as well.
    const double seconds = at.isValid() && now.isValid() ? at.msecsTo(now) / 1000.0 : std::nan("");
    if (std::isnan(seconds) || seconds < 5)
        return QStringLiteral("now");
    // Ages are cut down, not rounded as in spell(): 59.9 seconds reads "59s", 3599 reads "59m" and
    // 7199 reads "1h". Hours are the largest unit, so two days read "48h".
    if (seconds < 60)
        return QString::number(qint64(seconds)) + u's';
    if (seconds < 3600)
        return QString::number(qint64(seconds / 60)) + u'm';
    return QString::number(qint64(seconds / 3600)) + u'h';
}

QSet<QString> NotchActivityItem::newlyDone(const QList<NotchActivityItem>& before, const QList<NotchActivityItem>& now)
{
    QHash<QString, bool> wasDone;
    for (const NotchActivityItem& item : before) {
        // Should an id occur twice, its first item decides.
        if (!wasDone.contains(item.id))
            wasDone.insert(item.id, item.resolvedState.is<AgentActivityState::Done>());
    }
    QSet<QString> ids;
    for (const NotchActivityItem& item : now) {
        const auto was = wasDone.constFind(item.id);
        // An id unknown to the earlier list is not reported, so a panel that first appears already
        // done doesn't count as just finished. The cend() test must come before the dereference.
        if (item.resolvedState.is<AgentActivityState::Done>() && was != wasDone.cend() && !*was)
            ids.insert(item.id);
    }
    return ids;
}

} // namespace orlo
