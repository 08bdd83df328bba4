/*
 * Samples processes from their "stat" files and keeps those that belong with the host process.
 * `snapshot` lists the proc folder, has `parse` turn each file into a sample, and lets
 * `withinReach` choose which ones to return. The process ids left out are remembered between
 * snapshots under a lock, so that later ones can pass over them unread. Installed memory comes
 * from a separate system call and shares none of this state.
 */
#include "OrloShell/Probes/ResourceProbe.h"
#include "OrloShell/Launch/ProcessIdentity.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace orlo {

namespace {

// Reads a small file whole; /proc files report no size, so read to the end.
std::optional<QByteArray> readSmallFile(const QByteArray& path)
{
    // O_CLOEXEC keeps the descriptor from being inherited by a program started while the file is
    // open.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal may interrupt the read before it gives any data; it is tried again, not
            // taken as a failure.
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

// The whole text has to be a decimal number: "12x" gives none, so a damaged field is never taken
// for 0.
std::optional<qint64> signedField(QByteArrayView text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<quint64> unsignedField(QByteArrayView text)
{
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 10);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// The session id is needed only to decide what is within reach; `snapshot` returns the sample
// without it.
struct Reading {
    ProcessSample sample;
    qint32 session = 0;
};

// The session id, field 6 of a "stat" file; 0 when it does not parse.
qint32 sessionOf(const QByteArray& stat)
{
    const QList<QByteArrayView> fields = ProcessIdentity::fieldsAfterName(stat);
    return fields.size() > 3 ? qint32(signedField(fields[3]).value_or(0)) : 0;
}

// The host, its descendants and the members of their sessions other than
// the host's own; empty when the host was not read.
QSet<qint32> withinReach(const QHash<qint32, Reading>& read, qint32 hostPid)
{
    const auto host = read.constFind(hostPid);
    if (host == read.cend())
        return {};
    // Remembers the answer for each process met, so shared ancestors are climbed once. The host is
    // the seed that makes a chain count.
    QHash<qint32, bool> below{{hostPid, true}};
    const auto isBelowHost = [&](qint32 pid) {
        QList<qint32> chain;
        bool found = false;
        // The bound ends the climb if the parents form a loop: a chain longer than the number of
        // processes read must repeat one.
        for (qint32 up = pid; chain.size() <= read.size(); ) {
            if (const auto known = below.constFind(up); known != below.cend()) {
                found = *known;
                break;
            }
            chain.append(up);
            // A parent that was not read ends the chain as not below the host. That also fits a
            // parent skipped by `snapshot`, which was out of reach when last read.
            const auto reading = read.constFind(up);
            if (reading == read.cend())
                break;
            up = reading->sample.ppid;
        }
        // The answer holds for every link. With host 10, 20 under it and 30 under 20, climbing
        // from 30 settles 20 as well.
        for (qint32 link : chain)
            below.insert(link, found);
        return found;
    };
    QSet<qint32> within, sessions;
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        if (isBelowHost(it.key())) {
            within.insert(it.key());
            sessions.insert(it->session);
        }
    }
    // The host's own session may hold unrelated processes, such as the shell that started it, so
    // sharing it proves nothing. Session 0 stands for an id that did not parse and is also what
    // kernel threads report.
    sessions.remove(host->session);
    sessions.remove(0);
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        if (sessions.contains(it->session))
            within.insert(it.key());
    }
    return within;
}

} // namespace

SystemResourceProbe::SystemResourceProbe() : m_hostPid(qint32(::getpid())) {}

SystemResourceProbe::SystemResourceProbe(QString procRoot, qint32 hostPid)
    : m_procRoot(std::move(procRoot)), m_hostPid(hostPid)
{
}

