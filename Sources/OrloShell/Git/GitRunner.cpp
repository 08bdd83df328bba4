#include "OrloShell/Git/GitRunner.h"

#include "OrloCore/Foundation/ProcessRunner.h"

#include <QProcess>
#include <QProcessEnvironment>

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

RunResult run(const QString& repo, const QStringList& arguments, const QByteArray& input,
              std::chrono::milliseconds timeout)
{
    // git reads "-C ''" as "stay where you are", which would ask the
    // application's own working folder instead of the repository.
    if (repo.isEmpty())
        return RunResult{-1, QStringLiteral("No repository folder was given."), false};

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));

    QProcess process;
    process.setProgram(executable());
    process.setArguments(QStringList{QStringLiteral("-C"), repo} + arguments);
    process.setProcessEnvironment(environment);
    // Error messages belong to the output: callers show them or look for them.
    process.setProcessChannelMode(QProcess::MergedChannels);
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

    // Waiting reads the pipe into the process's buffer as git writes, so a
    // large output never stalls git.
    if (ProcessRunner::waitOrEndGroup(process, timeout))
        return RunResult{-1, timedOutText(QStringLiteral("git"), timeout), true};
    const QByteArray output = process.readAll();

    const qint32 status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return RunResult{status, QString::fromUtf8(output), false};
}

} // namespace orlo::Git
