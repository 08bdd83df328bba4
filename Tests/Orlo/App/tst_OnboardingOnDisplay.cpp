// The first start as a user meets it: the real application on a private X
// display, on a fresh support folder and a home whose .profile puts the
// pinned agents on the login shell's path. The welcome is the first thing on
// screen; keys drive it through the five steps; the workspace, the
// preferences and the notch say what was chosen; a second start shows no
// welcome, and Help ▸ Replay Onboarding… opens it again on the space made.
// The project step's chooser answered with the file system's root adds no
// project, stays on the step and says why.

#include "Orlo/UI/Menus/MenuCommands.h"
#include "OrloCore/Agents/AgentID.h"
#include "Support/AgentHome.h"
#include "Support/App/AccessibleScreen.h"
#include "Support/GitFixture.h"
#include "Support/OnboardingRecord.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

const QString welcomeTitle = QStringLiteral("Welcome to Orlo");

void snapshot(const QString& name)
{
    if (const QString folder = qEnvironmentVariable("ORLO_WINDOW_SNAPSHOTS"); !folder.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QStringLiteral("/onboarding-") + name + QStringLiteral(".png"));
}

QSize screenSize()
{
    return QGuiApplication::primaryScreen()->size();
}

QColor pixel(int x, int y)
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(x, y);
}

// The welcome's paper ground, as the screen shows it.
bool isGround(const QColor& colour)
{
    return qAbs(colour.red() - 241) < 8 && qAbs(colour.green() - 235) < 8 && qAbs(colour.blue() - 221) < 10;
}

// Whether the welcome shows the words within patience, as a screen reader
// reads it; when not, what it showed is told.
bool welcomeShows(const AccessibleScreen& screen, const QString& words, int patience)
{
    const bool shown = xdo::waitToSee([&] { return screen.find(words, {}, welcomeTitle).has_value(); }, patience);
    if (!shown)
        qWarning("\"%s\" never showed; the welcome showed:\n%s", qPrintable(words), qPrintable(screen.describe(welcomeTitle)));
    return shown;
}

// A welcome step reached: its title shows and the screen stands still (its
// card has come in and has the keyboard).
bool welcomeReached(const AccessibleScreen& screen, const QString& title, int patience)
{
    return welcomeShows(screen, title, patience) && xdo::screenSettles(patience);
}

int keys(const QString& window, const QStringList& sequence)
{
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("--delay"), QStringLiteral("60")};
    return xdo::run(arguments + sequence);
}

int type(const QString& window, const QString& text)
{
    return xdo::run({QStringLiteral("type"), QStringLiteral("--window"), window, text});
}

QJsonObject workspaceFile(const QString& support)
{
    return QJsonDocument::fromJson(readFile(support + QStringLiteral("/workspace.json"))).object();
}

struct Start {
    QProcess app;
    Start(const QProcessEnvironment& environment)
    {
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(ORLO_APP_BINARY), {});
    }
    ~Start()
    {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            if (!app.waitForFinished(15000))
                app.kill();
            app.waitForFinished(5000);
        }
    }
};

} // namespace

class OnboardingOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void aFirstStartFromWelcomeToWork()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            // Two real agents and a dozen steps: on a loaded machine of two cores
            // that has taken more than a minute.
            QVERIFY2(runOnXvfb(QStringLiteral("aFirstStartFromWelcomeToWork"), &output, 180000), output.constData());
            return;
        }
        const QString claude = AgentHome::program(AgentID::claudeCode);
        const QString codex = AgentHome::program(AgentID::codex);
        if (claude.isEmpty() || codex.isEmpty())
            QSKIP("the pinned agents are not installed");
        GitFixture git;
        const QString support = git.path(QStringLiteral("support"));
        const QString home = git.path(QStringLiteral("home"));
        const QString repo = git.createRepository(QStringLiteral("harbour"));
        writeFile(home + QStringLiteral("/.profile"), "PATH=\"" + QFileInfo(claude).absolutePath().toUtf8() + ":"
                                                          + QFileInfo(codex).absolutePath().toUtf8() + ":$PATH\"\nexport PATH\n");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORLO_SUPPORT_DIR"), support);
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/bash"));
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        const QString settingsFile = OnboardingRecord::settingsFile(environment);
        // The welcome's steps read as a screen reader reads them: each step's
        // keys go once its title shows and the screen stands still (its card
        // has come in and has the keyboard).
        constexpr int patience = 30000;
        AccessibleScreen screen(git.path(QStringLiteral("a11y")));
        QVERIFY2(screen.isUp(), "the accessibility bus did not come up");
        screen.addTo(environment);
        const auto shows = [&](const QString& words) { return welcomeShows(screen, words, patience); };
        const auto reached = [&](const QString& title) { return welcomeReached(screen, title, patience); };

        {
            Start first(environment);
            QString welcome;
            QTRY_VERIFY_WITH_TIMEOUT(!(welcome = xdo::windowsNamed(welcomeTitle).value(0)).isEmpty(), 30000);
            QTest::qWait(1500); // faded in
            snapshot(QStringLiteral("first-start"));
            // It covers the screen: its ground at the corners, above the workspace window.
            QVERIFY(isGround(pixel(4, screenSize().height() / 2)));
            QVERIFY(isGround(pixel(screenSize().width() - 6, screenSize().height() - 8)));

            QVERIFY(shows(QStringLiteral("Get Started")));
            QCOMPARE(keys(welcome, {QStringLiteral("Return")}), 0); // Get Started
            QVERIFY(reached(QStringLiteral("Bring your agents.")));
            QTest::qWait(6000); // both login-shell lookups, for the picture
            snapshot(QStringLiteral("agents-found"));
            QCOMPARE(keys(welcome, {QStringLiteral("Return")}), 0); // Next

            // "Keep quiet": the second choice, from the keyboard (the first has the focus).
            QVERIFY(reached(QStringLiteral("Say when to interrupt you.")));
            QCOMPARE(keys(welcome, {QStringLiteral("Tab"), QStringLiteral("space")}), 0);
            QTRY_VERIFY_WITH_TIMEOUT(readFile(settingsFile).contains("muted\\\":true"), 5000);
            QTest::qWait(500);
            snapshot(QStringLiteral("attention-held-open"));
            // The notch is held open at the top centre, above the welcome.
            QVERIFY(!isGround(pixel(screenSize().width() / 2, 30)));
            QCOMPARE(keys(welcome, {QStringLiteral("Return")}), 0);

            // A name of spaces keeps "Next" off; "Work" goes on.
            QVERIFY(reached(QStringLiteral("Name your berth.")));
            QCOMPARE(keys(welcome, {QStringLiteral("ctrl+a")}), 0);
            QCOMPARE(type(welcome, QStringLiteral("   ")), 0);
            QCOMPARE(keys(welcome, {QStringLiteral("Return")}), 0);
            QTest::qWait(800);
            snapshot(QStringLiteral("space-blank-name"));
            QCOMPARE(keys(welcome, {QStringLiteral("ctrl+a")}), 0);
            QCOMPARE(type(welcome, QStringLiteral("Work")), 0);
            QCOMPARE(keys(welcome, {QStringLiteral("Return")}), 0);

            // Choose Folder: the repository typed into the chooser.
            QVERIFY(reached(QStringLiteral("Choose Folder")));
            QTRY_COMPARE_WITH_TIMEOUT(workspaceFile(support).value(QStringLiteral("spaces")).toArray().size(), 1, 5000);
            // The Return that opens the chooser is the X server's own key,
            // pressed and released there. xdotool sends a key for a window
            // through the server only while that window has the keyboard: once
            // the chooser took it, the release went to the welcome by itself,
            // the server held Return down, and its repeat confirmed the chooser
            // on the home folder.
            QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), welcome}), 0);
            QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("Return")}), 0);
            QString chooser;
            QTRY_VERIFY_WITH_TIMEOUT(!(chooser = xdo::windowsNamed(QStringLiteral("Add Project")).value(0)).isEmpty(), 10000);
            QTest::qWait(500);
            snapshot(QStringLiteral("folder-chooser"));
            // The modal chooser has the keyboard: typed as the X server's own keys.
            QCOMPARE(xdo::run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), repo}), 0);
            QTest::qWait(300);
            // A first Return may only take the completion the chooser offers.
            const auto chooserShown = [] { return !xdo::visibleWindowTitled(QStringLiteral("Add Project")).isEmpty(); };
            for (int press = 0; press < 3 && chooserShown(); ++press) {
                QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("Return")}), 0);
                QTest::qWait(1000);
            }
            QVERIFY(!chooserShown());

            // Dark: the second theme in the list, from the keyboard (the first has the focus).
            QTest::qWait(800);
            QVERIFY(!xdo::windowsNamed(welcomeTitle).isEmpty());
            QCOMPARE(keys(welcome, {QStringLiteral("Tab"), QStringLiteral("space")}), 0);
            QTRY_VERIFY_WITH_TIMEOUT(QSettings(settingsFile, QSettings::IniFormat).value(QStringLiteral("appearance.theme.v1")) == QStringLiteral("dark"), 5000);
            QTest::qWait(600);
            snapshot(QStringLiteral("theme-dark"));
            // Next: the end (the welcome has the keyboard: the X server's own key).
            QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("Return")}), 0);

            QTRY_VERIFY_WITH_TIMEOUT(xdo::windowsNamed(welcomeTitle).isEmpty(), 10000);
            QTest::qWait(800);
            snapshot(QStringLiteral("after"));
            const QJsonObject saved = workspaceFile(support);
            const QJsonArray spaces = saved.value(QStringLiteral("spaces")).toArray();
            QCOMPARE(spaces.size(), 1);
            const QJsonObject work = spaces.first().toObject();
            QCOMPARE(work.value(QStringLiteral("name")).toString(), QStringLiteral("Work"));
            QCOMPARE(saved.value(QStringLiteral("activeSpaceId")).toString(), work.value(QStringLiteral("id")).toString());
            const QJsonArray projects = work.value(QStringLiteral("projects")).toArray();
            QCOMPARE(projects.size(), 1);
            QCOMPARE(projects.first().toObject().value(QStringLiteral("path")).toString(), repo);
            const QSettings settings(settingsFile, QSettings::IniFormat);
            QCOMPARE(settings.value(QStringLiteral("onboardingCompletedVersion")).toInt(), 1);
            // The notch is collapsed with the live rows (none): the top centre is no longer covered.
            QVERIFY(pixel(screenSize().width() / 2, 60) != QColor(Qt::black));
        }

        // A second start shows no welcome; Help ▸ Replay Onboarding… opens it on "Work".
        Start second(environment);
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = xdo::windowsNamed(QStringLiteral("Orlo"), true).value(0)).isEmpty(), 30000);
        QTest::qWait(3000);
        QVERIFY(xdo::windowsNamed(welcomeTitle).isEmpty());
        QCOMPARE(xdo::run({QStringLiteral("windowsize"), window, QStringLiteral("1000"), QStringLiteral("700")}), 0);
        QCOMPARE(xdo::run({QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")}), 0);
        QTest::qWait(500);
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);
        const QPoint help = xdo::menuTitleCentre(MenuCommand::Menu::help);
        QCOMPARE(xdo::clickAt(window, help), 0);
        QTest::qWait(500);
        QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("Down"),
                           QStringLiteral("Down"), QStringLiteral("Return")}), 0);
        QString replay;
        QTRY_VERIFY_WITH_TIMEOUT(!(replay = xdo::windowsNamed(welcomeTitle).value(0)).isEmpty(), 10000);
        QVERIFY(reached(QStringLiteral("Get Started")));
        snapshot(QStringLiteral("replay"));
        QCOMPARE(keys(replay, {QStringLiteral("Return")}), 0); // Get Started
        QVERIFY(reached(QStringLiteral("Bring your agents.")));
        QCOMPARE(keys(replay, {QStringLiteral("Return")}), 0); // agents
        QVERIFY(reached(QStringLiteral("Say when to interrupt you.")));
        QCOMPARE(keys(replay, {QStringLiteral("Return")}), 0); // attention
        QVERIFY(reached(QStringLiteral("Name your berth.")));
        snapshot(QStringLiteral("replay-space"));
        QCOMPARE(keys(replay, {QStringLiteral("ctrl+a")}), 0);
        QCOMPARE(type(replay, QStringLiteral("Work Harbour")), 0);
        QCOMPARE(keys(replay, {QStringLiteral("Return")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(workspaceFile(support).value(QStringLiteral("spaces")).toArray().first().toObject()
                                      .value(QStringLiteral("name")).toString(), QStringLiteral("Work Harbour"), 5000);
        QCOMPARE(workspaceFile(support).value(QStringLiteral("spaces")).toArray().size(), 1);
    }

    void theRootIsNoProject()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("theRootIsNoProject"), &output, 180000), output.constData());
            return;
        }
        constexpr int patience = 30000;
        GitFixture git;
        const QString support = git.path(QStringLiteral("support"));
        const QString home = git.path(QStringLiteral("home"));
        QDir().mkpath(home);
        AccessibleScreen screen(git.path(QStringLiteral("a11y")));
        QVERIFY2(screen.isUp(), "the accessibility bus did not come up");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORLO_SUPPORT_DIR"), support);
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        screen.addTo(environment);
        const auto shows = [&](const QString& words) { return welcomeShows(screen, words, patience); };

        Start first(environment);
        QString welcome;
        QVERIFY(xdo::waitToSee([&] { return !(welcome = xdo::windowsNamed(welcomeTitle).value(0)).isEmpty(); }, patience));
        // Through the agents (none found: set up later) and attention to the space.
        QVERIFY(shows(QStringLiteral("Get Started")));
        QCOMPARE(keys(welcome, {QStringLiteral("Return")}), 0);
        // Each step's keys once its title shows and the screen stands still
        // (its card has come in and has the keyboard).
        const auto reached = [&](const QString& title) { return welcomeReached(screen, title, patience); };
        QVERIFY(shows(QStringLiteral("Set up later")));
        QVERIFY(reached(QStringLiteral("Bring your agents.")));
        QCOMPARE(keys(welcome, {QStringLiteral("Return")}), 0);
        QVERIFY(reached(QStringLiteral("Say when to interrupt you.")));
        QCOMPARE(keys(welcome, {QStringLiteral("Return")}), 0);
        QVERIFY(reached(QStringLiteral("Name your berth.")));
        QCOMPARE(keys(welcome, {QStringLiteral("ctrl+a")}), 0);
        QCOMPARE(type(welcome, QStringLiteral("Work")), 0);
        QCOMPARE(keys(welcome, {QStringLiteral("Return")}), 0);
        QVERIFY(shows(QStringLiteral("Choose Folder")));
        snapshot(QStringLiteral("root-step"));

        // The chooser answered "/" (typed, then confirmed).
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), welcome}), 0);
        QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("Return")}), 0);
        // The chooser takes keys once it is on the screen and drawn whole.
        const auto chooserShown = [] { return !xdo::visibleWindowTitled(QStringLiteral("Add Project")).isEmpty(); };
        QVERIFY(xdo::waitToSee(chooserShown, patience));
        QVERIFY(xdo::screenSettles(patience));
        QCOMPARE(xdo::run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("/")}), 0);
        QTest::qWait(300);
        // A first Return may only go into the folder typed.
        for (int press = 0; press < 3 && chooserShown(); ++press) {
            QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("Return")}), 0);
            (void)xdo::waitToSee([&] { return !chooserShown(); }, 1500);
        }
        QVERIFY(!chooserShown());

        // Still the project step, saying why; the space holds no project.
        QVERIFY(shows(QStringLiteral("The whole file system can't be a project.")));
        snapshot(QStringLiteral("root-refused"));
        QVERIFY(screen.find(QStringLiteral("Choose Folder"), {}, welcomeTitle));
        const QJsonArray spaces = workspaceFile(support).value(QStringLiteral("spaces")).toArray();
        QCOMPARE(spaces.size(), 1);
        QCOMPARE(spaces.first().toObject().value(QStringLiteral("projects")).toArray().size(), 0);
    }

    // A record that is text counts as none: an empty workspace shows the
    // welcome again.
    void aTextRecordShowsTheWelcome()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("aTextRecordShowsTheWelcome"), &output), output.constData());
            return;
        }
        GitFixture git;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORLO_SUPPORT_DIR"), git.path(QStringLiteral("support")));
        environment.insert(QStringLiteral("HOME"), git.path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), git.path(QStringLiteral("home/.config")));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        OnboardingRecord::write(environment, QStringLiteral("done"));
        Start start(environment);
        QTRY_VERIFY_WITH_TIMEOUT(!xdo::windowsNamed(welcomeTitle).isEmpty(), 30000);
    }
};

QTEST_MAIN(OnboardingOnDisplayTest)
#include "tst_OnboardingOnDisplay.moc"
