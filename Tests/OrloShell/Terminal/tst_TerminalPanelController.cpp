/*
 * Drives the panel controller with real shell processes and watches what comes back: its
 * callbacks, the text on the screen, the exit code and the state it publishes. Output and exits
 * arrive through the event loop, so the tests wait for a condition with a generous limit rather
 * than for a fixed time, and scripts print a word such as "ready" when they may be acted on. The
 * later tests put the controller's view into a TerminalPanelContent and check the footer, the
 * opacity, the handing back of the view and the repaints. Theme opacity and the keyboard claim are
 * shared by all controllers, so tests that change them must put them back.
 */
#include "OrloShell/Terminal/TerminalPanelContent.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "OrloShell/Terminal/TerminalTheme.h"

#include "Support/PaintCount.h"
#include "Support/Shell/ShellPanelSpec.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace orlo;
using orlo::test::PaintCount;

namespace {

// Milliseconds, so 20 seconds at most. The waits end as soon as their condition holds; the length
// only matters on a slow machine.
constexpr int patience = 20000;

} // namespace

class TerminalPanelControllerTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void startReportsTheProcessAndItsExit();
    void startFailureIsPublishedWithoutCallbacks();
    void submitFollowsTheKittyFlags();
    void sendWhenReadyWaitsForOutput();
    void sendWhenReadyGivesUp_data();
    void sendWhenReadyGivesUp();
    void terminateHangsUpThenKills_data();
    void terminateHangsUpThenKills();
    void killCheckNeedsTheController();
    void foregroundJobMakesThePanelBusy();
    void restartAndRequestRestart();
    void restartStopsARunningProgramFirst();
    void titleAndSelection();
    void viewCallbacksLiveInTheView();
    void themeChangesReachTheView();
    void footer_data();
    void footer();
    void footerButtons();
    void backgroundOpacityComesFromTheWindow();
    void contentHandsTheViewBack();
    void newTitlesLeaveThePanelUnpainted();
};

// Qt Test calls this after each test and each data row, failed ones included. The opacity is
// static: left at the 0.55 of themeChangesReachTheView(), it would reach the views of later tests.
void TerminalPanelControllerTest::cleanup()
{
    TerminalTheme::setBackgroundAlpha(1.0);
}

void TerminalPanelControllerTest::startReportsTheProcessAndItsExit()
{
    TerminalPanelController controller(QStringLiteral("PANEL-1"), QStringLiteral("Shell"));
    std::optional<PanelProcessRecord> record;
    std::optional<PanelExit> exit;
    controller.onProcessStarted = [&record](const PanelProcessRecord& r) { record = r; };
    controller.onProcessExited = [&exit](const PanelExit& e) { exit = e; };
    QCOMPARE(controller.title(), QStringLiteral("Shell"));
    // The sleep keeps the shell alive long enough for the check below that there is no exit code
    // yet.
    controller.start(test::shellPanelSpec(QStringLiteral("echo started; sleep 0.5; exit 0")));
    QVERIFY(record); // before start returned
    QCOMPARE(record->panelId, QStringLiteral("PANEL-1"));
    QVERIFY(record->pid > 0);
    QCOMPARE(record->processGroup, record->pid); // a session of its own
    QCOMPARE(record->executable, QStringLiteral("/bin/sh"));
    QVERIFY(record->startTime);
    QVERIFY(!controller.exitCode());
    QTRY_VERIFY_WITH_TIMEOUT(exit.has_value(), patience);
    QCOMPARE(exit->code, std::optional<qint32>(0));
    // In seconds. The script sleeps for 0.5, and the bound leaves some room for the moment from
    // which the time is counted.
    QVERIFY(exit->ranFor >= 0.4);
    QCOMPARE(controller.exitCode(), std::optional<qint32>(0));
    // The screen outlives the process, so its last output can still be read after the exit.
    QVERIFY(controller.screenText().contains(QStringLiteral("started")));
    // The flag stays unset for a program that ends by itself; terminate() sets it.
    QVERIFY(!controller.intentionalTermination());
}

