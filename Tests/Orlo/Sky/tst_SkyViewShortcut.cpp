// The sky view's key monitor fed real key events: the chord opens and, held,
// does not repeat; while open every key steers or is swallowed, modifiers
// pass, and Ctrl+Shift+Tab arrives as Backtab.

#include "Orlo/Sky/SkyViewShortcut.h"
#include "OrloShell/Keyboard/XkbKeyboardLayoutSource.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QtTest>

using namespace orlo;

namespace {

// Feeds hand-built key events to a key monitor and checks two results for each: which hook ran,
// and whether the event still got through to the focus widget. One test walks a table of steps
// over a single monitor, with a counting line edit as the receiver and a flag standing for the
// open view. The other puts a real popup menu over a window and checks that the hooks stay silent
// until the menu has closed. Each test installs its own monitor and records hook calls by name in
// a local list, so the two share no state.
constexpr quint32 keyA = 38, keyTab = 23, keyEscape = 9, keyReturn = 36, keyEnter = 104, keyUp = 111, keyDown = 116,
                  keyLeft = 113, keyRight = 114;

// Shows whether a key got past the monitor: the count rises only when a press or release arrives
// at the widget's own event handler, so a swallowed key leaves it unchanged.
class CountingEdit : public QLineEdit {
public:
    // Running total that is not reset between steps; readers compare it with a value taken just
    // before sending.
    int seen = 0;

protected:
    bool event(QEvent* event) override
    {
        // ShortcutOverride is left out of the count, so the shortcut stage has to be checked
        // through the event's accepted flag instead.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            ++seen;
        return QLineEdit::event(event);
    }
};

} // namespace

