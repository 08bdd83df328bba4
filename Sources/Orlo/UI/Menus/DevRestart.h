#pragma once

#include "Orlo/Environment/DevTools.h"
#include "OrloShell/Git/WorktreeEntry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orlo {

// A development build rebuilding itself from its checkout: the build runs the
// checkout's script in build-only mode off the main thread; a failed build
// publishes the script's output and Orlo keeps running; a good one starts the
// script again to run the new build and quits. Also lists the checkout's
// worktrees once, for the per-worktree restart items. Main thread.
class DevRestart : public QObject {
    Q_OBJECT

public:
    struct Services {
        // Runs the build to its end (off the main thread); default: DevTools::runScript.
        std::function<DevTools::BuildResult(const QString& script, const std::optional<QString>& worktree)> build;
        // Starts the new build without waiting; default: DevTools::spawnScript.
        std::function<bool(const QString& script, const std::optional<QString>& worktree)> spawn;
        // The ordinary quit from inside the application.
        std::function<void()> quit;
        // The checkout's worktrees (off the main thread); default: git.
        std::function<QList<WorktreeEntry>(const QString& repoRoot)> listWorktrees;
    };

    DevRestart(DevTools tools, Services services, QObject* parent = nullptr);

    const DevTools& tools() const { return m_tools; }
    const QList<WorktreeEntry>& worktrees() const { return m_worktrees; }
    const std::optional<QString>& buildFailure() const { return m_buildFailure; }
    void clearBuildFailure();

    // Lists the worktrees; worktreesChanged follows.
    void listWorktrees();
    // Rebuilds and restarts, in the named worktree of the checkout or in the checkout itself.
    void restart(const std::optional<QString>& worktree);

signals:
    void worktreesChanged();
    void buildFailureChanged();

private:
    DevTools m_tools;
    Services m_services;
    QList<WorktreeEntry> m_worktrees;
    std::optional<QString> m_buildFailure;
};

} // namespace orlo
