/*
 * Maps kernel notifications on single folders back to the worktrees they matter to. targets lists
 * the folders, arm places a watch on each, and readChanges drains the descriptor and lets
 * noteEvent judge each event by the role its folder plays. Two tables under one mutex tie this
 * together: m_uses goes from a watch to the worktrees and roles it serves, m_watchesOf from a
 * worktree to its watches, and both must change together. A change with relist set calls for
 * targets and arm again, as the set of folders may be out of date.
 */
#include "OrloShell/Git/WorktreeChangeWatch.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloShell/Git/GitRunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace orlo {

namespace {

// IN_ONLYDIR makes placing a watch on anything but a folder fail with ENOTDIR, which arm handles;
// IN_EXCL_UNLINK ends events for files that were deleted but are still held open.
constexpr quint32 watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
                              | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// "gitdir: <path>" of a linked worktree's .git file, resolved against base.
std::optional<QString> pointedDir(const QString& file, const QString& prefix, const QString& base)
{
    // The repository's own file: never waited on, a regular file only.
    const Result<QByteArray> head = files::readRegularFilePrefix(file, 4096, files::Links::follow);
    if (!head)
        return std::nullopt;
    QString text = QString::fromUtf8(*head).trimmed();
    if (!prefix.isEmpty()) {
        if (!text.startsWith(prefix))
            return std::nullopt;
        text = text.mid(prefix.size()).trimmed();
    }
    if (text.isEmpty())
        return std::nullopt;
    // A relative path counts from base: "gitdir: ../main/.git/worktrees/x" read in /w/x gives
    // /w/main/.git/worktrees/x. An absolute path is only cleaned.
    return QDir::cleanPath(QDir(base).absoluteFilePath(text));
}

} // namespace

std::shared_ptr<WorktreeChangeWatch> WorktreeChangeWatch::create()
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::shared_ptr<WorktreeChangeWatch>(new WorktreeChangeWatch(fd));
}

WorktreeChangeWatch::~WorktreeChangeWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<WorktreeChangeWatch::Targets> WorktreeChangeWatch::targets(const QString& worktreePath)
{
    const QString top = QDir::cleanPath(worktreePath);
    const QFileInfo dotGit(top + QStringLiteral("/.git"));
    Targets t;
    if (dotGit.isDir()) {
        t.gitDir = t.commonDir = dotGit.absoluteFilePath();
    } else if (dotGit.isFile()) {
        const std::optional<QString> gitDir = pointedDir(dotGit.absoluteFilePath(), QStringLiteral("gitdir:"), top);
        if (!gitDir || !QFileInfo(*gitDir).isDir())
            return std::nullopt;
        t.gitDir = *gitDir;
        const QString commonFile = *gitDir + QStringLiteral("/commondir");
        // A commondir file holds a bare path, hence the empty prefix: "../.." in
        // /w/main/.git/worktrees/x gives /w/main/.git. Without the file the git folder is its own
        // common folder; a file that is there but cannot be read ends the listing.
        const std::optional<QString> common =
            QFileInfo::exists(commonFile) ? pointedDir(commonFile, {}, *gitDir) : std::optional(*gitDir);
        if (!common || !QFileInfo(*common).isDir())
            return std::nullopt;
        t.commonDir = *common;
    } else {
        return std::nullopt;
    }

    for (const QString& kind : {QStringLiteral("heads"), QStringLiteral("remotes")}) {
        const QString root = t.commonDir + QStringLiteral("/refs/") + kind;
        if (!QFileInfo(root).isDir())
            continue;
        t.refFolders.append(root);
        // An inotify watch does not reach into subfolders, so each needs its own: the branch
        // feature/x lies in refs/heads/feature.
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            t.refFolders.append(it.next());
    }

    const Git::RunResult listed = Git::read(top, {QStringLiteral("ls-files"), QStringLiteral("-z")});
    if (listed.status != 0)
        return std::nullopt;
    QSet<QString> seen{QString()};
    t.folders.append(top);
    for (const QStringView path : QStringView(listed.output).split(QChar(0), Qt::SkipEmptyParts)) {
        qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // Climbs from the file to the top: a/b/c.txt adds a/b, then a. A following a/b/d.txt stops
        // at once, because a folder already seen had its parents added with it.
        while (slash > 0) {
            const QString folder = path.left(slash).toString();
            if (seen.contains(folder))
                break;
            seen.insert(folder);
            t.folders.append(top + QLatin1Char('/') + folder);
            // The top folder counts too, so at most 3999 folders below it are accepted; ref
            // folders are not counted.
            if (t.folders.size() > maxFolders)
                return std::nullopt;
            slash = folder.lastIndexOf(QLatin1Char('/'));
        }
    }
    return t;
}

