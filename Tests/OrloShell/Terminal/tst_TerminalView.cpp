/*
 * Checks a terminal view and its helpers with Qt Test, from single key codes up to the pixels on
 * screen. Program output goes in through the emulator's feed or the session's receive; keys and
 * input-method events go to the view and come out at its input hook, where a recording subclass
 * sorts them into typed bytes and replies. The painting tests count paint events and compare the
 * screen with a whole repaint. Clock, keyboard claim, background alpha and font size are shared by
 * all views, so they are put back after each case. Tests of focus, painting and the mouse first
 * wait until their window is exposed.
 */
#include "OrloShell/Terminal/ComposerDraft.h"
#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalContextMenu.h"
#include "OrloShell/Terminal/TerminalFontSize.h"
#include "OrloShell/Terminal/TerminalKeymap.h"
#include "OrloShell/Terminal/TerminalTheme.h"
#include "Support/PaintCount.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtTest>

using namespace orlo;
using orlo::test::PaintCount;

namespace {

// A view that records what reaches its input hook.
class RecordingView : public OrloTerminalView {
public:
    using OrloTerminalView::OrloTerminalView;
    // The flag is read at the moment of the call, so a reply sent while output is being fed lands
    // apart from typing. The base call stays, so the view still does its own work with the bytes
    // and a test can check both.
    void sendUserInput(const QByteArray& bytes) override
    {
        (forwardingTerminalResponse() ? replies : typed).append(bytes);
        OrloTerminalView::sendUserInput(bytes);
    }
    // Both buffers grow until a test clears them, so a check after a second key needs a clear() in
    // between.
    QByteArray typed;
    QByteArray replies;
};

// The rows of a view each of its paint events covered.
class PaintedRows : public QObject {
public:
    // The filter sits on the viewport because a scroll area receives its paint events there. The
    // row height is a divisor later and must not be zero.
    PaintedRows(QWidget* viewport, int rowHeight) : m_rowHeight(rowHeight) { viewport->installEventFilter(this); }
    // One entry per paint event. A test notes the size before it sends output and adds up what
    // follows.
    QList<int> rows;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            int height = 0;
            // A region is a set of rectangles that don't overlap, and their heights are added up.
            // Two strips side by side in the same row therefore count twice.
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                height += rect.height();
            // Rounds up, so a partly covered row counts as a whole one: with rows of 16 pixels, a
            // height of 30 gives (30 + 15) / 16 = 2, and 48 gives exactly 3.
            rows.append((height + m_rowHeight - 1) / m_rowHeight);
        }
        // False lets the event go on to the viewport. True would swallow it, and nothing would be
        // painted.
        return false;
    }

private:
    int m_rowHeight;
};

// A view on a dark background in a shown window, for comparing what the
// screen shows with what a view painted whole shows.
struct ShownView {
    // Declared before the view, because members are initialised in this order and the view takes
    // the window as its parent. The window also deletes the view, so nothing else may.
    QWidget window;
    OrloTerminalView* view = new OrloTerminalView(100, &window);
    ShownView()
    {
        window.resize(480, 220);
        view->setGeometry(0, 0, 460, 200);
        // Keeps the window from handing the view the focus when it becomes active, so that a
        // change of focus doesn't mix with the repaints being measured.
        view->setFocusPolicy(Qt::NoFocus);
        // The test of glyphs past the last column fills its reference image with this same colour.
        // Change both together.
        view->setDefaultBackground(QColor(30, 30, 30));
        window.show();
    }
};

} // namespace

// Qt Test runs the private slots as cases. A slot whose name ends in _data builds the table for
// the slot of the same name, which then runs once for each row; cleanup() runs after each of these
// runs.
class TerminalViewTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void returnKeymap_data();
    void returnKeymap();
    void composerDraft_data();
    void composerDraft();
    void keysReachTheProgramThroughTheView_data();
    void keysReachTheProgramThroughTheView();
    void plainCtrlLetterBeatsApplicationShortcuts();
    void repliesNeverReportUserInput();
    void inputMethodCommitIsTyped();
    void contextMenuSections();
    void contextMenuFollowsHandlers();
    void contextActionsGoToTheirPlaces();
    void fontSize_data();
    void fontSize();
    void fontSizeNudgeAndReset();
    void palettes();
    void applyingTheTheme();
    void hiddenViewShowsWhatChangedMeanwhile();
    void outputRepaintsWhatLiesBehindOnlyThroughGlass();
    void scrolledOutputPaintsOnlyTheNewRows();
    void whatLeansPastTheLastColumnGoesWithItsRow();
    void keyboardClaim();
    void claimOutsideAWindowStartsLater();
    void focusComesBackAfterAMoveBetweenWindows();
    void mouseDownLinkAndSelectionCallbacks();
};

// Runs after a failed case too, so one failure doesn't spill into the next. Replacing the clock
// matters most: the focus tests install one driven by a ManualClock that is local to the test and
// gone by now. The 13 points are the default that the font size tests expect.
void TerminalViewTest::cleanup()
{
    OrloTerminalView::clearClaim();
    OrloTerminalView::setClock(Clock());
    TerminalTheme::setBackgroundAlpha(1.0);
    TerminalTheme::setFontPoints(13);
}