std::optional<ProcessSample> SystemResourceProbe::parse(qint32 pid, const QByteArray& stat, long ticksPerSecond,
                                                        long pageSize)
{
    // `sysconf` gives -1 on failure, and the tick rate is a divisor below.
    if (ticksPerSecond <= 0 || pageSize <= 0)
        return std::nullopt;
    const QList<QByteArrayView> fields = ProcessIdentity::fieldsAfterName(stat);
    // fields[0] is the state (field 3 of the file); ppid, pgrp, utime, stime
    // and the resident pages are fields 4, 5, 14, 15 and 24.
    if (fields.size() < 22)
        return std::nullopt;
    // An index is the field's number less 3, so field 24 is `fields[21]` and at least 22 entries
    // are needed.
    const auto ppid = signedField(fields[1]);
    const auto pgrp = signedField(fields[2]);
    const auto utime = unsignedField(fields[11]);
    const auto stime = unsignedField(fields[12]);
    const auto resident = unsignedField(fields[21]);
    if (!ppid || !pgrp || !utime || !stime || !resident)
        return std::nullopt;

    ProcessSample sample;
    sample.pid = pid;
    sample.ppid = static_cast<qint32>(*ppid);
    sample.pgid = static_cast<qint32>(*pgrp);
    sample.footprintBytes = *resident * static_cast<quint64>(pageSize);
    // For 250 ticks at 100 a second, the two parts are 2 seconds and 50 ticks: 2,000,000,000 +
    // 500,000,000 nanoseconds.
    const quint64 ticks = *utime + *stime;
    const quint64 perSecond = static_cast<quint64>(ticksPerSecond);
    // Whole seconds and the rest apart, so large counters do not overflow.
    sample.cpuNanos = (ticks / perSecond) * 1'000'000'000ULL + (ticks % perSecond) * 1'000'000'000ULL / perSecond;
    return sample;
}

// One read of each process's "stat" file, which holds the parent, group,
// session, processor time and resident pages alike.
QList<ProcessSample> SystemResourceProbe::snapshot() const
{
    // Held to the end, since this const method changes both the snapshot counter and the set of
    // skipped processes.
    QMutexLocker locker(&m_lock);
    const QByteArray root = m_procRoot.toLocal8Bit();
    DIR* dir = ::opendir(root.constData());
    if (!dir)
        return {};
    // The counter is tested before it is raised, so snapshots 0, 60, 120 and so on read
    // everything. A folder that cannot be opened returns earlier and is not counted.
    const bool readAll = m_snapshots++ % fullReadEvery == 0;
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    QHash<qint32, Reading> read;
    QList<qint32> order;
    QSet<qint32> stillElsewhere;
    QByteArray path;
    while (const dirent* entry = ::readdir(dir)) {
        bool ok = false;
        const qint32 pid = QByteArrayView(entry->d_name).toInt(&ok, 10);
        if (!ok || pid <= 0)
            continue;
        // Carried over only while still listed: an id missing from one listing is forgotten, and
        // is read afresh if it appears again.
        if (!readAll && m_elsewhere.contains(pid)) {
            stillElsewhere.insert(pid);
            continue;
        }
        path = root;
        path.append('/').append(entry->d_name).append("/stat");
        // A process may end between the listing and the read: it is skipped.
        const auto stat = readSmallFile(path);
        if (!stat)
            continue;
        // A process whose text does not parse goes into neither group, so the next snapshot tries
        // it again.
        if (auto sample = parse(pid, *stat, ticksPerSecond, pageSize)) {
            read.insert(pid, {*sample, sessionOf(*stat)});
            order.append(pid);
        }
    }
    ::closedir(dir);

    QList<ProcessSample> samples;
    samples.reserve(read.size());
    const QSet<qint32> within = withinReach(read, m_hostPid);
    for (qint32 pid : std::as_const(order)) {
        // `within` holds at least the host whenever the host was read, so empty means there is
        // nothing to choose by. Every process read is then returned and none is newly marked for
        // skipping.
        if (within.isEmpty() || within.contains(pid))
            samples.append(read[pid].sample);
        else
            stillElsewhere.insert(pid);
    }
    m_elsewhere = std::move(stillElsewhere);
    return samples;
}

quint64 SystemResourceProbe::installedBytes() const
{
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return 0;
    // `totalram` counts units of `mem_unit` bytes: 1,048,576 units of 4096 are 4 GiB. A unit of 0
    // is taken as bytes.
    const quint64 unit = info.mem_unit == 0 ? 1 : info.mem_unit;
    return static_cast<quint64>(info.totalram) * unit;
}

} // namespace orlo
