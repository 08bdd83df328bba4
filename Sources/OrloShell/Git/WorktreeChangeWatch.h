#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orlo {

// Tells when what git status reports of a worktree may have changed, without
// running git: the kernel's file notifications (inotify) on the worktree's
// folders that hold tracked files, on its HEAD and index, and on the
// repository's branch and remote refs. A worktree that cannot be watched
// (not a worktree's top folder, too many folders, the kernel's watch limit
// reached) is simply not armed; callers then read it on a timer as before.
//
// Thread-safe: arming may run on a worker thread (right before the status
// read, so nothing that happens after the read started is missed); changes
// are read where the descriptor is polled (the main thread).
class WorktreeChangeWatch {
public:
    // Beyond this many folders a worktree is read on a timer instead.
    static constexpr int maxFolders = 4000;

    // What to watch for one worktree.
    struct Targets {
        QString gitDir;        // holds HEAD and index
        QString commonDir;     // holds packed-refs and config (the same for a main checkout)
        QStringList refFolders; // refs/heads and refs/remotes with their subfolders
        QStringList folders;   // the worktree's folders that hold tracked files, top folder first
        bool operator==(const Targets&) const = default;
    };

    // A worktree whose content or refs changed; relist: folders came or went
    // or git's own state changed, so the targets should be listed again.
    struct Change {
        QString worktree;
        bool relist = false;
        bool operator==(const Change&) const = default;
    };

    // None when the kernel offers no notifications.
    static std::shared_ptr<WorktreeChangeWatch> create();
    ~WorktreeChangeWatch();
    WorktreeChangeWatch(const WorktreeChangeWatch&) = delete;
    WorktreeChangeWatch& operator=(const WorktreeChangeWatch&) = delete;

    // Finds what to watch (runs git ls-files; any thread). None when the path
    // is not a worktree's top folder or holds more than maxFolders folders.
    static std::optional<Targets> targets(const QString& worktreePath);

    // Watches the targets for the worktree, replacing what it watched before.
    // False when a watch could not be placed: nothing is watched for it then.
    bool arm(const QString& worktreePath, const Targets& targets);
    void disarm(const QString& worktreePath);
    bool isArmed(const QString& worktreePath) const;

    // The descriptor to poll for readability.
    int descriptor() const { return m_fd; }
    // Reads every pending notification; each changed worktree once. After a
    // lost notification (the kernel's queue overflowed) every armed worktree
    // counts as changed.
    QList<Change> readChanges();

private:
    enum class Kind { folder, gitDir, commonDir, refs };
    struct Use {
        QString worktree;
        Kind kind;
        bool operator==(const Use&) const = default;
    };

    explicit WorktreeChangeWatch(int fd) : m_fd(fd) {}
    // Both with the lock held.
    void release(int wd, const QString& worktree);
    void noteEvent(int wd, quint32 mask, const QString& name, QHash<QString, bool>& changed) const;

    int m_fd = -1;
    mutable QMutex m_mutex;
    QHash<int, QList<Use>> m_uses;
    QHash<QString, QSet<int>> m_watchesOf;
};

} // namespace orlo
