#include "OrloShell/Git/WorktreeRetirement.h"

namespace orlo::WorktreeRetirement {

Decision decide(const QStringList& panelsWorkingThere, const Result<WorktreeContents>& read, Asking asking)
{
    if (!panelsWorkingThere.isEmpty())
        return KeepForPanels{panelsWorkingThere};
    if (!read)
        return KeepUnread{read.reason()};
    // Whatever the user's settings: a file git would not keep in a commit
    // keeps the folder.
    if (!read->changed.isEmpty())
        return KeepChanged{read->changed};
    if (!read->ignored.isEmpty()) {
        if (asking == Asking::never)
            return KeepIgnored{read->ignored};
        return Ask{read->ignored};
    }
    if (asking == Asking::always)
        return Ask{};
    return Remove{};
}

} // namespace orlo::WorktreeRetirement
