#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloShell/Git/WorktreeManager.h"

#include <QString>
#include <QStringList>

#include <variant>

namespace orlo {

// The one decision whether a worktree goes, whoever asks for it: a panel's
// close (the close menu, the hand-off close, the agent's clean exit, removing
// its project or space), Accept after a review or the home's Retire.
namespace WorktreeRetirement {

// Whether the user is asked before the folder goes.
enum class Asking {
    always, // Accept: asked even when git ignores nothing there
    withIgnoredFiles, // the home's Retire: asked when ignored files would go
    never, // a panel's close: what it would take is kept and told instead
};

// It goes, with the ignored files named.
struct Remove {
    QStringList ignored;
    bool operator==(const Remove&) const = default;
};
// Other open panels work in it.
struct KeepForPanels {
    QStringList panels;
    bool operator==(const KeepForPanels&) const = default;
};
// It holds modified or untracked files.
struct KeepChanged {
    QStringList files;
    bool operator==(const KeepChanged&) const = default;
};
// Only ignored files would go: the user is asked, keeping it the default.
struct Ask {
    QStringList ignored;
    bool operator==(const Ask&) const = default;
};
// Only ignored files would go and nobody was asked: kept, the user told and
// offered the removal.
struct KeepIgnored {
    QStringList ignored;
    bool operator==(const KeepIgnored&) const = default;
};
// Its folder could not be read.
struct KeepUnread {
    QString reason;
    bool operator==(const KeepUnread&) const = default;
};

using Decision = std::variant<Remove, KeepForPanels, KeepChanged, Ask, KeepIgnored, KeepUnread>;

// panelsWorkingThere: the open panels (running, or restored and not yet
// woken) whose folder is in the worktree, by name. read: the folder's
// contents (WorktreeManager::contents).
Decision decide(const QStringList& panelsWorkingThere, const Result<WorktreeContents>& read, Asking asking);

} // namespace WorktreeRetirement

} // namespace orlo