void TerminalViewTest::returnKeymap_data()
{
    // Key and modifiers travel as plain ints and are cast back in the test, so the table needs no
    // extra metatypes.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("kitty");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("mapped");
    const int shift = Qt::ShiftModifier;
    const int ctrl = Qt::ControlModifier;
    const int super = Qt::MetaModifier;
    const int alt = Qt::AltModifier;
    QTest::newRow("shift, kitty off") << int(Qt::Key_Return) << shift << false << QByteArray("\x1b\r") << true;
    // In the kitty form, 13 is the code of Return and the second number is 1 plus the modifier
    // bits: shift is 1, giving 2, and ctrl is 4, giving 5 as in the ctrl row below.
    QTest::newRow("shift, kitty on") << int(Qt::Key_Return) << shift << true << QByteArray("\x1b[13;2u") << true;
    QTest::newRow("super") << int(Qt::Key_Return) << super << false << QByteArray("\x1b\r") << true;
    // Super gives escape and carriage return whether kitty is on or off, unlike shift, whose bytes
    // change with the mode.
    QTest::newRow("super, kitty on") << int(Qt::Key_Return) << super << true << QByteArray("\x1b\r") << true;
    QTest::newRow("ctrl, kitty on") << int(Qt::Key_Return) << ctrl << true << QByteArray("\x1b[13;5u") << true;
    // Mapped, although the bytes are those of a plain return: ctrl falls back to a bare carriage
    // return when the program can't tell the modifier.
    QTest::newRow("ctrl, kitty off") << int(Qt::Key_Return) << ctrl << false << QByteArray("\r") << true;
    // When modifiers are combined one of them decides: shift wins over ctrl here, and super wins
    // over ctrl in the next row. The kitty number is 2, not the 6 that both bits would give.
    QTest::newRow("ctrl+shift is shift") << int(Qt::Key_Return) << (ctrl | shift) << true << QByteArray("\x1b[13;2u") << true;
    QTest::newRow("super+ctrl is super") << int(Qt::Key_Return) << (super | ctrl) << true << QByteArray("\x1b\r") << true;
    // The keypad flag comes along with the key and must not spoil the match on shift.
    QTest::newRow("keypad enter maps like return") << int(Qt::Key_Enter) << (shift | int(Qt::KeypadModifier)) << false << QByteArray("\x1b\r")
                                                   << true;
    // An unmapped key yields an empty optional, which leaves the key to the caller. The bytes
    // column is not looked at for these rows.
    QTest::newRow("alt alone is not mapped") << int(Qt::Key_Return) << alt << false << QByteArray() << false;
    QTest::newRow("plain return is not mapped") << int(Qt::Key_Return) << 0 << true << QByteArray() << false;
    QTest::newRow("other keys are not mapped") << int(Qt::Key_Tab) << shift << false << QByteArray() << false;
}

void TerminalViewTest::returnKeymap()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, kitty);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, mapped);
    const auto result = TerminalKeymap::override(key, Qt::KeyboardModifiers(modifiers), kitty);
    // A failed compare leaves the function, so the optional is read below only when it holds a
    // value.
    QCOMPARE(result.has_value(), mapped);
    if (mapped)
        QCOMPARE(*result, bytes);
}

// Each row gives a chunk of input bytes and what it means for a draft in the composer: typing
// leaves text there, ends submits or clears it, keeps leaves the state as it was, and none is no
// input to the draft at all. A chunk can hold several keys and still gets a single verdict.
void TerminalViewTest::composerDraft_data()
{
    using E = DraftEffect;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<DraftEffect>("effect");
    QTest::newRow("carriage return") << QByteArray("\r") << E::ends;
    QTest::newRow("newline inside the composer") << QByteArray("\x1b\r") << E::typing;
    // The carriage returns between the paste markers are content. Outside them the same byte ends
    // the draft, as in the first row.
    QTest::newRow("bracketed paste of several lines") << QByteArray("\x1b[200~a\rb\r\x1b[201~") << E::typing;
    QTest::newRow("control-u") << QByteArray("\x15") << E::ends;
    QTest::newRow("control-c") << QByteArray("\x03") << E::ends;
    QTest::newRow("line feed") << QByteArray("abc\n") << E::ends;
    // The literal is split because a, b and c are hex digits: written in one piece, they would be
    // read as part of the \x escape. The text after the clear decides the verdict.
    QTest::newRow("text after a clear") << QByteArray("\x15" "abc") << E::typing;
    QTest::newRow("kitty enter") << QByteArray("\x1b[13u") << E::ends;
    QTest::newRow("kitty enter with no modifiers") << QByteArray("\x1b[13;1u") << E::ends;
    // The 3 after the colon marks a key release. The press has already been reported, so counting
    // the release would end the draft twice.
    QTest::newRow("kitty enter released") << QByteArray("\x1b[13;1:3u") << E::none;
    QTest::newRow("kitty shift-enter") << QByteArray("\x1b[13;2u") << E::typing;
    // 117 is the code of the letter u and 5 is 1 plus 4 for ctrl, so this means the same as byte
    // 0x15 above. In the next row 99 is the letter c.
    QTest::newRow("kitty ctrl-u") << QByteArray("\x1b[117;5u") << E::ends;
    QTest::newRow("kitty ctrl-c") << QByteArray("\x1b[99;5u") << E::ends;
    QTest::newRow("kitty letter") << QByteArray("\x1b[97u") << E::typing;
    QTest::newRow("kitty escape") << QByteArray("\x1b[27u") << E::keeps;
    QTest::newRow("typing") << QByteArray("hello") << E::typing;
    QTest::newRow("a click") << QByteArray("\x1b[<0;37;23M\x1b[<0;37;23m") << E::none;
    // In this form three raw bytes follow the M. They have to be skipped with the sequence, or the
    // exclamation marks would pass for typed text.
    QTest::newRow("a click of the old form") << QByteArray("\x1b[M !!\x1b[M#!!") << E::none;
    QTest::newRow("focus in and out") << QByteArray("\x1b[I\x1b[O") << E::none;
    QTest::newRow("arrow left") << QByteArray("\x1b[D") << E::keeps;
    // Up puts an earlier entry into the composer, so it counts as text, whereas left only moves
    // the cursor. The next row is the same key in application cursor mode.
    QTest::newRow("history recall") << QByteArray("\x1b[A") << E::typing;
    QTest::newRow("history recall in application mode") << QByteArray("\x1bOA") << E::typing;
    QTest::newRow("backspace") << QByteArray("\x7f") << E::keeps;
    QTest::newRow("escape") << QByteArray("\x1b") << E::keeps;
    // The move at the end would give keeps by itself, but it doesn't undo the typing before it.
    QTest::newRow("typed then moved") << QByteArray("ab\x1b[D") << E::typing;
}

