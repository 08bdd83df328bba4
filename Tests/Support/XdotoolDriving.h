#pragma once

// For tests and benchmarks of the application on an X display: the X
// server's own key and pointer events sent with xdotool, and windows found by
// name. Header-only: it uses the application's menu titles.

#include "Orlo/UI/Menus/MenuCommands.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <functional>
#include <memory>

namespace orlo::test::xdo {

inline int run(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments);
}

// What it printed, without the closing line break.
inline QString output(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Where a window stands on the screen and its size, from xdotool's
// shell-style lines ("X=", "Y=", "WIDTH=", "HEIGHT=").
inline QRect windowGeometry(const QString& window)
{
    QRect geometry;
    for (const QString& line : output({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).split(QLatin1Char('\n'))) {
        const QString name = line.section(QLatin1Char('='), 0, 0);
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (name == QLatin1String("X"))
            geometry.moveLeft(value);
        else if (name == QLatin1String("Y"))
            geometry.moveTop(value);
        else if (name == QLatin1String("WIDTH"))
            geometry.setWidth(value);
        else if (name == QLatin1String("HEIGHT"))
            geometry.setHeight(value);
    }
    return geometry;
}

// A click at a point of a window, in its own coordinates.
inline int clickAt(const QString& window, QPoint point, int button = 1)
{
    return run({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(point.x()),
                QString::number(point.y()), QStringLiteral("click"), QString::number(button)});
}

// Keys pressed one after another, `delay` ms apart (xdotool's names, chords
// as "ctrl+Tab"), with any modifier held meanwhile let go of first.
inline int pressKeys(const QStringList& keys, int delay)
{
    return run(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"), QString::number(delay)}
               + keys);
}

// Text typed key by key, `delay` ms apart.
inline int typeText(const QString& text, int delay)
{
    return run({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delay), text});
}

// The whole screen saved as $ORLO_WINDOW_SNAPSHOTS/<name>.png (when set), to
// look at. The step is logged either way: a run cut short at its time limit
// prints no failure of its own, and the last step logged says how far it got.
inline void snapshot(const QString& name)
{
    qInfo("reached %s", qPrintable(name));
    if (const QString folder = qEnvironmentVariable("ORLO_WINDOW_SNAPSHOTS"); !folder.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Whether what a user waits for comes within the timeout, looking four times
// a second: looking more often (a grab of the screen, a run of xdotool or
// git) takes the processor from the application on a loaded machine, and
// what is waited for then comes only once the looking stops.
inline bool waitToSee(const std::function<bool()>& seen, int timeout)
{
    QElapsedTimer clock;
    clock.start();
    while (!seen()) {
        if (clock.elapsed() > timeout)
            return false;
        QTest::qWait(250);
    }
    return true;
}

// A question an agent may put up on its own, which the application lists as
// needing the user and which takes every key typed meanwhile: when `asked`
// holds (within `appearWithin` ms), the screen is kept as `picture` and the
// user declines it with Escape. False when it is still asked `goneWithin` ms
// later.
inline bool declineIfAsked(const std::function<bool()>& asked, const QString& picture, int appearWithin, int goneWithin)
{
    if (!(appearWithin > 0 ? waitToSee(asked, appearWithin) : asked()))
        return true;
    snapshot(picture);
    if (run({QStringLiteral("key"), QStringLiteral("Escape")}) != 0)
        return false;
    return waitToSee([&] { return !asked(); }, goneWithin);
}

// The share of sample points (every 16th pixel each way) whose colour differs
// between two grabs of the screen: a blinking cursor changes a few, an
// overlay most.
inline double changedShare(const QImage& before, const QImage& after)
{
    int points = 0;
    int changed = 0;
    for (int y = 0; y < after.height() && y < before.height(); y += 16) {
        for (int x = 0; x < after.width() && x < before.width(); x += 16) {
            ++points;
            changed += after.pixel(x, y) != before.pixel(x, y);
        }
    }
    return points ? double(changed) / points : 0;
}

inline QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// Whether the screen stood still for half a second within the timeout: a view
// that has come is drawn whole, and takes keys.
inline bool screenSettles(int timeout)
{
    QElapsedTimer clock;
    clock.start();
    QImage last = grabScreen();
    while (clock.elapsed() < timeout) {
        QTest::qWait(500);
        const QImage now = grabScreen();
        if (changedShare(last, now) < 0.01)
            return true;
        last = now;
    }
    return false;
}

// Whether the screen changed from `before` (a view came) and then stood still
// for half a second, within the timeout: the view is drawn whole, and takes keys.
inline bool screenChangesAndSettles(const QImage& before, int timeout)
{
    QElapsedTimer clock;
    clock.start();
    if (!QTest::qWaitFor([&before] { return changedShare(before, grabScreen()) >= 0.01; }, timeout))
        return false;
    return screenSettles(int(std::max<qint64>(timeout - clock.elapsed(), 1000)));
}

// Whether a browser panel's page that has not loaded an address yet has its
// engine window (titled with the engine's one-time token, "orlo-page-...")
// taken in by the application: no longer a window of the screen's own.
// Chromium shows a page's window first as a window of its own and gives it
// the keyboard, so keys typed before the application has taken it in may
// reach the page still coming instead of the panel.
inline bool newEnginePageTakenIn()
{
    const auto windows = [](const QString& which) {
        QProcess listing;
        listing.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), which});
        listing.waitForFinished(5000);
        return listing.readAllStandardOutput();
    };
    return windows(QStringLiteral("-tree")).contains("orlo-page-") && !windows(QStringLiteral("-children")).contains("orlo-page-");
}

