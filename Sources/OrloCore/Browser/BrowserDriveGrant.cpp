/*
 * Picks a random port for a grant from the dynamic range, leaving out the ports Linux uses for
 * outgoing connections, which it reads from /proc. An unreadable or malformed range is not an
 * error: the draw then covers the whole dynamic range.
 */
#include "OrloCore/Browser/BrowserDriveGrant.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>

namespace orlo {

namespace {

constexpr int dynamicFirst = 49152;
constexpr int dynamicLast = 65535;

} // namespace

quint16 BrowserDriveGrant::randomEphemeralPort() { return randomEphemeralPort(outgoingPorts()); }

quint16 BrowserDriveGrant::randomEphemeralPort(std::optional<PortRange> outgoing)
{
    // The dynamic range's ports below and above the system's range.
    int below = 0;
    int above = 0;
    if (outgoing && outgoing->first <= outgoing->last) {
        // With 32768 to 60999, below is clamped from -16384 to 0 and above is 4536.
        below = std::clamp(outgoing->first - dynamicFirst, 0, dynamicLast - dynamicFirst + 1);
        above = std::clamp(dynamicLast - outgoing->last, 0, dynamicLast - dynamicFirst + 1);
    }
    if (below + above == 0)
        return quint16(dynamicFirst + int(QRandomGenerator::system()->bounded(dynamicLast - dynamicFirst + 1)));
    const int drawn = int(QRandomGenerator::system()->bounded(below + above));
    // For 50000 to 60000, below is 848 and above 5535: a draw of 847 gives 49999, a draw of 848
    // jumps the gap to 60001.
    return quint16(drawn < below ? dynamicFirst + drawn : dynamicLast - above + 1 + (drawn - below));
}

std::optional<BrowserDriveGrant::PortRange> BrowserDriveGrant::outgoingPorts()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // simplified() turns the tab into a space and drops the final newline, so two fields remain.
    const QList<QByteArray> fields = file.read(64).simplified().split(' ');
    bool firstRead = false;
    bool lastRead = false;
    const PortRange range{fields.value(0).toInt(&firstRead), fields.value(1).toInt(&lastRead)};
    if (fields.size() != 2 || !firstRead || !lastRead || range.first > range.last)
        return std::nullopt;
    return range;
}

} // namespace orlo
