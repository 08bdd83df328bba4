#include "ProjectsWatcher.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/PathComponents.h"

#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace orlo {

namespace {

const QLoggingCategory& watchLog()
{
    return log::category("watching");
}

constexpr uint32_t kWatchMask =
    IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

bool isTranscriptPath(const QString& path)
{
    return path.endsWith(QLatin1String(".jsonl"), Qt::CaseSensitive);
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return slash == 0 ? QStringLiteral("/") : QString();
    return path.left(slash);
}


bool isDirectory(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What a transcript file looked like when it was last reported or scanned.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileStamp{info.st_dev, info.st_ino, info.st_size, qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec)};
}

} // namespace

// The running stream: lives on the watcher's thread and owns the inotify
// instance, its notifier, the coalescing timer and the map of watched folders.
class ProjectsWatcherStream : public QObject {
public:
    ProjectsWatcherStream(int fd, QStringList roots, ProjectsWatcher::ChangeHandler onChange,
                          std::chrono::milliseconds latency, QPointer<ProjectsWatcher> owner, qint64 startedNanoseconds)
        : m_fd(fd), m_roots(std::move(roots)), m_onChange(std::move(onChange)), m_latency(latency),
          m_owner(std::move(owner)), m_startedNanoseconds(startedNanoseconds)
    {
    }

    ~ProjectsWatcherStream() override
    {
        delete m_notifier;
        delete m_timer;
        ::close(m_fd);
    }

    // Runs on the watcher's thread once the stream was moved there.
    void begin()
    {
        m_timer = new QTimer();
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(m_latency);
        QObject::connect(m_timer, &QTimer::timeout, this, [this] { deliver(); });
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
        m_pendingRoots = m_roots;
        placePendingRoots(ScanMode::initial);
        QPointer<ProjectsWatcher> owner = m_owner;
        if (owner) {
            QMetaObject::invokeMethod(
                owner.data(), [owner] {
                    if (owner)
                        emit owner->watching();
                },
                Qt::QueuedConnection);
        }
    }

    void handleBuffer(const char* data, size_t length)
    {
        size_t position = 0;
        while (position + sizeof(inotify_event) <= length) {
            inotify_event event;
            std::memcpy(&event, data + position, sizeof(inotify_event));
            QString name;
            if (event.len > 0 && position + sizeof(inotify_event) + event.len <= length)
                name = QFile::decodeName(data + position + sizeof(inotify_event));
            handleEvent(event.wd, event.mask, name);
            position += sizeof(inotify_event) + event.len;
        }
    }

private:
    enum class ScanMode {
        initial, // note what is there, report only what changed since the start
        appeared, // a folder that appeared: report every transcript in it
        rescan, // after lost events: report what differs from the notes
    };

    struct Watch {
        QString path;
        bool inTree = false; // a folder of a watched tree
        bool ancestor = false; // the nearest existing folder above a missing root
    };

