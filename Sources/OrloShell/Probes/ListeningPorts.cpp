/*
 * Finds the TCP ports on which local processes listen and groups them for a project folder.
 * detect() runs lsof twice: first for the listening ports, then for the working directories of the
 * processes found. It joins the two by process id and hands the result to PortGrouping. Both runs
 * go through spawnWithTimeout, which turns a failure into empty text, so trouble with lsof shows
 * up as missing data and not as an error.
 */
#include "OrloShell/Probes/ListeningPorts.h"

#include "OrloCore/Foundation/ProcessRunner.h"
#include "OrloShell/Probes/ListeningPortsParser.h"
#include "OrloShell/Probes/PortGrouping.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <chrono>

namespace orlo::ListeningPorts {

namespace {

constexpr double lsofTimeoutSeconds = 2.0;

} // namespace

QString spawnWithTimeout(const QString& executable, const QStringList& args, double timeoutSeconds)
{
    ProcessRequest request;
    request.program = executable;
    request.arguments = args;
    // 2.0 seconds become 2000 ms, used both as the timeout and as the grace period.
    const auto limit = std::chrono::milliseconds(static_cast<qint64>(timeoutSeconds * 1000.0));
    request.timeout = limit;
    request.killGrace = limit;
    const ProcessResult result = ProcessRunner::runBlocking(request);
    switch (result.outcome) {
    // The exit code is not looked at: lsof reports failure when one of the processes asked for is
    // gone, yet still prints the others.
    case ProcessResult::Outcome::exited:
    case ProcessResult::Outcome::crashed:
        return QString::fromUtf8(result.standardOutput);
    case ProcessResult::Outcome::timedOut:
    case ProcessResult::Outcome::failedToStart:
        break;
    }
    // Output of a run that timed out is dropped, even if some had arrived.
    return {};
}

PortGroups detect(const QString& projectPath)
{
    return detect(projectPath, QString::fromLatin1(defaultLsofPath));
}

PortGroups detect(const QString& projectPath, const QString& lsofPath)
{
    const QString listening = spawnWithTimeout(
        lsofPath, {QStringLiteral("-nP"), QStringLiteral("-iTCP"), QStringLiteral("-sTCP:LISTEN"), QStringLiteral("-F")},
        lsofTimeoutSeconds);
    // Orlo's own ports (its tool servers, an agent's browser endpoint) are no
    // project's server, wherever Orlo works.
    QList<ListeningPort> ports = ListeningPortsParser::parsePorts(listening);
    const qint32 own = qint32(QCoreApplication::applicationPid());
    ports.removeIf([own](const ListeningPort& port) { return port.pid == own; });
    // Also spares the second run, which would have an empty process list.
    if (ports.isEmpty())
        return {};

    // A process listening on 3000 and 3001 is asked about once. The sorting gives the arguments a
    // fixed order, which QSet does not.
    QList<qint32> pids;
    {
        QSet<qint32> distinct;
        for (const ListeningPort& port : ports)
            distinct.insert(port.pid);
        pids = QList<qint32>(distinct.begin(), distinct.end());
        std::sort(pids.begin(), pids.end());
    }
    // Joined with commas for -p. The -a below makes lsof require both the process and the cwd
    // entry; without it either would be enough, and unrelated processes would be listed.
    QStringList pidTexts;
    for (qint32 pid : pids)
        pidTexts.append(QString::number(pid));

    // Debian's lsof writes only the fields it is asked for: "f" must be named
    // beside "n", or the working-directory lines cannot be told apart.
    const QString cwdOutput = spawnWithTimeout(
        lsofPath,
        {QStringLiteral("-a"), QStringLiteral("-p"), pidTexts.join(u','), QStringLiteral("-d"), QStringLiteral("cwd"),
         QStringLiteral("-F"), QStringLiteral("fn")},
        lsofTimeoutSeconds);
    const QMap<qint32, QString> cwds = ListeningPortsParser::parseCwds(cwdOutput);

    QList<DetectedPort> detected;
    detected.reserve(ports.size());
    for (const ListeningPort& port : ports) {
        DetectedPort entry{port.port, port.pid, port.command, std::nullopt};
        const auto found = cwds.constFind(port.pid);
        // A process without a known directory, perhaps ended since the first run, keeps its port
        // with no cwd.
        if (found != cwds.constEnd())
            entry.cwd = *found;
        detected.append(entry);
    }
    return PortGrouping::group(detected, projectPath);
}

} // namespace orlo::ListeningPorts
