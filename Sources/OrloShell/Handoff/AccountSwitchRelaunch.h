#pragma once

#include "OrloCore/Intent/ThreadNextRecord.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace orlo {

class WorkspaceController;

// Opens the successor of a panel whose hand-off moved it to its space's
// account: a fresh panel of the same agent in the same project (in the same
// worktree when it had one), opened under the account the space selects now,
// whose first prompt carries the card or the note the old session just left.
namespace AccountSwitchRelaunch {

// What the first prompt is read from; called off the main thread.
struct Reads {
    // The Markdown of the session's newest memory card.
    std::function<std::optional<QString>(const QString& sessionId)> cardMarkdown;
    // The newest Next the session reported.
    std::function<std::optional<ThreadNextRecord>(const QString& sessionId)> note;
};

// The reads run off the main thread; the panel is opened on it. done gets the
// opening (none when the pending names no project), on the main thread.
void relaunch(const HandoffCloseCoordinator::Pending& pending, QPointer<WorkspaceController> workspace, Reads reads,
              std::function<void(std::optional<QString> failure)> done = {});

} // namespace AccountSwitchRelaunch

} // namespace orlo
