/*
 * Runs real child processes through HeadlessAgent::run and checks what comes back: both outputs,
 * the status, the reason of a refusal and how long the call takes. Two helpers start /bin/sh, one
 * with an inline script and one with a script from the test data; they end the test program when
 * the shell cannot be started, so the cases about refusals call run directly. Scripts that leave a
 * process behind print its number, which the test reads back to see whether that process is still
 * there. The last case starts nothing and fills in a Result by hand.
 */
#include "LaunchTestHelpers.h"

#include "OrloShell/Launch/HeadlessAgent.h"

#include "Support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace orlo;

namespace {

// PATH is what lets the scripts find cat, ls and sleep, since the run gets no other environment;
// the C locale keeps the tools' output the same on every machine.
const QMap<QString, QString> plainEnvironment{{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};

// A script that ends with an error or by a signal still gives an ok() result, which the caller
// checks. Only a shell that could not be run ends in qFatal: QVERIFY returns without a value, so
// it cannot stand in a function that returns a Result.
HeadlessAgent::Result runShell(const QString& script, const QString& input = {}, double timeout = 60,
                               const std::optional<QString>& cwd = std::nullopt, const HeadlessAgent::Options& options = {})
{
    auto result = HeadlessAgent::run("/bin/sh", {"-c", script}, plainEnvironment, input, cwd, timeout, options);
    if (!result.ok())
        qFatal("could not run the shell: %s", qPrintable(result.reason()));
    return *result;
}

// The script is an argument of /bin/sh, so the file in the test data needs no execute permission.
HeadlessAgent::Result runScript(const QString& name, const QString& input = {}, double timeout = 60,
                                const HeadlessAgent::Options& options = {})
{
    auto result = HeadlessAgent::run("/bin/sh", {test::dataPath("Launch/" + name)}, plainEnvironment, input, std::nullopt, timeout, options);
    if (!result.ok())
        qFatal("could not run %s: %s", qPrintable(name), qPrintable(result.reason()));
    return *result;
}

// Reads the number from a line such as "child 4711", which gives 4711. Without a match it is 0,
// and callers must check for that before they signal it: kill(0, SIGKILL) would hit the test's own
// process group.
qint32 childPid(const QString& output)
{
    const auto match = QRegularExpression("child (\\d+)").match(output);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace

class HeadlessAgentTest : public QObject {
    Q_OBJECT

private slots:
    void exitStatusesAndOutputs_data();
    void exitStatusesAndOutputs();
    void environmentIsExactlyTheGivenOne();
    void inheritsNoOtherDescriptors();
    void floodsBothOutputsWhileReadingLargeInput();
    void childThatClosesItsInputEarly();
    void workingDirectory();
    void refusesAMissingWorkingDirectory_data();
    void refusesAMissingWorkingDirectory();
    void programThatCannotStart();
    void timeOutTerminatesTheRun();
    void timeOutKillsTheWholeGroupOfAStubbornRun();
    void descendantHoldingThePipesDoesNotKeepTheCallWaiting();
    void firstMeaningfulLine_data();
    void firstMeaningfulLine();
};

// The status column holds the exit code, or the bare signal number when a signal ended the run.
void HeadlessAgentTest::exitStatusesAndOutputs_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("stdout");
    QTest::addColumn<QString>("stderr");
    QTest::addColumn<int>("status");

    QTest::newRow("silent success") << "exit 0" << QString() << QString() << QString() << 0;
    QTest::newRow("exit code") << "echo out; echo err >&2; exit 3" << QString() << "out\n" << "err\n" << 3;
    // cat returns only at the end of its input, so "end" appears only if the run closes the pipe
    // after writing. The input has no last newline, hence "twoend".
    QTest::newRow("input is fed, then closed") << "cat; echo end" << "the prompt\nline two" << "the prompt\nline twoend\n" << QString() << 0;
    QTest::newRow("ended by a signal") << "kill -USR1 $$" << QString() << QString() << QString() << int(SIGUSR1);
    // \377 is the byte 0xFF, which valid UTF-8 never contains; it becomes one U+FFFD and its
    // neighbours stay.
    QTest::newRow("invalid UTF-8 is replaced") << "printf 'a\\377b'" << QString() << QString::fromUtf8("a\uFFFDb") << QString() << 0;
    // Characters of two, three and four bytes in UTF-8, there and back.
    QTest::newRow("non-ASCII input") << "cat" << QString::fromUtf8("caf\u00E9 \u2014 \U0001F600") << QString::fromUtf8("caf\u00E9 \u2014 \U0001F600")
                                     << QString() << 0;
}

void HeadlessAgentTest::exitStatusesAndOutputs()
{
    QFETCH(QString, script);
    QFETCH(QString, input);
    QFETCH(QString, stdout);
    QFETCH(QString, stderr);
    QFETCH(int, status);

    const auto result = runShell(script, input);
    QCOMPARE(result.stdout, stdout);
    QCOMPARE(result.stderr, stderr);
    QCOMPARE(result.exitStatus, status);
}

void HeadlessAgentTest::environmentIsExactlyTheGivenOne()
{
    const QMap<QString, QString> environment{{"ONLY", "this"}, {"PATH", "/usr/bin:/bin"}};
    // env is started without a shell, which could add variables of its own, such as PWD.
    const auto result = HeadlessAgent::run("/usr/bin/env", {}, environment, {}, std::nullopt, 60);
    QVERIFY(result.ok());
    QStringList lines = result->stdout.split('\n', Qt::SkipEmptyParts);
    lines.sort();
    QCOMPARE(lines, (QStringList{"ONLY=this", "PATH=/usr/bin:/bin"}));
}

void HeadlessAgentTest::inheritsNoOtherDescriptors()
{
    // A descriptor this process leaves open across exec is not passed on.
    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    const auto result = runShell("ls /proc/self/fd");
    ::close(fds[0]);
    ::close(fds[1]);
    QStringList open = result.stdout.split('\n', Qt::SkipEmptyParts);
    open.sort();
    // 0, 1, 2 and the descriptor ls itself opens to read the folder.
    QVERIFY2(open.size() <= 4, qPrintable(open.join(" ")));
    // ls opens the folder on the lowest free number, often 3, which may equal fds[0]; the higher
    // end of the pipe is the one to look for.
    QVERIFY(!open.contains(QString::number(fds[1])));
}

// Writing all the input before reading would hang here: the child blocks on its full stdout and
// stops reading its stdin.
void HeadlessAgentTest::floodsBothOutputsWhileReadingLargeInput()
{
    // 4 MiB of input copied to stdout while 1 MiB goes to stderr: far beyond a
    // pipe's buffer in every direction at once.
    QString input;
    input.reserve(4 << 20);
    // 63 characters and a newline make 64, so 65,536 repeats give exactly 4,194,304. All are
    // ASCII, so characters and bytes count the same.
    const QString line = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde\n");
    while (input.size() < (4 << 20))
        input += line;
    const auto result = runScript("flood.sh", input);
    QCOMPARE(result.exitStatus, 0);
    QCOMPARE(result.stdout.size(), input.size());
    QVERIFY(result.stdout == input);
    QCOMPARE(result.stderr.size(), 1 << 20);
    // Together with the size, this shows that stderr holds nothing but "e" and took in none of
    // stdout.
    QVERIFY(result.stderr.count('e') == (1 << 20));
}

void HeadlessAgentTest::childThatClosesItsInputEarly()
{
    // The write fails with a broken pipe; the run carries on and the
    // application is not ended by SIGPIPE.
    const QString input(2 << 20, QLatin1Char('x'));
    const auto result = runScript("close-input.sh", input);
    QCOMPARE(result.exitStatus, 0);
    QCOMPARE(result.stdout, QString("closed\n"));
    // The signal does not linger for this thread either.
    sigset_t pending;
    // A SIGPIPE that was blocked during the write would still be pending here and strike once
    // unblocked.
    sigpending(&pending);
    QVERIFY(!sigismember(&pending, SIGPIPE));
}

void HeadlessAgentTest::workingDirectory()
{
    QTemporaryDir dir;
    const QString canonical = QDir(dir.path()).canonicalPath();
    // pwd -P resolves links, and the temporary folder may lie behind one, so the canonical path is
    // expected.
    QCOMPARE(runShell("pwd -P", {}, 60, dir.path()).stdout, canonical + "\n");
    QCOMPARE(runShell("pwd -P").stdout, QDir::current().canonicalPath() + "\n");
}

void HeadlessAgentTest::refusesAMissingWorkingDirectory_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("does not exist") << "missing";
    QTest::newRow("a file") << "file.txt";
}

void HeadlessAgentTest::refusesAMissingWorkingDirectory()
{
    QFETCH(QString, relative);
    QTemporaryDir dir;
    QFile file(dir.filePath("file.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The script would create this file, so its absence proves that the program was not started at
    // all, not even in another folder.
    const QString marker = dir.filePath("ran");
    const auto result = HeadlessAgent::run("/bin/sh", {"-c", "touch " + marker}, plainEnvironment, {}, dir.filePath(relative), 60);
    QVERIFY(!result.ok());
    QVERIFY(result.reason().contains(dir.filePath(relative)));
    QVERIFY(!QFile::exists(marker));
}

void HeadlessAgentTest::programThatCannotStart()
{
    QTemporaryDir dir;
    const auto missing = HeadlessAgent::run(dir.filePath("no-such-agent"), {}, plainEnvironment, {}, std::nullopt, 60);
    QVERIFY(!missing.ok());
    QVERIFY(missing.reason().contains("no-such-agent"));
    // This path leads to a folder: it exists, but it cannot be executed.
    const auto notExecutable = HeadlessAgent::run(test::dataPath("Launch/../Launch"), {}, plainEnvironment, {}, std::nullopt, 60);
    QVERIFY(!notExecutable.ok());
}

void HeadlessAgentTest::timeOutTerminatesTheRun()
{
    // exec puts sleep in the shell's place, so no second process is left holding the pipes. What
    // was printed before the time-out is kept, and the result is still ok().
    const auto result = runShell("echo partial; exec sleep 30", {}, 1);
    QCOMPARE(result.exitStatus, int(SIGTERM));
    QCOMPARE(result.stdout, QString("partial\n"));
}

void HeadlessAgentTest::timeOutKillsTheWholeGroupOfAStubbornRun()
{
    // The script ignores SIGTERM and its child keeps the pipes open: the group
    // gets SIGTERM, then SIGKILL after the grace, and the call returns.
    HeadlessAgent::Options options;
    // With the time-out of 1 second, SIGKILL is due about 1.5 seconds after the start.
    options.killGraceSeconds = 0.5;
    QElapsedTimer timer;
    timer.start();
    const auto result = runScript("stubborn-with-child.sh", {}, 1, options);
    QCOMPARE(result.exitStatus, int(SIGKILL));
    const qint32 child = childPid(result.stdout);
    QVERIFY(child > 0);
    // The call may return a moment before the killed child has vanished, so this polls.
    QTRY_VERIFY_WITH_TIMEOUT(launchtest::isGone(child), 10000);
    QVERIFY(timer.elapsed() < 60'000);
}

void HeadlessAgentTest::descendantHoldingThePipesDoesNotKeepTheCallWaiting()
{
    HeadlessAgent::Options options;
    // The script ends, but its child keeps the pipes open and no end of file comes; this bounds
    // how long the call still reads.
    options.drainSeconds = 0.5;
    QElapsedTimer timer;
    timer.start();
    const auto result = runScript("leave-child-behind.sh", {}, 120, options);
    QCOMPARE(result.exitStatus, 0);
    QVERIFY(result.stdout.endsWith("done\n"));
    const qint32 child = childPid(result.stdout);
    QVERIFY(child > 0);
    // A run that ended by itself does not have its descendants killed, so the test must end the
    // child itself.
    QVERIFY(!launchtest::isGone(child));
    // Far below the child's 300 seconds and the 120-second time-out.
    QVERIFY(timer.elapsed() < 60'000);
    ::kill(child, SIGKILL);
}

void HeadlessAgentTest::firstMeaningfulLine_data()
{
    QTest::addColumn<QString>("stderr");
    QTest::addColumn<QString>("line"); // empty: none

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("only blanks") << " \n\t\n" << QString();
    QTest::newRow("blank first line, padded second") << "\n  error: no auth  \nmore" << "error: no auth";
    // Only a newline ends a line, and the carriage return is not trimmed as the spaces above are.
    QTest::newRow("carriage return is kept") << "bad\r\n" << "bad\r";
    QTest::newRow("cut to 300") << QString(500, 'x') << QString(300, 'x');
}

void HeadlessAgentTest::firstMeaningfulLine()
{
    QFETCH(QString, stderr);
    QFETCH(QString, line);
    // The stdout is filled in to show that only stderr is searched.
    const HeadlessAgent::Result result{QStringLiteral("ignored stdout"), stderr, 1};
    QCOMPARE(result.firstMeaningfulLine(), line.isEmpty() ? std::nullopt : std::optional(line));
}

QTEST_GUILESS_MAIN(HeadlessAgentTest)
#include "tst_HeadlessAgent.moc"
