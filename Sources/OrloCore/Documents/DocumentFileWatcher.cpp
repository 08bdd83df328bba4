#include "DocumentFileWatcher.h"

#include "OrloCore/Foundation/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlo {

namespace {

constexpr uint32_t fileMask = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr uint32_t folderMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;
// What ends a watch or loses events: the path must be watched again.
constexpr uint32_t reopenMask = IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED | IN_Q_OVERFLOW;

// The one inotify instance of the process. The kernel gives one watch per
// inode and instance, so listeners of one inode share its watch (masks added
// together) and each sees only its own kinds of event. Lives with the
// application object.
class WatchHub : public QObject {
public:
    using Listener = std::function<void(uint32_t mask)>;

    static WatchHub* instance()
    {
        static QPointer<WatchHub> hub;
        if (!hub && QCoreApplication::instance())
            hub = new WatchHub(QCoreApplication::instance());
        return hub && hub->m_fd >= 0 ? hub.data() : nullptr;
    }

    // A listener token, or 0 when the path cannot be watched.
    quint64 add(const QString& path, uint32_t mask, Listener listener)
    {
        const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), mask | IN_MASK_ADD);
        if (wd < 0)
            return 0;
        const quint64 token = ++m_lastToken;
        m_watches[wd].listeners.insert(token, {mask | IN_IGNORED | IN_Q_OVERFLOW, std::move(listener)});
        m_wdByToken.insert(token, wd);
        return token;
    }

    void remove(quint64 token)
    {
        const auto found = m_wdByToken.constFind(token);
        if (found == m_wdByToken.constEnd())
            return;
        const int wd = *found;
        m_wdByToken.erase(found);
        auto watch = m_watches.find(wd);
        if (watch == m_watches.end())
            return;
        watch->listeners.remove(token);
        if (watch->listeners.isEmpty()) {
            m_watches.erase(watch);
            ::inotify_rm_watch(m_fd, wd);
        }
    }

private:
    struct Entry {
        uint32_t mask;
        Listener listener;
    };
    struct Watch {
        QHash<quint64, Entry> listeners;
    };

    explicit WatchHub(QObject* parent) : QObject(parent)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) {
            log::failure(log::category("documents"), QStringLiteral("inotify_init1"),
                         QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { drain(); });
    }

    ~WatchHub() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void drain()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                deliver(event->wd, event->mask);
            }
        }
    }

    void deliver(int wd, uint32_t mask)
    {
        QList<quint64> tokens;
        if (mask & IN_Q_OVERFLOW) {
            tokens = m_wdByToken.keys();
        } else {
            const auto watch = m_watches.constFind(wd);
            if (watch == m_watches.constEnd())
                return;
            tokens = watch->listeners.keys();
            // The kernel dropped the watch: forget it before anyone reacts, so
            // nobody removes a number the kernel may hand out again.
            if (mask & IN_IGNORED) {
                for (quint64 token : tokens)
                    m_wdByToken.remove(token);
            }
        }
        QList<Entry> entries;
        for (quint64 token : tokens) {
            const int tokenWd = (mask & IN_Q_OVERFLOW) ? m_wdByToken.value(token, -1) : wd;
            const auto watch = m_watches.constFind(tokenWd);
            if (watch != m_watches.constEnd() && watch->listeners.contains(token))
                entries.append(watch->listeners.value(token));
        }
        if (mask & IN_IGNORED)
            m_watches.remove(wd);
        for (const Entry& entry : entries) {
            if (mask & entry.mask)
                entry.listener(mask);
        }
    }

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QHash<int, Watch> m_watches;
    QHash<quint64, int> m_wdByToken;
    quint64 m_lastToken = 0;
};

std::optional<quint64> inodeAt(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return quint64(info.st_ino);
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

DocumentFileWatcher::DocumentFileWatcher(QString path, std::chrono::milliseconds debounce,
                                         std::function<void()> onChange, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_onChange(std::move(onChange))
{
    m_settle.setSingleShot(true);
    // A coarse timer may fire up to 5 % early, before the quiet time has passed.
    m_settle.setTimerType(Qt::PreciseTimer);
    m_settle.setInterval(debounce);
    connect(&m_settle, &QTimer::timeout, this, &DocumentFileWatcher::settle);
    arm();
}

DocumentFileWatcher::~DocumentFileWatcher()
{
    stop();
}

void DocumentFileWatcher::stop()
{
    m_stopped = true;
    m_settle.stop();
    unsubscribe();
}

DocumentFileWatcher::Watching DocumentFileWatcher::watching() const
{
    if (m_stopped)
        return Watching::stopped;
    if (!m_subscription)
        return Watching::idle;
    return m_watchingDirectory ? Watching::folder : Watching::file;
}

void DocumentFileWatcher::unsubscribe()
{
    if (!m_subscription)
        return;
    if (WatchHub* hub = WatchHub::instance())
        hub->remove(m_subscription);
    m_subscription = 0;
}

void DocumentFileWatcher::arm()
{
    if (m_stopped)
        return;
    unsubscribe();
    WatchHub* hub = WatchHub::instance();
    if (!hub)
        return;
    QPointer<DocumentFileWatcher> self(this);
    const auto listener = [self](uint32_t mask) {
        if (self)
            self->received(mask);
    };
    if (const quint64 token = hub->add(m_path, fileMask, listener)) {
        m_subscription = token;
        m_watchedInode = inodeAt(m_path);
        m_watchingDirectory = false;
        return;
    }
    // The nearest folder above that exists: its folders coming back are
    // followed one step at a time down to the file.
    for (QString folder = folderOf(m_path);; folder = folderOf(folder)) {
        if (const quint64 token = hub->add(folder, folderMask, listener)) {
            m_subscription = token;
            m_watchedInode.reset();
            m_watchingDirectory = true;
            return;
        }
        if (folder == QLatin1String("/"))
            break;
    }
    // Nothing could be watched: idle until the owner makes a new watcher.
}

void DocumentFileWatcher::received(uint32_t mask)
{
    if (m_stopped || !m_subscription)
        return;
    if (m_watchingDirectory || (mask & reopenMask))
        m_needsReopen = true;
    m_settle.start();
}

void DocumentFileWatcher::settle()
{
    if (m_stopped)
        return;
    const bool wasWatchingDirectory = m_watchingDirectory;
    bool reopen = m_needsReopen;
    if (!reopen) {
        // An atomic save that brought no event of its own is caught by the
        // path's new inode.
        const std::optional<quint64> now = inodeAt(m_path);
        reopen = now ? (!m_watchedInode || *m_watchedInode != *now) : m_watchedInode.has_value();
    }
    if (reopen) {
        m_needsReopen = false;
        arm();
    }
    // While the file stays absent, activity in its folder calls nothing.
    if (!(wasWatchingDirectory && m_watchingDirectory) && m_onChange)
        m_onChange();
}

} // namespace orlo