void TerminalPanelControllerTest::startFailureIsPublishedWithoutCallbacks()
{
    TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("t"));
    int started = 0;
    controller.onProcessStarted = [&started](const PanelProcessRecord&) { ++started; };
    PanelLaunchSpec spec = test::shellPanelSpec();
    spec.executable = QStringLiteral("/nonexistent/agent");
    controller.start(spec);
    // start() returns nothing, so this text is where a caller learns of the failure;
    // onProcessStarted stays silent.
    QCOMPARE(controller.startupError(), std::optional<QString>(QStringLiteral("Could not start /nonexistent/agent")));
    QCOMPARE(started, 0);
    // The same controller can be started again after a failure, and a start that works clears the
    // error.
    controller.start(test::shellPanelSpec(QStringLiteral("sleep 5")));
    QVERIFY(!controller.startupError());
    QCOMPARE(started, 1);
    // Ends the shell now instead of leaving it to sleep on.
    controller.terminate(2);
}

void TerminalPanelControllerTest::submitFollowsTheKittyFlags()
{
    // Raw mode hands over each byte as sent: no carriage return turned into a newline, no echo on
    // the screen. "\033[>1u" pushes keyboard flag 1, "\033[<u" pops it. The first dd takes five
    // bytes because the encoded Return, ESC [ 1 3 u, is 1b 5b 31 33 75; the second takes one, the
    // plain 0d. od puts a blank before each byte, hence the one after "got:".
    TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("t"));
    // The program turns the protocol on, reads what a submit sends, turns it
    // off again and reads the next submit.
    controller.start(test::shellPanelSpec(QStringLiteral(
        "stty raw -echo; printf 'ready\\033[>1u'; a=$(dd bs=1 count=5 2>/dev/null | od -An -tx1); "
        "printf '\\033[<u'; printf 'got:%s\\r\\n' \"$a\"; b=$(dd bs=1 count=1 2>/dev/null | od -An -tx1); printf 'then:%s\\r\\n' \"$b\"; sleep 1")));
    // The emulator must have read the program's request first; a submit sent earlier would go out
    // as a plain carriage return and leave dd waiting for four more bytes.
    QTRY_VERIFY_WITH_TIMEOUT(controller.terminalView()->emulator().kittyKeyboardFlags() == 1, patience);
    controller.sendSubmit();
    QTRY_VERIFY_WITH_TIMEOUT(controller.screenText().contains(QStringLiteral("got: 1b 5b 31 33 75")), patience);
    // Waits for the pop to arrive for the same reason, so that the second submit uses the old
    // form.
    QTRY_COMPARE_WITH_TIMEOUT(controller.terminalView()->emulator().kittyKeyboardFlags(), 0u, patience);
    controller.sendSubmit();
    QTRY_VERIFY_WITH_TIMEOUT(controller.screenText().contains(QStringLiteral("then: 0d")), patience);
}

void TerminalPanelControllerTest::sendWhenReadyWaitsForOutput()
{
    TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("t"));
    int userInputReports = 0;
    controller.setOnUserInput([&userInputReports](DraftEffect) { ++userInputReports; });
    controller.start(test::shellPanelSpec(QStringLiteral("sleep 0.4; printf 'prompt> '; read x; echo \"typed:$x\"; sleep 1")));
    // The screen is blank for the first 0.4 seconds, so the text has to be held back. The limit of
    // 10 is in seconds and far from being reached.
    controller.sendWhenReady(QStringLiteral("hello\r"), 10);
    QTRY_VERIFY_WITH_TIMEOUT(controller.screenText().contains(QStringLiteral("typed:hello")), patience);
    // Typed after the prompt appeared, so its echo follows the prompt.
    QVERIFY(controller.screenText().startsWith(QStringLiteral("prompt> hello")));
    QCOMPARE(userInputReports, 0); // the controller's typing is not the user's
}

