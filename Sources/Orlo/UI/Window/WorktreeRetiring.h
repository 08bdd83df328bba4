#pragma once

#include "OrloShell/Git/WorktreeRetirement.h"
#include "OrloShell/Handoff/RetireNotice.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orlo {

class AppEnvironment;
class WindowSceneModel;
class WorkspaceWindows;

// Retiring a worktree, by every path the application has (a panel's close,
// Accept after a review, the home's Retire): the worktree is found, its folder
// read off the main thread, and WorktreeRetirement decides on the main thread
// over the panels that work there; what was kept is told in the window, or
// asked there, and a removal takes only the ignored files decided on.
namespace WorktreeRetiring {

struct Request {
    QString repoPath;
    QString branch;
    // The closed panel's folder; none: the worktree that has the branch checked out.
    std::optional<QString> worktreePath;
    WorktreeRetirement::Asking asking = WorktreeRetirement::Asking::withIgnoredFiles;
};

// window: where the user is told or asked. A request that never asks (a
// close) with no window tells the window in use, else logs. done(true) when
// nothing needed saying; it runs even when the window is gone.
void retire(WorkspaceWindows& windows, QPointer<WindowSceneModel> window, const Request& request,
            std::function<void(bool)> done = {});
// The user said yes to the question: the worktree goes with the ignored
// files it named, unless a panel works there now or the folder holds more.
void remove(WorkspaceWindows& windows, QPointer<WindowSceneModel> window, const RetireQuestion& asked,
            std::function<void(bool)> done = {});
// Every open panel (running, restored and not yet woken, or stopped) whose
// folder is in the worktree, by name.
QStringList panelsWorkingIn(const AppEnvironment& env, const QString& worktreePath);

} // namespace WorktreeRetiring

} // namespace orlo
