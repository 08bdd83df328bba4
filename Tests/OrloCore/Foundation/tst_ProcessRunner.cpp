/*
 * Starts real child processes through ProcessRunner and checks what comes back: outcome, exit
 * code, both output streams, time-outs and refusals to start. Blocking runs go through runOffMain,
 * mostly with requests built by shell(). The asynchronous tests have an owner object on the test's
 * thread, so that thread must turn its event loop before a result can arrive. The same owner rule
 * is then tested on runInBackground and LatestOnlyWork directly.
 */
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/ProcessRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <thread>
#include <unistd.h>

using namespace orlo;
using namespace std::chrono_literals;

namespace {

// Blocking runs belong off the main thread; the tests honour that too.
ProcessResult runOffMain(const ProcessRequest& request)
{
    // The worker writes into this local by reference. Joining before the return keeps both the
    // local and the request alive for the whole run and orders the write before the read.
    ProcessResult result;
    std::thread worker([&] { result = ProcessRunner::runBlocking(request); });
    worker.join();
    return result;
}

ProcessRequest shell(const QString& script)
{
    ProcessRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"), script};
    return request;
}

bool processAlive(pid_t pid)
{
    // Signal 0 delivers nothing and just checks that the pid can be signalled. A process that has
    // ended but is not yet reaped still passes, so callers have to poll.
    return ::kill(pid, 0) == 0;
}

} // namespace

class ProcessRunnerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void outputsStayApart()
    {
        // A non-zero exit still counts as a normal end: the outcome is exited with code 3, and
        // succeeded() is what tells it from success.
        auto result = runOffMain(shell(QStringLiteral("printf out; printf err >&2; exit 3")));
        QCOMPARE(result.outcome, ProcessResult::Outcome::exited);
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(result.standardOutput, QByteArray("out"));
        QCOMPARE(result.standardError, QByteArray("err"));
        QVERIFY(!result.succeeded());
    }

    void argumentsAreNeverInterpretedByAShell()
    {
        ProcessRequest request;
        request.program = QStringLiteral("/bin/echo");
        // A shell would expand the $(...) and the backticks. Here echo gets two arguments
        // untouched and joins them with one space, which gives the exact line expected below.
        request.arguments = {QStringLiteral("$(touch /nonexistent/x); `id`"), QStringLiteral("-- a")};
        auto result = runOffMain(request);
        QVERIFY(result.succeeded());
        QCOMPARE(result.standardOutput, QByteArray("$(touch /nonexistent/x); `id` -- a\n"));
    }

    void standardInputAndWorkingDirectory()
    {
        QTemporaryDir dir;
        auto request = shell(QStringLiteral("pwd; cat"));
        request.workingDirectory = dir.path();
        // More than a Linux pipe holds by default (64 KiB). cat stops reading once its output pipe
        // is full, so a runner that wrote all input before reading any output would hang here.
        request.standardInput = QByteArray(200000, 'x');
        auto result = runOffMain(request);
        QVERIFY(result.succeeded());
        QVERIFY(result.standardOutput.startsWith(QFile::encodeName(dir.path()) + '\n'));
        QCOMPARE(result.standardOutput.size(), qsizetype(dir.path().toUtf8().size() + 1 + 200000));
    }

    void missingWorkingDirectoryRefusesTheRun()
    {
        // The relative name matters: if the script ran in the current folder instead of the
        // missing one, "ran" would appear there, where the last check looks.
        auto request = shell(QStringLiteral("touch ran"));
        request.workingDirectory = QStringLiteral("/nonexistent/folder");
        auto result = runOffMain(request);
        QCOMPARE(result.outcome, ProcessResult::Outcome::failedToStart);
        QVERIFY(result.failure.contains(QStringLiteral("does not exist")));
        QVERIFY(!QFile::exists(QStringLiteral("ran")));
    }

    void missingProgram()
    {
        ProcessRequest request;
        request.program = QStringLiteral("/nonexistent/program");
        auto result = runOffMain(request);
        QCOMPARE(result.outcome, ProcessResult::Outcome::failedToStart);
        QVERIFY(!result.failure.isEmpty());
    }

    void timeOutEndsTheWholeGroup()
    {
        QTemporaryDir dir;
        const QString childPidFile = dir.filePath(QStringLiteral("child"));
        // The leader ignores SIGTERM and its child keeps the pipes open.
        auto request = shell(QStringLiteral("trap '' TERM; sleep 300 & echo $! > '%1'; wait").arg(childPidFile));
        // A signal ignored with trap '' stays ignored in the children a shell starts, so the sleep
        // is deaf to SIGTERM too. Ending both takes a signal that cannot be ignored, once the
        // grace period has passed.
        request.timeout = 300ms;
        request.killGrace = 300ms;
        auto result = runOffMain(request);
        QCOMPARE(result.outcome, ProcessResult::Outcome::timedOut);

        QFile file(childPidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t child = file.readAll().trimmed().toInt();
        QVERIFY(child > 0);
        // The sleep is the shell's child, not the runner's, so whoever inherits it reaps it at
        // some later moment. Hence the polling instead of a single check.
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(child), 10000);
    }

    void asyncDeliversOnTheOwnersThread()
    {
        QObject owner;
        std::optional<ProcessResult> delivered;
        QThread* deliveryThread = nullptr;
        ProcessRunner::runAsync(shell(QStringLiteral("echo hi")), &owner, [&](const ProcessResult& result) {
            delivered = result;
            deliveryThread = QThread::currentThread();
        });
        // The waiting macro processes events, without which nothing could be delivered on this
        // thread.
        QTRY_VERIFY_WITH_TIMEOUT(delivered.has_value(), 30000);
        QCOMPARE(delivered->standardOutput, QByteArray("hi\n"));
        QCOMPARE(deliveryThread, QThread::currentThread());
    }

    void asyncResultIsDroppedWhenTheOwnerIsGone()
    {
        bool delivered = false;
        {
            // The inner scope ends the owner while the command still sleeps. The flag lives
            // outside it, so a late callback would write to a valid variable and be noticed.
            QObject owner;
            ProcessRunner::runAsync(shell(QStringLiteral("sleep 0.2")), &owner, [&](const ProcessResult&) { delivered = true; });
        }
        QTest::qWait(1000);
        QVERIFY(!delivered);
    }

    // Owners destroyed on their thread just as their results are handed
    // over: the pool's threads must never post to an object being destroyed.
    void ownersDestroyedAsTheirResultsArrive()
    {
        QThreadPool pool;
        pool.setMaxThreadCount(4);
        int delivered = 0;
        for (int i = 0; i < 4000; ++i) {
            auto* owner = new QObject;
            runInBackground(owner, [] { return 1; }, [&](int value) { delivered += value; }, &pool);
            // Yielding on odd rounds shifts the timing, so that deletes meet the pool's threads at
            // different stages of the handover.
            if (i % 2)
                QThread::yieldCurrentThread();
            delete owner;
        }
        pool.waitForDone();
        QCoreApplication::processEvents();
        // This thread processes no events between a submit and the delete that follows, so no
        // callback may have run. The pool is drained first, so that anything still posted would
        // show up in processEvents.
        QCOMPARE(delivered, 0);
    }

    void latestOnlyDropsSupersededResults()
    {
        QObject owner;
        LatestOnlyWork work(&owner);
        QList<int> delivered;
        // The first job finishes about 300 ms after the second was submitted. Its 1 must be
        // dropped although it arrives last, and the extra 500 ms of waiting gives it time to show
        // up wrongly.
        work.submit([] { QThread::msleep(300); return 1; }, [&](int value) { delivered << value; });
        work.submit([] { return 2; }, [&](int value) { delivered << value; });
        QTRY_COMPARE_WITH_TIMEOUT(delivered, QList<int>{2}, 10000);
        QTest::qWait(500);
        QCOMPARE(delivered, QList<int>{2});
    }

    void findExecutable()
    {
        QCOMPARE(ProcessRunner::findExecutable(QStringLiteral("sh"), QStringLiteral("/nonexistent:/bin")), std::optional<QString>(QStringLiteral("/bin/sh")));
        QVERIFY(!ProcessRunner::findExecutable(QStringLiteral("no-such-program-here"), QStringLiteral("/bin:/usr/bin")));
        QTemporaryDir dir;
        const QString plain = dir.filePath(QStringLiteral("plain"));
        QFile file(plain);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Without an execute bit the file must be refused both by its full path and by name
        // through the search path.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(!ProcessRunner::findExecutable(plain, QString()));
        QVERIFY(!ProcessRunner::findExecutable(QStringLiteral("plain"), dir.path()));
    }
};

QTEST_GUILESS_MAIN(ProcessRunnerTest)
#include "tst_ProcessRunner.moc"
