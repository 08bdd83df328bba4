// The break's key monitor fed real key events: what it takes, what it
// passes, what it asks for, with the feed focused or not, in mini mode, in a
// window that is not Orlo's; and, with the application's wiring, a full
// break governs only the keys of its own window.

#include "../UI/Window/WindowFixture.h"

#include "Orlo/App/KeyboardWiring.h"
#include "Orlo/Break/BreakShortcut.h"
#include "OrloShell/Keyboard/XkbKeyboardLayoutSource.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

// The XKB key codes of the keys used.
constexpr quint32 keyA = 38, keyB = 56, keyEscape = 9, keyReturn = 36, keyEnter = 104, keyUp = 111, keyDown = 116;

// The chord is worked out from this named layout, not from the machine's own keymap, so the scan
// codes above mean the same keys wherever the test runs.
std::shared_ptr<const KeyboardLayoutSource> usLayout()
{
    return XkbKeyboardLayoutSource::fromNames({"evdev", "pc105", "us", {}, {}});
}

// A line edit that counts the key events reaching it.
class CountingEdit : public QLineEdit {
public:
    // Presses and releases share this one count, so a test compares it before and after an event,
    // or reads the total over a whole run.
    int seen = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Counted before the base class acts, so an event the line edit then ignores still counts
        // as having arrived.
        ++seen;
        QLineEdit::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        ++seen;
        QLineEdit::keyReleaseEvent(event);
    }
};

// Sends an event as the X server would, with its scan code; true when the
// widget saw it.
bool reaches(CountingEdit& target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 scanCode,
             const QString& text = {}, bool autoRepeat = false)
{
    // Only the growth of the count matters, so one field can serve a whole run of events without
    // being reset.
    const int before = target.seen;
    QKeyEvent event(type, key, modifiers, scanCode, 0, 0, text, autoRepeat);
    // sendEvent delivers synchronously and runs the application's event filters first, so the
    // count is final when it returns. An event taken on the way never gets to the key handlers and
    // leaves the count as it was.
    QApplication::sendEvent(&target, &event);
    return target.seen > before;
}

const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

} // namespace

class BreakShortcutTest : public QObject {
    Q_OBJECT

private slots:
    void keys();
    void shortcutStage();
    void aFullBreakKeepsToItsWindow();
};