void TerminalViewTest::composerDraft()
{
    QFETCH(QByteArray, bytes);
    QFETCH(DraftEffect, effect);
    QCOMPARE(ComposerDraft::effectOf(bytes), effect);
}

void TerminalViewTest::keysReachTheProgramThroughTheView_data()
{
    // Output fed to the emulator before the key is pressed, to switch modes. Empty means the
    // terminal's initial state.
    QTest::addColumn<QByteArray>("modes");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<DraftEffect>("effect");
    using E = DraftEffect;
    QTest::newRow("shift+return") << QByteArray() << int(Qt::Key_Return) << int(Qt::ShiftModifier) << QByteArray("\x1b\r") << E::typing;
    // This sequence pushes a kitty keyboard mode, after which shift+return has to arrive in its
    // kitty form.
    QTest::newRow("shift+return under kitty") << QByteArray("\x1b[>1u") << int(Qt::Key_Return) << int(Qt::ShiftModifier)
                                              << QByteArray("\x1b[13;2u") << E::typing;
    QTest::newRow("return") << QByteArray() << int(Qt::Key_Return) << 0 << QByteArray("\r") << E::ends;
    // A control letter is its code with the upper bits cleared: U is 0x55, and 0x55 & 0x1f is
    // 0x15.
    QTest::newRow("ctrl+u") << QByteArray() << int(Qt::Key_U) << int(Qt::ControlModifier) << QByteArray("\x15") << E::ends;
    QTest::newRow("ctrl+u under kitty") << QByteArray("\x1b[>1u") << int(Qt::Key_U) << int(Qt::ControlModifier)
                                        << QByteArray("\x1b[117;5u") << E::ends;
    QTest::newRow("letter") << QByteArray() << int(Qt::Key_Q) << 0 << QByteArray("q") << E::typing;
    // Qt would normally use Tab to move the focus to the next widget. Here the byte must reach the
    // program.
    QTest::newRow("tab stays in the terminal") << QByteArray() << int(Qt::Key_Tab) << 0 << QByteArray("\t") << E::keeps;
}

// Covers the whole path of a key: the event reaches the view, the mode set by earlier output picks
// the encoding, the bytes arrive at the input hook, and the effect on the draft is reported.
void TerminalViewTest::keysReachTheProgramThroughTheView()
{
    QFETCH(QByteArray, modes);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QByteArray, bytes);
    QFETCH(DraftEffect, effect);
    QWidget window;
    auto* view = new RecordingView(100, &window);
    (new QVBoxLayout(&window))->addWidget(view);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view->setFocus();
    // Has to come before the key, since the encoding depends on the modes in force when it is
    // pressed.
    view->emulator().feed(modes);
    QList<DraftEffect> reports;
    view->onUserInput = [&reports](DraftEffect effect) { reports.append(effect); };
    QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(view->typed, bytes);
    // Comparing whole lists also proves that one key gives exactly one report.
    QCOMPARE(reports, QList<DraftEffect>{effect});
}

