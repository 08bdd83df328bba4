#include "Orlo/Dictation/DictationShortcut.h"
#include "Support/Shell/ShellPanelSpec.h"

#include "OrloShell/Keyboard/XkbKeyboardLayoutSource.h"
#include "OrloShell/Terminal/TerminalPanelController.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QtTest>

using namespace orlo;

namespace {

constexpr int patience = 20000;
constexpr quint32 keyD = 40; // the XKB key codes of the D, H and Ctrl keys
constexpr quint32 keyH = 43;

std::shared_ptr<const KeyboardLayoutSource> layout(const QString& name, const QString& variant = {})
{
    return XkbKeyboardLayoutSource::fromNames({"evdev", "pc105", name, variant, {}});
}

// Sends one key event as the X server would, with its scan code, and says
// whether anything took it before the widget.
struct Keys {
    QWidget* target;
    int seenByWidget = 0;

    bool send(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 scanCode, const QString& text = {},
              bool autoRepeat = false)
    {
        QKeyEvent event(type, key, modifiers, scanCode, 0, 0, text, autoRepeat);
        return QApplication::sendEvent(target, &event);
    }
};

// A line edit that counts the key presses reaching it.
class CountingEdit : public QLineEdit {
public:
    int presses = 0;
    int releases = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        ++presses;
        QLineEdit::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        ++releases;
        QLineEdit::keyReleaseEvent(event);
    }
};

} // namespace

// The dictation chord's monitor with real key events: what it consumes, when
// it presses and releases, on layouts that put D elsewhere, and what a program
// in a terminal still receives.
class DictationShortcutTest : public QObject {
    Q_OBJECT

private slots:
    void pressAndRelease();
    void theChordFollowsTheLayout();
    void terminalKeysStayWithTheProgram();
};

void DictationShortcutTest::pressAndRelease()
{
    CountingEdit field;
    field.show();
    int presses = 0;
    int releases = 0;
    auto monitor = DictationShortcut::install([&] { ++presses; }, [&] { ++releases; }, layout("us"));
    QCOMPARE(monitor->chordText(), QString("Ctrl+Shift+D"));
    Keys keys{&field};
    const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

    struct Step {
        const char* what;
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode;
        bool autoRepeat;
        bool consumed;
        int presses;
        int releases;
    };
    const QList<Step> steps{
        {"Ctrl down: the chord's modifiers are not all held", QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier, 37, false, false, 0, 1},
        {"Shift down", QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier, 50, false, false, 0, 1},
        {"D down: press", QEvent::KeyPress, Qt::Key_D, ctrlShift, keyD, false, true, 1, 1},
        // The X server repeats a held key as release-press pairs.
        {"repeat up", QEvent::KeyRelease, Qt::Key_D, ctrlShift, keyD, true, true, 1, 1},
        {"repeat down", QEvent::KeyPress, Qt::Key_D, ctrlShift, keyD, true, true, 1, 1},
        {"D up: release", QEvent::KeyRelease, Qt::Key_D, ctrlShift, keyD, false, true, 1, 2},
        {"D down again", QEvent::KeyPress, Qt::Key_D, ctrlShift, keyD, false, true, 2, 2},
        {"Shift up first: release", QEvent::KeyRelease, Qt::Key_Shift, ctrlShift, 50, false, false, 2, 3},
        {"then D up, consumed as its press was", QEvent::KeyRelease, Qt::Key_D, Qt::ControlModifier, keyD, false, true, 2, 4},
        {"Ctrl+D (no Shift) reaches the field", QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier, keyD, false, false, 2, 4},
        {"its release too", QEvent::KeyRelease, Qt::Key_D, Qt::ControlModifier, keyD, false, false, 2, 4},
        {"Ctrl+Shift+Alt+D is not the chord", QEvent::KeyPress, Qt::Key_D, ctrlShift | Qt::AltModifier, keyD, false, false, 2, 4},
    };
    for (const Step& step : steps) {
        const int before = field.presses + field.releases;
        keys.send(step.type, step.key, step.modifiers, step.scanCode, {}, step.autoRepeat);
        const bool reached = field.presses + field.releases > before;
        QVERIFY2(reached != step.consumed, step.what);
        QVERIFY2(presses == step.presses, step.what);
        QVERIFY2(releases == step.releases, qPrintable(QString("%1: %2 releases").arg(step.what).arg(releases)));
    }

    // The shortcut stage is told the chord is taken, so no shortcut runs it.
    QKeyEvent overrideEvent(QEvent::ShortcutOverride, Qt::Key_D, ctrlShift, keyD, 0, 0);
    QVERIFY(QApplication::sendEvent(&field, &overrideEvent));
    QVERIFY(overrideEvent.isAccepted());

    monitor.reset(); // removed: the chord reaches the field again
    const int before = field.presses;
    keys.send(QEvent::KeyPress, Qt::Key_D, ctrlShift, keyD);
    QCOMPARE(field.presses, before + 1);
}

// On Dvorak the D key types "e" and the H key types "d": the chord is held on
// the H key, whatever the event's character.
void DictationShortcutTest::theChordFollowsTheLayout()
{
    CountingEdit field;
    field.show();
    int presses = 0;
    const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    auto dvorak = layout("us", "dvorak");
    QVERIFY(dvorak);
    auto monitor = DictationShortcut::install([&] { ++presses; }, {}, dvorak);
    Keys keys{&field};
    keys.send(QEvent::KeyPress, Qt::Key_E, ctrlShift, keyD, "\x05");
    QCOMPARE(presses, 0);
    keys.send(QEvent::KeyPress, Qt::Key_D, ctrlShift, keyH, "\x04");
    QCOMPARE(presses, 1);

    for (const QString& name : {QString("de"), QString("fr")}) {
        auto other = DictationShortcut::install([&] { ++presses; }, {}, layout(name));
        QCOMPARE(other->chordText(), QString("Ctrl+Shift+D"));
    }
}

// A program in a terminal panel gets plain Ctrl+D (0x04) and every plain key
// while the monitor is installed; only the chord is taken.
void DictationShortcutTest::terminalKeysStayWithTheProgram()
{
    TerminalPanelController controller("P", "t");
    controller.terminalView()->resize(600, 300);
    controller.terminalView()->show();
    controller.start(test::shellPanelSpec("stty raw -echo; printf 'ready\\r\\n'; a=$(dd bs=1 count=2 2>/dev/null | od -An -tx1); "
                               "printf 'got:%s\\r\\n' \"$a\"; sleep 2"));
    QTRY_VERIFY_WITH_TIMEOUT(controller.screenText().contains("ready"), patience);
    int presses = 0;
    auto monitor = DictationShortcut::install([&] { ++presses; }, {}, layout("us"));
    Keys keys{controller.terminalView()};
    keys.send(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, keyD, "\x04");
    keys.send(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier, keyD, "\x04");
    keys.send(QEvent::KeyRelease, Qt::Key_D, Qt::ControlModifier, keyD, "\x04");
    keys.send(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, keyD, "d");
    QTRY_VERIFY_WITH_TIMEOUT(controller.screenText().contains("got: 04 64"), patience);
    QCOMPARE(presses, 1);
    controller.terminate(1);
}

QTEST_MAIN(DictationShortcutTest)
#include "tst_DictationShortcut.moc"
