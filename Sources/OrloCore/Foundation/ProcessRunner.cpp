/*
 * Runs outside programs and gathers their output, exit code and outcome. runAsync() hands a copy
 * of the request to runBlocking() on a separate thread pool; runBlocking() starts the program in
 * its own session, feeds its input and leaves the waiting to waitOrEndGroup(). That function
 * signals the process group by the program's id, so it relies on startOwnSession() having run in
 * the child.
 */
#include "ProcessRunner.h"

#include "BackgroundWork.h"
#include "Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace orlo::ProcessRunner {

namespace {

bool onMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QThreadPool* processPool()
{
    // Outside programs mostly wait; they get a pool of their own so they never
    // starve the computing work on the global pool.
    static QThreadPool* pool = [] {
        // Held by a plain pointer and not deleted, so no pool destructor waits at exit for
        // programs still running. At most 16 run at once here; further ones queue.
        auto* created = new QThreadPool();
        created->setMaxThreadCount(16);
        created->setExpiryTimeout(30000);
        return created;
    }();
    return pool;
}

ProcessResult notStarted(QString reason)
{
    ProcessResult result;
    result.outcome = ProcessResult::Outcome::failedToStart;
    result.failure = std::move(reason);
    return result;
}

} // namespace

ProcessResult runBlocking(const ProcessRequest& request)
{
    // This only logs; the run still goes ahead and blocks.
    if (onMainThread())
        log::failure(log::category("process"), QStringLiteral("run %1").arg(request.program), QStringLiteral("blocking run on the main thread"));

    if (request.workingDirectory && !QFileInfo(*request.workingDirectory).isDir())
        return notStarted(QStringLiteral("working directory %1 does not exist").arg(*request.workingDirectory));

    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    if (request.workingDirectory)
        process.setWorkingDirectory(*request.workingDirectory);
    if (request.environment)
        process.setProcessEnvironment(*request.environment);
    // Its own session and group, so a time-out can end everything it started.
    process.setChildProcessModifier(&startOwnSession);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        return notStarted(process.errorString());

    if (!request.standardInput.isEmpty())
        process.write(request.standardInput);
    // A program that reads its input to the end would otherwise wait for more. QProcess closes the
    // channel once the data already queued is written.
    process.closeWriteChannel();

    ProcessResult result;
    // The time-out is tested first, because a program ended by our signal would also report
    // CrashExit.
    if (waitOrEndGroup(process, request.timeout, request.killGrace)) {
        result.outcome = ProcessResult::Outcome::timedOut;
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.outcome = ProcessResult::Outcome::crashed;
    } else {
        result.outcome = ProcessResult::Outcome::exited;
    }
    result.exitCode = process.exitCode();
    // Output is read for a timed-out or crashed program too, so callers get what it wrote before
    // it ended.
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

void runAsync(const ProcessRequest& request, QObject* owner, std::function<void(const ProcessResult&)> done)
{
    runInBackground(
        owner, [request] { return runBlocking(request); },
        [done = std::move(done)](const ProcessResult& result) { done(result); }, processPool());
}

bool waitOrEndGroup(QProcess& process, std::optional<std::chrono::milliseconds> timeout, std::chrono::milliseconds grace)
{
    // Taken before waiting, since QProcess reports 0 once the process has ended.
    const pid_t group = static_cast<pid_t>(process.processId());
    const int waitMs = timeout ? static_cast<int>(timeout->count()) : -1;
    // waitForFinished() also returns false for a process that has already ended, so the state is
    // checked before calling it a time-out.
    if (process.waitForFinished(waitMs) || process.state() == QProcess::NotRunning)
        return false;
    // A negative id addresses the whole group. With 0 the signal would go to Orlo's own group,
    // hence the check.
    if (group > 0)
        ::kill(-group, SIGTERM);
    const bool finished = process.waitForFinished(static_cast<int>(grace.count()));
    // Whatever of the group outlived the grace (the leader or children that
    // ignored SIGTERM) is killed.
    if (group > 0)
        ::kill(-group, SIGKILL);
    // SIGKILL cannot be ignored, so this waits without a bound for QProcess to collect the program
    // and its exit status.
    if (!finished)
        process.waitForFinished(-1);
    return true;
}

void startOwnSession()
{
    ::setsid();
}

std::optional<QString> findExecutable(const QString& name, const QString& searchPath)
{
    if (name.isEmpty())
        return std::nullopt;
    auto isExecutableFile = [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    };
    // A name with a slash, relative ones included, is tested as it stands and never looked up in
    // searchPath.
    if (name.contains(QLatin1Char('/')))
        return isExecutableFile(name) ? std::optional<QString>(name) : std::nullopt;
    // Folders are tried in order and the first match wins; empty entries are skipped, not taken as
    // the current folder.
    for (const QString& folder : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString candidate = folder + QLatin1Char('/') + name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace orlo::ProcessRunner
