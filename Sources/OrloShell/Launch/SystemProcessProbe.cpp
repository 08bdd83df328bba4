/*
 * Answers the probe's questions with kill, getpgid and readlink, and leaves start time and boot id
 * to ProcessIdentity.
 */
#include "OrloShell/Launch/ProcessIdentity.h"
#include "OrloShell/Launch/ProcessProbe.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace orlo {

bool SystemProcessProbe::isAlive(qint32 pid) const
{
    // Zero or a negative number would ask kill about process groups, not one process.
    if (pid <= 0)
        return false;
    if (kill(pid, 0) == 0)
        return true;
    return errno == EPERM;
}

std::optional<qint32> SystemProcessProbe::processGroup(qint32 pid) const
{
    // getpgid(0) would return the caller's own group.
    if (pid <= 0)
        return std::nullopt;
    const pid_t group = getpgid(pid);
    if (group < 0)
        return std::nullopt;
    return group;
}

std::optional<QString> SystemProcessProbe::executablePath(qint32 pid) const
{
    if (pid <= 0)
        return std::nullopt;
    const QByteArray link = QStringLiteral("/proc/%1/exe").arg(pid).toLatin1();
    char buffer[1024] = {};
    const ssize_t length = readlink(link.constData(), buffer, sizeof buffer);
    // readlink cuts a long target without an error, so a full buffer may hold a partial path and
    // is refused; 1023 bytes is the longest accepted.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer))
        return std::nullopt;
    return QString::fromUtf8(buffer, length);
}

std::optional<qint64> SystemProcessProbe::startTime(qint32 pid) const
{
    return ProcessIdentity::startTimeOf(pid);
}

std::optional<QString> SystemProcessProbe::bootId() const
{
    return ProcessIdentity::currentBootId();
}

} // namespace orlo
