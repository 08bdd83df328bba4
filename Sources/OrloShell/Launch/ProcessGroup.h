#pragma once

#include <QtGlobal>

#include <optional>

namespace orlo {

// Which process group of a panel's child may be signalled as a whole.
namespace ProcessGroup {

// The process group of pid when it may be signalled on the panel's behalf:
// never 0, never negative and never the application's own group.
std::optional<qint32> ownedGroup(qint32 pid);

// The target for kill(2) that reaches pid and its own group: the negated group
// when pid's group is positive and not the application's, else pid itself. No
// value for a pid that is not positive or is the application's own, so a
// signal can never reach the application.
std::optional<qint32> signalTarget(qint32 pid);

} // namespace ProcessGroup

} // namespace orlo
