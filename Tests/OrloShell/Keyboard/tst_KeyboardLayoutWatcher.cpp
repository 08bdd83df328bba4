// The keyboard layout followed on a real X server (a private Xvfb): a new
// keymap from setxkbmap, as a desktop's layout settings make it, reaches the
// watcher while the application runs.

#include "OrloShell/Keyboard/KeyboardLayoutWatcher.h"

#include "Support/ReferenceLayouts.h"
#include "Support/Xvfb.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

// QProcess::execute blocks until the program ends and gives a negative number if it can't start or
// crashes, so comparing with 0 also catches a missing setxkbmap.
int run(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments);
}

// A key without a legend gives a null string, so a comparison with a letter fails instead of
// reading an empty optional.
QString unshifted(const KeyboardLayoutWatcher& watcher, const char* code)
{
    const std::optional<KeyLegend> legend = watcher.current()->legend(PhysicalKey(QString::fromLatin1(code)));
    return legend ? legend->unshifted : QString();
}

} // namespace

class KeyboardLayoutWatcherTest : public QObject {
    Q_OBJECT

private slots:
    void followsTheServer()
    {
        // Under another platform plugin the test hands its own name to runOnXvfb and reports that
        // output on failure; the steps below run only under xcb.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("followsTheServer"), &output), output.constData());
            return;
        }
        QCOMPARE(run(QStringLiteral("setxkbmap"), {QStringLiteral("us")}), 0);
        KeyboardLayoutWatcher watcher;
        QVERIFY(watcher.isWatching());
        QCOMPARE(unshifted(watcher, "KeyY"), QStringLiteral("y"));
        QSignalSpy changed(&watcher, &KeyboardLayoutWatcher::layoutChanged);

        // A new keymap.
        QCOMPARE(run(QStringLiteral("setxkbmap"), {QStringLiteral("de")}), 0);
        // The watcher hears of the keymap through the event loop, after setxkbmap has returned, so
        // this polls.
        QTRY_COMPARE_WITH_TIMEOUT(unshifted(watcher, "KeyY"), QStringLiteral("z"), 5000);
        QVERIFY(!changed.isEmpty());
        // Shared pointers compare by address: the signal must carry the very object that current()
        // returns.
        QCOMPARE(changed.last().first().value<std::shared_ptr<const KeyboardLayoutSource>>(), watcher.current());

        // Russian: its letters keep their Latin level for chords.
        QCOMPARE(run(QStringLiteral("setxkbmap"), {QStringLiteral("ru")}), 0);
        // KeyT reads "t" on German too, so only the name shows that the switch has arrived.
        QTRY_VERIFY2_WITH_TIMEOUT(watcher.current()->displayName().contains(QStringLiteral("Russian")),
                                  qPrintable(watcher.current()->displayName()), 5000);
        QCOMPARE(unshifted(watcher, "KeyT"), QStringLiteral("t"));
        QVERIFY(test::legendIs(watcher.current()->typedLegend(PhysicalKey(QStringLiteral("KeyT"))),
                               QStringLiteral("\u0435"), QStringLiteral("\u0415")));
    }
};

QTEST_MAIN(KeyboardLayoutWatcherTest)
#include "tst_KeyboardLayoutWatcher.moc"
