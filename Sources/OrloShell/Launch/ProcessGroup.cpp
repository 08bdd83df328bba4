/*
 * Looks up process groups so that a signal can reach a child's whole group without hitting the
 * application.
 */
#include "ProcessGroup.h"

#include <unistd.h>

namespace orlo::ProcessGroup {

std::optional<qint32> ownedGroup(qint32 pid)
{
    const pid_t group = getpgid(pid);
    // getpgid returns -1 on failure, which the first test catches.
    if (group <= 0 || group == getpgid(getpid()))
        return std::nullopt;
    return group;
}

std::optional<qint32> signalTarget(qint32 pid)
{
    if (pid <= 0 || pid == getpid())
        return std::nullopt;
    // A child in its own group 500 yields -500, which kill reads as the whole group.
    if (const auto group = ownedGroup(pid))
        return -*group;
    return pid;
}

} // namespace orlo::ProcessGroup