// The view has to win a plain ctrl+letter over a window shortcut, because programs in the terminal
// need it, yet leave ctrl+shift combinations to the application. Both halves are checked with real
// shortcuts on the same window.
void TerminalViewTest::plainCtrlLetterBeatsApplicationShortcuts()
{
    QWidget window;
    auto* view = new RecordingView(100, &window);
    (new QVBoxLayout(&window))->addWidget(view);
    int appShortcut = 0;
    int primaryShortcut = 0;
    auto* plain = new QShortcut(QKeySequence(QStringLiteral("Ctrl+R")), &window);
    connect(plain, &QShortcut::activated, [&appShortcut] { ++appShortcut; });
    auto* primary = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+T")), &window);
    connect(primary, &QShortcut::activated, [&primaryShortcut] { ++primaryShortcut; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Qt matches such shortcuts only in the active window. Without this the first shortcut could
    // stay silent for the wrong reason and the second would not fire.
    QApplication::setActiveWindow(&window);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier);
    // R is 0x52, and its lower five bits are 0x12.
    QCOMPARE(view->typed, QByteArray("\x12"));
    QCOMPARE(appShortcut, 0);
    // Cleared so that the last check sees only what the second key sent.
    view->typed.clear();
    QTest::keyClick(view, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(primaryShortcut, 1);
    QVERIFY(view->typed.isEmpty());
}

void TerminalViewTest::repliesNeverReportUserInput()
{
    RecordingView view;
    int reports = 0;
    view.onUserInput = [&reports](DraftEffect) { ++reports; };
    // Asks for the cursor position and the device attributes. The emulator answers both through
    // the same hook that carries typing, which is why the view must tell them apart.
    view.emulator().feed("\x1b[6n\x1b[c");
    QVERIFY(!view.replies.isEmpty());
    QVERIFY(view.typed.isEmpty());
    QCOMPARE(reports, 0);
    // The flag must be down again once feeding is over, or the text typed next would be filed as a
    // reply and not reported.
    QVERIFY(!view.forwardingTerminalResponse());
    view.sendTypedText(QStringLiteral("ok\r"));
    // Three characters sent in one call make one report, not three.
    QCOMPARE(reports, 1);
}

void TerminalViewTest::inputMethodCommitIsTyped()
{
    RecordingView view;
    // Text still being composed, which must not reach the program. Only the commit below is sent,
    // as UTF-8.
    QInputMethodEvent compose(QStringLiteral("ka"), {});
    QApplication::sendEvent(&view, &compose);
    QVERIFY(view.typed.isEmpty());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("か"));
    QApplication::sendEvent(&view, &commit);
    QCOMPARE(view.typed, QStringLiteral("か").toUtf8());
    QVERIFY(view.inputMethodQuery(Qt::ImEnabled).toBool());
    // Input methods place their candidate window by this rectangle, so it has to be valid even in
    // a view that was never shown.
    QVERIFY(view.inputMethodQuery(Qt::ImCursorRectangle).toRect().isValid());
}

void TerminalViewTest::contextMenuSections()
{
    using Item = TerminalContextMenu::Item;
    const auto without = TerminalContextMenu::sections(false);
    // The argument says whether there is a selection. Without one, only Paste is enabled. The
    // extra parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(without, (QList<QList<Item>>{
                          {{TerminalContextAction::copy, QStringLiteral("Copy"), false}, {TerminalContextAction::paste, QStringLiteral("Paste"), true}},
                          {{TerminalContextAction::addSelectionToNext, QStringLiteral("Add Selection to Next"), false},
                           {TerminalContextAction::recordSelectionAsNote, QStringLiteral("Record Selection as Note…"), false}},
                      }));
    const auto with = TerminalContextMenu::sections(true);
    for (const auto& section : with) {
        for (const auto& item : section)
            QVERIFY(item.isEnabled);
    }
}

void TerminalViewTest::contextMenuFollowsHandlers()
{
    OrloTerminalView view;
    // The caller owns the menu, so it is held in a smart pointer here and replaced below.
    std::unique_ptr<QMenu> menu(view.buildContextMenu());
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // With no handler set, the whole second section is left out along with its separator, rather
    // than shown disabled.
    QCOMPARE(titles, (QStringList{QStringLiteral("Copy"), QStringLiteral("Paste")}));
    QVERIFY(!menu->actions().at(0)->isEnabled());
    QVERIFY(menu->actions().at(1)->isEnabled());

    view.onContextAction = [](TerminalContextAction) {};
    view.emulator().feed("some text");
    // Lines are counted from screenTopLine(), not from zero, and the end column is included: 0 to
    // 3 covers the four letters of "some".
    view.emulator().setSelection({view.emulator().screenTopLine(), 0}, {view.emulator().screenTopLine(), 3});
    menu.reset(view.buildContextMenu());
    titles.clear();
    for (QAction* action : menu->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QVERIFY(action->isSeparator() || action->isEnabled());
    }
    QCOMPARE(titles, (QStringList{QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("-"), QStringLiteral("Add Selection to Next"),
                                  QStringLiteral("Record Selection as Note…")}));
}

void TerminalViewTest::contextActionsGoToTheirPlaces()
{
    RecordingView view;
    QList<TerminalContextAction> received;
    view.onContextAction = [&received](TerminalContextAction action) { received.append(action); };
    view.emulator().feed("copy me");
    view.emulator().setSelection({view.emulator().screenTopLine(), 0}, {view.emulator().screenTopLine(), 6});
    std::unique_ptr<QMenu> menu(view.buildContextMenu());
    // The order of the menu matters: Copy fills the clipboard before Paste reads it. These two are
    // handled by the view itself, so the handler receives only the other two actions. The test
    // overwrites the clipboard.
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            action->trigger();
    }
    QCOMPARE(received, (QList<TerminalContextAction>{TerminalContextAction::addSelectionToNext, TerminalContextAction::recordSelectionAsNote}));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copy me"));
    // Paste typed the clipboard back.
    QCOMPARE(view.typed, QByteArray("copy me"));
}

