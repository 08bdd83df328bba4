#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// What tells one process apart from a later one that reuses its pid: the
// process's start time (clock ticks after boot, field 22 of /proc/<pid>/stat)
// and the id of the boot it started in.
struct ProcessIdentity {
    qint64 startTime = 0;
    QString bootId;

    bool operator==(const ProcessIdentity&) const = default;

    // The identity of a running process; no value when it is gone or /proc
    // cannot be read.
    static std::optional<ProcessIdentity> of(qint32 pid);

    // The fields of a /proc/<pid>/stat line after the command name (field 2),
    // which may hold blanks and parentheses: field 3 (the state) first. Views
    // into `stat`.
    static QList<QByteArrayView> fieldsAfterName(const QByteArray& stat);
    // Field 22 of a /proc/<pid>/stat line. The command name (field 2) may hold
    // blanks and parentheses, so fields are counted after the last ")".
    static std::optional<qint64> startTimeFromStat(const QByteArray& stat);
    // The start time of a running process.
    static std::optional<qint64> startTimeOf(qint32 pid);
    // /proc/sys/kernel/random/boot_id, trimmed.
    static std::optional<QString> currentBootId();
};

} // namespace orlo