void TerminalPanelControllerTest::sendWhenReadyGivesUp_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("waitForExit");
    // The limit in the test is 0.3 seconds, but the first output comes after 1.2, so the text must
    // be dropped and not sent late when "done" appears.
    QTest::newRow("screen stays blank past the time-out") << QStringLiteral("sleep 1.2; echo done; sleep 0.5") << false;
    QTest::newRow("process already ended") << QStringLiteral("exit 0") << true;
}

void TerminalPanelControllerTest::sendWhenReadyGivesUp()
{
    QFETCH(QString, script);
    QFETCH(bool, waitForExit);
    TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("t"));
    QSignalSpy changed(&controller, &TerminalPanelController::changed);
    controller.start(test::shellPanelSpec(script));
    // The second row needs the process to be over before sendWhenReady() is called; the first
    // needs it still running.
    if (waitForExit)
        QTRY_VERIFY_WITH_TIMEOUT(controller.exitCode().has_value(), patience);
    controller.sendWhenReady(QStringLiteral("never"), 0.3);
    QTRY_VERIFY_WITH_TIMEOUT(controller.exitCode().has_value(), patience);
    // The terminal echoes what is typed, so text that had been sent would show up here even though
    // the script reads nothing.
    QVERIFY(!controller.screenText().contains(QStringLiteral("never")));
}

void TerminalPanelControllerTest::terminateHangsUpThenKills_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("status");
    // A program ended by a signal is reported as 128 plus its number, as shells do: 129 for a
    // hang-up, 137 for a kill.
    QTest::newRow("exits on hang-up") << QStringLiteral("echo ready; sleep 30") << 128 + SIGHUP;
    // An ignored signal stays ignored in child processes, so neither the shell nor its sleep ends
    // on the hang-up and only the kill is left.
    QTest::newRow("ignores hang-up") << QStringLiteral("trap '' HUP; echo ready; while :; do sleep 1; done") << 128 + SIGKILL;
}

void TerminalPanelControllerTest::terminateHangsUpThenKills()
{
    QFETCH(QString, script);
    QFETCH(int, status);
    TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("t"));
    std::optional<PanelExit> exit;
    controller.onProcessExited = [&exit](const PanelExit& e) { exit = e; };
    controller.start(test::shellPanelSpec(script));
    // Printed after the trap is set. A hang-up sent earlier would end the shell and give 129 in
    // the second row too.
    QTRY_VERIFY_WITH_TIMEOUT(controller.screenText().contains(QStringLiteral("ready")), patience);
    // Half a second to obey the hang-up before the kill. The flag is set at once, not when the
    // process ends.
    controller.terminate(0.5);
    QVERIFY(controller.intentionalTermination());
    QTRY_VERIFY_WITH_TIMEOUT(exit.has_value(), patience);
    QCOMPARE(exit->code, std::optional<qint32>(status));
    // Terminating an ended panel signals nothing and keeps the flag.
    controller.terminate(0.5);
    QVERIFY(controller.intentionalTermination());
}

void TerminalPanelControllerTest::killCheckNeedsTheController()
{
    qint32 pid = 0;
    {
        TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("t"));
        controller.start(test::shellPanelSpec(QStringLiteral("trap '' HUP; echo ready; while :; do sleep 1; done")));
        // Copied out because the view, its session and the controller are gone when the pid is
        // needed below.
        pid = controller.terminalView()->session().process().pid();
        QTRY_VERIFY_WITH_TIMEOUT(controller.screenText().contains(QStringLiteral("ready")), patience);
        // Leaves the scope at once, well within the 0.3 seconds of grace, so the check for a kill
        // is still pending when the controller is destroyed.
        controller.terminate(0.3);
    }
    // The controller is gone: no kill follows (the terminal's own hang-up on
    // close is ignored by this program, so it is still there).
    QTest::qWait(600);
    // Signal 0 sends nothing and only asks whether the process exists. The loop would run on for
    // ever, so the test then kills it itself, with the negative pid to reach the whole group and
    // its sleep too.
    QCOMPARE(::kill(pid, 0), 0);
    ::kill(-pid, SIGKILL);
}

