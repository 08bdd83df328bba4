/*
 * Runs real programs such as sh, vi and less in a pseudo-terminal through TerminalSession and
 * checks what a user would see. Input goes in either as keys through the session's emulator or as
 * raw bytes through writeToProcess; the program's output comes back into the emulator, and
 * TerminalScreen::text turns that into a string to search. Progress depends on the event loop, so
 * the tests wait with QTRY macros, which keep it running, and count the finished signal with a spy
 * connected before the program can end. Shell input often contains arithmetic, because the
 * terminal echoes typed text and only a computed result proves that the shell ran it.
 */
#include "OrloShell/Terminal/TerminalScreen.h"
#include "OrloShell/Terminal/TerminalSession.h"

#include "OrloCore/Agents/ApprovalPrompt.h"

#include <QtTest>

#include <csignal>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

using namespace orlo;

namespace {

// The whole environment given to the programs, so settings from the developer's own shell, such as
// another TERM or locale, cannot change the output the tests compare. Only HOME comes from the
// running user.
QStringList environment()
{
    return {QStringLiteral("TERM=xterm-256color"), QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"),
            QStringLiteral("HOME=") + QDir::homePath(), QStringLiteral("LANG=C.UTF-8"), QStringLiteral("LC_ALL=C.UTF-8")};
}

// The directory macro must expand to a string literal: it is joined to the subfolder at compile
// time, and only the name is appended at run time.
QString testData(const QString& name)
{
    return QStringLiteral(ORLO_TEST_DATA_DIR "/Terminal/") + name;
}

// Upper limit in milliseconds for one wait, not a delay: the QTRY macros return as soon as their
// condition holds. Some scripts sleep for longer than this on purpose, so that their natural end
// cannot pass for success.
constexpr int patience = 20000;

} // namespace

class TerminalSessionTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with the test of the same name by the _data suffix and runs that test
    // once per row.
    void shellOutputAndExitStatus_data();
    void shellOutputAndExitStatus();
    void approvalPromptReadsBackFromTheScreen();
    void resizeReachesTheProgram();
    void typedInputReachesTheShell();
    void viEditsAFile();
    void lessPagesThroughAFile();
    void programsThatCannotRunDoNotStart();
    void outputJustBeforeTheEndIsKept();
    void programsInheritOnlyTheStandardDescriptors();
    void programsStartedOnAnotherThreadAreAdoptedOrEnded();
    void keysTypedBeforeTheFirstProgramReachIt();
};

void TerminalSessionTest::shellOutputAndExitStatus_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("screenContains");
    QTest::addColumn<int>("status");
    QTest::newRow("clean exit") << QStringLiteral("echo hello from sh") << QStringLiteral("hello from sh") << 0;
    QTest::newRow("exit code") << QStringLiteral("printf 'failing\\n'; exit 3") << QStringLiteral("failing") << 3;
    // $$ is the shell itself, so it dies by its own signal. The expected status follows the shell
    // convention of 128 plus the signal number: SIGTERM is 15, giving 143.
    QTest::newRow("killed by a signal") << QStringLiteral("echo doomed; kill -TERM $$") << QStringLiteral("doomed") << 128 + 15;
    // The title and colour sequences must be consumed by the emulator; if the one before the word
    // were only partly parsed, its remains would land among the printed text.
    QTest::newRow("colours and title") << QStringLiteral("printf '\\033]0;job\\007\\033[31mred\\033[0m\\n'") << QStringLiteral("red") << 0;
}

void TerminalSessionTest::shellOutputAndExitStatus()
{
    QFETCH(QString, script);
    QFETCH(QString, screenContains);
    QFETCH(int, status);
    TerminalSession session(10, 60);
    QSignalSpy finished(&session, &TerminalSession::finished);
    QVERIFY(session.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, environment(), QDir::tempPath()));
    QVERIFY(session.process().pid() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, patience);
    // Comparing optionals rather than plain numbers makes a missing status fail, even in the rows
    // that expect 0.
    QCOMPARE(finished.at(0).at(0).value<std::optional<int>>(), std::optional<int>(status));
    QVERIFY(TerminalScreen::text(session.emulator()).contains(screenContains));
    QVERIFY(!session.process().isRunning());
    // Once finished has been emitted, the session has also let go of its end of the terminal,
    // which reads as -1.
    QCOMPARE(session.process().masterDescriptor(), -1);
}

