/*
 * Follows processes that are being shut down until they and the rest of their sessions are gone,
 * and kills them when their grace is over. watch() looks once directly and starts a timer if
 * something remains. Each poll() hands copies of the watched records to a background look, and
 * apply() takes the findings back on the main thread to kill, give up or report. m_looking keeps
 * it to one look at a time, and the table of watched records is touched on the main thread only.
 */
#include "OrloShell/Controller/ExitingProcesses.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloShell/Launch/ProcessGroup.h"

#include <QDateTime>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace orlo {

namespace {

const QLoggingCategory& processLog() { return log::category("processes"); }

// The session (field 6) and start time (field 22) of /proc/<pid>/stat; the
// fields are counted after the command name's closing parenthesis.
std::optional<std::pair<qint64, qint64>> sessionAndStart(int procFd, const char* pid)
{
    char path[64];
    std::snprintf(path, sizeof(path), "%s/stat", pid);
    const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
    // The process may have ended since its folder was listed; it is then left out of the scan.
    if (fd < 0)
        return std::nullopt;
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    const std::string_view stat(buffer, size_t(got));
    // A command name may itself hold spaces and parentheses, so the last ')' is the one that
    // closes it. In "42 (a) b) S 1 42 42" the name is "a) b", the state is S, and field 6, the
    // session, is the second 42 after it.
    const size_t close = stat.rfind(')');
    if (close == std::string_view::npos || close + 2 > stat.size())
        return std::nullopt;
    // Field 3 (state) first.
    std::string_view rest = stat.substr(close + 2);
    std::optional<qint64> session;
    for (int field = 3; field <= 22; ++field) {
        const size_t space = rest.find(' ');
        const std::string_view value = rest.substr(0, space);
        if (field == 6 || field == 22) {
            qint64 number = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            if (error != std::errc() || end != value.data() + value.size())
                return std::nullopt;
            if (field == 22)
                return session ? std::optional(std::pair{*session, number}) : std::nullopt;
            session = number;
        }
        if (space == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(space + 1);
    }
    return std::nullopt;
}

QList<ExitingProcesses::SessionMember> procSessionMembers(const QSet<qint32>& sessionIds)
{
    QList<ExitingProcesses::SessionMember> members;
    if (sessionIds.isEmpty())
        return members;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return members;
    const int procFd = ::dirfd(proc);
    while (const dirent* entry = ::readdir(proc)) {
        const std::string_view name(entry->d_name);
        qint32 pid = 0;
        // Only folders named by a whole number are processes: "self" does not parse, and a name
        // like "12x" stops before its end.
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc() || end != name.data() + name.size())
            continue;
        const auto found = sessionAndStart(procFd, entry->d_name);
        if (found && sessionIds.contains(qint32(found->first)))
            members.append({pid, qint32(found->first), found->second});
    }
    ::closedir(proc);
    return members;
}

} // namespace

ExitingProcesses::ExitingProcesses(QObject* parent)
    : QObject(parent), probe(std::make_shared<SystemProcessProbe>()), send(ProcessReaper::systemSignalSender()),
      sessionMembers(procSessionMembers)
{
    connect(&m_timer, &QTimer::timeout, this, &ExitingProcesses::poll);
}

qint64 ExitingProcesses::now() const { return QDateTime::currentMSecsSinceEpoch(); }

QList<ExitingProcesses::Finding> ExitingProcesses::lookAt(const QList<PanelProcessRecord>& records, const ProcessProbe& probe,
                                                          const Look& members, bool evenWhileRunning)
{
    QList<Finding> findings;
    QSet<qint32> sessions;
    for (const PanelProcessRecord& record : records) {
        findings.append({record, ProcessReaper::shouldReap(record, probe), {}});
        // Only a process that led its own session has one to look at; the
        // start time keeps processes of an older session with a reused id out.
        if ((evenWhileRunning || !findings.last().runs) && record.startTime && record.processGroup == record.pid)
            sessions.insert(record.pid);
    }
    if (sessions.isEmpty() || !members)
        return findings;
    const QList<SessionMember> found = members(sessions);
    for (Finding& finding : findings) {
        const PanelProcessRecord& record = finding.record;
        if (!sessions.contains(record.pid))
            continue;
        // The recorded process is left out because `runs` speaks for it. For a record with pid 500
        // started at tick 9000, a member 510 started at 9200 survives, while a member 505 started
        // at 8000 belongs to an older session and is passed over.
        for (const SessionMember& member : found)
            if (member.session == record.pid && member.startTime >= *record.startTime && member.pid != record.pid)
                finding.survivors.append(member.pid);
    }
    return findings;
}