    void readEvents()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
            if (count <= 0) {
                if (count < 0 && errno == EINTR)
                    continue;
                break;
            }
            handleBuffer(buffer, size_t(count));
        }
    }

    void handleEvent(int wd, uint32_t mask, const QString& name)
    {
        if (mask & IN_Q_OVERFLOW) {
            m_rescanNeeded = true;
            schedule();
            return;
        }
        auto found = m_watches.find(wd);
        if (found == m_watches.end())
            return;
        const Watch watch = found.value();
        if (watch.ancestor && (mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))) {
            // The folder above a missing root went too: watch the next one up.
            if (mask & IN_IGNORED)
                forgetWatch(wd);
            placePendingRoots(ScanMode::appeared);
            if (!watch.inTree)
                return;
        }
        if (mask & IN_IGNORED) {
            forgetWatch(wd);
            if (watch.inTree && m_roots.contains(watch.path))
                rootVanished(watch.path);
            return;
        }
        if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            if (watch.inTree && m_roots.contains(watch.path))
                rootVanished(watch.path);
            return;
        }
        if (name.isEmpty())
            return;
        const QString path = PathComponents::joined(watch.path, name);
        if (mask & IN_ISDIR) {
            if (watch.ancestor && (mask & (IN_CREATE | IN_MOVED_TO)))
                placePendingRoots(ScanMode::appeared);
            if (watch.inTree) {
                if (mask & (IN_MOVED_FROM | IN_DELETE))
                    dropTree(path);
                if (mask & (IN_CREATE | IN_MOVED_TO))
                    scanTree(path, ScanMode::appeared, nullptr);
            }
            return;
        }
        if (watch.inTree && isTranscriptPath(path))
            enqueue(path);
    }

    void enqueue(const QString& path)
    {
        if (!m_pendingSet.contains(path)) {
            m_pendingSet.insert(path);
            m_pendingOrder.append(path);
        }
        schedule();
    }

    void schedule()
    {
        if (!m_timer->isActive())
            m_timer->start();
    }

    void deliver()
    {
        if (m_rescanNeeded) {
            m_rescanNeeded = false;
            rescan();
        }
        const QStringList paths = std::exchange(m_pendingOrder, {});
        m_pendingSet.clear();
        for (const QString& path : paths) {
            if (auto stamp = stampOf(path))
                m_stamps.insert(path, *stamp);
            else
                m_stamps.remove(path);
            if (m_onChange)
                m_onChange(path);
        }
    }

    int addWatch(const QString& path, bool followLink)
    {
        const uint32_t mask = kWatchMask | IN_ONLYDIR | (followLink ? 0 : IN_DONT_FOLLOW);
        const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), mask);
        if (wd < 0) {
            const int error = errno;
            if (error == ENOSPC && !m_reportedWatchLimit) {
                m_reportedWatchLimit = true;
                log::failure(watchLog(), QStringLiteral("Watching %1").arg(path),
                             QStringLiteral("the limit of inotify watches is reached (fs.inotify.max_user_watches)"));
            }
            errno = error;
            return -1;
        }
        return wd;
    }

    // Watches the folder and every folder below it, noting (and, depending on
    // the mode, reporting) the transcripts found. A folder's watch is placed
    // before its entries are listed, so nothing created meanwhile is missed.
    void scanTree(const QString& top, ScanMode mode, QSet<QString>* seenFiles)
    {
        QStringList stack{top};
        bool first = true;
        while (!stack.isEmpty()) {
            const QString folder = stack.takeLast();
            const int wd = addWatch(folder, first && m_roots.contains(folder));
            first = false;
            if (wd < 0)
                continue;
            Watch& watch = m_watches[wd];
            if (watch.inTree && watch.path != folder)
                m_wdByFolder.remove(watch.path);
            watch.path = folder;
            watch.inTree = true;
            m_wdByFolder.insert(folder, wd);
            if (seenFiles)
                m_seenFolders.insert(folder);

            DIR* directory = ::opendir(QFile::encodeName(folder).constData());
            if (!directory)
                continue;
            while (dirent* entry = ::readdir(directory)) {
                const char* rawName = entry->d_name;
                if (std::strcmp(rawName, ".") == 0 || std::strcmp(rawName, "..") == 0)
                    continue;
                const QString path = PathComponents::joined(folder, QFile::decodeName(rawName));
                unsigned char type = entry->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat info {};
                    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
                        continue;
                    type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
                }
                if (type == DT_DIR) {
                    stack.append(path);
                } else if (type == DT_REG && isTranscriptPath(path)) {
                    noteFile(path, mode, seenFiles);
                }
            }
            ::closedir(directory);
        }
    }

    void noteFile(const QString& path, ScanMode mode, QSet<QString>* seenFiles)
    {
        const std::optional<FileStamp> stamp = stampOf(path);
        if (!stamp)
            return;
        if (seenFiles)
            seenFiles->insert(path);
        switch (mode) {
        case ScanMode::initial:
            m_stamps.insert(path, *stamp);
            // Written after start() but before this first scan placed the
            // watches: no event will tell of it, and whoever read the folders
            // when the watcher started may have listed them before it came.
            // The file system's clock may run a tick behind the system's.
            if (stamp->modifiedSeconds * 1000000000 + stamp->modifiedNanoseconds >= m_startedNanoseconds - 50000000)
                enqueue(path);
            break;
        case ScanMode::appeared:
            enqueue(path);
            break;
        case ScanMode::rescan: {
            auto known = m_stamps.constFind(path);
            if (known == m_stamps.constEnd() || known.value() != *stamp)
                enqueue(path);
            break;
        }
        }
    }

    // Events were lost: every tree is walked again, folders that appeared get
    // their watches, folders that went lose theirs, and every transcript that
    // is new, changed or gone since it was last noted is reported.
    void rescan()
    {
        log::info(watchLog(), QStringLiteral("inotify queue overflowed; rescanning the watched folders"));
        QSet<QString> seenFiles;
        m_seenFolders.clear();
        placePendingRoots(ScanMode::appeared);
        for (const QString& root : std::as_const(m_roots)) {
            if (!m_pendingRoots.contains(root))
                scanTree(root, ScanMode::rescan, &seenFiles);
        }
        const QList<QString> folders = m_wdByFolder.keys();
        for (const QString& folder : folders) {
            if (!m_seenFolders.contains(folder))
                unwatch(m_wdByFolder.value(folder));
        }
        m_seenFolders.clear();
        const QList<QString> known = m_stamps.keys();
        for (const QString& path : known) {
            if (!seenFiles.contains(path))
                enqueue(path);
        }
    }

    void unwatch(int wd)
    {
        ::inotify_rm_watch(m_fd, wd);
        forgetWatch(wd);
    }

    void forgetWatch(int wd)
    {
        auto found = m_watches.find(wd);
        if (found == m_watches.end())
            return;
        if (found->inTree && m_wdByFolder.value(found->path, -1) == wd)
            m_wdByFolder.remove(found->path);
        m_watches.erase(found);
    }

    // A folder moved away or deleted: its watches and notes go.
    void dropTree(const QString& top)
    {
        const QList<QString> folders = m_wdByFolder.keys();
        for (const QString& folder : folders) {
            if (PathComponents::isSameOrBelow(folder, top)) {
                const int wd = m_wdByFolder.value(folder);
                if (m_watches.value(wd).ancestor) {
                    m_watches[wd].inTree = false;
                    m_wdByFolder.remove(folder);
                } else {
                    unwatch(wd);
                }
            }
        }
        for (auto it = m_stamps.begin(); it != m_stamps.end();) {
            if (PathComponents::isSameOrBelow(it.key(), top))
                it = m_stamps.erase(it);
            else
                ++it;
        }
    }

    void rootVanished(const QString& root)
    {
        dropTree(root);
        if (!m_pendingRoots.contains(root))
            m_pendingRoots.append(root);
        placePendingRoots(ScanMode::appeared);
    }

    // Roots that exist are scanned; for each one that does not, the nearest
    // existing folder above it is watched so that its appearance is noticed.
    // The folders can change while the watches are placed (a root appears, the
    // folder chosen above it goes before its watch is in place, a nearer one
    // is created), so the placement repeats until a pass finds the folders as
    // it left them.
    void placePendingRoots(ScanMode mode)
    {
        constexpr int kMaxPasses = 64;
        for (int pass = 0; pass < kMaxPasses; ++pass) {
            if (placePendingRootsOnce(mode))
                return;
        }
        log::failure(watchLog(), QStringLiteral("Watching the folders above missing roots"),
                     QStringLiteral("the folders kept changing while their watches were placed"));
    }

    static QString nearestExistingAbove(const QString& root)
    {
        QString folder = parentOf(root);
        while (!folder.isEmpty() && !isDirectory(folder))
            folder = parentOf(folder);
        return folder;
    }

    // One pass of placePendingRoots; true when nothing moved under it.
    bool placePendingRootsOnce(ScanMode mode)
    {
        QStringList stillMissing;
        for (const QString& root : std::as_const(m_pendingRoots)) {
            if (isDirectory(root))
                scanTree(root, mode, nullptr);
            else
                stillMissing.append(root);
        }
        m_pendingRoots = stillMissing;

        QSet<QString> ancestors;
        for (const QString& root : std::as_const(m_pendingRoots)) {
            const QString folder = nearestExistingAbove(root);
            if (!folder.isEmpty())
                ancestors.insert(folder);
        }
        // Drop ancestor marks that are no longer needed.
        const QList<int> wds = m_watches.keys();
        for (int wd : wds) {
            Watch& watch = m_watches[wd];
            if (!watch.ancestor || ancestors.contains(watch.path))
                continue;
            if (watch.inTree)
                watch.ancestor = false;
            else
                unwatch(wd);
        }
        bool settled = true;
        for (const QString& folder : std::as_const(ancestors)) {
            const int wd = addWatch(folder, true);
            if (wd < 0) {
                // Gone before its watch was placed: look again from higher up.
                // A refusal for another reason (the system's limit) stays.
                if (errno == ENOENT || errno == ENOTDIR)
                    settled = false;
                continue;
            }
            Watch& watch = m_watches[wd];
            if (!watch.inTree)
                watch.path = folder;
            watch.ancestor = true;
        }
        // With the watches in place every later change is an event; what
        // changed before them (a root or a nearer folder that appeared) is
        // looked at again.
        for (const QString& root : std::as_const(m_pendingRoots)) {
            const QString folder = nearestExistingAbove(root);
            if (isDirectory(root) || (!folder.isEmpty() && !ancestors.contains(folder)))
                settled = false;
        }
        return settled;
    }

    int m_fd;
    QStringList m_roots;
    ProjectsWatcher::ChangeHandler m_onChange;
    std::chrono::milliseconds m_latency;
    QPointer<ProjectsWatcher> m_owner;
    qint64 m_startedNanoseconds;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_timer = nullptr;
    QHash<int, Watch> m_watches;
    QHash<QString, int> m_wdByFolder;
    QStringList m_pendingRoots;
    QSet<QString> m_seenFolders;
    QHash<QString, FileStamp> m_stamps;
    QStringList m_pendingOrder;
    QSet<QString> m_pendingSet;
    bool m_rescanNeeded = false;
    bool m_reportedWatchLimit = false;
};

