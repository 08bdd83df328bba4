#include "OrloShell/Git/GitRunner.h"

#include "OrloCore/Foundation/ProcessRunner.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/types.h>

namespace orlo::Git {

QString executable()
{
    return QStringLiteral("/usr/bin/git");
}

QString timedOutText(const QString& program, std::chrono::milliseconds timeout)
{
    return QStringLiteral("%1 did not finish within %2 s and was ended.").arg(program).arg(timeout.count() / 1000.0);
}

RunResult run(const QString& repo, const QStringList& arguments, std::chrono::milliseconds timeout)
{
    return run(repo, arguments, QByteArray(), timeout);
}

namespace {

// Waits for git until it exits or the stop is asked; true when it was stopped.
bool waitOrStop(QProcess& process, RunStop& stop)
{
    const pid_t group = static_cast<pid_t>(process.processId());
    while (!process.waitForFinished(100)) {
        if (process.state() == QProcess::NotRunning)
            return false;
        if (!stop.isRequested())
            continue;
        if (group > 0)
            ::kill(-group, SIGTERM);
        const bool finished = process.waitForFinished(2000);
        // Whatever of the group outlived the grace is killed.
        if (group > 0)
            ::kill(-group, SIGKILL);
        if (!finished)
            process.waitForFinished(-1);
        return true;
    }
    return false;
}

// What git wrote to standard error when it was kept apart (nothing in
// merged mode, where it is part of the output).
QString errorsOf(QProcess& process)
{
    // A run's messages are in its output already; asking for them apart
    // would only have Qt warn, once per git run.
    if (process.processChannelMode() == QProcess::MergedChannels)
        return {};
    return QString::fromUtf8(process.readAllStandardError());
}

// With a stop, the run has no time-out and ends when git does or the stop
// is asked. A read keeps git's standard error apart from its output.
RunResult runProcess(const QString& repo, const QStringList& arguments, const QByteArray& input,
                     std::chrono::milliseconds timeout, std::optional<qint64> maxOutput, RunStop* stop = nullptr,
                     bool isRead = false)
{
    // git reads "-C ''" as "stay where you are", which would ask the
    // application's own working folder instead of the repository.
    if (repo.isEmpty())
        return RunResult{-1, QStringLiteral("No repository folder was given."), false};

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));

    QProcess process;
    process.setProgram(executable());
    process.setArguments(QStringList{QStringLiteral("-C"), repo} + (isRead ? readConfiguration() : QStringList())
                         + arguments);
    process.setProcessEnvironment(environment);
    // Error messages belong to a run's output: callers show them or look for
    // them. A read's output is parsed, its messages never.
    process.setProcessChannelMode(isRead ? QProcess::SeparateChannels : QProcess::MergedChannels);
    if (input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    // No controlling terminal: git never asks on a terminal for credentials.
    process.setChildProcessModifier(&ProcessRunner::startOwnSession);
    process.start();
    if (!process.waitForStarted(-1))
        return RunResult{-1, process.errorString(), false};
    if (!input.isEmpty()) {
        // Written while git runs: waiting below feeds the pipe as git reads.
        process.write(input);
        process.closeWriteChannel();
    }

    if (maxOutput) {
        // Read as git writes, never holding more than the limit.
        QByteArray output;
        QDeadlineTimer deadline(timeout);
        while (process.state() != QProcess::NotRunning && output.size() <= *maxOutput && !deadline.hasExpired()) {
            process.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 100)));
            output += process.read(*maxOutput + 1 - output.size());
        }
        if (output.size() <= *maxOutput)
            output += process.read(*maxOutput + 1 - output.size());
        const bool cut = output.size() > *maxOutput;
        if (cut || process.state() != QProcess::NotRunning) {
            ProcessRunner::waitOrEndGroup(process, std::chrono::milliseconds(0));
            if (!cut)
                return RunResult{-1, timedOutText(QStringLiteral("git"), timeout), true, false};
            output.truncate(*maxOutput);
            return RunResult{-1, QString::fromUtf8(output), false, true, false, errorsOf(process)};
        }
        const qint32 status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return RunResult{status, QString::fromUtf8(output), false, false, false, errorsOf(process)};
    }

    // Waiting reads the pipe into the process's buffer as git writes, so a
    // large output never stalls git.
    if (stop) {
        if (waitOrStop(process, *stop))
            return RunResult{-1, QStringLiteral("git was stopped."), false, false, true};
    } else if (ProcessRunner::waitOrEndGroup(process, timeout))
        return RunResult{-1, timedOutText(QStringLiteral("git"), timeout), true};
    const QByteArray output = process.readAllStandardOutput();

    const qint32 status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return RunResult{status, QString::fromUtf8(output), false, false, false, errorsOf(process)};
}

} // namespace