void TerminalPanelControllerTest::foregroundJobMakesThePanelBusy()
{
    TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("t"));
    QVERIFY(!controller.isForegroundBusy());
    PanelLaunchSpec spec = test::shellPanelSpec();
    // An interactive shell has job control: it puts each command into a process group of its own
    // and makes that the terminal's foreground group, then takes the terminal back. The fixed
    // prompt below gives the test something to wait for.
    spec.args = {QStringLiteral("-i")};
    spec.environment << QStringLiteral("PS1=$ ");
    controller.start(spec);
    QTRY_VERIFY_WITH_TIMEOUT(controller.screenText().contains(QStringLiteral("$")), patience);
    QVERIFY(!controller.isForegroundBusy());
    controller.send(QStringLiteral("sleep 30\r"));
    QTRY_VERIFY_WITH_TIMEOUT(controller.isForegroundBusy(), patience);
    // Ctrl+C: the terminal interrupts the foreground group, so sleep ends and the shell returns to
    // its prompt.
    controller.send(QStringLiteral("\x03"));
    QTRY_VERIFY_WITH_TIMEOUT(!controller.isForegroundBusy(), patience);
    controller.send(QStringLiteral("exit\r"));
    QTRY_VERIFY_WITH_TIMEOUT(controller.exitCode().has_value(), patience);
    QVERIFY(!controller.isForegroundBusy());
}

void TerminalPanelControllerTest::restartAndRequestRestart()
{
    TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("t"));
    int starts = 0;
    controller.onProcessStarted = [&starts](const PanelProcessRecord&) { ++starts; };
    // Nothing was started yet, so there is no launch to repeat and the call does nothing.
    controller.restart();
    QCOMPARE(starts, 0);
    controller.start(test::shellPanelSpec(QStringLiteral("exit 4")));
    QTRY_COMPARE_WITH_TIMEOUT(controller.exitCode(), std::optional<qint32>(4), patience);
    controller.setExitAction(PanelExitAction::signInAgain(QStringLiteral("claude /login")));
    // The program has ended, so the restart runs the kept launch spec at once: the count is 2 when
    // the call returns. The old exit code and the sign-in action are cleared with it.
    controller.restart();
    QCOMPARE(starts, 2);
    QVERIFY(!controller.exitCode());
    QVERIFY(!controller.exitAction());
    QTRY_VERIFY_WITH_TIMEOUT(controller.exitCode().has_value(), patience);

    int requests = 0;
    controller.onRestartRequested = [&requests] { ++requests; };
    // With a handler set, the request is only passed on; the count of starts stays at 2 because
    // the owner decides what happens.
    controller.requestRestart();
    QCOMPARE(requests, 1);
    QCOMPARE(starts, 2);
}

void TerminalPanelControllerTest::restartStopsARunningProgramFirst()
{
    TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("t"));
    QList<qint32> started;
    int exits = 0;
    controller.onProcessStarted = [&started](const PanelProcessRecord& record) { started.append(record.pid); };
    controller.onProcessExited = [&exits](const PanelExit&) { ++exits; };
    controller.start(test::shellPanelSpec(QStringLiteral("echo running; sleep 30")));
    QTRY_VERIFY_WITH_TIMEOUT(controller.screenText().contains(QStringLiteral("running")), patience);
    // The program still runs, so this only begins the stop; the new start follows once the old
    // process has ended.
    controller.restart();
    controller.restart(); // pressed twice: one stop, one start
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, patience);
    QVERIFY(!controller.startupError());
    QVERIFY(!controller.exitCode());
    // The stop belonged to the restart, so the new program does not inherit the flag, and the end
    // of the old one is not reported as an exit.
    QVERIFY(!controller.intentionalTermination());
    QCOMPARE(exits, 0);
    // The first program is gone, the second runs.
    QCOMPARE(::kill(started[0], 0), -1);
    QCOMPARE(::kill(started[1], 0), 0);
    // Time for a third start to show itself, should the second press have queued one.
    QTest::qWait(200);
    QCOMPARE(started.size(), 2);
    controller.terminate(0.5);
    // The exit count goes from 0 to 1: only the end of the second program, which no restart
    // replaces, is reported.
    QTRY_COMPARE_WITH_TIMEOUT(exits, 1, patience);
}

