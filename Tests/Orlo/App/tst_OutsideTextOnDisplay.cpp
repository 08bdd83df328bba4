// The real application on an X display, its windows read as a screen reader
// reads them (the accessibility bus): a project, its shell panel and a Next
// item of the project titled a megabyte long, a letter under 100,000 accents,
// or "ctx " with a right-to-left override before "gnp.exe". The project's
// card and the panel's row in the sidebar, the panel's header, and Home's
// project block and Next card show the title, each a bounded form of it, and
// no override reaches the screen: "gnp.exe" never reads "exe.png".

#include "OrloCore/Foundation/OutsideText.h"
#include "OrloCore/Intent/IntentStore.h"
#include "Support/HostileTitles.h"
#include "Support/App/AccessibleScreen.h"
#include "Support/App/ShellPanelWorkspace.h"
#include "Support/GitFixture.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QGuiApplication>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using namespace orlo::test::HostileTitles;

namespace {

constexpr int patience = 60000;

// The project in the workspace and its one panel renamed to the title, and a
// Next item of the project titled and written so.
bool plant(GitFixture& git, const QString& support, const QString& repo, const QString& title)
{
    if (!writeShellPanelWorkspace(git, support, repo))
        return false;
    {
        WorkspaceController::Services services = WorkspaceController::Services::defaults();
        services.shellVariable = QStringLiteral("/bin/sh");
        services.identitiesRoot = git.path(QStringLiteral("identities"));
        services.briefRoot = git.path(QStringLiteral("briefs"));
        WorkspaceController controller(
            {support + QStringLiteral("/workspace.json"), support + QStringLiteral("/runtime.json"), {}, {}}, services);
        const Project project = controller.workspace().spaces.value(0).projects.value(0);
        if (project.panels.isEmpty())
            return false;
        controller.renameProject(project.id, title);
        controller.renamePanel(project.panels.first().id, title);
        controller.saveNow();
    }
    IntentStoreError error;
    const std::shared_ptr<IntentStore> store = IntentStore::open(support + QStringLiteral("/index.sqlite3"), error);
    if (!store)
        return false;
    QueueItemDraft draft;
    draft.text = title;
    draft.title = title;
    draft.repoPath = repo;
    return bool(store->addQueueItem(draft, QDateTime::currentDateTimeUtc()));
}

// Every thing shown whose words hold the title's part; a failure names what
// broke a bound or held an override.
QList<Accessible> showing(const AccessibleScreen& screen, const QString& title, QString& failure)
{
    QList<Accessible> found;
    for (const Accessible& each : screen.shown()) {
        for (const QString& words : {each.name, each.description, each.text}) {
            if (words.size() > OutsideText::blockLength + 512)
                failure = QStringLiteral("[%1] holds %2 units: %3…").arg(each.role).arg(words.size()).arg(words.left(80));
            else if (words.contains(QChar(0x202E)) || words.contains(QChar(0x202D)))
                failure = QStringLiteral("[%1] holds a direction override: %2").arg(each.role, words.left(200));
        }
        if (each.words().contains(shownPart(title)))
            found.append(each);
    }
    return found;
}

} // namespace

class OutsideTextOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void titlesShowBoundedAndInert_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("1 MB") << megabyte();
        QTest::newRow("e and 100,000 accents") << stackedAccents();
        QTest::newRow("right-to-left override") << overridden();
    }

    void titlesShowBoundedAndInert()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("titlesShowBoundedAndInert"), &output, 300000, QSize(1280, 800)),
                     output.right(8000).constData());
            return;
        }
        QFETCH(QString, title);
        GitFixture git;
        const QString support = git.path(QStringLiteral("support"));
        const QString repo = git.createRepository(QStringLiteral("site"));
        QVERIFY2(plant(git, support, repo, title), "the workspace and the Next item could not be written");

        AccessibleScreen screen(git.path(QStringLiteral("a11y")));
        QVERIFY2(screen.isUp(), "the accessibility bus did not come up");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORLO_SUPPORT_DIR"), support);
        environment.insert(QStringLiteral("HOME"), git.path(QStringLiteral("home")));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        screen.addTo(environment);
        xdo::RunningApp app;
        QVERIFY2(app.start(environment), "no window showed");
        QCOMPARE(xdo::run({QStringLiteral("windowsize"), app.window, QStringLiteral("1200"), QStringLiteral("760")}), 0);
        QCOMPARE(xdo::run({QStringLiteral("windowmove"), app.window, QStringLiteral("0"), QStringLiteral("0")}), 0);
        const QString name = xdo::output({QStringLiteral("getwindowname"), app.window});
        QVERIFY2(!name.contains(QChar(0x202E)) && name.size() <= OutsideText::lineLength + 16, qPrintable(name.left(200)));

        // The project's window: the card and the row in the sidebar, the
        // panel's header.
        QString failure;
        QList<Accessible> found;
        const bool inProject = xdo::waitToSee([&] { return (found = showing(screen, title, failure)).size() >= 3; }, patience);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(inProject, qPrintable(QStringLiteral("the title showed %1 times:\n").arg(found.size()) + screen.describe().left(6000)));

        // Home: the project's block and its Next card as well.
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), app.window}), 0);
        QCOMPARE(xdo::pressKeys({QStringLiteral("ctrl+shift+0")}, 100), 0);
        QVERIFY2(xdo::waitToSee([&] { return screen.find(QStringLiteral("Park something on")).has_value(); }, patience),
                 qPrintable(screen.describe().left(6000)));
        found = showing(screen, title, failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The block's header and its Next card, the sidebar's card and row.
        QVERIFY2(found.size() >= 4, qPrintable(QStringLiteral("at Home the title showed %1 times:\n").arg(found.size())
                                                 + screen.describe().left(6000)));
    }
};

QTEST_MAIN(OutsideTextOnDisplayTest)
#include "tst_OutsideTextOnDisplay.moc"