ProjectsWatcher::ProjectsWatcher(QStringList rootPaths, ChangeHandler onChange, QObject* parent,
                                 std::chrono::milliseconds latency)
    : QObject(parent), m_rootPaths(std::move(rootPaths)), m_onChange(std::move(onChange)), m_latency(latency)
{
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("com.orlo.projectswatcher"));
    m_thread->start();
}

ProjectsWatcher::~ProjectsWatcher()
{
    stop();
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void ProjectsWatcher::start()
{
    if (m_stream || m_rootPaths.isEmpty())
        return;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        log::failure(log::category("watching"), QStringLiteral("Starting the transcript watcher"),
                     QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    m_stream = new ProjectsWatcherStream(fd, m_rootPaths, m_onChange, m_latency, QPointer<ProjectsWatcher>(this),
                                         qint64(now.tv_sec) * 1000000000 + now.tv_nsec);
    m_stream->moveToThread(m_thread);
    ProjectsWatcherStream* stream = m_stream;
    QMetaObject::invokeMethod(stream, [stream] { stream->begin(); }, Qt::QueuedConnection);
}

void ProjectsWatcher::stop()
{
    if (!m_stream)
        return;
    ProjectsWatcherStream* stream = std::exchange(m_stream, nullptr);
    if (QThread::currentThread() == m_thread)
        delete stream;
    else
        QMetaObject::invokeMethod(stream, [stream] { delete stream; }, Qt::BlockingQueuedConnection);
}

void ProjectsWatcher::restart(const QStringList& rootPaths)
{
    if (rootPaths == m_rootPaths)
        return;
    stop();
    m_rootPaths = rootPaths;
    start();
}

void ProjectsWatcher::simulateQueueOverflow()
{
    if (!m_stream)
        return;
    ProjectsWatcherStream* stream = m_stream;
    QMetaObject::invokeMethod(
        stream,
        [stream] {
            inotify_event event{};
            event.wd = -1;
            event.mask = IN_Q_OVERFLOW;
            stream->handleBuffer(reinterpret_cast<const char*>(&event), sizeof event);
        },
        Qt::QueuedConnection);
}

} // namespace orlo