void TerminalPanelControllerTest::titleAndSelection()
{
    TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("initial"));
    QStringList titles;
    controller.onTitleChanged = [&titles](const QString& title) { titles.append(title); };
    // The sequence from "\033]0;" to "\007" sets the window title and prints nothing, so "some
    // output" begins in the first column.
    controller.start(test::shellPanelSpec(QStringLiteral("printf '\\033]0;agent at work\\007some output\\n'; sleep 1")));
    QTRY_COMPARE_WITH_TIMEOUT(controller.title(), QStringLiteral("agent at work"), patience);
    QCOMPARE(titles, QStringList{QStringLiteral("agent at work")});
    QTRY_VERIFY_WITH_TIMEOUT(controller.screenText().contains(QStringLiteral("some output")), patience);

    TerminalEmulator& emulator = controller.terminalView()->emulator();
    QVERIFY(!controller.selectedText());
    const long long top = emulator.screenTopLine();
    // The text fills columns 0 to 10, so 30 to 35 hold nothing. A selection of blank cells counts
    // as none, not as an empty string.
    emulator.setSelection({top, 30}, {top, 35}); // blank cells only
    QVERIFY(!controller.selectedText());
    // Both ends are included: columns 0 to 3 are the four letters of "some".
    emulator.setSelection({top, 0}, {top, 3});
    QCOMPARE(controller.selectedText(), std::optional<QString>(QStringLiteral("some")));
}

void TerminalPanelControllerTest::viewCallbacksLiveInTheView()
{
    TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("t"));
    int downs = 0;
    // The controller's setters and getters reach through to the view's own callbacks, so a handler
    // set on one side is seen on the other, and nullptr removes it.
    controller.setOnTerminalMouseDown([&downs] { ++downs; });
    QVERIFY(controller.terminalView()->onMouseDown);
    controller.onTerminalMouseDown()();
    QCOMPARE(downs, 1);
    QString opened;
    controller.setOnOpenLink([&opened](const QString& link) { opened = link; });
    controller.terminalView()->requestOpenLink(QStringLiteral("docs/a.md"));
    QCOMPARE(opened, QStringLiteral("docs/a.md"));
    controller.setOnContextAction([](TerminalContextAction) {});
    QVERIFY(controller.onContextAction());
    controller.setOnSelectionChanged(nullptr);
    QVERIFY(!controller.terminalView()->onSelectionChanged);

    // The claim on the keyboard is static, one for all views. Yielding it needs no controller, and
    // leaves no claimant behind for the next test.
    controller.focusTerminal();
    QCOMPARE(OrloTerminalView::claimant(), controller.terminalView());
    TerminalPanelController::yieldKeyboard();
    QCOMPARE(OrloTerminalView::claimant(), nullptr);
    QVERIFY(!OrloTerminalView::claimEnds());
}