void TerminalSessionTest::approvalPromptReadsBackFromTheScreen()
{
    TerminalSession session(24, 80);
    QVERIFY(session.start(testData(QStringLiteral("approval-prompt.sh")), {}, environment(), QDir::tempPath()));
    QTRY_VERIFY_WITH_TIMEOUT(TerminalScreen::text(session.emulator()).contains(QStringLiteral("ready")), patience);
    // One snapshot serves both parsers, so the options and the question are judged on the same
    // screen.
    const QString screen = TerminalScreen::text(session.emulator());
    const auto options = ApprovalPrompt::options(screen);
    // The size is checked before the entries are indexed, and a failure prints the screen that was
    // parsed.
    QVERIFY2(options.size() == 3, qPrintable(screen));
    QCOMPARE(options[0].key, QStringLiteral("1"));
    QCOMPARE(options[0].label, QStringLiteral("Yes"));
    QVERIFY(options[0].isSelected);
    QCOMPARE(options[1].label, QStringLiteral("Yes, and don't ask again for rm commands"));
    QCOMPARE(options[2].label, QStringLiteral("No, and tell Claude what to do differently (esc)"));
    QVERIFY(options[2].isDeny(ApprovalPrompt::Kind::approval));
    QCOMPARE(ApprovalPrompt::question(screen), std::optional<QString>(QStringLiteral("Do you want to proceed?")));
    ::kill(session.process().pid(), SIGKILL);
}

void TerminalSessionTest::resizeReachesTheProgram()
{
    TerminalSession session(24, 80);
    QVERIFY(session.start(QStringLiteral("/bin/sh"), {}, environment(), QDir::tempPath()));
    // The echoed command holds no digits, so "24 80" can only be the answer of stty, which prints
    // rows before columns.
    session.writeToProcess("PS1='$ '; stty size\n");
    QTRY_VERIFY_WITH_TIMEOUT(TerminalScreen::text(session.emulator()).contains(QStringLiteral("24 80")), patience);
    // The shell is already running here, so the new size has to reach the terminal device as well
    // as the emulator; the next stty asks the device and the checks after it ask the emulator.
    session.resize(30, 100);
    session.writeToProcess("stty size\n");
    QTRY_VERIFY_WITH_TIMEOUT(TerminalScreen::text(session.emulator()).contains(QStringLiteral("30 100")), patience);
    QCOMPARE(session.emulator().rows(), 30);
    QCOMPARE(session.emulator().columns(), 100);
    QSignalSpy finished(&session, &TerminalSession::finished);
    session.writeToProcess("exit 0\n");
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, patience);
}

