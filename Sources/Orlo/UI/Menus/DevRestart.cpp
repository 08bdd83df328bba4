/*
 * Turns a restart request into a background build and then, by its exit status, into either a
 * stored failure text or a spawn and a quit. The constructor fills in missing services, so later
 * calls use build, spawn and listWorktrees unchecked. Results return to callbacks on this object,
 * which update its members and emit the signals.
 */
#include "Orlo/UI/Menus/DevRestart.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloShell/Git/WorktreeManager.h"

namespace orlo {

DevRestart::DevRestart(DevTools tools, Services services, QObject* parent)
    : QObject(parent)
    , m_tools(std::move(tools))
    , m_services(std::move(services))
{
    if (!m_services.build)
        m_services.build = [](const QString& script, const std::optional<QString>& worktree) {
            return DevTools::runScript(script, worktree, true);
        };
    if (!m_services.spawn)
        m_services.spawn = [](const QString& script, const std::optional<QString>& worktree) {
            return DevTools::spawnScript(script, worktree);
        };
    if (!m_services.listWorktrees)
        m_services.listWorktrees = [](const QString& repoRoot) { return WorktreeManager::list(repoRoot); };
}

void DevRestart::clearBuildFailure()
{
    // A second clear emits nothing, so listeners hear of each failure's end once.
    if (!m_buildFailure)
        return;
    m_buildFailure.reset();
    emit buildFailureChanged();
}

void DevRestart::listWorktrees()
{
    // The work holds copies of the service and the root, so the background thread never reads this
    // object's members.
    runInBackground(
        this, [list = m_services.listWorktrees, root = m_tools.repoRoot] { return list(root); },
        [this](QList<WorktreeEntry> worktrees) {
            if (worktrees == m_worktrees)
                return;
            m_worktrees = std::move(worktrees);
            emit worktreesChanged();
        });
}

void DevRestart::restart(const std::optional<QString>& worktree)
{
    const QString script = m_tools.script();
    runInBackground(
        this, [build = m_services.build, script, worktree] { return build(script, worktree); },
        [this, script, worktree](DevTools::BuildResult result) {
            if (result.status != 0) {
                // Each failure replaces the last one, also with the same text.
                m_buildFailure = result.output;
                emit buildFailureChanged();
                return;
            }
            // Quits whether or not the new build could be started.
            m_services.spawn(script, worktree);
            // Unlike the other services, quit gets no default in the constructor and may be empty.
            if (m_services.quit)
                m_services.quit();
        });
}

} // namespace orlo
