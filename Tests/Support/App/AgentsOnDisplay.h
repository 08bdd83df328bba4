#pragma once

// For tests of the real application on an X display with the real agents
// against their model stand-ins: the private folders and workspace a run
// starts from, the application's environment, and what the screen and the
// stand-ins say of the agents.

#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Workspace/PendingRestoreMarker.h"
#include "Support/AgentHome.h"
#include "Support/ModelApiStandIn.h"
#include "Support/OnboardingRecord.h"
#include "Support/ShortVideoSite.h"
#include "Support/Shell/TestControllerServices.h"
#include "Support/XdotoolDriving.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>

namespace orlo::test {

// Whether the sidebar's "NEEDS YOU" list shows a row: the list's header at
// the sidebar's top and its first row's attention mark (orange) under it. The
// space's icon, orange too while an agent's screen asks, comes where the list
// stood once the list is gone: the header tells them apart.
inline bool sidebarNeedsYou()
{
    const QImage image = xdo::grabScreen();
    int header = 0;
    for (int x = 20; x < 90; ++x) {
        for (int y = 58; y < 69; ++y)
            header += qGray(image.pixel(x, y)) < 130;
    }
    int marked = 0;
    for (int x = 8; x < 27; ++x) {
        for (int y = 80; y < 94; ++y) {
            const QColor c = image.pixelColor(x, y);
            marked += c.red() > 180 && c.red() - c.blue() > 100 && c.green() > 80 && c.green() < 200;
        }
    }
    return header >= 20 && marked >= 4;
}

// A runtime folder only its owner may enter, as the application asks of one.
inline bool makePrivateFolder(const QString& path)
{
    return QDir().mkpath(path) && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// An agent's pinned program linked where a user's own install would be, in
// the home's ~/.local/bin under `command`.
inline bool installAsUsersOwn(const AgentHome& home, AgentID agent, const QString& command)
{
    QDir().mkpath(home.home() + QStringLiteral("/.local/bin"));
    return QFile::link(AgentHome::program(agent), home.home() + QStringLiteral("/.local/bin/") + command);
}

// The workspace in `support`, made by a controller whose agents exit at once:
// `build` adds the spaces, projects and panels and gives the ids of the panels
// to wake at the next start (nothing when it failed). No process records are
// left, and those panels are listed for restore.
inline bool writeWorkspaceToWake(const QString& gitRoot, const QString& support,
                                 const std::function<std::optional<QStringList>(WorkspaceController&)>& build)
{
    QDir().mkpath(support);
    std::optional<QStringList> panels;
    {
        WorkspaceController controller({support + QStringLiteral("/workspace.json"), support + QStringLiteral("/runtime.json"), {}, {}},
                                       controllerServices(gitRoot, fixedAgent(QStringLiteral("/bin/true")),
                                                          [] { return QMap<QString, QString>(); }, 1));
        panels = build(controller);
        if (!panels)
            return false;
        controller.terminateAll();
        if (!QTest::qWaitFor([&] { return controller.exitingProcessCount() == 0; }, 20000))
            return false;
    }
    QFile::remove(support + QStringLiteral("/runtime.json"));
    PendingRestoreMarker::write(*panels, support + QStringLiteral("/pending-restore.json"));
    return true;
}

// The application's environment: the agent home's, the break's feeds from the
// loopback site, Qt Quick drawn in software (Xvfb offers no OpenGL the web
// engine's compositor can draw with), and onboarding done.
inline QProcessEnvironment agentsOnDisplayEnvironment(const AgentHome& home, const QString& support, const QString& runtime,
                                                      const ShortVideoSite& feed)
{
    QProcessEnvironment env = home.applicationEnvironment(support, runtime);
    env.insert(QStringLiteral("ORLO_BREAK_FEED_ORIGIN"), feed.url(QStringLiteral("/")));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    OnboardingRecord::writeCompleted(env);
    return env;
}

// Whether the last user text of a request the stand-in had holds `text`.
inline bool standInWasAsked(const ModelApiStandIn& model, const QString& text)
{
    const QList<ModelApiStandIn::Request> turns = model.conversationRequests();
    return std::any_of(turns.cbegin(), turns.cend(), [&](const ModelApiStandIn::Request& r) { return r.lastUserText().contains(text); });
}

} // namespace orlo::test
