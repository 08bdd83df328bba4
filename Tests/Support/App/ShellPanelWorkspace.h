#pragma once

#include "OrloShell/Controller/WorkspaceController.h"
#include "Support/GitFixture.h"

#include <QString>
#include <QTest>

#include <optional>

namespace orlo::test {

// The workspace in `support` as a user leaves it: one space "Work" with the
// project at `repo` and a shell panel (/bin/sh) in it, its shell ended. False
// when the panel did not open or its shell did not end.
inline bool writeShellPanelWorkspace(GitFixture& git, const QString& support, const QString& repo)
{
    WorkspaceController::Services services = WorkspaceController::Services::defaults();
    services.shellVariable = QStringLiteral("/bin/sh");
    services.identitiesRoot = git.path(QStringLiteral("identities"));
    services.briefRoot = git.path(QStringLiteral("briefs"));
    WorkspaceController controller({support + QStringLiteral("/workspace.json"), support + QStringLiteral("/runtime.json"), {}, {}},
                                   services);
    const Space space = controller.addSpace(QStringLiteral("Work"), QStringLiteral("folder"), std::nullopt, std::nullopt);
    const Project project = *controller.addProject(repo, space.id);
    if (!controller.openShellPanel(project.id, true, std::nullopt))
        return false;
    controller.terminateAll();
    return QTest::qWaitFor([&] { return controller.exitingProcessCount() == 0; }, 10000);
}

} // namespace orlo::test
