/*
 * Identifies a process by its start time and the current boot id, both read from /proc. The stat
 * line is cut into fields after the process name, the start time is taken by position, and of
 * joins it with the boot id. A read or parse that fails gives no value, so a partial identity is
 * never returned.
 */
#include "ProcessIdentity.h"

#include <QFile>

namespace orlo {

namespace {

std::optional<QByteArray> readProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Files under /proc report no size: read until the end.
    QByteArray data = file.readAll();
    if (data.isEmpty())
        return std::nullopt;
    return data;
}

} // namespace

// The views point into stat, so the byte array must outlive the list and stay unchanged.
QList<QByteArrayView> ProcessIdentity::fieldsAfterName(const QByteArray& stat)
{
    QList<QByteArrayView> fields;
    // The fields start after the last ")"; the kernel writes one space
    // between them.
    const qsizetype close = stat.lastIndexOf(')');
    // The name may itself hold spaces and brackets, hence the search from the end: "42 (a) b) S 1"
    // yields "S" and "1".
    if (close < 0)
        return fields;
    QByteArrayView rest = QByteArrayView(stat).sliced(close + 1).trimmed();
    fields.reserve(24);
    while (!rest.isEmpty()) {
        const qsizetype space = rest.indexOf(' ');
        fields.append(space < 0 ? rest : rest.first(space));
        rest = space < 0 ? QByteArrayView() : rest.sliced(space + 1).trimmed();
    }
    return fields;
}

std::optional<qint64> ProcessIdentity::startTimeFromStat(const QByteArray& stat)
{
    // Field 22 is the twentieth after the name.
    const QList<QByteArrayView> fields = fieldsAfterName(stat);
    // The first field after the name is number 3 and sits at index 0, so number 22 sits at index
    // 19 and at least 20 fields are needed.
    constexpr qsizetype index = 22 - 3;
    if (fields.size() <= index)
        return std::nullopt;
    bool ok = false;
    const qint64 value = fields.at(index).toLongLong(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

std::optional<qint64> ProcessIdentity::startTimeOf(qint32 pid)
{
    if (pid <= 0)
        return std::nullopt;
    const auto stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat)
        return std::nullopt;
    return startTimeFromStat(*stat);
}

std::optional<QString> ProcessIdentity::currentBootId()
{
    const auto data = readProcFile(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!data)
        return std::nullopt;
    // The kernel ends the id with a line break, which would spoil comparisons if it were kept.
    const QString id = QString::fromLatin1(data->trimmed());
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

std::optional<ProcessIdentity> ProcessIdentity::of(qint32 pid)
{
    const auto start = startTimeOf(pid);
    const auto boot = currentBootId();
    // Start times count from boot, so the same pid and tick can recur after a restart; only with
    // the boot id do they tell processes apart.
    if (!start || !boot)
        return std::nullopt;
    return ProcessIdentity{*start, *boot};
}

} // namespace orlo
