/*
 * Builds a support folder with a saved workspace and puts it back into that state before an
 * application start. prepare() creates the panels through a WorkspaceController and keeps the
 * saved JSON in memory; listForRestore() writes that copy back and names the panels to wake.
 * prepare() must succeed first, since the other two methods use the copy, the panel identifiers
 * and the home it creates.
 */
#include "Support/Shell/AgentsListedForRestore.h"

#include "Support/OnboardingRecord.h"

#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Workspace/PendingRestoreMarker.h"
#include "Support/Shell/TestControllerServices.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace orlo::test {

AgentsListedForRestore::AgentsListedForRestore(const QString& projectName)
    : repo(git.createRepository(projectName)), support(git.path(QStringLiteral("support")))
{
}

bool AgentsListedForRestore::prepare(int panels, AgentID agent)
{
    if (!model.listen())
        return false;
    home = std::make_unique<AgentHome>(agent, model.baseUrl(), repo);
    if (!home->isValid() || AgentHome::program(agent).isEmpty())
        return false;
    // Where a user's own install would be, so the application finds it.
    QDir().mkpath(home->home() + QStringLiteral("/.local/bin"));
    QFile::link(AgentHome::program(agent),
                home->home() + QStringLiteral("/.local/bin/") + QFileInfo(AgentHome::program(agent)).fileName());
    // The workspace, made by a controller whose agents exit at once.
    QDir().mkpath(support);
    WorkspaceController controller({support + QStringLiteral("/workspace.json"), support + QStringLiteral("/runtime.json"), {}, {}},
                                   controllerServices(git.root(), fixedAgent(QStringLiteral("/bin/true")),
                                                      [] { return QMap<QString, QString>(); }, 1));
    const Space space = controller.addSpace(QStringLiteral("Work"), QStringLiteral("folder"), std::nullopt, std::nullopt);
    const QString projectId = controller.addProject(repo, space.id)->id;
    for (int i = 0; i < panels; ++i) {
        const PanelOpening opened = controller.openAgentPanel(projectId, agent);
        if (!opened || !*opened)
            return false;
        // Kept in opening order, which decides the panels that listForRestore() picks.
        panelIds << (*opened)->id;
    }
    // The panels are ended and given up to 20 seconds, with events processed, before the workspace
    // file is read.
    controller.terminateAll();
    QElapsedTimer waited;
    waited.start();
    while (controller.exitingProcessCount() > 0 && waited.elapsed() < 20000)
        QTest::qWait(50);
    m_workspaceJson = readFile(support + QStringLiteral("/workspace.json"));
    return !m_workspaceJson.isEmpty();
}

void AgentsListedForRestore::listForRestore(int count)
{
    // Overwrites whatever an earlier application run saved, so the same fixture can serve several
    // starts.
    writeFile(support + QStringLiteral("/workspace.json"), m_workspaceJson);
    QFile::remove(support + QStringLiteral("/runtime.json"));
    // With three panels, a count of 2 lists the first two, 0 lists none and 5 lists all three.
    PendingRestoreMarker::write(panelIds.mid(0, count), support + QStringLiteral("/pending-restore.json"));
}

QProcessEnvironment AgentsListedForRestore::environment() const
{
    QProcessEnvironment env = home->applicationEnvironment(support);
    OnboardingRecord::writeCompleted(env);
    return env;
}

} // namespace orlo::test
