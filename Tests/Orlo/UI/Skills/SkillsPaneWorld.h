#pragma once

// A workspace controller over a temporary home folder with the skills
// layout: HOME points there, so identities, the library and the agents'
// folders are the test's own.

#include "OrloShell/Controller/WorkspaceController.h"
#include "Support/GitFixture.h"
#include "Support/Shell/TestControllerServices.h"
#include "Support/SkillTree.h"

#include <QApplication>
#include <QStyle>
#include <QTest>
#include <QPalette>

#include <memory>

namespace orlo::test {

struct SkillsPaneWorld {
    SkillTree tree;
    GitFixture git;
    std::unique_ptr<WorkspaceController> controller;

    SkillsPaneWorld()
    {
        qputenv("HOME", tree.home().toUtf8());
        git.isolateEnvironment();
        WorkspaceController::Services services
            = controllerServices(tree.path("orlo-root"), fixedAgent("/bin/true"), [] { return QMap<QString, QString>(); }, 0.5);
        services.identitiesRoot = tree.roots().identities;
        services.worktreeRetirer = [](const QString&, const QString&, const QString&) {};
        controller = std::make_unique<WorkspaceController>(
            WorkspaceController::Paths{tree.path("support/workspace.json"), tree.path("support/runtime.json"), {}, {}}, services);
    }
    ~SkillsPaneWorld() { controller->terminateAll(); }

    const SkillRoots& roots() const { return tree.roots(); }
    // A space, with an identity of its own when one is named.
    Space space(const QString& name, const std::optional<QString>& identityName = std::nullopt)
    {
        std::optional<QString> identityId;
        if (identityName) {
            const Result<Identity> identity = controller->addIdentity(*identityName);
            if (!identity)
                qFatal("identity: %s", qPrintable(identity.reason()));
            identityId = identity->id;
            controller->provisionAgent(identity->id, AgentID::codex);
        }
        return controller->addSpace(name, QStringLiteral("folder"), identityId, std::nullopt);
    }
    // A project in a git repository of that folder name.
    Project project(const QString& spaceId, const QString& folder)
    {
        const QString path = git.createRepository(folder);
        return *controller->addProject(path, spaceId);
    }
};

// The style's own palette, light, and a dark one made from it.
inline QPalette lightPalette()
{
    return QApplication::style()->standardPalette();
}

inline QPalette darkPalette()
{
    QPalette palette = QApplication::style()->standardPalette();
    const QColor window(36, 36, 38), base(28, 28, 30), button(52, 52, 56), text(236, 236, 236);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::Light, button.lighter(150));
        palette.setColor(group, QPalette::Midlight, button.lighter(125));
        palette.setColor(group, QPalette::Mid, button.darker(120));
        palette.setColor(group, QPalette::Dark, button.darker(150));
        palette.setColor(group, QPalette::Shadow, Qt::black);
        const QColor shown = group == QPalette::Disabled ? QColor(128, 128, 128) : text;
        palette.setColor(group, QPalette::WindowText, shown);
        palette.setColor(group, QPalette::Text, shown);
        palette.setColor(group, QPalette::ButtonText, shown);
        palette.setColor(group, QPalette::PlaceholderText, QColor(140, 140, 140));
    }
    return palette;
}

// Saves a picture of the widget into $ORLO_RENDER_DIR (when set) as <name>.png.
inline QImage render(QWidget* widget, const QString& name)
{
    // Pending layouts (list items, the detail's scroll area) run first.
    QTest::qWait(30);
    const QImage image = widget->grab().toImage();
    if (qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
        image.save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/" + name + ".png");
    return image;
}

} // namespace orlo::test