// `text` as a POSIX extended expression matching it literally. Only the
// expression's own signs are escaped: GNU regex reads an escaped quote as the
// end of the text, so escaping everything never matches "What's New".
inline QString extendedRegexLiteral(const QString& text)
{
    QString escaped;
    for (const QChar c : text) {
        if (QStringLiteral("\\^$.|?*+()[]{}").contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// A visible window whose title is `title` (the display may add the
// application's name after it), or empty.
inline QString visibleWindowTitled(const QString& title)
{
    return output({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                   QLatin1Char('^') + extendedRegexLiteral(title) + QStringLiteral("( |$)")})
        .section(QLatin1Char('\n'), 0, 0);
}

// The windows whose name is exactly `name`. xdotool's search reads a name
// through the C library's locale, where a title with "—" never matches
// without a UTF-8 locale (a fresh minimal machine has none): it only narrows
// by the name's ASCII start, and each candidate's name is compared as the
// window carries it.
// Only the visible (mapped) ones when onlyVisible: a window the application
// has made but not yet shown, or one it never shows, takes no focus.
inline QStringList windowsNamed(const QString& name, bool onlyVisible = false)
{
    qsizetype ascii = 0;
    while (ascii < name.size() && name.at(ascii).unicode() < 0x80)
        ++ascii;
    QStringList search{QStringLiteral("search")};
    if (onlyVisible)
        search << QStringLiteral("--onlyvisible");
    search << QStringLiteral("--name") << QLatin1Char('^') + extendedRegexLiteral(name.left(ascii));
    const QStringList candidates = output(search).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList named;
    for (const QString& window : candidates) {
        if (output({QStringLiteral("getwindowname"), window}) == name)
            named.append(window);
    }
    return named;
}

// Where a menu's title sits on a window's menu bar, as this display draws the
// application's menu bar (the same style and fonts). Needs a QApplication.
inline QPoint menuTitleCentre(MenuCommand::Menu menu)
{
    static const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QMenuBar bar;
    bar.setStyle(fusion.get());
    QAction* wanted = nullptr;
    for (const MenuCommand::Menu each : {MenuCommand::Menu::file, MenuCommand::Menu::edit, MenuCommand::Menu::panel,
                                         MenuCommand::Menu::help}) {
        QAction* title = bar.addMenu(MenuCommands::menuTitle(each))->menuAction();
        if (each == menu)
            wanted = title;
    }
    bar.resize(1000, bar.sizeHint().height());
    return bar.actionGeometry(wanted).center();
}

// Opens a menu of the window with a click on its title, then takes the item
// `fromBottom` places up from the menu's last one (the keyboard skips
// separators and disabled items) with Return.
inline int chooseFromMenu(const QString& window, MenuCommand::Menu menu, int fromBottom)
{
    const QPoint title = menuTitleCentre(menu);
    if (const int focused = run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}))
        return focused;
    if (const int moved = run({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(title.x()),
                               QString::number(title.y()), QStringLiteral("click"), QStringLiteral("1")}))
        return moved;
    QTest::qWait(500);
    QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")};
    for (int i = 0; i <= fromBottom; ++i)
        keys << QStringLiteral("Up");
    keys << QStringLiteral("Return");
    return run(keys);
}

// Panel > New Shell Panel: below it, Panel 1-9 and Space 1-9.
constexpr int newShellPanelFromBottom = 18;

#ifdef ORLO_APP_BINARY
// The application started on the test's display and ended with the test:
// killed, or asked to quit (with a kill after 10 s) where the test reads
// what a quit writes.
struct RunningApp {
    enum class Ending { kill, quit };

    QProcess app;
    QString window;
    Ending ending = Ending::kill;

    // Started, with its first visible window found within 30 s.
    bool start(const QProcessEnvironment& environment)
    {
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(ORLO_APP_BINARY), {});
        if (!app.waitForStarted())
            return false;
        return QTest::qWaitFor(
            [this] {
                window = output({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                 QStringLiteral("Orlo")})
                             .section(QLatin1Char('\n'), 0, 0);
                return !window.isEmpty();
            },
            30000);
    }
    ~RunningApp()
    {
        if (app.state() == QProcess::NotRunning)
            return;
        if (ending == Ending::quit) {
            app.terminate();
            if (app.waitForFinished(10000))
                return;
        }
        app.kill();
        app.waitForFinished(10000);
    }
};
#endif

} // namespace orlo::test::xdo
