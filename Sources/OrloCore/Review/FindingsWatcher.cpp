/*
 * Watches the folder of a findings file and hands the freshly parsed stream to a handler, once at
 * the start and again after changes. The work runs on a detached thread that shares its state with
 * the watcher through a shared pointer, so the descriptors close only when the last owner lets go.
 * stop() sets a flag under the mutex and wakes the thread through an eventfd. When the folder
 * cannot be watched, the thread delivers the first read and ends.
 */
#include "FindingsWatcher.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Log.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <thread>

namespace orlo {

namespace {

// The watch is on the folder, not the file, so a file created later or replaced by a rename is
// noticed too. Event names are not looked at: a change to a neighbouring file also causes a read.
constexpr uint32_t kFolderMask = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// Reads whatever events are queued; true when there were any.
bool drain(int fd)
{
    // The descriptor is non-blocking, so the loop ends when read finds the queue empty. The
    // events' content is discarded; only their arrival counts.
    alignas(inotify_event) char buffer[16 * 1024];
    bool any = false;
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            any = true;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return any;
    }
}

} // namespace

FindingsWatcher::FindingsWatcher(QString path, ChangeHandler onChange, std::chrono::milliseconds latency)
    : m_path(std::move(path)), m_onChange(std::move(onChange)), m_latency(latency)
{
}

FindingsWatcher::~FindingsWatcher()
{
    stop();
}

std::optional<FindingStream> FindingsWatcher::read(const QString& path)
{
    // Non-blocking and regular files only: whatever sits at the path, the
    // read never waits for a writer.
    const auto bytes = files::readRegularFile(path, maxFileBytes);
    if (!bytes)
        return std::nullopt;
    return FindingStream::parse(QString::fromUtf8(*bytes));
}

void FindingsWatcher::start()
{
    if (isWatching())
        return;
    stop(); // the single read of an earlier start that could not watch
    auto shared = std::make_shared<Shared>();
    shared->path = m_path;
    shared->onChange = m_onChange;
    shared->latency = m_latency;
    const QString folder = QFileInfo(m_path).absolutePath();
    files::ensurePrivateDirectory(folder); // a failure shows as a failing watch below
    shared->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (shared->inotifyFd < 0)
        log::failure(log::category("review"), QStringLiteral("Watching findings"), QString::fromLocal8Bit(std::strerror(errno)));
    else if (::inotify_add_watch(shared->inotifyFd, QFile::encodeName(folder).constData(), kFolderMask | IN_ONLYDIR) >= 0)
        shared->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    shared->watching = shared->wakeFd >= 0;
    m_shared = shared;
    std::thread([shared] { run(shared); }).detach();
}

FindingsWatcher::Shared::~Shared()
{
    if (inotifyFd >= 0)
        ::close(inotifyFd);
    if (wakeFd >= 0)
        ::close(wakeFd);
}

void FindingsWatcher::stop()
{
    if (!m_shared)
        return;
    {
        // The handler runs under this mutex, so a stop() from another thread waits for a running
        // call, and no call begins after it returns.
        const std::lock_guard lock(m_shared->mutex);
        m_shared->stopped = true;
    }
    if (m_shared->wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_shared->wakeFd, &one, sizeof one);
    }
    m_shared.reset();
}

void FindingsWatcher::run(const std::shared_ptr<Shared>& shared)
{
    pthread_setname_np(pthread_self(), "orlo-findings");
    // Reads and hands over, unless stopped meanwhile; false once stopped.
    const auto deliver = [&shared] {
        // Read before taking the lock, so stop() does not wait for file access; the flag is
        // checked afterwards, and a result that comes too late is discarded.
        const std::optional<FindingStream> stream = read(shared->path);
        const std::lock_guard lock(shared->mutex);
        if (shared->stopped)
            return false;
        shared->onChange(stream);
        return true;
    };
    // The first read: changes from here on are queued on the watch already.
    if (!deliver() || !shared->watching)
        return;
    const int inotifyFd = shared->inotifyFd;
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> due; // when collected events are delivered
    pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {shared->wakeFd, POLLIN, 0}};
    for (;;) {
        int timeout = -1;
        if (due) {
            // Rounded up: with 0.4 ms left, poll waits 1 ms instead of spinning on a timeout of 0.
            // A time already past gives 0.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
            timeout = int(std::max<qint64>(left, 0));
        }
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            break;
        // Only the first event of a burst sets the time. With a latency of 200 ms, events at 0, 50
        // and 150 ms give one delivery at about 200 ms, and steady writing cannot put it off.
        if ((fds[0].revents & POLLIN) && drain(inotifyFd) && !due)
            due = Clock::now() + shared->latency;
        if (due && Clock::now() >= *due) {
            // Cleared so that the next event starts a new wait; changes made during the read stay
            // queued for the next poll.
            due.reset();
            if (!deliver())
                break;
        }
    }
}

} // namespace orlo