bool WorktreeChangeWatch::arm(const QString& worktreePath, const Targets& targets)
{
    QMutexLocker lock(&m_mutex);
    // Only the bookkeeping is cleared here. The old kernel watches stay until the new ones are
    // placed, so a folder in both sets is watched without a gap.
    const QSet<int> before = m_watchesOf.take(worktreePath);
    for (const int wd : before)
        m_uses[wd].removeIf([&](const Use& use) { return use.worktree == worktreePath; });

    QList<std::pair<QString, Kind>> wanted;
    wanted.append({targets.gitDir, Kind::gitDir});
    wanted.append({targets.commonDir, Kind::commonDir});
    for (const QString& folder : targets.refFolders)
        wanted.append({folder, Kind::refs});
    for (const QString& folder : targets.folders)
        wanted.append({folder, Kind::folder});

    QSet<int> placed;
    bool complete = true;
    for (const auto& [path, kind] : wanted) {
        // For a folder this descriptor already watches, the kernel returns the same number and
        // replaces the mask, which is harmless as the mask is the same everywhere. A main
        // checkout's .git thus gets one watch with two uses, gitDir and commonDir.
        const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), watchMask);
        if (wd < 0) {
            // A folder removed since it was listed is nothing to watch.
            if ((errno == ENOENT || errno == ENOTDIR) && kind != Kind::gitDir && kind != Kind::commonDir)
                continue;
            complete = false;
            break;
        }
        QList<Use>& uses = m_uses[wd];
        const Use use{worktreePath, kind};
        if (!uses.contains(use))
            uses.append(use);
        placed.insert(wd);
    }
    // Takes back this worktree's uses only; other worktrees on the same watches keep theirs.
    if (!complete) {
        for (const int wd : placed)
            m_uses[wd].removeIf([&](const Use& use) { return use.worktree == worktreePath; });
    }
    // Covers old and new watches alike and removes those that no worktree uses any more, whether
    // the placing succeeded or not.
    for (const int wd : before + placed) {
        const auto uses = m_uses.constFind(wd);
        if (uses != m_uses.cend() && uses->isEmpty()) {
            ::inotify_rm_watch(m_fd, wd);
            m_uses.remove(wd);
        }
    }
    if (complete)
        m_watchesOf.insert(worktreePath, placed);
    return complete;
}

void WorktreeChangeWatch::release(int wd, const QString& worktree)
{
    const auto uses = m_uses.find(wd);
    if (uses == m_uses.end())
        return;
    uses->removeIf([&](const Use& use) { return use.worktree == worktree; });
    // Linked worktrees share the common folder and the ref folders, so the watch goes only with
    // its last user.
    if (uses->isEmpty()) {
        ::inotify_rm_watch(m_fd, wd);
        m_uses.erase(uses);
    }
}

void WorktreeChangeWatch::disarm(const QString& worktreePath)
{
    QMutexLocker lock(&m_mutex);
    for (const int wd : m_watchesOf.take(worktreePath))
        release(wd, worktreePath);
}

bool WorktreeChangeWatch::isArmed(const QString& worktreePath) const
{
    QMutexLocker lock(&m_mutex);
    return m_watchesOf.contains(worktreePath);
}

void WorktreeChangeWatch::noteEvent(int wd, quint32 mask, const QString& name, QHash<QString, bool>& changed) const
{
    // Removing a watch makes the kernel send IN_IGNORED, and older events may still be queued;
    // with no uses left they are dropped here.
    const auto uses = m_uses.constFind(wd);
    if (uses == m_uses.cend())
        return;
    // The folder itself went away or its watch ended: list again.
    const bool selfGone = mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED);
    const bool folderEvent = (mask & IN_ISDIR) || selfGone;
    for (const Use& use : *uses) {
        bool relist = false;
        switch (use.kind) {
        case Kind::folder:
            // The continue statements in this switch go on to the next use, as the same watch may
            // serve another role or worktree.
            if (name == QLatin1String(".git"))
                continue;
            relist = folderEvent;
            break;
        case Kind::refs:
            relist = folderEvent;
            break;
        case Kind::gitDir:
            // Git writes a lock file and renames it into place, so the rename reports the final
            // name while events for index.lock are passed over. In a main checkout an index event
            // counts through this use and is skipped by the commonDir one.
            if (name != QLatin1String("HEAD") && name != QLatin1String("index") && !selfGone)
                continue;
            relist = true;
            break;
        case Kind::commonDir:
            if (name != QLatin1String("packed-refs") && name != QLatin1String("config") && !selfGone)
                continue;
            relist = true;
            break;
        }
        bool& entry = changed[use.worktree];
        // Once true it stays true: a folder created and then a file modified still asks for a new
        // listing.
        entry = entry || relist;
    }
}

QList<WorktreeChangeWatch::Change> WorktreeChangeWatch::readChanges()
{
    QHash<QString, bool> changed;
    // Events are read in place, so the buffer needs their alignment. It must also hold at least
    // one event with the longest name, or read would fail.
    alignas(struct inotify_event) char buffer[16384];
    // Held while reading, so an event from a watch that arm has just placed is looked up only
    // after arm has entered its use.
    QMutexLocker lock(&m_mutex);
    bool overflowed = false;
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        // The descriptor does not block: an empty queue gives -1, which ends the loop.
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            // Advances before anything can skip the event. len includes the zero bytes that pad
            // the name, so with len 16 the step is 16 + 16 = 32 bytes.
            at += ssize_t(sizeof(struct inotify_event)) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                overflowed = true;
                continue;
            }
            const QString name = event->len ? QFile::decodeName(event->name) : QString();
            noteEvent(event->wd, event->mask, name, changed);
        }
    }
    if (overflowed) {
        // Overwrites entries gathered above, since a lost event may have been a folder coming or
        // going.
        for (auto it = m_watchesOf.cbegin(); it != m_watchesOf.cend(); ++it)
            changed.insert(it.key(), true);
    }
    QList<Change> out;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        out.append({it.key(), it.value()});
    return out;
}

} // namespace orlo