void BreakShortcutTest::keys()
{
    CountingEdit field;
    field.show();
    // The feed's page, which the arrows go to.
    CountingEdit page;
    page.show();
    // The hooks capture these by reference and read them at the moment of the call, so changing a
    // flag changes the monitor's next answer without installing it again.
    bool open = false, own = true, feed = false;
    QStringList calls;
    BreakShortcut::Hooks hooks;
    hooks.isOpen = [&](QWidget* window) { return open && window == &field; };
    hooks.isOwnKeyWindow = [&](QWidget* window) { return own && (window == &field || window == &page); };
    // The page always counts as a focused feed, whatever the flag says, so an arrow handed on to
    // it is judged like a key typed into the feed and not like one over the covered panel.
    hooks.isFeedFirstResponder = [&](QWidget* focus) { return (feed && focus == &field) || focus == &page; };
    hooks.feedPage = [&](QWidget* window) { return window == &field ? &page : nullptr; };
    hooks.onToggle = [&] { calls << QStringLiteral("toggle"); };
    hooks.onCancel = [&] { calls << QStringLiteral("cancel"); };
    hooks.onCommit = [&] { calls << QStringLiteral("commit"); };
    auto monitor = BreakShortcut::install(hooks, usLayout());
    // Checked first, because without a chord from the layout the chord rows below would fail for a
    // reason that has nothing to do with their keys.
    QVERIFY(monitor->chord());

    // One event with the state it meets: the three flags are copied into the hooks' variables,
    // reaches says whether the field must see the event, and call names the single hook expected,
    // with an empty string for none.
    struct Step {
        const char* what;
        bool open, own, feed;
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode;
        QString text;
        bool repeat;
        bool reaches;
        const char* call;
    };
    const auto press = QEvent::KeyPress;
    const auto release = QEvent::KeyRelease;
    // The order of the rows matters, since they all go through one monitor: a repeat or a release
    // follows the press it belongs to. Keep such groups together when adding rows.
    const QList<Step> steps{
        {"closed: the chord opens", false, true, false, press, Qt::Key_B, ctrlShift, keyB, "B", false, false, "toggle"},
        {"held, it does not open and close again", false, true, false, press, Qt::Key_B, ctrlShift, keyB, "B", true, false, ""},
        {"its release is taken with it", false, true, false, release, Qt::Key_B, ctrlShift, keyB, "B", false, false, ""},
        {"with Caps Lock on, still the chord", false, true, false, press, Qt::Key_B, ctrlShift, keyB, "b", false, false, "toggle"},
        {"Ctrl+Shift+Alt+B is no chord", false, true, false, press, Qt::Key_B, ctrlShift | Qt::AltModifier, keyB, "", false, true, ""},
        {"closed: letters pass", false, true, false, press, Qt::Key_A, Qt::NoModifier, keyA, "a", false, true, ""},
        {"closed: Escape passes", false, true, false, press, Qt::Key_Escape, Qt::NoModifier, keyEscape, "", false, true, ""},
        {"a window not Orlo's: the chord passes", false, false, false, press, Qt::Key_B, ctrlShift, keyB, "B", false, true, ""},
        {"mini mode counts as closed: the chord grows it", false, true, false, press, Qt::Key_B, ctrlShift, keyB, "B", false, false, "toggle"},
        {"mini mode: Return passes", false, true, false, press, Qt::Key_Return, Qt::NoModifier, keyReturn, "\r", false, true, ""},
        {"open, feed not focused: a letter is swallowed", true, true, false, press, Qt::Key_A, Qt::NoModifier, keyA, "a", false, false, ""},
        {"and its release too", true, true, false, release, Qt::Key_A, Qt::NoModifier, keyA, "a", false, false, ""},
        {"the arrows go to the feed, not the covered panel", true, true, false, press, Qt::Key_Down, Qt::NoModifier, keyDown, "", false, false, ""},
        {"their releases are taken too", true, true, false, release, Qt::Key_Up, Qt::NoModifier, keyUp, "", false, false, ""},
        {"Escape cancels", true, true, false, press, Qt::Key_Escape, Qt::NoModifier, keyEscape, "", false, false, "cancel"},
        {"held Escape acts again", true, true, false, press, Qt::Key_Escape, Qt::NoModifier, keyEscape, "", true, false, "cancel"},
        {"Return commits", true, true, false, press, Qt::Key_Return, Qt::NoModifier, keyReturn, "\r", false, false, "commit"},
        {"keypad Enter commits", true, true, false, press, Qt::Key_Enter, Qt::KeypadModifier, keyEnter, "\r", false, false, "commit"},
        {"the chord cancels", true, true, false, press, Qt::Key_B, ctrlShift, keyB, "B", false, false, "cancel"},
        {"held, once", true, true, false, press, Qt::Key_B, ctrlShift, keyB, "B", true, false, ""},
        {"feed focused: letters reach the page", true, true, true, press, Qt::Key_A, Qt::NoModifier, keyA, "a", false, true, ""},
        {"and their releases", true, true, true, release, Qt::Key_A, Qt::NoModifier, keyA, "a", false, true, ""},
        {"feed focused: Escape still cancels", true, true, true, press, Qt::Key_Escape, Qt::NoModifier, keyEscape, "", false, false, "cancel"},
        {"feed focused: Return still commits", true, true, true, press, Qt::Key_Return, Qt::NoModifier, keyReturn, "\r", false, false, "commit"},
        {"feed focused: the chord still cancels", true, true, true, press, Qt::Key_B, ctrlShift, keyB, "B", false, false, "cancel"},
        {"open, a window not Orlo's: keys pass", true, false, false, press, Qt::Key_A, Qt::NoModifier, keyA, "a", false, true, ""},
        {"modifiers always pass", true, true, false, press, Qt::Key_Shift, Qt::ShiftModifier, 50, "", false, true, ""},
    };
    // The flags are set and the log cleared before the event goes out, because the hooks run while
    // it is being delivered.
    for (const Step& step : steps) {
        open = step.open;
        own = step.own;
        feed = step.feed;
        calls.clear();
        const bool reached = reaches(field, step.type, step.key, step.modifiers, step.scanCode, step.text, step.repeat);
        QVERIFY2(reached == step.reaches, step.what);
        // An empty call string begins with the terminating zero and so stands for an empty list.
        // Comparing the whole list also catches a hook that ran twice, or a second hook beside the
        // expected one.
        QVERIFY2(calls == (*step.call ? QStringList{QString::fromLatin1(step.call)} : QStringList()),
                 qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(step.what), calls.join(u','))));
    }
    // Every row is sent to the field, so the page can only count what the monitor passes on: the
    // Down press adds one, while the Up release and the letters typed with the feed focused add
    // nothing.
    QCOMPARE(page.seen, 1); // the one arrow press, handed to the feed
}