void TerminalPanelControllerTest::themeChangesReachTheView()
{
    TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("t"));
    // Holds only while the shared opacity is 1.0, which cleanup() restores.
    QCOMPARE(controller.terminalView()->defaultBackground().alpha(), 255);
    // Sets the value; the notice posted next is what makes existing views take it over.
    TerminalTheme::setBackgroundAlpha(0.55);
    TerminalTheme::postDidChange();
    // QColor keeps its alpha as an integer, so 0.55 comes back only nearly.
    QVERIFY(qAbs(controller.terminalView()->defaultBackground().alphaF() - 0.55) < 0.001);
    // The scroll-back of a panel holds 10,000 lines.
    QCOMPARE(controller.terminalView()->emulator().scrollback().capacity(), TerminalPanelController::scrollbackLines);
}

void TerminalPanelControllerTest::footer_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("failStart");
    QTest::addColumn<bool>("withAction");
    QTest::addColumn<QString>("message");
    // The tint is named here and turned into a colour check in footer(): error and warning have a
    // colour of their own, dimmed is recognised by being translucent.
    QTest::addColumn<QString>("tint");
    QTest::newRow("start failed") << QString() << true << false << QStringLiteral("Could not start /nonexistent/agent") << QStringLiteral("error");
    QTest::newRow("exit 0") << QStringLiteral("exit 0") << false << false << QStringLiteral("Process exited") << QStringLiteral("dimmed");
    QTest::newRow("exit 1") << QStringLiteral("exit 1") << false << false << QStringLiteral("Process exited with code 1") << QStringLiteral("warning");
    QTest::newRow("login expired") << QStringLiteral("exit 1") << false << true << QStringLiteral("Process exited with code 1 · Login expired")
                                   << QStringLiteral("warning");
}

void TerminalPanelControllerTest::footer()
{
    QFETCH(QString, script);
    QFETCH(bool, failStart);
    QFETCH(bool, withAction);
    QFETCH(QString, message);
    QFETCH(QString, tint);
    TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("t"));
    TerminalPanelContent content(&controller);
    // isVisible() is true only when the parents are shown too, so the checks on the buttons need
    // the content on screen.
    content.show();
    QVERIFY(!content.footerVisible());
    PanelLaunchSpec spec = test::shellPanelSpec(script);
    if (failStart)
        spec.executable = QStringLiteral("/nonexistent/agent");
    controller.start(spec);
    // A failed start has no process and so no exit code to wait for; its error is there when
    // start() returns.
    if (!failStart)
        QTRY_VERIFY_WITH_TIMEOUT(controller.exitCode().has_value(), patience);
    // Set after the exit, as the real order would be. The footer follows at once: the checks below
    // do not wait.
    if (withAction)
        controller.setExitAction(PanelExitAction::signInAgain(QStringLiteral("claude /login")));
    QVERIFY(content.footerVisible());
    QCOMPARE(content.footerMessage(), message);
    QVERIFY(content.restartButton()->isVisible());
    QCOMPARE(content.actionButton()->isVisible(), withAction);
    if (withAction) {
        QCOMPARE(content.actionButton()->text(), QStringLiteral("Sign in again"));
        QCOMPARE(content.actionButton()->toolTip(),
                 QStringLiteral("Opens a shell with claude /login typed for this account. Press Return to run it."));
    }
    if (tint == u"error")
        QCOMPARE(content.footerTint(), TerminalPanelContent::errorTint());
    else if (tint == u"warning")
        QCOMPARE(content.footerTint(), TerminalPanelContent::warningTint());
    else
        QVERIFY(content.footerTint().alphaF() < 1.0);
}

void TerminalPanelControllerTest::footerButtons()
{
    TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("t"));
    TerminalPanelContent content(&controller);
    content.show();
    controller.start(test::shellPanelSpec(QStringLiteral("exit 2")));
    QTRY_VERIFY_WITH_TIMEOUT(controller.exitCode().has_value(), patience);
    controller.setExitAction(PanelExitAction::signInAgain(QStringLiteral("codex login")));
    // Without a handler the action does nothing.
    content.actionButton()->click();
    int actions = 0;
    controller.onExitActionRequested = [&actions] { ++actions; };
    content.actionButton()->click();
    QCOMPARE(actions, 1);
    int requests = 0;
    // With a handler, the restart button only passes the request on and the exit code stays.
    controller.onRestartRequested = [&requests] { ++requests; };
    content.restartButton()->click();
    QCOMPARE(requests, 1);
    QVERIFY(controller.exitCode()); // not restarted locally
    // Without one, the click restarts the program here. The footer goes at once and returns when
    // the script has ended again.
    controller.onRestartRequested = nullptr;
    content.restartButton()->click();
    QVERIFY(!content.footerVisible());
    QTRY_VERIFY_WITH_TIMEOUT(content.footerVisible(), patience);
}

