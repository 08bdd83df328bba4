/*
 * Reads /proc to find running agent processes and judges whether a panel began a given session.
 * `read` records the matching processes at one moment; `beganIn` later judges that record against
 * the panel's process ids, which `tree` can supply, without looking at /proc again. `workingIn`
 * goes another way, by the agent's own record files, each checked against the start time of the
 * process it names.
 */
#include "OrloShell/Probes/SessionWriters.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloShell/Launch/ProcessIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace orlo {

namespace {

// A process's "stat" line; empty for a process not running.
QByteArray statLine(const QString& procRoot, const QString& pid)
{
    QFile stat(procRoot + QLatin1Char('/') + pid + QStringLiteral("/stat"));
    return stat.open(QIODevice::ReadOnly) ? stat.read(4096) : QByteArray();
}

// The parent of each process: the field after the state.
QHash<qint32, qint32> parents(const QString& procRoot)
{
    QHash<qint32, qint32> parentOf;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint32 pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        const QByteArray text = statLine(procRoot, entry);
        // The views hold no bytes of their own, so `text` has to outlive them.
        const QList<QByteArrayView> fields = ProcessIdentity::fieldsAfterName(text);
        if (fields.size() > 1)
            parentOf.insert(pid, fields[1].toInt());
    }
    return parentOf;
}

// Turns the parent map round and walks down from the root, which is in the result even when it is
// not running. With parents 20→10, 30→20 and 40→1, root 10 gives {10, 20, 30}. The entries are
// read one after another, not at one instant, so the `contains` test also ends the walk should
// they form a loop.
QSet<qint32> descendants(qint32 root, const QHash<qint32, qint32>& parentOf)
{
    QHash<qint32, QList<qint32>> children;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
        children[it.value()].append(it.key());
    QSet<qint32> tree{root};
    QList<qint32> open{root};
    while (!open.isEmpty()) {
        const qint32 pid = open.takeLast();
        for (qint32 child : children.value(pid))
            if (!tree.contains(child)) {
                tree.insert(child);
                open.append(child);
            }
    }
    return tree;
}

QString resolved(const QString& path)
{
    // The canonical path is empty for a path that does not exist; the cleaned text then stands in,
    // so two spellings of a missing folder can still compare equal.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

QSet<qint32> SessionWriters::tree(qint32 root, const QString& procRoot)
{
    return descendants(root, parents(procRoot));
}

SessionWriters SessionWriters::read(const QString& sessionId, const QStringList& programNames, qint32 applicationPid,
                                    const QString& procRoot)
{
    SessionWriters writers;
    if (sessionId.isEmpty() || programNames.isEmpty())
        return writers;
    // One reading of the parents serves both the loop and `ours`, so the two agree on who descends
    // from whom.
    const QHash<qint32, qint32> parentOf = parents(procRoot);
    const QSet<qint32> ours = descendants(applicationPid, parentOf);
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        const qint32 pid = it.key();
        const QString folder = procRoot + QLatin1Char('/') + QString::number(pid);
        QFile comm(folder + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        // The program's own name too: a name longer than the kernel keeps
        // is cut short in "comm".
        const QString program = QFileInfo(QFile::symLinkTarget(folder + QStringLiteral("/exe"))).fileName();
        bool agent = false;
        for (const QString& wanted : programNames)
            agent = agent || name.startsWith(wanted) || program.startsWith(wanted);
        if (!agent)
            continue;
        Seen seen;
        seen.pid = pid;
        seen.cwd = resolved(QFile::symLinkTarget(folder + QStringLiteral("/cwd")));
        seen.ours = ours.contains(pid);
        const QString fds = folder + QStringLiteral("/fd");
        for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = QFile::symLinkTarget(fds + QLatin1Char('/') + fd);
            // The link of a deleted file ends in " (deleted)", so a transcript removed while open
            // does not count.
            if (target.contains(sessionId) && target.endsWith(QStringLiteral(".jsonl"))) {
                seen.holdsTranscript = true;
                break;
            }
        }
        writers.seen.append(seen);
    }
    return writers;
}

bool SessionWriters::workingIn(const QString& sessionId, const QSet<qint32>& pids, const QString& recordsFolder,
                               const QString& procRoot)
{
    // A record without a "sessionId" reads as an empty string, which would equal an empty id asked
    // for.
    if (sessionId.isEmpty())
        return false;
    for (qint32 pid : pids) {
        // The agent's own file: read without waiting, regular and small only.
        const Result<QByteArray> text = files::readRegularFile(
            recordsFolder + QLatin1Char('/') + QString::number(pid) + QStringLiteral(".json"), 64 * 1024, files::Links::follow);
        if (!text)
            continue;
        // One caught while it is rewritten reads cut short: as no record.
        const QJsonObject record = QJsonDocument::fromJson(*text).object();
        if (record.value(QStringLiteral("sessionId")).toString() != sessionId)
            continue;
        bool numeric = false;
        // A text that is no number converts to 0, so `numeric` has to be tested beside the value.
        const qint64 recorded = record.value(QStringLiteral("procStart")).toString().toLongLong(&numeric);
        if (numeric && recorded == ProcessIdentity::startTimeFromStat(statLine(procRoot, QString::number(pid))))
            return true;
    }
    return false;
}

// An open transcript outweighs the folder. If any agent held it, the answer is whether one of the
// holders is in the panel's tree, even when no outside agent shared the folder. Only with no
// holder does the folder decide, and then a record with no agents at all gives true.
bool SessionWriters::beganIn(const QSet<qint32>& panelTree, const QString& folder) const
{
    bool held = false;
    for (const Seen& one : seen) {
        if (!one.holdsTranscript)
            continue;
        held = true;
        if (panelTree.contains(one.pid))
            return true;
    }
    if (held)
        return false;
    const QString where = resolved(folder);
    // Agents of other panels do not count against this one here: they are `ours` as well.
    for (const Seen& one : seen)
        if (!one.ours && one.cwd == where)
            return false;
    return true;
}

} // namespace orlo
