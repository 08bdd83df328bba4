// The real application on an X display with its support folder on a small
// file system that fills up while it runs: a shell panel opened then is in
// the sidebar, but workspace.json cannot take it, and the window says so,
// with the reason, until space is freed and a save lands.

#include "Orlo/UI/Menus/MenuCommands.h"
#include "OrloShell/Workspace/WorkspaceStore.h"
#include "Support/App/AccessibleScreen.h"
#include "Support/App/ShellPanelWorkspace.h"
#include "Support/GitFixture.h"
#include "Support/OnboardingRecord.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <sys/mount.h>
#include <unistd.h>

using namespace orlo;
using namespace orlo::test;

namespace {

int shellPanels(const QString& support)
{
    int count = 0;
    const auto decoded = WorkspaceStore::decode(readFile(support + QStringLiteral("/workspace.json")));
    if (const Workspace* workspace = std::get_if<Workspace>(&decoded)) {
        for (const Space& space : workspace->spaces)
            for (const Project& project : space.projects)
                for (const Panel& panel : project.panels)
                    count += panel.kind == PanelKind::shell;
    }
    return count;
}

// Writes to path until the file system is full.
bool fill(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'x');
    while (file.write(block) == block.size() && file.flush()) {
    }
    return true;
}

} // namespace

class FullDiskOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void aSaveTheDiskRefusesIsShownUntilOneLands()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("aSaveTheDiskRefusesIsShownUntilOneLands"), &output), output.right(6000).constData());
            return;
        }
        GitFixture git;
        const QString repo = git.createRepository(QStringLiteral("alpha"));
        const QString support = git.path(QStringLiteral("support"));
        QVERIFY(QDir().mkpath(support));
        if (::mount("tmpfs", QFile::encodeName(support).constData(), "tmpfs", 0, "size=8m") != 0)
            QSKIP("a tmpfs cannot be mounted here");
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(support).constData(), MNT_DETACH); });
        QVERIFY(writeShellPanelWorkspace(git, support, repo));
        QCOMPARE(shellPanels(support), 1);

        AccessibleScreen screen(git.path(QStringLiteral("a11y")));
        QVERIFY(screen.isUp());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORLO_SUPPORT_DIR"), support);
        environment.insert(QStringLiteral("HOME"), git.path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), git.path(QStringLiteral("home/.config")));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        environment.insert(QStringLiteral("ORLO_BREAK_FEED_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
        OnboardingRecord::writeCompleted(environment);
        screen.addTo(environment);

        xdo::RunningApp run;
        run.ending = xdo::RunningApp::Ending::quit;
        QVERIFY(run.start(environment));
        const QString title = QStringLiteral("alpha \u2014 Orlo");
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = xdo::windowsNamed(title).value(0)).isEmpty(), 30000);
        QTest::qWait(1500);

        // The disk fills up; a shell panel opened now cannot be saved.
        const QString filler = support + QStringLiteral("/filler");
        QVERIFY(fill(filler));
        QCOMPARE(xdo::chooseFromMenu(window, MenuCommand::Menu::panel, xdo::newShellPanelFromBottom), 0);
        const QString told = QStringLiteral("couldn't be saved");
        const bool shown = QTest::qWaitFor([&] { return screen.find(told).has_value(); }, 30000);
        if (!shown)
            qWarning("the window does not say the save failed:\n%s", qPrintable(screen.describe(title)));
        QVERIFY(shown);
        const QString words = screen.find(told)->words();
        QVERIFY2(words.contains(QStringLiteral("No space left on device")), qPrintable(words));
        xdo::snapshot(QStringLiteral("full-disk-1-told"));
        // It stays while nothing lands.
        QTest::qWait(3000);
        QVERIFY2(screen.find(told).has_value(), "the failure went before a save landed");
        QCOMPARE(shellPanels(support), 1);

        // Space again; the next change is saved and the notice goes.
        QVERIFY(QFile::remove(filler));
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);
        QCOMPARE(xdo::chooseFromMenu(window, MenuCommand::Menu::panel, xdo::newShellPanelFromBottom), 0);
        QTRY_COMPARE_WITH_TIMEOUT(shellPanels(support), 3, 20000);
        const bool gone = QTest::qWaitFor([&] { return !screen.find(told).has_value(); }, 20000);
        if (!gone)
            qWarning("the failure stayed after a save landed:\n%s", qPrintable(screen.describe(title)));
        QVERIFY(gone);
        xdo::snapshot(QStringLiteral("full-disk-2-saved"));

        run.app.terminate();
        QVERIFY2(run.app.waitForFinished(30000), "TERM did not end it");
    }
};

QTEST_MAIN(FullDiskOnDisplayTest)
#include "tst_FullDiskOnDisplay.moc"
