#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace orlo {

// Which agent processes ran when a session's transcript first grew, read
// from /proc: what tells a session a panel's own agent began from one the
// same agent began outside the application in the same folder.
struct SessionWriters {
    // One agent process seen then.
    struct Seen {
        qint32 pid = 0;
        // Its working directory, resolved.
        QString cwd;
        // It held the session's transcript open (a file whose name holds the
        // session id).
        bool holdsTranscript = false;
        // It descends from the application (a panel's agent).
        bool ours = false;
        bool operator==(const Seen&) const = default;
    };
    QList<Seen> seen;

    // The agent processes whose program's name begins with one of
    // `programNames`, as they run now.
    static SessionWriters read(const QString& sessionId, const QStringList& programNames, qint32 applicationPid,
                               const QString& procRoot = QStringLiteral("/proc"));
    // `root` and every process under it, as they run now.
    static QSet<qint32> tree(qint32 root, const QString& procRoot = QStringLiteral("/proc"));

    // Whether one of `pids` works in the session now by the record its agent
    // keeps of each of its running processes: "<recordsFolder>/<pid>.json",
    // whose "sessionId" it rewrites as it begins a new conversation, before
    // that conversation's transcript is written. A record counts only while
    // the process it names runs: its "procStart" is that process's start
    // time, so one left by a gone process whose pid is in use again is no
    // one's.
    static bool workingIn(const QString& sessionId, const QSet<qint32>& pids, const QString& recordsFolder,
                          const QString& procRoot = QStringLiteral("/proc"));

    // Whether the session is one the processes of `panelTree` began, for a
    // session working in `folder`: when an agent held its transcript open,
    // that agent is of the panel; else no agent from outside the application
    // worked in that folder then.
    bool beganIn(const QSet<qint32>& panelTree, const QString& folder) const;

    bool operator==(const SessionWriters&) const = default;
};

} // namespace orlo
