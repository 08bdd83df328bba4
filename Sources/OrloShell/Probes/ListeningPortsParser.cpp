/*
 * Reads lsof's field output in one pass that carries state from line to line: a "p" line sets the
 * current process, later lines add its command or descriptor, and an "n" line combines what has
 * been gathered into an entry. The order of the lines therefore matters, and a new "p" line clears
 * what the previous process left behind. A line that does not parse is skipped and the reading
 * goes on.
 */
#include "OrloShell/Probes/ListeningPortsParser.h"

#include <QSet>

#include <optional>
#include <utility>

namespace orlo::ListeningPortsParser {

namespace {

// Calls body(tag, value) for each line of lsof's field output ("p123", "cnode",
// "n*:8080"): the first character is the field, the rest its value.
template <class Body>
void forEachField(const QString& output, Body body)
{
    // Dropping empty lines is what makes line.front() valid below. The value handed to body is a
    // view into lines, so body must copy whatever it keeps.
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines)
        body(line.front(), QStringView(line).mid(1));
}

std::optional<qint32> parsePid(QStringView value)
{
    bool ok = false;
    const qint32 pid = value.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return pid;
}

// Decimal digits with an optional sign only: toInt also accepts leading and
// trailing spaces, which lsof never writes.
bool isDecimal(QStringView value)
{
    // Checks the form only, not the range: "99999999999" passes here and is refused later by
    // toInt's ok flag.
    if (value.isEmpty())
        return false;
    qsizetype start = (value.front() == u'-' || value.front() == u'+') ? 1 : 0;
    if (start == value.size())
        return false;
    for (qsizetype i = start; i < value.size(); ++i) {
        if (value[i] < u'0' || value[i] > u'9')
            return false;
    }
    return true;
}

} // namespace

QList<ListeningPort> parsePorts(const QString& output)
{
    QList<ListeningPort> result;
    std::optional<qint32> pid;
    std::optional<QString> command;
    QSet<std::pair<qint32, int>> seen;

    forEachField(output, [&](QChar tag, QStringView value) {
        if (tag == u'p') {
            // A malformed process id clears the current one, so the lines after it are not
            // credited to the process before.
            pid = isDecimal(value) ? parsePid(value) : std::nullopt;
            command.reset();
        } else if (tag == u'c') {
            command = value.toString();
        } else if (tag == u'n') {
            if (!pid || !command)
                return;
            // The last colon is the one before the port, as IPv6 addresses hold colons themselves:
            // "[::1]:3000" gives "3000". In "*:*" the text after it is no number and the line is
            // dropped.
            const qsizetype colon = value.lastIndexOf(u':');
            if (colon < 0)
                return;
            const QStringView portText = value.mid(colon + 1);
            if (!isDecimal(portText))
                return;
            bool ok = false;
            const int port = portText.toInt(&ok, 10);
            if (!ok)
                return;
            // A process listening on the same port over IPv4 and IPv6 yields one entry, the first.
            // Two processes sharing a port keep one each.
            const std::pair<qint32, int> key{*pid, port};
            if (seen.contains(key))
                return;
            seen.insert(key);
            result.append(ListeningPort{*pid, port, *command});
        }
    });
    return result;
}

QMap<qint32, QString> parseCwds(const QString& output)
{
    QMap<qint32, QString> result;
    std::optional<qint32> pid;
    std::optional<QString> descriptor;

    forEachField(output, [&](QChar tag, QStringView value) {
        if (tag == u'p') {
            pid = isDecimal(value) ? parsePid(value) : std::nullopt;
            descriptor.reset();
        } else if (tag == u'f') {
            descriptor = value.toString();
        } else if (tag == u'n') {
            // An unset descriptor compares unequal to "cwd", so a name without a preceding "f"
            // line is ignored.
            if (pid && descriptor == QStringLiteral("cwd") && !value.isEmpty())
                result.insert(*pid, value.toString());
        }
    });
    return result;
}

} // namespace orlo::ListeningPortsParser
