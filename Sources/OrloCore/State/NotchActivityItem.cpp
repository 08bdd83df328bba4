#include "NotchActivityItem.h"

#include <algorithm>

namespace orlo {

NotchActivityItem::State NotchActivityItem::State::shown(const AgentActivityState& resolved,
                                                         const std::optional<QString>& phrase,
                                                         const std::optional<QString>& pendingCommand,
                                                         const std::optional<QString>& questionText)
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
    return resolvedState.is<AgentActivityState::Stalled>() ? 3 : 4;
}

QList<NotchActivityItem> NotchActivityItem::sorted(QList<NotchActivityItem> items)
{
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

} // namespace orlo