void TerminalSessionTest::typedInputReachesTheShell()
{
    TerminalSession session(10, 60);
    QVERIFY(session.start(QStringLiteral("/bin/sh"), {}, environment(), QDir::tempPath()));
    // Keys go through the emulator's encoding, then the terminal.
    session.emulator().sendText(QStringLiteral("echo tip-$((40+2))"));
    // The echo shows tip-$((40+2)) as typed; tip-42 appears only after Return has made the shell
    // evaluate it.
    session.emulator().sendKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QTRY_VERIFY_WITH_TIMEOUT(TerminalScreen::text(session.emulator()).contains(QStringLiteral("tip-42")), patience);
    // Ctrl+C interrupts the running job and the shell carries on.
    session.writeToProcess("sleep 30\n");
    // Nothing on the screen tells when sleep has become the foreground job, so a fixed pause gives
    // the shell time to start it before the interrupt.
    QTest::qWait(300);
    // The sleep lasts 30 seconds and the wait below 20, so after-2 cannot arrive in time unless
    // Ctrl+C really ended the job.
    session.emulator().sendKey(Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    session.writeToProcess("echo after-$((1+1))\n");
    QTRY_VERIFY_WITH_TIMEOUT(TerminalScreen::text(session.emulator()).contains(QStringLiteral("after-2")), patience);
    QSignalSpy finished(&session, &TerminalSession::finished);
    // Ctrl+D on an empty line is end of input. The shell then exits with the status of its last
    // command, the successful echo, hence 0.
    session.emulator().sendKey(Qt::Key_D, Qt::ControlModifier, QStringLiteral("\x04"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, patience);
    QCOMPARE(finished.at(0).at(0).value<std::optional<int>>(), std::optional<int>(0));
}

void TerminalSessionTest::viEditsAFile()
{
    const QString vi = QStandardPaths::findExecutable(QStringLiteral("vi"));
    if (vi.isEmpty())
        QSKIP("vi is not installed");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("notes.txt"));
    TerminalSession session(20, 70);
    QSignalSpy finished(&session, &TerminalSession::finished);
    // With -u NONE vi skips the user's start-up file, whose settings could change the screen or
    // the keys.
    QVERIFY(session.start(vi, {QStringLiteral("-u"), QStringLiteral("NONE"), file}, environment(), folder.path()));
    // vi shows its empty-buffer tildes on the alternate screen.
    QTRY_VERIFY_WITH_TIMEOUT(TerminalScreen::text(session.emulator()).count(u'~') >= 5, patience);
    QVERIFY(session.emulator().altScreen());
    // The first i switches vi to insert mode and is not part of the text, so the line reads "first
    // line".
    session.emulator().sendText(QStringLiteral("ifirst line"));
    session.emulator().sendKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    session.emulator().sendText(QStringLiteral("second line"));
    // Escape must come before :wq, which would otherwise be inserted as text. Waiting for both
    // lines on the screen also confirms that the typing arrived before the file is saved.
    session.emulator().sendKey(Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QTRY_VERIFY_WITH_TIMEOUT(TerminalScreen::text(session.emulator()).startsWith(QStringLiteral("first line\nsecond line")), patience);
    session.emulator().sendText(QStringLiteral(":wq"));
    session.emulator().sendKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, patience);
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // No Return was typed after the second line; vi adds the final newline itself when it writes.
    QCOMPARE(written.readAll(), QByteArray("first line\nsecond line\n"));
    QVERIFY(!session.emulator().altScreen());
}

void TerminalSessionTest::lessPagesThroughAFile()
{
    const QString less = QStandardPaths::findExecutable(QStringLiteral("less"));
    if (less.isEmpty())
        QSKIP("less is not installed");
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("lines.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (int i = 1; i <= 200; ++i)
        file.write(QByteArray("row ") + QByteArray::number(i) + "\n");
    file.close();
    TerminalSession session(10, 40);
    QSignalSpy finished(&session, &TerminalSession::finished);
    QStringList env = environment();
    // An empty LESS clears default options, and a history file of "-" keeps less from writing one
    // into the home directory.
    env << QStringLiteral("LESS=") << QStringLiteral("LESSHISTFILE=-");
    QVERIFY(session.start(less, {file.fileName()}, env, folder.path()));
    QTRY_VERIFY_WITH_TIMEOUT(TerminalScreen::text(session.emulator()).startsWith(QStringLiteral("row 1\nrow 2")), patience);
    session.emulator().sendText(QStringLiteral(" "));
    // On 10 rows less keeps the last for its prompt, so the first page shows rows 1 to 9 and a
    // space moves on to rows 10 to 18. Row 18 therefore proves that the page turned.
    QTRY_VERIFY_WITH_TIMEOUT(TerminalScreen::text(session.emulator()).contains(QStringLiteral("row 18")), patience);
    session.emulator().sendText(QStringLiteral("G"));
    QTRY_VERIFY_WITH_TIMEOUT(TerminalScreen::text(session.emulator()).contains(QStringLiteral("row 200")), patience);
    // The search runs forward from the current position, which is the end of the file after G, so
    // g returns to the top first. less puts the match on the top line, which is why the check uses
    // startsWith.
    session.emulator().sendText(QStringLiteral("g/row 150"));
    session.emulator().sendKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QTRY_VERIFY2_WITH_TIMEOUT(TerminalScreen::text(session.emulator()).startsWith(QStringLiteral("row 150")),
                              qPrintable(TerminalScreen::text(session.emulator())), patience);
    session.emulator().sendText(QStringLiteral("q"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, patience);
}

void TerminalSessionTest::programsThatCannotRunDoNotStart()
{
    QTemporaryDir folder;
    const QString plain = folder.filePath(QStringLiteral("not-executable"));
    QFile file(plain);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho hi\n");
    file.close();
    // Three ways to fail: a path that does not exist, a file created without execute permission,
    // and a directory.
    for (const QString& program : {QStringLiteral("/nonexistent/program"), plain, folder.path()}) {
        TerminalSession session;
        QVERIFY2(!session.start(program, {}, environment(), folder.path()), qPrintable(program));
        QCOMPARE(session.process().pid(), 0);
    }
    // A working directory that does not exist stops the start too.
    TerminalSession session;
    QVERIFY(!session.start(QStringLiteral("/bin/sh"), {}, environment(), folder.filePath(QStringLiteral("missing"))));
}

void TerminalSessionTest::outputJustBeforeTheEndIsKept()
{
    TerminalSession session(5, 40, 1000);
    QSignalSpy finished(&session, &TerminalSession::finished);
    QVERIFY(session.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("i=0; while [ $i -lt 300 ]; do echo line $i; i=$((i+1)); done")},
                          environment(), QDir::tempPath()));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, patience);
    // Read straight after finished without another wait: the remaining output has to be in the
    // emulator before the signal is emitted.
    QVERIFY(TerminalScreen::text(session.emulator()).contains(QStringLiteral("line 299")));
    QCOMPARE(session.emulator().lineText(session.emulator().firstLine()), QStringLiteral("line 0"));
}