class SkyViewShortcutTest : public QObject {
    Q_OBJECT

private slots:
    void keys()
    {
        CountingEdit field;
        field.show();
        bool open = false;
        QStringList calls;
        SkyViewShortcut::Hooks hooks;
        // Reads the flag by reference at call time, so each step can switch between open and
        // closed without installing the monitor again.
        hooks.isOpen = [&] { return open; };
        hooks.onOpen = [&] { calls << QStringLiteral("open"); };
        hooks.onForward = [&] { calls << QStringLiteral("forward"); };
        hooks.onBackward = [&] { calls << QStringLiteral("backward"); };
        hooks.onCommit = [&] { calls << QStringLiteral("commit"); };
        hooks.onCancel = [&] { calls << QStringLiteral("cancel"); };
        // A named layout keeps the scan codes in the steps meaningful whatever keyboard layout the
        // machine running the test has.
        auto monitor = SkyViewShortcut::install(hooks, XkbKeyboardLayoutSource::fromNames({"evdev", "pc105", "us", {}, {}}));
        // Without a chord the Ctrl+Tab steps could not work, so the test stops here rather than
        // failing later in the table.
        QVERIFY(monitor->chord());

        const auto press = QEvent::KeyPress;
        const auto release = QEvent::KeyRelease;
        const auto ctrl = Qt::ControlModifier;
        const auto none = Qt::NoModifier;
        // One event and its expected outcome: reaches says whether the field sees it, call names
        // the single hook expected, and an empty call means none may run.
        struct Step {
            const char* what;
            bool open;
            QEvent::Type type;
            int key;
            Qt::KeyboardModifiers modifiers;
            quint32 scanCode;
            bool repeat;
            bool reaches;
            const char* call;
        };
        // Order matters, as one monitor sees all the steps: a held repeat and a release follow the
        // press they belong to. The open column alone sets the state, since the hooks only record;
        // after "open" the next step is therefore still closed, and the repeat after the Ctrl+Tab
        // cancel still finds the view open.
        const QList<Step> steps{
            {"closed: Ctrl+Tab opens", false, press, Qt::Key_Tab, ctrl, keyTab, false, false, "open"},
            {"held, nothing more", false, press, Qt::Key_Tab, ctrl, keyTab, true, false, ""},
            {"its release is taken", false, release, Qt::Key_Tab, ctrl, keyTab, false, false, ""},
            {"closed: Tab passes", false, press, Qt::Key_Tab, none, keyTab, false, true, ""},
            {"closed: Ctrl+Alt+Tab passes", false, press, Qt::Key_Tab, ctrl | Qt::AltModifier, keyTab, false, true, ""},
            {"closed: Ctrl+Shift+Tab passes", false, press, Qt::Key_Backtab, ctrl | Qt::ShiftModifier, keyTab, false, true, ""},
            {"open: Tab steps on", true, press, Qt::Key_Tab, none, keyTab, false, false, "forward"},
            {"held Tab keeps stepping", true, press, Qt::Key_Tab, none, keyTab, true, false, "forward"},
            {"Shift+Tab steps back", true, press, Qt::Key_Backtab, Qt::ShiftModifier, keyTab, false, false, "backward"},
            {"Ctrl+Shift+Tab steps back", true, press, Qt::Key_Backtab, ctrl | Qt::ShiftModifier, keyTab, false, false, "backward"},
            {"Right steps on", true, press, Qt::Key_Right, none, keyRight, false, false, "forward"},
            {"Down steps on", true, press, Qt::Key_Down, none, keyDown, false, false, "forward"},
            {"Left steps back", true, press, Qt::Key_Left, none, keyLeft, false, false, "backward"},
            {"Up steps back", true, press, Qt::Key_Up, ctrl, keyUp, false, false, "backward"},
            {"Return commits", true, press, Qt::Key_Return, none, keyReturn, false, false, "commit"},
            {"keypad Enter commits", true, press, Qt::Key_Enter, Qt::KeypadModifier, keyEnter, false, false, "commit"},
            {"Escape cancels", true, press, Qt::Key_Escape, none, keyEscape, false, false, "cancel"},
            {"Ctrl+Tab again cancels", true, press, Qt::Key_Tab, ctrl, keyTab, false, false, "cancel"},
            {"held, once", true, press, Qt::Key_Tab, ctrl, keyTab, true, false, ""},
            {"a letter is swallowed", true, press, Qt::Key_A, none, keyA, false, false, ""},
            {"every release is swallowed", true, release, Qt::Key_A, none, keyA, false, false, ""},
            {"releasing Ctrl passes and commits nothing", true, release, Qt::Key_Control, none, 37, false, true, ""},
        };
        for (const Step& step : steps) {
            open = step.open;
            calls.clear();
            const int before = field.seen;
            QKeyEvent event(step.type, step.key, step.modifiers, step.scanCode, 0, 0, QString(), step.repeat);
            QApplication::sendEvent(&field, &event);
            QVERIFY2((field.seen > before) == step.reaches, step.what);
            // Compares the whole list, so a hook that ran twice or a second hook beside the right
            // one fails too: for "Tab steps on" only exactly one "forward" passes.
            QVERIFY2(calls == (*step.call ? QStringList{QString::fromLatin1(step.call)} : QStringList()),
                     qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(step.what), calls.join(u','))));
        }

        // Taken at the shortcut stage too: no menu chord fires on them.
        open = true;
        QKeyEvent letter(QEvent::ShortcutOverride, Qt::Key_W, ctrl, 25, 0, 0);
        // Qt events start out accepted; without this the check below would pass even if nothing
        // had handled the event.
        letter.ignore();
        QApplication::sendEvent(&field, &letter);
        QVERIFY(letter.isAccepted());
        QVERIFY(calls.isEmpty());
    }

    // A menu opened over the open view (a column's menu) keeps its keys:
    // the arrows move its selection, Escape closes only the menu.
    void anOpenMenuKeepsItsKeys()
    {
        QWidget window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList calls;
        SkyViewShortcut::Hooks hooks;
        // The view counts as open throughout, so any key the monitor took from the menu would show
        // up in the calls.
        hooks.isOpen = [] { return true; };
        hooks.onForward = [&] { calls << QStringLiteral("forward"); };
        hooks.onBackward = [&] { calls << QStringLiteral("backward"); };
        hooks.onCancel = [&] { calls << QStringLiteral("cancel"); };
        auto monitor = SkyViewShortcut::install(hooks, XkbKeyboardLayoutSource::fromNames({"evdev", "pc105", "us", {}, {}}));
        QMenu menu(&window);
        QAction* first = menu.addAction(QStringLiteral("Switch to Work"));
        QAction* second = menu.addAction(QStringLiteral("Space Settings\u2026"));
        menu.popup(window.mapToGlobal(QPoint(20, 20)));
        // The popup must be the active one before keys are sent, or they would be tested without
        // an open menu.
        QTRY_VERIFY(QApplication::activePopupWidget() == &menu);
        QTest::keyClick(&menu, Qt::Key_Down, Qt::NoModifier);
        QTest::keyClick(&menu, Qt::Key_Down, Qt::NoModifier);
        // Either entry is accepted here, because where two Downs land depends on whether the menu
        // started with an entry selected. The third Down must then change the selection, wrapping
        // round if it stood on the last entry.
        QVERIFY(menu.activeAction() == first || menu.activeAction() == second);
        const QAction* moved = menu.activeAction();
        QTest::keyClick(&menu, Qt::Key_Down, Qt::NoModifier);
        QVERIFY(menu.activeAction() != moved);
        QTest::keyClick(&menu, Qt::Key_Escape, Qt::NoModifier);
        QTRY_VERIFY(!menu.isVisible());
        QCOMPARE(calls, QStringList());
        // With the menu gone, the view has its keys again.
        QTest::keyClick(&window, Qt::Key_Escape, Qt::NoModifier);
        // Exactly one cancel: the Escape that closed the menu added nothing, and the release half
        // of this click adds no second call.
        QCOMPARE(calls, QStringList{QStringLiteral("cancel")});
    }
};

QTEST_MAIN(SkyViewShortcutTest)
#include "tst_SkyViewShortcut.moc"