RunResult run(const QString& repo, const QStringList& arguments, const QByteArray& input,
              std::chrono::milliseconds timeout)
{
    return runProcess(repo, arguments, input, timeout, std::nullopt);
}

RunResult runBounded(const QString& repo, const QStringList& arguments, qint64 maxOutput,
                     std::chrono::milliseconds timeout)
{
    return runProcess(repo, arguments, QByteArray(), timeout, std::max<qint64>(maxOutput, 0));
}

QStringList readConfiguration()
{
    static const QStringList pairs{
        // No colours, whatever a colour setting of a command asks.
        QStringLiteral("color.ui=never"), QStringLiteral("color.diff=never"), QStringLiteral("color.status=never"),
        QStringLiteral("color.branch=never"),
        // Paths as git quotes them by default, with "a/" and "b/" before them,
        // relative to the top of the checkout, an empty context line with its
        // space, files in git's own order.
        QStringLiteral("core.quotePath=true"), QStringLiteral("diff.noprefix=false"),
        QStringLiteral("diff.mnemonicPrefix=false"), QStringLiteral("diff.relative=false"),
        QStringLiteral("diff.suppressBlankEmpty=false"), QStringLiteral("diff.orderFile=/dev/null"),
        // Renames found, copies never (a copy is a new file).
        QStringLiteral("diff.renames=true"), QStringLiteral("status.renames=true"),
        // A submodule is one file whose commit moved, never hidden.
        QStringLiteral("diff.submodule=short"), QStringLiteral("diff.ignoreSubmodules=none"),
        QStringLiteral("status.submoduleSummary=false"),
        // Every untracked file by its own name.
        QStringLiteral("status.showUntrackedFiles=all"),
        // A log's text in UTF-8, without signature checks, from the first
        // commit on; lists never in columns.
        QStringLiteral("i18n.logOutputEncoding=UTF-8"), QStringLiteral("log.showSignature=false"),
        QStringLiteral("log.showRoot=true"), QStringLiteral("column.ui=never")};
    static const QStringList arguments = [] {
        QStringList list;
        for (const QString& pair : pairs)
            list << QStringLiteral("-c") << pair;
        return list;
    }();
    return arguments;
}

RunResult read(const QString& repo, const QStringList& arguments, std::chrono::milliseconds timeout)
{
    return runProcess(repo, arguments, QByteArray(), timeout, std::nullopt, nullptr, true);
}

RunResult readBounded(const QString& repo, const QStringList& arguments, qint64 maxOutput,
                      std::chrono::milliseconds timeout)
{
    return runProcess(repo, arguments, QByteArray(), timeout, std::max<qint64>(maxOutput, 0), nullptr, true);
}

RunResult runUntilStopped(const QString& repo, const QStringList& arguments, const std::shared_ptr<RunStop>& stop)
{
    RunStop never;
    return runProcess(repo, arguments, QByteArray(), defaultTimeout, std::nullopt, stop ? stop.get() : &never);
}

} // namespace orlo::Git