// A press is announced to the shortcut stage first; what the monitor takes
// is taken there, so no menu shortcut on the same keys fires.
void BreakShortcutTest::shortcutStage()
{
    CountingEdit field;
    field.show();
    bool open = false;
    int toggles = 0;
    BreakShortcut::Hooks hooks;
    hooks.isOpen = [&](QWidget*) { return open; };
    hooks.isOwnKeyWindow = [](QWidget*) { return true; };
    hooks.isFeedFirstResponder = [](QWidget*) { return false; };
    hooks.onToggle = [&] { ++toggles; };
    auto monitor = BreakShortcut::install(hooks, usLayout());
    // Qt sends a ShortcutOverride ahead of the key press. Accepting it claims the key, which then
    // arrives as an ordinary press instead of setting off a shortcut.
    QKeyEvent chord(QEvent::ShortcutOverride, Qt::Key_B, ctrlShift, keyB, 0, 0, QStringLiteral("B"));
    // A new event starts out accepted, so it is ignored first; otherwise the check below would
    // pass even if nobody had claimed it.
    chord.ignore();
    QVERIFY(QApplication::sendEvent(&field, &chord));
    QVERIFY(chord.isAccepted());
    QCOMPARE(toggles, 0); // the press itself acts
    // With the break open, even a key that means nothing to the break, such as Ctrl+S, has to be
    // claimed.
    open = true;
    QKeyEvent letter(QEvent::ShortcutOverride, Qt::Key_S, Qt::ControlModifier, 39, 0, 0);
    letter.ignore();
    QApplication::sendEvent(&field, &letter);
    QVERIFY(letter.isAccepted());
    QKeyEvent arrow(QEvent::ShortcutOverride, Qt::Key_Down, Qt::NoModifier, keyDown, 0, 0);
    arrow.ignore();
    QApplication::sendEvent(&field, &arrow);
    QVERIFY(arrow.isAccepted()); // for the feed, not for a menu chord
}

// Two workspace windows, a full break in the first: in the second every key
// reaches its terminal, Escape included, and the chord still ends the
// break; back in the first, typing is swallowed.
void BreakShortcutTest::aFullBreakKeepsToItsWindow()
{
    WindowServices services;
    // A plain widget stands in for the overlay, so the test needs no feed; the keys depend on the
    // model's state, not on what is drawn.
    services.makeBreakOverlay = [](WindowSceneModel*) { return new QWidget; };
    WindowFixture f(services);
    const Space space = f.space(QStringLiteral("Work"));
    const Project project = f.project(space.id, QStringLiteral("alpha"));
    f.controller()->setActiveSpaceId(space.id);
    WorkspaceWindow* first = f.windows->open(WindowLaunchSpec::make(project.id));
    WorkspaceWindow* second = f.windows->open(WindowLaunchSpec::make(std::nullopt));
    QVERIFY(QTest::qWaitForWindowExposed(first));
    QVERIFY(QTest::qWaitForWindowExposed(second));
    // Here the hooks come from the application's wiring and read the real windows, so which window
    // is active and which one has the break decide the outcome, not flags set by the test.
    auto monitor = BreakShortcut::install(KeyboardWiring::breakHooks(*f.windows), usLayout());

    auto* inFirst = new CountingEdit;
    // As a child of the central widget the field belongs to the workspace window, which also
    // deletes it. A widget added to a window already on screen stays hidden until shown, hence the
    // show calls below.
    inFirst->setParent(first->centralWidget());
    auto* inSecond = new CountingEdit;
    inSecond->setParent(second->centralWidget());
    inFirst->show();
    inSecond->show();

    first->activateWindow();
    // Activation is asynchronous, so the test waits for it before sending keys that are judged by
    // their window.
    QVERIFY(QTest::qWaitForWindowActive(first));
    QVERIFY(!reaches(*inFirst, QEvent::KeyPress, Qt::Key_B, ctrlShift, keyB, QStringLiteral("B")));
    QVERIFY(first->model()->breakCovering());
    // The presence shared by the windows must point at the first window's model, as the second
    // window's keys are checked against it further down.
    QCOMPARE(f.windows->breakPresence.scene.data(), first->model());
    QVERIFY(!reaches(*inFirst, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, keyA, QStringLiteral("a")));

    second->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(second));
    QVERIFY(reaches(*inSecond, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, keyA, QStringLiteral("a")));
    QVERIFY(reaches(*inSecond, QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, keyA, QStringLiteral("a")));
    QVERIFY(reaches(*inSecond, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, keyEscape));
    // The Escape above reached the second field, and this shows that it did not also cancel the
    // break in the first window.
    QVERIFY(first->model()->breakCovering());
    // The chord is the exception: it is taken in the second window too. The two checks below tell
    // ending the first window's break apart from opening another one here.
    QVERIFY(!reaches(*inSecond, QEvent::KeyPress, Qt::Key_B, ctrlShift, keyB, QStringLiteral("B")));
    QVERIFY(!first->model()->breakShowing());
    QVERIFY(!second->model()->breakShowing());
}

QTEST_MAIN(BreakShortcutTest)
#include "tst_BreakShortcut.moc"