void ExitingProcesses::killAll(const Finding& finding)
{
    // The recorded process is signalled only if the look still recognised it. Survivors are
    // handled one by one, since job control may have put them in different groups.
    if (finding.runs)
        ProcessReaper::kill({finding.record}, send);
    for (const qint32 pid : finding.survivors) {
        log::info(processLog(), QStringLiteral("killing process %1 left in the session of %2").arg(pid).arg(finding.record.executable));
        // Its own group, never the application's.
        if (const auto target = ProcessGroup::signalTarget(pid))
            send(*target, SIGKILL);
    }
}

void ExitingProcesses::watch(const PanelProcessRecord& record, double graceSeconds)
{
    // This look runs inside the call, so gone() and allGone() can be emitted before watch()
    // returns. The session is scanned only when the process itself has already ended, which keeps
    // the usual case short.
    if (lookAt({record}, *probe, sessionMembers, false).constFirst().isGone()) {
        emit gone(record);
        if (m_watched.isEmpty())
            emit allGone();
        return;
    }
    // The panel id is the key: watching the same panel again replaces the earlier record, deadline
    // and kill mark, and no gone() follows for the replaced record. A grace of 2.5 seconds sets
    // the deadline 2500 ms from now.
    m_watched.insert(record.panelId, Watched{record, now() + qint64(graceSeconds * 1000), false});
    if (!m_timer.isActive())
        m_timer.start(pollMilliseconds);
}

void ExitingProcesses::poll()
{
    // A look may take longer than the timer's interval; ticks are skipped until apply() clears the
    // flag, so looks never pile up.
    if (m_looking)
        return;
    if (m_watched.isEmpty()) {
        m_timer.stop();
        return;
    }
    QList<PanelProcessRecord> records;
    for (const Watched& watched : std::as_const(m_watched))
        records.append(watched.record);
    m_looking = true;
    // Sessions are listed even while the process runs, because apply() may kill on these very
    // findings and needs the survivors as well.
    runInBackground(
        this,
        [records, probe = probe, members = sessionMembers] { return lookAt(records, *probe, members, true); },
        [this](const QList<Finding>& findings) { apply(findings); }, m_lookQueue.pool());
}

void ExitingProcesses::apply(const QList<Finding>& findings)
{
    m_looking = false;
    const qint64 time = now();
    QList<PanelProcessRecord> ended;
    for (const Finding& finding : findings) {
        // A record watched anew since the look was asked waits for the next.
        const auto it = m_watched.find(finding.record.panelId);
        if (it == m_watched.end() || !(it->record == finding.record))
            continue;
        Watched& watched = it.value();
        if (finding.isGone()) {
            ended.append(watched.record);
            m_watched.erase(it);
            continue;
        }
        // The kill is sent once per record, and killAt then holds the time of the kill so that the
        // wait for giving up counts from there. After a kill at 5000 with a limit of 30000, a look
        // at 35000 still waits and one at 35100 gives up.
        if (!watched.killed && time >= watched.killAt) {
            killAll(finding);
            watched.killed = true;
            watched.killAt = time;
        } else if (watched.killed && time - watched.killAt > giveUpMilliseconds) {
            log::failure(processLog(), QStringLiteral("end panel process"),
                         QStringLiteral("%1 (pid %2) still runs after being killed").arg(watched.record.executable).arg(watched.record.pid));
            ended.append(watched.record);
            m_watched.erase(it);
        }
    }
    if (m_watched.isEmpty())
        m_timer.stop();
    // Signals go out after the table is up to date, because a connected slot may call watch()
    // again. That restarts the timer stopped above, and the check below then holds back allGone().
    for (const PanelProcessRecord& record : std::as_const(ended))
        emit gone(record);
    if (!ended.isEmpty() && m_watched.isEmpty())
        emit allGone();
}

} // namespace orlo
