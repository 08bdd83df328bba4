// The real application on an X display, dictated into as a user does, through
// a microphone of a sound server of the test's own: a program in a shell panel
// reads every key the terminal is typed, and the dictation chord is held while
// a person's recording ("go forward ten meters") plays into the microphone.
// Ten holds are let go of with D, Ctrl and Shift at once, so the application
// reads the three releases in one batch, the later ones while the microphone's
// sound source is torn down (which runs the event loop); one hold is ended by
// the silence after the words while the chord is still held, and one by the
// focus going to another window. Orlo lives through every hold, each hold's
// words reach the program once, and window 1's toolbar shows the dictation
// chip while the panel has the focus, and not while it has not.

#include "Orlo/Dictation/SpeechModel.h"
#include "Support/App/AccessibleScreen.h"
#include "Support/App/ShellPanelWorkspace.h"
#include "Support/GitFixture.h"
#include "Support/PrivatePulseAudio.h"
#include "Support/SpeechRecordings.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtTest>

#include <xcb/xcb.h>

using namespace orlo;
using namespace orlo::test;

namespace {

constexpr int patience = 60000;
// 16 kHz mono, 16 bits a sample.
constexpr int speechBytesPerSecond = 16000 * 2;

// The X server repeats a held key, as on a user's desktop: a release and a
// press of the same moment, many of which Qt reads as the key let go and
// pressed again. A repeat must neither end the held chord's recording nor
// start another.
bool keysRepeat()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    const uint32_t on = XCB_AUTO_REPEAT_MODE_ON;
    xcb_change_keyboard_control(c, XCB_KB_AUTO_REPEAT_MODE, &on);
    xcb_get_keyboard_control_reply_t* reply = xcb_get_keyboard_control_reply(c, xcb_get_keyboard_control(c), nullptr);
    const bool repeats = reply && reply->global_auto_repeat == XCB_AUTO_REPEAT_MODE_ON;
    free(reply);
    return repeats;
}

// The dictation chip on a window's toolbar, as the accessibility bus reads it
// (a widget with no words): the narrow thing at the bar's trailing end, after
// the space that stretches across the bar. (The development build's chip,
// which would follow it, shows only in builds with the developer tools.)
std::optional<Accessible> chip(const AccessibleScreen& screen, const QString& window)
{
    const QList<Accessible> shown = screen.shown(window);
    std::optional<QRect> bar;
    for (const Accessible& each : shown)
        if (each.role == QLatin1String("tool bar"))
            bar = each.extents;
    if (!bar)
        return std::nullopt;
    for (const Accessible& each : shown) {
        if (each.role != QLatin1String("push button") && bar->contains(each.extents) && each.extents.width() > 0
            && each.extents.width() < bar->width() / 4 && bar->right() - each.extents.right() <= 12)
            return each;
    }
    return std::nullopt;
}

// How many times the recording's words reached the program, counted by its
// first two, which the recogniser hears alike every time.
int timesSaid(const QString& typed)
{
    return int(readFile(typed).count("go forward"));
}

} // namespace

class DictationOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void holdsEndOnceAndTypeOnce()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("holdsEndOnceAndTypeOnce"), &output, 840000, QSize(1280, 800)),
                     output.right(8000).constData());
            return;
        }
        if (const QString missing = PrivatePulseAudio::missing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        if (!SpeechModel::usEnglish().isInstalled() || !QFile::exists(goForward().path))
            QSKIP("the speech model or the recordings are not installed");
        QVERIFY2(keysRepeat(), "the X server's key repeat could not be turned on");
        PrivatePulseAudio sound;
        const QString failure = sound.ready();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        GitFixture git;
        // The words and a little silence after them: once it has played,
        // the words have reached the microphone's listener.
        const QString speech = git.path(QStringLiteral("speech.raw"));
        writeFile(speech, speechSamples(goForward().path) + QByteArray(speechBytesPerSecond * 4 / 10, '\0'));
        const QString support = git.path(QStringLiteral("support"));
        const QString repo = git.createRepository(QStringLiteral("talk"));
        QVERIFY(writeShellPanelWorkspace(git, support, repo));
        AccessibleScreen screen(git.path(QStringLiteral("a11y")));
        QVERIFY2(screen.isUp(), "the accessibility bus did not come up");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORLO_SUPPORT_DIR"), support);
        environment.insert(QStringLiteral("HOME"), git.path(QStringLiteral("home")));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        // The break's feed from a closed loopback port: no site is asked.
        environment.insert(QStringLiteral("ORLO_BREAK_FEED_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
        environment.insert(QStringLiteral("PULSE_SERVER"), sound.address());
        screen.addTo(environment);
        xdo::RunningApp app;
        QVERIFY2(app.start(environment), "no window showed");
        const QString title = QStringLiteral("talk \u2014 Orlo");
        QString window;
        QVERIFY(xdo::waitToSee([&] { return !(window = xdo::windowsNamed(title).value(0)).isEmpty(); }, patience));
        QCOMPARE(xdo::run({QStringLiteral("windowsize"), window, QStringLiteral("1200"), QStringLiteral("760")}), 0);
        QCOMPARE(xdo::run({QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")}), 0);
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);

        // The panel's shell is started with its button, and its program
        // takes each key as it comes, unechoed, into a file.
        std::optional<Accessible> startShell;
        QVERIFY2(xdo::waitToSee([&] { return (startShell = screen.find(QStringLiteral("Start shell"), QStringLiteral("push button"))).has_value(); },
                                patience),
                 qPrintable(screen.describe()));
        QVERIFY(xdo::screenSettles(10000));
        startShell = screen.find(QStringLiteral("Start shell"), QStringLiteral("push button"));
        QVERIFY2(startShell, qPrintable(screen.describe()));
        QCOMPARE(xdo::run({QStringLiteral("mousemove"), QString::number(startShell->centre().x()),
                           QString::number(startShell->centre().y()), QStringLiteral("click"), QStringLiteral("1")}),
                 0);
        QVERIFY2(xdo::waitToSee([&] { return !screen.find(QStringLiteral("Start shell"), QStringLiteral("push button")); }, patience),
                 qPrintable(screen.describe()));
        QVERIFY(xdo::screenSettles(10000));
        const QString typed = git.path(QStringLiteral("typed.txt"));
        QCOMPARE(xdo::typeText(QStringLiteral("stty -icanon -echo; exec cat > ") + typed + QLatin1Char('\n'), 20), 0);
        QVERIFY2(xdo::waitToSee([&] { return QFile::exists(typed); }, patience), "the shell did not start the program");

        // Window 1 shows the chip while its panel has the focus.
        QVERIFY2(xdo::waitToSee([&] { return chip(screen, title).has_value(); }, patience),
                 qPrintable(QStringLiteral("window 1 shows no dictation chip with its shell focused:\n") + screen.describe(title)));

        const auto alive = [&app] { return app.app.state() == QProcess::Running; };
        const auto ended = [&app](int hold) {
            return QStringLiteral("Orlo ended at hold %1 (%2, status %3)")
                .arg(hold)
                .arg(app.app.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed") : QStringLiteral("exited"))
                .arg(app.app.exitCode());
        };
        // The chord held, the microphone opened, the words played into it.
        const auto holdAndSpeak = [&](int hold) {
            if (xdo::run({QStringLiteral("keydown"), QStringLiteral("ctrl+shift+d")}) != 0)
                return QStringLiteral("xdotool did not press the chord");
            if (!xdo::waitToSee([&] { return sound.recordingPrograms() == 1 || !alive(); }, patience))
                return QStringLiteral("hold %1: the microphone did not open (%2 recording)").arg(hold).arg(sound.recordingPrograms());
            if (!alive())
                return ended(hold);
            return sound.play(speech);
        };
        // The chord's three keys let go of at once.
        const auto letGo = [] {
            return xdo::run({QStringLiteral("keyup"), QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("d"),
                             QStringLiteral("ctrl"), QStringLiteral("shift")});
        };
        // The recording ended: the microphone closed and the words typed,
        // once for each hold so far.
        const auto typedOnce = [&](int hold) {
            const bool done = xdo::waitToSee(
                [&] { return !alive() || (sound.recordingPrograms() == 0 && timesSaid(typed) >= hold); }, patience);
            if (!alive())
                return ended(hold);
            if (!done || timesSaid(typed) != hold)
                return QStringLiteral("after hold %1 the words were typed %2 times, the microphone %3: [%4]")
                    .arg(hold)
                    .arg(timesSaid(typed))
                    .arg(sound.recordingPrograms() == 0 ? QStringLiteral("closed") : QStringLiteral("open"))
                    .arg(QString::fromUtf8(readFile(typed)));
            return QString();
        };

        // Ten holds let go of with the three keys at once.
        int hold = 0;
        for (int i = 0; i < 10; ++i) {
            ++hold;
            QString said = holdAndSpeak(hold);
            QVERIFY2(said.isEmpty(), qPrintable(said));
            QCOMPARE(letGo(), 0);
            said = typedOnce(hold);
            QVERIFY2(said.isEmpty(), qPrintable(said));
            qInfo("hold %d typed its words", hold);
        }

        // Held on past the words: the silence ends the recording, and
        // letting go then types nothing more.
        ++hold;
        QString said = holdAndSpeak(hold);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        said = typedOnce(hold);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QCOMPARE(letGo(), 0);

        // Held while the focus goes to another window: the recording ends
        // there, its words typed, and the chip goes with the focus.
        QWidget elsewhere;
        elsewhere.setWindowTitle(QStringLiteral("Elsewhere"));
        elsewhere.setGeometry(1210, 700, 60, 60);
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);
        ++hold;
        said = holdAndSpeak(hold);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(elsewhere.winId())}), 0);
        said = typedOnce(hold);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QCOMPARE(letGo(), 0);
        QVERIFY2(xdo::waitToSee([&] { return !chip(screen, title).has_value(); }, patience),
                 qPrintable(QStringLiteral("window 1 shows the dictation chip with the focus elsewhere:\n") + screen.describe(title)));
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);
        QVERIFY2(xdo::waitToSee([&] { return chip(screen, title).has_value(); }, patience),
                 qPrintable(QStringLiteral("window 1 shows no dictation chip with its shell focused again:\n") + screen.describe(title)));
        QVERIFY2(alive(), qPrintable(ended(hold)));
        QCOMPARE(timesSaid(typed), hold);
    }
};

QTEST_MAIN(DictationOnDisplayTest)
#include "tst_DictationOnDisplay.moc"
