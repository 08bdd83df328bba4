// The real application on an X display (a private Xvfb), driven by key
// presses as a user drives it: a small web server runs in the project folder; the new-panel tray opens a browser panel whose start page lists the
// server's port under the project's name; Down and Return load it; the page
// zooms from the menu's chord, finds a word and not a missing one, goes back
// with Alt+←; the panel is closed and its page reopened from the start page's
// "Recently closed".

#include "Support/App/AccessibleScreen.h"
#include "Support/App/ShellPanelWorkspace.h"
#include "Support/GitFixture.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <unistd.h>

using namespace orlo;
using namespace orlo::test;

namespace {

int xdotool(const QStringList& arguments) { return xdo::run(arguments); }

// Keys and text go to the focused window, as the X server sends them.
int keys(const QString&, const QStringList& presses)
{
    return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"), QStringLiteral("60")}
                   + presses);
}

int type(const QString&, const QString& text)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

QString windowNamed(const QString& name) { return xdo::windowsNamed(name).value(0); }

void snapshot(const QString& name)
{
    if (const QString folder = qEnvironmentVariable("ORLO_WINDOW_SNAPSHOTS"); !folder.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QJsonObject project(const QString& workspaceFile)
{
    QFile file(workspaceFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll())
        .object()["spaces"].toArray().at(0).toObject()["projects"].toArray().at(0).toObject();
}

// The addresses of the project's browser panels, in panel order.
QStringList browserAddresses(const QString& workspaceFile)
{
    QStringList found;
    for (const QJsonValue& panel : project(workspaceFile)["panels"].toArray())
        if (panel.toObject()["kind"].toString() == QStringLiteral("browser"))
            found << panel.toObject()["url"].toString(QStringLiteral("-"));
    return found;
}

QStringList favoriteAddresses(const QString& workspaceFile)
{
    QStringList found;
    for (const QJsonValue& page : project(workspaceFile)["favoritePages"].toArray())
        found << page.toObject()["url"].toString();
    return found;
}

QStringList closedAddresses(const QString& workspaceFile)
{
    QStringList found;
    for (const QJsonValue& page : project(workspaceFile)["recentlyClosedPages"].toArray())
        found << page.toObject()["url"].toString();
    return found;
}

// A click at a point of the screen (the window sits at its top left).
int click(int x, int y)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

// Picks the tray's browser row: its second row, under the tray's tabs in the
// sidebar of a window at the screen's top left.
// The tray opened on its panels page has the keyboard: 2 is the browser.
int pickBrowserRow(const QString& window)
{
    return keys(window, {QStringLiteral("2")});
}

// A new browser panel's start page, ready for keys: its page's engine
// window taken in by the application (chromium gives that window the keyboard
// as it first shows), and its rows there, which Down highlights and Escape
// (with no text typed) un-highlights again, as the screen shows. The
// listening ports come with a scan that takes a while on a loaded machine;
// until then Down has no row to highlight.
bool startPageReady(const QString& window)
{
    if (!xdo::waitToSee(xdo::newEnginePageTakenIn, 30000))
        return false;
    return QTest::qWaitFor(
        [&window] {
            if (!xdo::screenSettles(10000) || keys(window, {QStringLiteral("Down")}) != 0 || !xdo::screenSettles(10000))
                return false;
            const QImage highlighted = xdo::grabScreen();
            if (keys(window, {QStringLiteral("Escape")}) != 0 || !xdo::screenSettles(10000))
                return false;
            return xdo::changedShare(highlighted, xdo::grabScreen()) > 0.005;
        },
        30000);
}

// The project's web server's processes, as ps lists them.
QString serverProcesses()
{
    QProcess ps;
    ps.start(QStringLiteral("pgrep"), {QStringLiteral("-a"), QStringLiteral("-f"), QStringLiteral("http.server")});
    ps.waitForFinished(10000);
    return QString::fromUtf8(ps.readAllStandardOutput()).trimmed();
}

bool listening(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

} // namespace

class BrowserOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void browsingTheProjectsServer()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("browsingTheProjectsServer"), &output), output.constData());
            return;
        }
        GitFixture git;
        const QString support = git.path(QStringLiteral("support"));
        const QString repo = git.createRepository(QStringLiteral("gamma"));
        // The project's pages.
        writeFile(repo + QStringLiteral("/index.html"),
                  "<title>Gamma home</title><body style='font:20px sans-serif'><h1>Hello from gamma</h1></body>");
        writeFile(repo + QStringLiteral("/second.html"), "<title>Gamma second</title><h1>The second page</h1>");
        QVERIFY(writeShellPanelWorkspace(git, support, repo));
        // The user's login profile takes a while, as one that sets up version
        // managers does: the shell panel shows before its shell has started,
        // and what is typed meanwhile is the shell's first input.
        writeFile(git.path(QStringLiteral("home")) + QStringLiteral("/.profile"), "sleep 5\n");
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        const QString workspaceFile = support + QStringLiteral("/workspace.json");
        const QString home = QStringLiteral("http://localhost:%1").arg(port);

        AccessibleScreen screen(git.path(QStringLiteral("a11y")));
        QVERIFY2(screen.isUp(), "the accessibility bus did not come up");
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORLO_SUPPORT_DIR"), support);
        environment.insert(QStringLiteral("HOME"), git.path(QStringLiteral("home")));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        screen.addTo(environment);
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(ORLO_APP_BINARY), {});
        QVERIFY(app.waitForStarted());
        const auto stop = qScopeGuard([&app] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished(10000);
            }
        });
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = windowNamed(QStringLiteral("gamma \u2014 Orlo"))).isEmpty(), 30000);
        QTest::qWait(1000);
        QCOMPARE(xdotool({QStringLiteral("windowsize"), window, QStringLiteral("1024"), QStringLiteral("740")}), 0);
        QCOMPARE(xdotool({QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")}), 0);
        QCOMPARE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);

        // The shell panel starts the project's web server and prints a link.
        // Its button is clicked where it stands: a notice above the panel
        // (Claude Code not on the PATH) comes once the login shell has been
        // read, seconds after the window with this profile or on a loaded
        // machine, and moves it down.
        QVERIFY(xdo::screenSettles(10000));
        std::optional<Accessible> startShell;
        QVERIFY2(xdo::waitToSee([&] { return (startShell = screen.find(QStringLiteral("Start shell"), QStringLiteral("push button"))).has_value(); },
                                30000),
                 qPrintable(screen.describe()));
        QCOMPARE(click(startShell->centre().x(), startShell->centre().y()), 0);
        // The shell's terminal takes the button's place.
        QVERIFY2(xdo::waitToSee([&screen] { return !screen.find(QStringLiteral("Start shell"), QStringLiteral("push button")); }, 30000),
                 qPrintable(screen.describe()));
        QVERIFY(xdo::screenSettles(10000));
        const QString serverLog = git.path(QStringLiteral("server.log"));
        QCOMPARE(type(window, QStringLiteral("python3 -m http.server %1 --bind 127.0.0.1 >%2 2>&1 &\n").arg(port).arg(serverLog)), 0);
        if (!xdo::waitToSee([port] { return listening(port); }, 60000)) {
            xdo::snapshot(QStringLiteral("browser-shell-not-serving"));
            QFAIL(qPrintable(QStringLiteral("nothing listens on port %1; the server printed: \"%2\"; its processes: \"%3\"")
                                 .arg(port)
                                 .arg(QString::fromUtf8(readFile(serverLog)).trimmed(), serverProcesses())));
        }
        QCOMPARE(type(window, QStringLiteral("clear; echo %1/second.html\n").arg(home)), 0);
        QTest::qWait(400);
        snapshot(QStringLiteral("browser-shell"));

        // A browser panel from the tray: its start page lists the port.
        QVERIFY(xdo::screenSettles(10000));
        const QImage beforeTray = xdo::grabScreen();
        QCOMPARE(keys(window, {QStringLiteral("ctrl+shift+p")}), 0);
        QVERIFY(xdo::screenChangesAndSettles(beforeTray, 10000));
        snapshot(QStringLiteral("browser-tray"));
        QCOMPARE(pickBrowserRow(window), 0);
        QTRY_COMPARE_WITH_TIMEOUT(browserAddresses(workspaceFile), QStringList{QStringLiteral("-")}, 15000);
        QVERIFY(startPageReady(window));
        snapshot(QStringLiteral("browser-start-page"));
        QCOMPARE(keys(window, {QStringLiteral("Down"), QStringLiteral("Return")}), 0);
        // The page loads and is recorded; the address field takes another.
        QTRY_COMPARE_WITH_TIMEOUT(browserAddresses(workspaceFile), QStringList{home + QStringLiteral("/")}, 20000);
        QTest::qWait(500);
        QCOMPARE(click(640, 134), 0); // the address field
        QTest::qWait(300);
        QCOMPARE(keys(window, {QStringLiteral("ctrl+a")}), 0);
        QCOMPARE(type(window, QStringLiteral("localhost:%1/second.html").arg(port)), 0);
        QTest::qWait(300);
        snapshot(QStringLiteral("browser-typed-address"));
        QCOMPARE(keys(window, {QStringLiteral("Return")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(browserAddresses(workspaceFile), QStringList{home + QStringLiteral("/second.html")}, 20000);
        QTest::qWait(800);

        // The sidebar row's star keeps the page as a favourite.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("140"), QStringLiteral("193")});
        QTest::qWait(400);
        QCOMPARE(click(232, 193), 0);
        QTRY_COMPARE_WITH_TIMEOUT(favoriteAddresses(workspaceFile), QStringList{home + QStringLiteral("/second.html")}, 10000);
        // Bigger text zooms the page; find a word, then a missing one.
        QCOMPARE(keys(window, {QStringLiteral("ctrl+shift+equal")}), 0);
        QCOMPARE(keys(window, {QStringLiteral("ctrl+shift+f")}), 0);
        QTest::qWait(400);
        QCOMPARE(type(window, QStringLiteral("second")), 0);
        QTest::qWait(600);
        snapshot(QStringLiteral("browser-zoomed-found"));
        QCOMPARE(keys(window, {QStringLiteral("ctrl+a")}), 0);
        QCOMPARE(type(window, QStringLiteral("zebra")), 0);
        QTest::qWait(800);
        snapshot(QStringLiteral("browser-not-found"));
        // Escape gives the keyboard back to the page; Alt+← goes back.
        QCOMPARE(keys(window, {QStringLiteral("Escape")}), 0);
        QTest::qWait(300);
        snapshot(QStringLiteral("browser-find-closed"));
        QCOMPARE(keys(window, {QStringLiteral("alt+Left")}), 0);
        QTest::qWait(500);
        QTRY_COMPARE_WITH_TIMEOUT(browserAddresses(workspaceFile), QStringList{home + QStringLiteral("/")}, 15000);
        snapshot(QStringLiteral("browser-back"));
        // The device menu: the page inside an iPhone 16 Pro.
        QCOMPARE(click(928, 134), 0);
        QTest::qWait(500);
        QCOMPARE(keys(window, {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}), 0);
        QTest::qWait(1000);
        snapshot(QStringLiteral("browser-iphone"));

        // Closed, the page is remembered; a new browser panel reopens it from
        // the start page's "Recently closed" (after the project's port).
        QCOMPARE(keys(window, {QStringLiteral("ctrl+shift+k")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(browserAddresses(workspaceFile), QStringList(), 15000);
        QCOMPARE(closedAddresses(workspaceFile), QStringList{home + QStringLiteral("/")});
        QVERIFY(xdo::screenSettles(10000));
        const QImage beforeSecondTray = xdo::grabScreen();
        QCOMPARE(keys(window, {QStringLiteral("ctrl+shift+p")}), 0);
        QVERIFY(xdo::screenChangesAndSettles(beforeSecondTray, 10000));
        QCOMPARE(pickBrowserRow(window), 0);
        QTRY_COMPARE_WITH_TIMEOUT(browserAddresses(workspaceFile), QStringList{QStringLiteral("-")}, 15000);
        QVERIFY(startPageReady(window));
        snapshot(QStringLiteral("browser-recently-closed"));
        // Favourite, port, closed page.
        QCOMPARE(keys(window, {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(browserAddresses(workspaceFile), QStringList{home + QStringLiteral("/")}, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(closedAddresses(workspaceFile).isEmpty(), 15000);

        // A web link clicked (Ctrl+click) in the shell panel opens another
        // browser panel on it.
        QCOMPARE(click(55, 167), 0); // the shell's row
        QTest::qWait(800);
        QCOMPARE(xdotool({QStringLiteral("mousemove"), QStringLiteral("480"), QStringLiteral("133"), QStringLiteral("keydown"),
                          QStringLiteral("ctrl"), QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("keyup"), QStringLiteral("ctrl")}),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(browserAddresses(workspaceFile),
                                  (QStringList{home + QStringLiteral("/"), home + QStringLiteral("/second.html")}), 15000);
        QTest::qWait(300);
        snapshot(QStringLiteral("browser-from-link"));

        // Orlo quits cleanly with its pages open (every page goes before its
        // website data).
        app.terminate();
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

    // As root, without the switch the tests set: the web engine runs
    // without its sandbox rather than ending Orlo at the first browser panel.
    void asRootTheFirstBrowserPanelOpens()
    {
        if (::geteuid() != 0)
            QSKIP("only as root: the web engine refuses to start its sandbox there, and nowhere else");
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("asRootTheFirstBrowserPanelOpens"), &output), output.constData());
            return;
        }
        GitFixture git;
        const QString support = git.path(QStringLiteral("support"));
        const QString repo = git.createRepository(QStringLiteral("delta"));
        QVERIFY(writeShellPanelWorkspace(git, support, repo));
        const QString workspaceFile = support + QStringLiteral("/workspace.json");
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        environment.insert(QStringLiteral("ORLO_SUPPORT_DIR"), support);
        environment.insert(QStringLiteral("HOME"), git.path(QStringLiteral("home")));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(ORLO_APP_BINARY), {});
        QVERIFY(app.waitForStarted());
        const auto stop = qScopeGuard([&app] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished(10000);
            }
        });
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = windowNamed(QStringLiteral("delta \u2014 Orlo"))).isEmpty(), 30000);
        QCOMPARE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);
        QVERIFY(xdo::screenSettles(10000));
        const QImage beforeTray = xdo::grabScreen();
        QCOMPARE(keys(window, {QStringLiteral("ctrl+shift+p")}), 0);
        QVERIFY(xdo::screenChangesAndSettles(beforeTray, 10000));
        QCOMPARE(pickBrowserRow(window), 0);
        QTRY_COMPARE_WITH_TIMEOUT(browserAddresses(workspaceFile), QStringList{QStringLiteral("-")}, 15000);
        QVERIFY(xdo::screenSettles(10000));
        QTest::qWait(2000);
        snapshot(QStringLiteral("browser-as-root"));
        QVERIFY2(app.state() == QProcess::Running, "Orlo ended at its first browser panel");
        app.terminate();
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    }
};

QTEST_MAIN(BrowserOnDisplayTest)
#include "tst_BrowserOnDisplay.moc"