void TerminalSessionTest::programsInheritOnlyTheStandardDescriptors()
{
    // A descriptor Orlo holds without close-on-exec (as libraries leave them).
    const int held = ::open("/dev/null", O_RDONLY);
    // A number from 0 to 2 would be one of the standard descriptors, which the program is meant to
    // have.
    QVERIFY(held > 2);
    TerminalSession session(10, 80);
    QSignalSpy finished(&session, &TerminalSession::finished);
    // Inside $( ) the $$ still names the outer shell, so ls lists that shell's descriptors and not
    // its own. The unquoted substitution joins the listing into one line.
    QVERIFY(session.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo fds $(ls /proc/$$/fd) end")}, environment(),
                          QDir::tempPath()));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, patience);
    ::close(held);
    // The shell's own: 0, 1 and 2 and the pipe it reads the listing from.
    const QString screen = TerminalScreen::text(session.emulator()).simplified();
    // For "fds 0 1 2 3 end" the first section leaves "0 1 2 3 end" and the second "0 1 2 3".
    // Splitting gives whole numbers, so descriptor 1 is not mistaken for part of 11.
    const QStringList open = screen.section(QStringLiteral("fds "), 1).section(QStringLiteral(" end"), 0, 0).split(u' ');
    QVERIFY2(open.mid(0, 3) == (QStringList{"0", "1", "2"}), qPrintable(screen));
    QVERIFY2(!open.contains(QString::number(held)), qPrintable(screen));
    QVERIFY2(open.size() <= 4, qPrintable(screen));
}