void TerminalPanelControllerTest::backgroundOpacityComesFromTheWindow()
{
    TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("t"));
    QWidget window;
    // The layout makes the window its owner. The window is declared after the controller and so
    // destroyed before it, which lets the content give the view back while the controller still
    // exists.
    auto* content = new TerminalPanelContent(&controller);
    (new QVBoxLayout(&window))->addWidget(content);
    QCOMPARE(content->backgroundColor().alpha(), 255);
    // Set on the window, not on the content: the panel takes its opacity from the window it is in.
    TerminalPanelContent::setBackgroundAlpha(&window, 0.42);
    QVERIFY(qAbs(content->backgroundColor().alphaF() - 0.42) < 0.001);
    // rgb() leaves the alpha out, so this shows that only the opacity changed and the colour is
    // still the theme's.
    QCOMPARE(content->backgroundColor().rgb(), TerminalTheme::palette(DesktopAppearance::effective()).background.rgb());
}

void TerminalPanelControllerTest::contentHandsTheViewBack()
{
    TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("t"));
    // Becomes null if the view is deleted, so the check after the block tells a view that was
    // handed back from one that died.
    QPointer<OrloTerminalView> view = controller.terminalView();
    {
        TerminalPanelContent content(&controller);
        QCOMPARE(view->parentWidget(), content.terminalHost());
    }
    // A widget deletes its children. The view survives only because the content takes it out of
    // its host before going, after which it has no parent and a second content can adopt it.
    QVERIFY(view);
    QCOMPARE(view->parentWidget(), nullptr);
    TerminalPanelContent again(&controller);
    QCOMPARE(view->parentWidget(), again.terminalHost());
}

void TerminalPanelControllerTest::newTitlesLeaveThePanelUnpainted()
{
    // An agent's spinner in its title changes it several times a second:
    // the panel and its terminal are not painted again for it, the terminal
    // only paints what its output changed.
    TerminalPanelController controller(QStringLiteral("P"), QStringLiteral("t"));
    QWidget window;
    auto* content = new TerminalPanelContent(&controller);
    (new QVBoxLayout(&window))->addWidget(content);
    window.resize(500, 260);
    window.show();
    // The first paint comes with the window's exposure, so the counters below are set up after
    // that.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TerminalSession& session = controller.terminalView()->session();
    // Bytes go straight into the session, without a process, so nothing but this test causes
    // output.
    session.receive("working");
    PaintCount panel(content);
    PaintCount terminal(controller.terminalView()->viewport());
    for (int frame = 0; frame < 5; ++frame) {
        const QString title = QStringLiteral("spinner %1").arg(frame);
        session.receive(QByteArray("\x1b]0;") + title.toUtf8() + "\x07");
        QTRY_COMPARE(controller.title(), title);
        // Read after the title has arrived, so the rise that follows belongs to the "." and shows
        // that the terminal still paints its output.
        const int before = terminal.count;
        session.receive(".");
        QTRY_VERIFY(terminal.count > before);
    }
    // Five new titles and five pieces of output, and the panel around the terminal was not painted
    // once.
    QCOMPARE(panel.count, 0);
    QCOMPARE(controller.title(), QStringLiteral("spinner 4"));
}

QTEST_MAIN(TerminalPanelControllerTest)
#include "tst_TerminalPanelController.moc"
