// The real application on an X display, driven as a user drives it: "Settings…"
// by its chord opens the sheet on Spaces; the Skills tab grows it; "Work"
// renamed "Client" and saved changes the sidebar and workspace.json; Dark
// repaints the window; Escape closes the sheet. Started after an update (an
// older last-seen version), the sidebar offers what changed, and "See what's
// new" lists it; the next start offers nothing. A space renamed twice, with
// an agent panel opened in another window meanwhile: "Delete Space…" asks
// about the space by its name now and names that agent, and Escape deletes
// nothing.

#include "OrloShell/Workspace/WorkspaceStore.h"
#include "Support/App/AccessibleScreen.h"
#include "Support/GitFixture.h"
#include "Support/Shell/AgentsListedForRestore.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

QImage screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// The mean lightness of the screen's bottom-left corner (the sidebar's foot,
// beside any sheet).
int cornerLightness()
{
    const QImage image = screen();
    qint64 sum = 0;
    int count = 0;
    for (int y = image.height() - 60; y < image.height() - 10; ++y) {
        for (int x = 10; x < 60; ++x, ++count)
            sum += image.pixelColor(x, y).lightness();
    }
    return count ? int(sum / count) : 0;
}

// A tab's centre in a sheet of the given width: the eight tabs sit centred in
// the header's second row.
QPoint tabCentre(int sheetWidth, int index)
{
    static const int fromSpaces[] = {0, 52, 105, 175, 250, 318, 394, 462};
    return QPoint(sheetWidth / 2 - 229 + fromSpaces[index], 75);
}

QProcessEnvironment environmentOf(const AgentsListedForRestore& setup)
{
    QProcessEnvironment environment = setup.environment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), setup.home->home() + QStringLiteral("/.config"));
    return environment;
}

// The workspace file's spaces: each one's name and the titles of its agent panels.
QList<std::pair<QString, QStringList>> savedSpaces(const QString& support)
{
    QList<std::pair<QString, QStringList>> spaces;
    const auto decoded = WorkspaceStore::decode(readFile(support + QStringLiteral("/workspace.json")));
    if (const Workspace* workspace = std::get_if<Workspace>(&decoded)) {
        for (const Space& space : workspace->spaces) {
            QStringList agents;
            for (const Project& project : space.projects) {
                for (const Panel& panel : project.panels) {
                    if (panel.kind == PanelKind::agent)
                        agents.append(panel.title);
                }
            }
            spaces.append({space.name, agents});
        }
    }
    return spaces;
}

QString settingsFile(const AgentsListedForRestore& setup)
{
    return setup.home->home() + QStringLiteral("/.config/Orlo/Orlo.ini");
}

} // namespace

class SettingsOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void renameAndDarkFromTheSheet()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("renameAndDarkFromTheSheet"), &output), output.constData());
            return;
        }
        AgentsListedForRestore setup(QStringLiteral("site"));
        QVERIFY2(setup.prepare(0), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        xdo::RunningApp run;
        run.ending = xdo::RunningApp::Ending::quit;
        QVERIFY(run.start(environmentOf(setup)));
        QTest::qWait(1500);
        xdo::snapshot(QStringLiteral("settings-1-window"));
        const int lightCorner = cornerLightness();

        QCOMPARE(xdo::run({"windowfocus", "--sync", run.window}), 0);
        QCOMPARE(xdo::run({"key", "--clearmodifiers", "ctrl+shift+comma"}), 0);
        QString sheet;
        QTRY_VERIFY_WITH_TIMEOUT(!(sheet = xdo::windowsNamed(QStringLiteral("Settings")).value(0)).isEmpty(), 15000);
        QTest::qWait(800);
        xdo::snapshot(QStringLiteral("settings-2-spaces"));
        QCOMPARE(xdo::windowGeometry(sheet).size(), QSize(780, 540));

        // Skills grows the sheet (to the screen's width here); Spaces brings it back.
        QCOMPARE(xdo::clickAt(sheet, tabCentre(780, 1)), 0);
        QTRY_VERIFY_WITH_TIMEOUT(xdo::windowGeometry(sheet).width() > 780, 5000);
        QTest::qWait(600);
        xdo::snapshot(QStringLiteral("settings-3-skills"));
        QCOMPARE(xdo::clickAt(sheet, tabCentre(xdo::windowGeometry(sheet).width(), 0)), 0);
        QTRY_COMPARE_WITH_TIMEOUT(xdo::windowGeometry(sheet).size(), QSize(780, 540), 5000);
        QTest::qWait(600);

        // The space's name: select it all, type the new one; Return is Save.
        QCOMPARE(xdo::clickAt(sheet, {499, 204}), 0);
        QCOMPARE(xdo::run({"key", "--clearmodifiers", "ctrl+a"}), 0);
        QCOMPARE(xdo::run({"type", "--delay", "30", "Client"}), 0);
        QTest::qWait(400);
        xdo::snapshot(QStringLiteral("settings-4-renamed"));
        QCOMPARE(xdo::run({"key", "Return"}), 0);
        const QString workspaceJson = setup.support + QStringLiteral("/workspace.json");
        QTRY_VERIFY_WITH_TIMEOUT(readFile(workspaceJson).contains("\"Client\""), 10000);
        QVERIFY(!readFile(workspaceJson).contains("\"Work\""));
        QTest::qWait(500);
        xdo::snapshot(QStringLiteral("settings-5-saved"));

        // Appearance: Dark repaints the window behind the sheet.
        QCOMPARE(xdo::clickAt(sheet, tabCentre(780, 3)), 0);
        QTest::qWait(600);
        xdo::snapshot(QStringLiteral("settings-6-appearance"));
        QCOMPARE(xdo::clickAt(sheet, {390, 200}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(cornerLightness() < lightCorner - 60, 5000);
        xdo::snapshot(QStringLiteral("settings-7-dark"));

        // Escape closes it.
        QCOMPARE(xdo::run({"key", "Escape"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(xdo::windowsNamed(QStringLiteral("Settings")).isEmpty(), 5000);
        xdo::snapshot(QStringLiteral("settings-8-closed"));
    }

    void deleteSpaceAsItIsNow()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("deleteSpaceAsItIsNow"), &output, 240000), output.constData());
            return;
        }
        constexpr int patience = 30000;
        AgentsListedForRestore setup(QStringLiteral("site"));
        QVERIFY2(setup.prepare(0), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        AccessibleScreen screen(setup.git.path(QStringLiteral("a11y")));
        QVERIFY2(screen.isUp(), "the accessibility bus did not come up");
        QProcessEnvironment environment = environmentOf(setup);
        screen.addTo(environment);
        xdo::RunningApp run;
        QVERIFY(run.start(environment));
        QVERIFY(xdo::screenSettles(patience));
        const auto waitFor = [&](const QString& words, const QString& role, const QString& window) {
            std::optional<Accessible> found;
            if (!xdo::waitToSee([&] { return (found = screen.find(words, role, window)).has_value(); }, patience))
                qWarning("\"%s\" never showed in \"%s\":\n%s", qPrintable(words), qPrintable(window),
                         qPrintable(screen.describe(window)));
            return found;
        };
        const auto click = [](QPoint at) {
            return xdo::run({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        };

        // A second window on the project, for the agent to come.
        const QString first = run.window;
        QCOMPARE(xdo::run({"windowfocus", "--sync", first}), 0);
        QCOMPARE(xdo::run({"key", "--clearmodifiers", "ctrl+shift+n"}), 0);
        const auto windows = [] {
            return xdo::output({"search", "--onlyvisible", "--class", "Orlo"}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        };
        QVERIFY2(xdo::waitToSee([&] { return windows().size() == 2; }, patience), qPrintable(windows().join(u' ')));
        QString second;
        for (const QString& window : windows()) {
            if (window != first)
                second = window;
        }

        // The first window's settings on Spaces: "Work" renamed twice, each saved.
        QCOMPARE(xdo::run({"windowfocus", "--sync", first}), 0);
        QCOMPARE(xdo::run({"key", "--clearmodifiers", "ctrl+shift+comma"}), 0);
        QString sheet;
        QVERIFY(xdo::waitToSee([&] { return !(sheet = xdo::windowsNamed(QStringLiteral("Settings")).value(0)).isEmpty(); }, patience));
        QString name = QStringLiteral("Work");
        for (const QString& renamed : {QStringLiteral("Client"), QStringLiteral("Harbour")}) {
            const std::optional<Accessible> field = waitFor(name, QStringLiteral("text"), QStringLiteral("Settings"));
            QVERIFY(field);
            QCOMPARE(click(field->centre()), 0);
            QCOMPARE(xdo::run({"key", "--clearmodifiers", "ctrl+a"}), 0);
            QCOMPARE(xdo::typeText(renamed, 30), 0);
            QCOMPARE(xdo::run({"key", "Return"}), 0);
            QVERIFY2(xdo::waitToSee([&] { return savedSpaces(setup.support).value(0).first == renamed; }, patience),
                     qPrintable(readFile(setup.support + QStringLiteral("/workspace.json"))));
            name = renamed;
        }
        xdo::snapshot(QStringLiteral("delete-space-1-renamed"));

        // A Claude Code panel from the second window (its tray: 1 is Claude Code).
        QCOMPARE(xdo::run({"windowfocus", "--sync", second}), 0);
        const QImage beforeTray = xdo::grabScreen();
        QCOMPARE(xdo::run({"key", "--clearmodifiers", "ctrl+shift+o"}), 0);
        QVERIFY(xdo::waitToSee([&] { return xdo::changedShare(beforeTray, xdo::grabScreen()) > 0.005; }, patience));
        QVERIFY(xdo::screenSettles(patience));
        QCOMPARE(xdo::run({"key", "--clearmodifiers", "1"}), 0);
        QStringList agents;
        QVERIFY2(xdo::waitToSee([&] { return !(agents = savedSpaces(setup.support).value(0).second).isEmpty(); }, patience),
                 qPrintable(readFile(setup.support + QStringLiteral("/workspace.json"))));
        xdo::snapshot(QStringLiteral("delete-space-2-agent"));

        // Delete Space… in the settings, still open since before the renames
        // and the agent: the question names the space and the working agent.
        QCOMPARE(xdo::run({"windowraise", sheet}), 0);
        // It stands at the foot of the space's details: scrolled to with the wheel.
        const QRect sheetArea = xdo::windowGeometry(sheet);
        std::optional<Accessible> remove;
        for (int turn = 0; turn < 20; ++turn) {
            remove = waitFor(QStringLiteral("Delete Space"), QStringLiteral("push button"), QStringLiteral("Settings"));
            QVERIFY(remove);
            if (sheetArea.adjusted(0, 0, 0, -20).contains(remove->centre()))
                break;
            QCOMPARE(xdo::run({"mousemove", QString::number(sheetArea.center().x() + 100), QString::number(sheetArea.center().y()),
                               "click", "--repeat", "3", "5"}),
                     0);
            QTest::qWait(300);
        }
        QVERIFY2(sheetArea.contains(remove->centre()), "Delete Space… was never scrolled into the sheet");
        QCOMPARE(click(remove->centre()), 0);
        const QString question = QStringLiteral("Delete \u201cHarbour\u201d?");
        QString alert;
        const bool asked = xdo::waitToSee([&] { return !(alert = xdo::windowsNamed(question).value(0)).isEmpty(); }, patience);
        xdo::snapshot(QStringLiteral("delete-space-3-asked"));
        QVERIFY2(asked, qPrintable(QStringLiteral("no \"%1\"; the screen shows:\n%2").arg(question, screen.describe())));
        QVERIFY(waitFor(QStringLiteral("\u2022 ") + agents.first() + QLatin1Char('\n'), QString(), question));
        QVERIFY(waitFor(QStringLiteral("still working"), QString(), question));

        // Escape: nothing is deleted.
        QCOMPARE(xdo::run({"windowfocus", "--sync", alert}), 0);
        QCOMPARE(xdo::run({"key", "Escape"}), 0);
        QVERIFY(xdo::waitToSee([&] { return xdo::windowsNamed(question).isEmpty(); }, patience));
        QTest::qWait(500);
        QCOMPARE(savedSpaces(setup.support), (QList<std::pair<QString, QStringList>>{{QStringLiteral("Harbour"), agents}}));
    }

    void whatsNewAfterAnUpdate()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("whatsNewAfterAnUpdate"), &output), output.constData());
            return;
        }
        AgentsListedForRestore setup(QStringLiteral("site"));
        QVERIFY2(setup.prepare(0), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        {
            QSettings stored(settingsFile(setup), QSettings::IniFormat);
            stored.setValue(QStringLiteral("releaseNotes.lastSeenVersion"), QStringLiteral("0.0.1"));
        }
        {
            xdo::RunningApp run;
            run.ending = xdo::RunningApp::Ending::quit;
            QVERIFY(run.start(environmentOf(setup)));
            // The sidebar's update card, "See What's New", comes once the
            // window has been painted and the rest has started: on a loaded
            // machine after the window stands still, or later. The user
            // clicks it when it is there.
            (void)xdo::screenSettles(30000);
            xdo::snapshot(QStringLiteral("whatsnew-1-card"));
            QString notes;
            const auto sheetShown = [&] { return !(notes = xdo::windowsNamed(QStringLiteral("What's New")).value(0)).isEmpty(); };
            QElapsedTimer clicking;
            clicking.start();
            while (!sheetShown() && clicking.elapsed() < 60000) {
                QCOMPARE(xdo::run({"mousemove", "140", "695", "click", "1"}), 0);
                (void)QTest::qWaitFor(sheetShown, 5000);
            }
            QVERIFY(sheetShown());
            QTest::qWait(600);
            xdo::snapshot(QStringLiteral("whatsnew-2-sheet"));
            QCOMPARE(xdo::run({"key", "Return"}), 0);
            QTRY_VERIFY_WITH_TIMEOUT(xdo::windowsNamed(QStringLiteral("What's New")).isEmpty(), 5000);
        }
        // The next start has nothing to announce.
        const QString seen = QSettings(settingsFile(setup), QSettings::IniFormat).value(QStringLiteral("releaseNotes.lastSeenVersion")).toString();
        QVERIFY2(!seen.isEmpty() && seen != QLatin1String("0.0.1"), qPrintable(seen));
        xdo::RunningApp again;
        again.ending = xdo::RunningApp::Ending::quit;
        QVERIFY(again.start(environmentOf(setup)));
        QTest::qWait(1500);
        xdo::snapshot(QStringLiteral("whatsnew-3-next-start"));
        // No card there now: the same click opens nothing.
        QCOMPARE(xdo::run({"mousemove", "140", "695", "click", "1"}), 0);
        QTest::qWait(1500);
        QVERIFY(xdo::windowsNamed(QStringLiteral("What's New")).isEmpty());
    }
};

QTEST_MAIN(SettingsOnDisplayTest)
#include "tst_SettingsOnDisplay.moc"
