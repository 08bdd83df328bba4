#pragma once

// A new user's home and support folder for a benchmark that starts the real
// application; with a project, that project (a git repository) and one stopped
// shell panel in it, stored as the application stores them.

#include "OrloShell/Controller/WorkspaceController.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace orlo::bench {

struct BenchmarkUserFolder {
    QTemporaryDir dir;
    QString support() const { return dir.filePath(QStringLiteral("support")); }
    QString home() const { return dir.filePath(QStringLiteral("home")); }

    bool prepare(bool withProject = true)
    {
        QDir().mkpath(home());
        QDir().mkpath(support());
        if (!withProject)
            return true;
        const QString repo = dir.filePath(QStringLiteral("project"));
        QDir().mkpath(repo);
        if (QProcess::execute(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q"), repo}) != 0)
            return false;
        WorkspaceController::Services services = WorkspaceController::Services::defaults();
        services.shellVariable = QStringLiteral("/bin/sh");
        services.identitiesRoot = dir.filePath(QStringLiteral("identities"));
        services.briefRoot = dir.filePath(QStringLiteral("briefs"));
        WorkspaceController controller({support() + QStringLiteral("/workspace.json"), support() + QStringLiteral("/runtime.json"), {}, {}},
                                       services);
        const Space space = controller.addSpace(QStringLiteral("Work"), QStringLiteral("folder"), std::nullopt, std::nullopt);
        const auto project = controller.addProject(repo, space.id);
        if (!project || !controller.openShellPanel(project->id, true, std::nullopt))
            return false;
        controller.terminateAll();
        for (int wait = 0; wait < 200 && controller.exitingProcessCount() > 0; ++wait)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        controller.saveNow();
        return true;
    }

    // The application's environment on `display` with this home and support
    // folder, its panels' shell `shell`.
    QProcessEnvironment environment(const QString& display, const QString& shell = QStringLiteral("/bin/sh")) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ORLO_SUPPORT_DIR"), support());
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("SHELL"), shell);
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.tovin.orlo.*.debug=false"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        return env;
    }
};

} // namespace orlo::bench
