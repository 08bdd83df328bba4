// The real application on an X display (a private Xvfb) with a browser panel
// on the engine, driven by the X server's own key presses (xdotool): once the
// user clicks into the page, typing reaches the page, and Orlo's chords still
// reach Orlo, never the page, also after the keyboard layout is switched.
// Escape from the find bar puts the keys back into the page. The break's web
// view, which makes the window anew, leaves the page's window alive and the
// window drawn; the page stays out of sight under the break and is drawn again
// in its panel once the break closes or shrinks.

#include "OrloShell/Controller/WorkspaceController.h"
#include "Support/GitFixture.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

// Records what reaches it in its title, which names its X window: typed
// characters as they are, other keys as <Key>, chords as [CSA code], and
// the text the find bar selects in braces.
constexpr const char* keyLogPage =
    "<!doctype html><title>keys:</title>"
    "<body style='font:20px sans-serif;background:#f0f'><h1>Keys land here</h1><p>A needle in the page.</p>"
    "<script>"
    "let seen = '';"
    "const note = s => { seen += s; document.title = 'keys:' + seen; };"
    "addEventListener('keydown', e => {"
    "  if (['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) return;"
    "  const held = (e.ctrlKey ? 'C' : '') + (e.shiftKey ? 'S' : '') + (e.altKey ? 'A' : '');"
    "  note(e.ctrlKey || e.altKey ? '[' + held + ' ' + e.code + ']' : e.key.length == 1 ? e.key : '<' + e.key + '>');"
    "}, true);"
    "document.addEventListener('selectionchange', () => { const t = String(getSelection()); if (t) note('{' + t + '}'); });"
    "</script>";

// The page's record, read from its window's name.
QString pageRecord()
{
    const QString window = xdo::output({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^keys:")}).section(QLatin1Char('\n'), 0, 0);
    if (window.isEmpty())
        return QStringLiteral("(no page)");
    return xdo::output({QStringLiteral("getwindowname"), window}).mid(5);
}

// What was typed or pressed in the page, without the find bar's selections.
QString pageKeys()
{
    static const QRegularExpression selections(QStringLiteral("\\{[^}]*\\}"));
    return pageRecord().remove(selections);
}

int keys(const QStringList& presses)
{
    return xdo::run(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"), QStringLiteral("80")}
                    + presses);
}

int type(const QString& text)
{
    return xdo::run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

// A quick click into the page, in the middle of the panel: the button is up
// again before the page's focus arrives.
int clickPage()
{
    return xdo::run({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("460"), QStringLiteral("click"), QStringLiteral("1")});
}

// The window that has the keyboard, for a failure's message.
QString keyboardHolder()
{
    const QString window = xdo::output({QStringLiteral("getwindowfocus")}).trimmed();
    return QStringLiteral("%1 \"%2\"").arg(window, xdo::output({QStringLiteral("getwindowname"), window}).trimmed());
}

// The top of the sidebar of the window at the screen's top left (the Space
// and the project, above the page's row, whose title follows the page).
QImage sidebar()
{
    return QGuiApplication::primaryScreen()->grabWindow(0, 0, 50, 270, 90).toImage();
}

// The top left of the page below the panel's toolbar, where the page's
// heading is drawn.
QImage pageHeading()
{
    return QGuiApplication::primaryScreen()->grabWindow(0, 290, 160, 300, 60).toImage();
}

// The window at the screen's top left, where it was placed.
QImage windowArea()
{
    return QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1024, 740).toImage();
}

int darkPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) < 80;
    }
    return count;
}

// Pixels of the page's own magenta background.
int pagePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            count += qRed(pixel) > 230 && qGreen(pixel) < 30 && qBlue(pixel) > 230;
        }
    }
    return count;
}

int differingPixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < qMin(a.height(), b.height()); ++y) {
        for (int x = 0; x < qMin(a.width(), b.width()); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    }
    return count;
}

} // namespace

class PageKeyboardOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void chordsReachOrloWhileThePageHasTheKeyboard()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("chordsReachOrloWhileThePageHasTheKeyboard"), &output), output.constData());
            return;
        }
        GitFixture git;
        const QString support = git.path(QStringLiteral("support"));
        const QString repo = git.createRepository(QStringLiteral("delta"));
        writeFile(repo + QStringLiteral("/keys.html"), keyLogPage);
        const QString workspaceFile = support + QStringLiteral("/workspace.json");
        {
            WorkspaceController::Services services = WorkspaceController::Services::defaults();
            services.shellVariable = QStringLiteral("/bin/sh");
            services.identitiesRoot = git.path(QStringLiteral("identities"));
            services.briefRoot = git.path(QStringLiteral("briefs"));
            WorkspaceController controller({workspaceFile, support + QStringLiteral("/runtime.json"), {}, {}}, services);
            const Space space = controller.addSpace(QStringLiteral("Work"), QStringLiteral("folder"), std::nullopt, std::nullopt);
            const Project project = *controller.addProject(repo, space.id);
            QVERIFY(controller.openBrowserPanel(project.id, QUrl::fromLocalFile(repo + QStringLiteral("/keys.html")), true));
            controller.terminateAll();
            QTRY_VERIFY_WITH_TIMEOUT(controller.exitingProcessCount() == 0, 10000);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORLO_SUPPORT_DIR"), support);
        environment.insert(QStringLiteral("HOME"), git.path(QStringLiteral("home")));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        // The break's feed from a closed loopback port: no site is asked.
        environment.insert(QStringLiteral("ORLO_BREAK_FEED_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
        xdo::RunningApp app;
        QVERIFY(app.start(environment));
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = xdo::windowsNamed(QStringLiteral("delta \u2014 Orlo")).value(0)).isEmpty(), 30000);
        QCOMPARE(xdo::run({QStringLiteral("windowsize"), window, QStringLiteral("1024"), QStringLiteral("740")}), 0);
        QCOMPARE(xdo::run({QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")}), 0);
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(pageRecord(), QString(), 60000);
        QTest::qWait(1000);
        const auto layoutBack = qScopeGuard([] { QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}); });

        // Typing after a click into the page reaches the page.
        QCOMPARE(clickPage(), 0);
        QTest::qWait(300);
        QCOMPARE(type(QStringLiteral("abc")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(pageKeys(), QStringLiteral("abc"), 5000);
        xdo::snapshot(QStringLiteral("page-keyboard-typed"));

        // Ctrl+Shift+F opens Orlo's find bar, whose field takes what is typed
        // next and selects it in the page; Escape puts the keys back there.
        const auto findAndReturn = [&](const QString& findChord, const QString& typedAfter) {
            QCOMPARE(keys({findChord}), 0);
            QTest::qWait(400);
            QCOMPARE(type(QStringLiteral("needle")), 0);
            QTRY_VERIFY_WITH_TIMEOUT(pageRecord().endsWith(QStringLiteral("{needle}")), 5000);
            xdo::snapshot(QStringLiteral("page-keyboard-find"));
            QCOMPARE(keys({QStringLiteral("Escape")}), 0);
            QTest::qWait(300);
            const QString before = pageKeys();
            QCOMPARE(type(typedAfter), 0);
            QTRY_COMPARE_WITH_TIMEOUT(pageKeys(), before + typedAfter, 5000);
        };
        findAndReturn(QStringLiteral("ctrl+shift+f"), QStringLiteral("xyz"));
        QCOMPARE(pageKeys(), QStringLiteral("abcxyz"));

        // Ctrl+Shift+C copies what the page has selected, as it copies in a
        // terminal: the page sees no key of it, and chromium opens no
        // inspector window of its own, nor for its other keys of it.
        QGuiApplication::clipboard()->clear();
        QCOMPARE(keys({QStringLiteral("ctrl+shift+c")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("needle"), 5000);
        // (One at a time: a second would close the window the first opened.)
        for (const char* inspector : {"ctrl+shift+c", "ctrl+shift+j", "F12"}) {
            QCOMPARE(keys({QString::fromLatin1(inspector)}), 0);
            QTest::qWait(1000);
            QVERIFY2(xdo::output({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("DevTools")}).isEmpty(), inspector);
        }
        QCOMPARE(pageKeys(), QStringLiteral("abcxyz"));
        QCOMPARE(type(QStringLiteral("c")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(pageKeys(), QStringLiteral("abcxyzc"), 5000);

        // Ctrl+Shift+T opens the session search, which takes what is typed
        // next; Escape leaves it.
        QCOMPARE(keys({QStringLiteral("ctrl+shift+t")}), 0);
        QTest::qWait(500);
        QCOMPARE(type(QStringLiteral("qq")), 0);
        QTest::qWait(300);
        xdo::snapshot(QStringLiteral("page-keyboard-search"));
        QCOMPARE(keys({QStringLiteral("Escape")}), 0);
        QCOMPARE(pageKeys(), QStringLiteral("abcxyzc"));

        // Ctrl+Tab opens the sky view over the window (the sidebar is
        // blurred under it), and Escape closes it.
        QCOMPARE(clickPage(), 0);
        QTest::qWait(300);
        const QImage plain = sidebar();
        const QImage heading = pageHeading();
        QCOMPARE(keys({QStringLiteral("ctrl+Tab")}), 0);
        QTest::qWait(600);
        xdo::snapshot(QStringLiteral("page-keyboard-sky"));
        QVERIFY2(differingPixels(sidebar(), plain) > 500, "the sky view did not open");
        // The page's own window steps aside: the sky view covers it too.
        QVERIFY2(differingPixels(pageHeading(), heading) > 500, "the page shows over the sky view");
        QCOMPARE(keys({QStringLiteral("Escape")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(differingPixels(sidebar(), plain), 0, 5000);
        // And the page is drawn again in its panel.
        QTRY_VERIFY_WITH_TIMEOUT(darkPixels(pageHeading()) > 100, 5000);
        QCOMPARE(pageKeys(), QStringLiteral("abcxyzc"));

        // Switched to German while Orlo runs: Ctrl+Shift+F still finds, and
        // the key a U.S. board types "[" on (Ctrl+Shift+[ is Orlo's there)
        // types "ü", and its chord is the page's.
        QCOMPARE(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("de")}), 0);
        QTest::qWait(500);
        QCOMPARE(clickPage(), 0);
        QTest::qWait(300);
        QCOMPARE(keys({QStringLiteral("ctrl+shift+udiaeresis")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(pageKeys(), QStringLiteral("abcxyzc[CS BracketLeft]"), 5000);
        findAndReturn(QStringLiteral("ctrl+shift+f"), QStringLiteral("de"));
        // On Russian, the key of Ctrl+Shift+F types "а": the find bar opens
        // and Escape closes it.
        QCOMPARE(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("ru")}), 0);
        QTest::qWait(500);
        QCOMPARE(clickPage(), 0);
        QTest::qWait(300);
        QCOMPARE(keys({QStringLiteral("ctrl+shift+Cyrillic_a")}), 0);
        QTest::qWait(400);
        QCOMPARE(type(QStringLiteral("12")), 0);
        QTest::qWait(300);
        QCOMPARE(keys({QStringLiteral("Escape")}), 0);
        QTest::qWait(300);
        QCOMPARE(type(QStringLiteral("34")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(pageKeys(), QStringLiteral("abcxyzc[CS BracketLeft]de34"), 5000);

        // Ctrl+Shift+B opens the break, whose web view lives in a window of
        // its own: Orlo's window stays the X window it was (its painting
        // stays its own), the page's window is kept, and out of sight under
        // the break: none of the page's magenta shows through the feed, then
        // or a moment later.
        QCOMPARE(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}), 0);
        QTest::qWait(500);
        QCOMPARE(clickPage(), 0);
        QTest::qWait(300);
        QVERIFY(pagePixels(windowArea()) > 10000);
        QCOMPARE(keys({QStringLiteral("ctrl+shift+b")}), 0);
        const auto pageCovered = [&] {
            QTRY_COMPARE_WITH_TIMEOUT(pagePixels(windowArea()), 0, 5000);
            QTest::qWait(1000);
            QCOMPARE(pagePixels(windowArea()), 0);
        };
        pageCovered();
        QVERIFY(xdo::windowsNamed(QStringLiteral("delta \u2014 Orlo")).contains(window));
        xdo::snapshot(QStringLiteral("page-keyboard-break"));
        QCOMPARE(app.app.state(), QProcess::Running);
        QCOMPARE(pageKeys(), QStringLiteral("abcxyzc[CS BracketLeft]de34"));

        // Escape closes the break: the window is drawn as before (the window
        // composed with OpenGL once drew every native widget black), the page
        // shows in it (its heading, black on white, where the window's own
        // panel would show white) and takes typing after a click.
        const auto pageBack = [&](const QString& typed, const QString& record) {
            QTRY_COMPARE_WITH_TIMEOUT(differingPixels(sidebar(), plain), 0, 5000);
            QTRY_VERIFY_WITH_TIMEOUT(darkPixels(pageHeading()) > 100, 5000);
            QTRY_VERIFY_WITH_TIMEOUT(pagePixels(windowArea()) > 10000, 5000);
            QCOMPARE(clickPage(), 0);
            QTest::qWait(300);
            QCOMPARE(type(typed), 0);
            const bool reached = xdo::waitToSee([&] { return pageKeys() == record; }, 5000);
            QVERIFY2(reached, qPrintable(QStringLiteral("typed \"%1\": the page has \"%2\", the keyboard is with %3")
                                             .arg(typed, pageKeys(), keyboardHolder())));
        };
        QCOMPARE(keys({QStringLiteral("Escape")}), 0);
        pageBack(QStringLiteral("ok"), QStringLiteral("abcxyzc[CS BracketLeft]de34ok"));
        xdo::snapshot(QStringLiteral("page-keyboard-after-break"));

        // Ctrl+Shift+V, the terminal's paste, stays the page's: chromium
        // pastes there (as plain text).
        QCOMPARE(keys({QStringLiteral("ctrl+shift+v")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(pageKeys(), QStringLiteral("abcxyzc[CS BracketLeft]de34ok[CS KeyV]"), 5000);

        // Open again (the window stays as it was made), the break covers the
        // page as well, and the chord closes it.
        QCOMPARE(keys({QStringLiteral("ctrl+shift+b")}), 0);
        pageCovered();
        QCOMPARE(keys({QStringLiteral("ctrl+shift+b")}), 0);
        pageBack(QStringLiteral("go"), QStringLiteral("abcxyzc[CS BracketLeft]de34ok[CS KeyV]go"));

        // Shrunk to its floating panel, the break leaves the page drawn in its
        // panel; grown back by the chord it covers the page again.
        QCOMPARE(keys({QStringLiteral("ctrl+shift+b")}), 0);
        pageCovered();
        QCOMPARE(xdo::run({QStringLiteral("mousemove"), QStringLiteral("995"), QStringLiteral("77"), QStringLiteral("click"), QStringLiteral("1")}), 0);
        pageBack(QStringLiteral("mini"), QStringLiteral("abcxyzc[CS BracketLeft]de34ok[CS KeyV]gomini"));
        xdo::snapshot(QStringLiteral("page-keyboard-break-mini"));
        QCOMPARE(keys({QStringLiteral("ctrl+shift+b")}), 0);
        pageCovered();
        QCOMPARE(keys({QStringLiteral("Escape")}), 0);
        pageBack(QStringLiteral("end"), QStringLiteral("abcxyzc[CS BracketLeft]de34ok[CS KeyV]gominiend"));
    }
};

QTEST_MAIN(PageKeyboardOnDisplayTest)
#include "tst_PageKeyboardOnDisplay.moc"