// Stored sizes are held between 9 and 24 points. A missing value or one that is no number gives
// the default of 13, not the lower limit.
void TerminalViewTest::fontSize_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<double>("points");
    QTest::newRow("missing") << QVariant() << 13.0;
    QTest::newRow("stored number") << QVariant(15.5) << 15.5;
    QTest::newRow("too large") << QVariant(30.0) << 24.0;
    QTest::newRow("too small") << QVariant(3) << 9.0;
    QTest::newRow("text that is no number") << QVariant(QStringLiteral("huge")) << 13.0;
}

void TerminalViewTest::fontSize()
{
    QFETCH(QVariant, stored);
    QFETCH(double, points);
    // Declared before the settings, so that they are destroyed, and have written their file,
    // before the folder is removed.
    QTemporaryDir folder;
    QSettings settings(folder.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    if (stored.isValid())
        settings.setValue(QLatin1String(TerminalFontSize::preferenceKey), stored);
    settings.sync();
    QSettings reread(folder.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    TerminalFontSize size(&reread);
    QCOMPARE(size.points(), points);
    // The size that was read also becomes the shared one, which views take when the theme is
    // applied to them.
    QCOMPARE(TerminalTheme::fontPoints(), points);
    // Reading writes nothing.
    QCOMPARE(reread.contains(QLatin1String(TerminalFontSize::preferenceKey)), stored.isValid());
}

void TerminalViewTest::fontSizeNudgeAndReset()
{
    QTemporaryDir folder;
    QSettings settings(folder.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    TerminalFontSize size(&settings);
    // Already at the default, so nothing changes: the call returns false and stores nothing.
    QVERIFY(!size.reset());
    QVERIFY(!settings.contains(QLatin1String(TerminalFontSize::preferenceKey)));
    QVERIFY(size.nudge(10.5));
    QCOMPARE(size.points(), 23.5);
    // 23.5 + 1 is 24.5, cut to 24. The size still changed, so the call returns true and stores the
    // cut value.
    QVERIFY(size.nudge(1));
    QCOMPARE(size.points(), 24.0);
    QCOMPARE(settings.value(QLatin1String(TerminalFontSize::preferenceKey)).toDouble(), 24.0);
    // With the key gone, the check after the next call can show that nothing was written. The
    // object keeps its 24 in memory, so the nudge has no room left and returns false.
    settings.remove(QLatin1String(TerminalFontSize::preferenceKey));
    QVERIFY(!size.nudge(1));
    QVERIFY(!settings.contains(QLatin1String(TerminalFontSize::preferenceKey)));
    QVERIFY(size.reset());
    QCOMPARE(size.points(), 13.0);
    QCOMPARE(TerminalTheme::fontPoints(), 13.0);
    // A reset stores the default as a value and doesn't remove the key.
    QCOMPARE(settings.value(QLatin1String(TerminalFontSize::preferenceKey)).toDouble(), 13.0);
    QCOMPARE(TerminalFontSize::clamp(9), 9.0);
    QCOMPARE(TerminalFontSize::clamp(24.01), 24.0);
}

void TerminalViewTest::palettes()
{
    // Compares addresses: the lookup returns the shared palettes themselves, not copies. With no
    // known appearance the light one is used.
    QCOMPARE(&TerminalTheme::palette(Appearance::dark), &TerminalTheme::dark());
    QCOMPARE(&TerminalTheme::palette(Appearance::light), &TerminalTheme::light());
    QCOMPARE(&TerminalTheme::palette(std::nullopt), &TerminalTheme::light());
    // Each 8-bit channel is multiplied by 257, which maps 255 to 65535: 224 becomes 57568, 108
    // becomes 27756 and 117 becomes 30069.
    QCOMPARE(TerminalTheme::rgb16(TerminalTheme::dark().ansi[1]), (TerminalRgb16{57568, 27756, 30069}));
    QCOMPARE(TerminalTheme::dark().background, QColor(30, 30, 30));
    QCOMPARE(TerminalTheme::light().ansi[15], QColor(28, 28, 31));
    // Only 1 means dark. The other values tried, 0 and 2, both give light.
    QCOMPARE(DesktopAppearance::fromColorScheme(1), Appearance::dark);
    QCOMPARE(DesktopAppearance::fromColorScheme(0), Appearance::light);
    QCOMPARE(DesktopAppearance::fromColorScheme(2), Appearance::light);
}

void TerminalViewTest::applyingTheTheme()
{
    OrloTerminalView view;
    // The shared alpha and font size are set before apply(), which reads them at that moment.
    TerminalTheme::setBackgroundAlpha(0.42);
    TerminalTheme::setFontPoints(14);
    TerminalTheme::apply(&view, Appearance::dark);
    // QColor stores alpha as an integer, so 0.42 may come back slightly off. The colour itself is
    // compared apart from it through rgb().
    QVERIFY(qAbs(view.defaultBackground().alphaF() - 0.42) < 0.001);
    QCOMPARE(view.defaultBackground().rgb(), QColor(30, 30, 30).rgb());
    QCOMPARE(view.defaultForeground().alpha(), 255);
    QCOMPARE(view.cursorColor(), TerminalTheme::dark().cursor);
    QCOMPARE(view.selectionBackground(), TerminalTheme::dark().selection);
    QCOMPARE(view.terminalFont().pointSizeF(), 14.0);
    QCOMPARE(view.lineSpacing(), 1.1);
    QCOMPARE(view.ansiColors()[1], (TerminalRgb16{57568, 27756, 30069}));
    // Views keep their size until the theme is applied again.
    OrloTerminalView other;
    TerminalTheme::apply(&other, std::nullopt);
    TerminalTheme::setFontPoints(16);
    QCOMPARE(other.terminalFont().pointSizeF(), 14.0);
    QCOMPARE(other.defaultBackground().rgb(), QColor(255, 255, 255).rgb());
}

void TerminalViewTest::hiddenViewShowsWhatChangedMeanwhile()
{
    // Output and a new look that reach a view while it is hidden are in
    // what it paints, hidden (a grab) or shown again, as in a view that saw
    // them shown.
    const auto shown = [](OrloTerminalView& view) {
        // Without focus the two views look alike, whichever window happens to be active.
        view.setFocusPolicy(Qt::NoFocus);
        view.resize(420, 160);
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    };
    OrloTerminalView seen(100);
    QVERIFY(shown(seen));
    seen.emulator().feed("first line\r\nsecond line");
    TerminalTheme::apply(&seen, Appearance::dark);

    OrloTerminalView hidden(100);
    QVERIFY(shown(hidden));
    hidden.emulator().feed("first line");
    // Lets the first line be painted before the view is hidden, so that there is an old picture
    // which must not come back.
    QTest::qWait(50);
    hidden.hide();
    hidden.emulator().feed("\r\nsecond line");
    TerminalTheme::apply(&hidden, Appearance::dark);
    QTest::qWait(50);
    // Compared at once, with no retry: the grab of a hidden view must already hold everything.
    // After it is shown again, the check may wait for pending paints.
    QCOMPARE(hidden.grab().toImage(), seen.grab().toImage());
    QVERIFY(shown(hidden));
    QTRY_COMPARE(hidden.grab().toImage(), seen.grab().toImage());
}

void TerminalViewTest::outputRepaintsWhatLiesBehindOnlyThroughGlass()
{
    // A view with an opaque background covers what lies behind it, which
    // its output leaves unpainted; behind a see-through one (glass) the
    // window shows and is painted with each change.
    for (const int alpha : {255, 120}) {
        QWidget window;
        window.resize(500, 240);
        auto* view = new OrloTerminalView(100, &window);
        view->setGeometry(10, 10, 420, 160);
        view->setFocusPolicy(Qt::NoFocus);
        view->setDefaultBackground(QColor(30, 30, 30, alpha));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Counting starts once the window is exposed, to leave its first paint out.
        PaintCount behind(&window);
        PaintCount shown(view->viewport());
        // The same line redrawn, so nothing scrolls and no scroll bar comes.
        for (int i = 0; i < 5; ++i) {
            const int before = shown.count;
            // The carriage return goes back to the start of the line, and the text has the same
            // length each time, so each round overwrites the last one fully.
            view->session().receive("\rprogress " + QByteArray::number(i));
            // Waiting for a paint in each round keeps the five changes from merging into one,
            // which the count of at least 5 behind the glass relies on.
            QTRY_VERIFY2(shown.count > before, qPrintable(QStringLiteral("alpha %1: the view never painted").arg(alpha)));
        }
        if (alpha == 255)
            QVERIFY2(behind.count == 0, qPrintable(QStringLiteral("painted behind the view %1 times").arg(behind.count)));
        else
            QVERIFY(behind.count >= 5);
    }
}

void TerminalViewTest::scrolledOutputPaintsOnlyTheNewRows()
{
    // Lines printed at the bottom scroll the screen: the rows that moved are
    // moved as pixels and only the rows that are new or differ are painted,
    // so the screen shows what a view painted whole shows. Some lines come
    // one at a time, some several at once, some with the cursor elsewhere.
    ShownView shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QWidget& window = shown.window;
    OrloTerminalView* view = shown.view;
    PaintedRows painted(view->viewport(), view->cellSize().height());
    const int rows = view->emulator().rows();
    // The largest chunk has three lines and may paint 3 + 2 = 5 rows. With fewer than six rows a
    // full repaint could pass the limit unnoticed.
    QVERIFY(rows >= 6);
    // Scroll-back first, so the scroll bar is there before the lines count.
    QByteArray filler;
    for (int i = 0; i < rows * 2; ++i)
        filler += "filler \x1b[1;32m" + QByteArray::number(i) + "\x1b[m\r\n";
    view->session().receive(filler);
    QTRY_VERIFY(!painted.rows.isEmpty());
    // The chunk with "nine" also writes an x in the second row and then returns to the bottom row
    // before its line break, so a row that differs has to be painted along with those that
    // scrolled in.
    const QList<QByteArray> chunks{"one\r\n", "two\r\n", "three\r\nfour\r\n", "\x1b[7mfive\x1b[m\r\n",
                                   "six\r\nseven\r\neight\r\n", "nine\x1b[2;1Hx\x1b[" + QByteArray::number(rows) + ";1H\r\n",
                                   "ten\r\n"};
    for (const QByteArray& chunk : chunks) {
        // Taken afresh in each round, because the grab at the end of a round is itself a paint
        // that the filter counts.
        const qsizetype before = painted.rows.size();
        view->session().receive(chunk);
        QTRY_VERIFY2(painted.rows.size() > before, chunk.constData());
        QTest::qWait(2 * TerminalSession::frameMilliseconds); // a paint the frame asked for comes with it
        int most = 0;
        for (qsizetype i = before; i < painted.rows.size(); ++i)
            most += painted.rows[i];
        // The lines that came and the row the cursor left; a row changed
        // above them (the "x") adds one.
        QVERIFY2(most <= chunk.count("\r\n") + 2, qPrintable(QStringLiteral("%1 rows painted for %2 of %3").arg(most).arg(chunk.constData()).arg(rows)));
        const QRect area(view->viewport()->mapTo(&window, QPoint(0, 0)), view->viewport()->size());
        // The screen is read before the view is grabbed, since the grab would paint what the
        // screen may still lack. Both images are turned into a format without alpha, so that only
        // the colours are compared.
        const QImage onScreen = window.screen()->grabWindow(window.winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
        const QImage whole = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY2(onScreen == whole, chunk.constData());
    }
}

void TerminalViewTest::whatLeansPastTheLastColumnGoesWithItsRow()
{
    // A glyph in the last column can be drawn past it (italic letters lean
    // out): when its row changes, what it drew there goes too, as in a view
    // painted whole. (A grab of the view paints it, taking the frame it
    // shows: the screen is read first.)
    ShownView shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QWidget& window = shown.window;
    OrloTerminalView* view = shown.view;
    const int columns = view->emulator().columns();
    const QRect area(view->viewport()->mapTo(&window, QPoint(0, 0)), view->viewport()->size());
    const auto onScreen = [&] {
        return window.screen()->grabWindow(window.winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
    };
    // Right of the last column, on the first rows.
    const QRect last = view->cellRect(0, columns - 1);
    const auto strip = [&](const QImage& image) {
        // QRect::right() is the last pixel inside the cell, so the strip starts one further. With
        // an image 460 wide and right() at 447, it starts at 448 and is 12 wide. It is three rows
        // high, one more than the rows written to.
        return image.copy(QRect(last.right() + 1, last.top(), image.width() - last.right() - 1, 3 * last.height()));
    };
    QImage background(strip(onScreen()).size(), QImage::Format_RGB32);
    background.fill(QColor(30, 30, 30));
    // Completes a cursor move whose row and column are put in front of it, then sets bold, italic
    // and bright white. Columns count from 1 here, so the number of columns is the last one.
    const QByteArray at = "H\x1b[1;3;97m";
    // The cursor is hidden first, so that it can't leave marks of its own in the images.
    view->session().receive("\x1b[?25l\x1b[1;" + QByteArray::number(columns) + at + "W\x1b[2;" + QByteArray::number(columns) + at + "f\x1b[m");
    // The glyphs must be seen past the edge before they are cleared, or the next check would hold
    // without anything having been drawn there.
    QTRY_VERIFY2(strip(onScreen()) != background, "the glyphs were cut at the last column");
    view->session().receive("\x1b[1;1H\x1b[2Kcleared\x1b[2;1H\x1b[2Kcleared too");
    QTRY_VERIFY2(onScreen() != QImage() && strip(onScreen()) == background, "what the glyphs drew past the last column stayed on screen");
    QTest::qWait(2 * TerminalSession::frameMilliseconds);
    QCOMPARE(onScreen(), view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void TerminalViewTest::keyboardClaim()
{
    // Time moves only by advance(), so a slow machine can't let a claim expire, and end times can
    // be compared exactly.
    ManualClock clock(QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    OrloTerminalView::setClock(clock.clock());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new OrloTerminalView(100);
    auto* second = new OrloTerminalView(100);
    auto* other = new QLineEdit;
    // The layout gives the views and the line edit to the window as children, and the window
    // deletes them.
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(other);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    first->requestKeyboardFocus();
    QCOMPARE(OrloTerminalView::claimant(), first);
    QCOMPARE(OrloTerminalView::claimEnds(), std::optional<QDateTime>(clock.now().addMSecs(350)));
    QCOMPARE(window.focusWidget(), first);
    // Another view grabbing the focus within the window loses it again.
    other->setFocus();
    // Retried, because the claimant may take the focus back only once events are processed.
    QTRY_COMPARE(window.focusWidget(), first);
    // After the claim expired the focus stays where it went.
    clock.advance(400);
    other->setFocus();
    first->reassertClaim();
    QCOMPARE(window.focusWidget(), other);
    // A new claimant replaces the old one.
    clock.advance(10);
    second->requestKeyboardFocus();
    QCOMPARE(OrloTerminalView::claimant(), second);
    // The old claimant has lost its right, even though its own 350 ms would be over by now anyway
    // and those of the second have just begun.
    first->reassertClaim();
    QCOMPARE(window.focusWidget(), second);
    OrloTerminalView::clearClaim();
    QCOMPARE(OrloTerminalView::claimant(), nullptr);
    QVERIFY(!OrloTerminalView::claimEnds());
}

void TerminalViewTest::claimOutsideAWindowStartsLater()
{
    ManualClock clock(QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    OrloTerminalView::setClock(clock.clock());
    auto* view = new OrloTerminalView(100);
    view->requestKeyboardFocus();
    QCOMPARE(OrloTerminalView::claimant(), view);
    // The view is the claimant, but with no window to hold the focus in, the claim has no end time
    // yet.
    QVERIFY(!OrloTerminalView::claimEnds());
    // Longer than a claim lasts. Had the time started with the request, the claim would be over
    // before the view reached a window.
    clock.advance(1000);
    QWidget window;
    (new QVBoxLayout(&window))->addWidget(view);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view->reassertClaim();
    QCOMPARE(OrloTerminalView::claimEnds(), std::optional<QDateTime>(clock.now().addMSecs(350)));
    QCOMPARE(window.focusWidget(), view);
}

void TerminalViewTest::focusComesBackAfterAMoveBetweenWindows()
{
    ManualClock clock(QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    OrloTerminalView::setClock(clock.clock());
    QWidget first;
    QWidget second;
    auto* firstLayout = new QVBoxLayout(&first);
    auto* secondLayout = new QVBoxLayout(&second);
    auto* view = new OrloTerminalView(100);
    firstLayout->addWidget(view);
    auto* edit = new QLineEdit;
    secondLayout->addWidget(edit);
    first.show();
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    view->requestKeyboardFocus();
    QCOMPARE(first.focusWidget(), view);
    // Being the claimant outlasts the claim's end time, and it is this that lets the view take the
    // focus back further down.
    clock.advance(1000); // the claim itself has expired
    edit->setFocus();
    // Removal from the window that it had the focus in is noted with its time. Taking the parent
    // away also hides the widget, hence the show() after it is added again.
    view->setParent(nullptr);
    QVERIFY(view->lostFocusToRemovalAt());
    clock.advance(200);
    secondLayout->addWidget(view);
    view->show();
    // The view wins over the line edit that had the focus in this window, and the noted time is
    // used up.
    QCOMPARE(second.focusWidget(), view);
    QVERIFY(!view->lostFocusToRemovalAt());

    // A view that is not the claimant does not take the focus back.
    OrloTerminalView::clearClaim();
    view->setFocus();
    view->setParent(nullptr);
    // A shorter gap than the 200 ms above, so the refusal comes from the missing claim and not
    // from the time passed.
    clock.advance(100);
    firstLayout->addWidget(view);
    view->show();
    QVERIFY(first.focusWidget() != view);
}

void TerminalViewTest::mouseDownLinkAndSelectionCallbacks()
{
    QWidget window;
    auto* view = new RecordingView(100);
    (new QVBoxLayout(&window))->addWidget(view);
    window.resize(600, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view->emulator().feed("open https://example.org/docs now\r\nplain words here");
    int mouseDowns = 0;
    QStringList links;
    QList<bool> selections;
    view->onMouseDown = [&mouseDowns] { ++mouseDowns; };
    view->onOpenLink = [&links](const QString& link) { links.append(link); };
    view->onSelectionChanged = [&selections](bool active) { selections.append(active); };
    const QSize cell = view->cellSize();
    // Aims at the middle of a cell behind a margin of 2 pixels: with cells 8 wide, column 10 gives
    // 2 + 80 + 4 = 86.
    auto point = [&](int row, int column) { return QPoint(2 + column * cell.width() + cell.width() / 2, 2 + row * cell.height() + cell.height() / 2); };

    // "open " takes columns 0 to 4, so column 10 lies inside the address. A click on a link still
    // counts as a mouse-down.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, point(0, 10));
    QCOMPARE(links, QStringList{QStringLiteral("https://example.org/docs")});
    QCOMPARE(mouseDowns, 1);

    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, point(1, 0));
    QTest::mouseMove(view->viewport(), point(1, 4));
    // Built by hand to say that the left button is held during the move, which is what makes it a
    // drag.
    QMouseEvent move(QEvent::MouseMove, point(1, 4), view->viewport()->mapToGlobal(point(1, 4)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, point(1, 4));
    // The drag runs from column 0 to column 4, and both ends belong to the selection.
    QCOMPARE(view->selectedText(), QStringLiteral("plain"));
    QVERIFY(!selections.isEmpty());
    QCOMPARE(selections.last(), true);
    // Waits past the double-click time, so the next click counts as a single one, which drops the
    // selection.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point(1, 8));
    QCOMPARE(selections.last(), false);
}

// Creates a QApplication, which widgets need. The include after it brings in the generated
// meta-object code, as the test class is declared in a source file and not in a header.
QTEST_MAIN(TerminalViewTest)
#include "tst_TerminalView.moc"