void TerminalSessionTest::programsStartedOnAnotherThreadAreAdoptedOrEnded()
{
    // The join makes the worker's write to spawned visible before it is returned, and means the
    // starting thread is already gone when the caller adopts the program.
    const auto spawnElsewhere = [](const QString& script) {
        SpawnedTerminal spawned;
        std::thread worker([&] {
            spawned = SpawnedTerminal::spawn(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, environment(), QDir::tempPath(), 10, 40);
        });
        worker.join();
        return spawned;
    };

    // Adopted: its output reaches the screen, and its terminal has the
    // screen's size, not the one it was started with.
    TerminalSession session(24, 80);
    // The read holds the script until "go" is written after the adoption. The terminal starts at
    // 10 by 40, so stty would report the old size if it ran earlier or if adopting did not resize
    // it.
    SpawnedTerminal adopted = spawnElsewhere(QStringLiteral("read go; stty size; tty"));
    QVERIFY(adopted.isValid());
    // Taken before the handle is moved into the session, after which it should not be asked for
    // its pid.
    const qint32 pid = adopted.pid();
    QVERIFY(session.adopt(std::move(adopted)));
    QCOMPARE(session.process().pid(), pid);
    QSignalSpy finished(&session, &TerminalSession::finished);
    session.writeToProcess("go\n");
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, patience);
    const QString screen = TerminalScreen::text(session.emulator());
    QVERIFY2(screen.contains(QStringLiteral("24 80")) && screen.contains(QStringLiteral("/dev/pts/")), qPrintable(screen));

    // Never adopted, or adopted by a session that runs one already: it is
    // ended with what it started, and reaped.
    TerminalSession busy(24, 80);
    QVERIFY(busy.start(QStringLiteral("/bin/sh"), {}, environment(), QDir::tempPath()));
    QList<qint32> ended;
    {
        // This shell has a background sleep of its own, so ending the shell alone would leave a
        // process behind in its group.
        SpawnedTerminal dropped = spawnElsewhere(QStringLiteral("sleep 60 & wait"));
        SpawnedTerminal refused = spawnElsewhere(QStringLiteral("sleep 60"));
        QVERIFY(dropped.isValid() && refused.isValid());
        // Both pids are kept outside the block because the handles are gone, moved or destroyed,
        // when they are checked.
        ended = {dropped.pid(), refused.pid()};
        QVERIFY(!busy.adopt(std::move(refused)));
    }
    // Signal 0 sends nothing and only tests for existence. The negative number asks about the
    // whole process group, the positive one about the program itself, which still exists as a
    // zombie until it is reaped. Both sleeps outlast the wait, so they cannot pass by ending on
    // their own.
    for (const qint32 gone : ended)
        QTRY_VERIFY_WITH_TIMEOUT(::kill(-gone, 0) != 0 && ::kill(gone, 0) != 0, patience);
    // Refusing a second program must leave the first one running.
    QVERIFY(busy.process().isRunning());
}

// A panel takes keys at once while its program starts on a worker: what is
// typed meanwhile reaches the program it adopts. A first program that could
// not be run takes it with it; once a program ended, keys go nowhere.
void TerminalSessionTest::keysTypedBeforeTheFirstProgramReachIt()
{
    const auto screen = [](TerminalSession& session) { return TerminalScreen::text(session.emulator()); };
    TerminalSession session(10, 60);
    // No program exists yet, so the session has to hold these keys and deliver them on adoption.
    session.emulator().sendText(QStringLiteral("echo early-$((40+2))"));
    session.emulator().sendKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QVERIFY(session.adopt(SpawnedTerminal::spawn(QStringLiteral("/bin/sh"), {}, environment(), QDir::tempPath(), 10, 60)));
    QTRY_VERIFY2_WITH_TIMEOUT(screen(session).contains(QStringLiteral("early-42")), qPrintable(screen(session)), patience);
    QSignalSpy finished(&session, &TerminalSession::finished);
    session.writeToProcess("exit\n");
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, patience);
    // Written between two programs. Had it been kept, the next shell would receive it ahead of the
    // restarted line, so once restarted-4 is visible its absence is settled.
    session.writeToProcess("echo after-$((1+1))\n");
    QVERIFY(session.start(QStringLiteral("/bin/sh"), {}, environment(), QDir::tempPath()));
    session.writeToProcess("echo restarted-$((2+2))\n");
    QTRY_VERIFY2_WITH_TIMEOUT(screen(session).contains(QStringLiteral("restarted-4")), qPrintable(screen(session)), patience);
    // Searches for the bare word, so even an echo of the dropped input would fail the test.
    QVERIFY2(!screen(session).contains(QStringLiteral("after")), qPrintable(screen(session)));

    TerminalSession failed(10, 60);
    failed.writeToProcess("echo stale-$((3+3))\n");
    // The failed start discards the waiting input but leaves the session usable, so the next start
    // succeeds and its shell sees only what is written afterwards.
    QVERIFY(!failed.start(QStringLiteral("/nonexistent/shell"), {}, environment(), QDir::tempPath()));
    QVERIFY(failed.start(QStringLiteral("/bin/sh"), {}, environment(), QDir::tempPath()));
    failed.writeToProcess("echo fresh-$((4+4))\n");
    QTRY_VERIFY2_WITH_TIMEOUT(screen(failed).contains(QStringLiteral("fresh-8")), qPrintable(screen(failed)), patience);
    QVERIFY2(!screen(failed).contains(QStringLiteral("stale")), qPrintable(screen(failed)));
}

// Runs with a core application and no display; an event loop is all that the session and the waits
// need.
QTEST_GUILESS_MAIN(TerminalSessionTest)
#include "tst_TerminalSession.moc"
