#pragma once

// A real environment over a temporary support folder and git repositories,
// with the windows' shared side; agent panels run a small script instead of
// an agent, and the tick runs only when a test calls it.

#include "Orlo/App/FrameWiring.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Frame/PanelContainer.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "Orlo/UI/Window/WindowRegistry.h"
#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WorkspaceWindow.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "Support/GitFixture.h"
#include "Support/TestEnvironmentServices.h"
#include "Support/TestSupport.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace orlo::test {

struct WindowFixture {
    GitFixture git;
    QString home = git.path(QStringLiteral("home"));
    QString repo = git.createRepository(QStringLiteral("project"));
    QString agentScript = git.path(QStringLiteral("agent.sh"));
    int starts = 0;
    std::unique_ptr<AppEnvironment> env;
    std::unique_ptr<WorkspaceWindows> windows;

    // adjust changes the environment's services before it is made.
    explicit WindowFixture(WindowServices services = {}, bool damagedIndex = false,
                           const std::function<void(AppEnvironment::Services&)>& adjust = {})
    {
        writeFile(agentScript, "#!/bin/sh\necho agent ready\nexec sleep 600\n");
        QFile::setPermissions(agentScript, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (damagedIndex)
            writeFile(git.path(QStringLiteral("support/index.sqlite3")), QByteArray("not a database").repeated(300));
        AppEnvironment::Services s = environmentServices(git.root(), home, fixedAgent(agentScript),
                                                         [] { return QMap<QString, QString>(); });
        if (adjust)
            adjust(s);
        env = std::make_unique<AppEnvironment>(std::move(s));
        windows = std::make_unique<WorkspaceWindows>(env.get(), std::move(services));
        windows->startEnvironment = [this] { ++starts; };
    }

    ~WindowFixture()
    {
        windows.reset();
        env->workspace()->terminateAll();
    }

    WorkspaceController* controller() const { return env->workspace(); }

    Space space(const QString& name)
    {
        return controller()->addSpace(name, QStringLiteral("folder"), std::nullopt, std::nullopt);
    }
    Project project(const QString& spaceId, const QString& folder)
    {
        const QString path = git.createRepository(folder);
        return *controller()->addProject(path, spaceId);
    }
    Panel shell(const QString& projectId)
    {
        return *controller()->openShellPanel(projectId, true, std::nullopt);
    }
};

// The application's own panel frames, shown in the fixture's windows.
inline std::unique_ptr<PanelFrames> windowFrames(WindowFixture& f)
{
    std::unique_ptr<PanelFrames> frames(FrameWiring::make(*f.env, f.env->viewState(), nullptr));
    f.windows->services().panelWidget = [made = frames.get()](WindowSceneModel*, const Panel& panel) { return made->frame(panel); };
    return frames;
}

// Saves a picture of the window into $ORLO_WINDOW_SNAPSHOTS (when set) as
// <name>.png, to look at.
inline void saveSnapshot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORLO_WINDOW_SNAPSHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(50);
    window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace orlo::test
