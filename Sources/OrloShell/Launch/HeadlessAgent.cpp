/*
 * Starts one program, feeds it text and collects what it prints, all on the calling thread. run()
 * makes three pipes and an eventfd, spawns the child under the lock of a process-wide registry,
 * then serves everything from one poll loop until the child is reaped and its outputs end or a
 * drain limit passes. A time-out and a quit take the same road: SIGTERM to the child's group, then
 * SIGKILL after a grace. endAllAndRefuse() reaches runs on other threads through the registry: it
 * sets a flag that run() checks before spawning and writes to the eventfds that the loops poll.
 */
#include "HeadlessAgent.h"

#include "OrloCore/Foundation/Text.h"

#include <QFileInfo>

#include <mutex>
#include <unordered_set>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orlo::HeadlessAgent {

namespace {

using Clock = std::chrono::steady_clock;

// Sole owner of a descriptor, closed on every way out of run(). Copying is deleted because a
// second close could hit a number already reused elsewhere. In the poll loop, -1 also means that
// the stream is finished.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// O_CLOEXEC is set as the pipe is made, so a program started meanwhile by another thread cannot
// inherit an end and hold back the end of file. The dup2 actions in run() give the child copies
// without the flag.
bool makePipe(Fd& read, Fd& write)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    read.fd = fds[0];
    write.fd = fds[1];
    return true;
}

// One loop serves all the pipes, so a read or write that blocked on one would stall the others and
// the deadlines.
void setNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Keeps SIGPIPE from the writes of this thread: a child that closes its input
// early makes the write fail with EPIPE instead of ending the application.
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was already pending is not ours; the destructor must then leave it for
        // its owner.
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &set, &m_old);
    }
    ~SigpipeGuard()
    {
        if (!m_wasPending) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGPIPE);
            const timespec zero{0, 0};
            // Our own SIGPIPE is still pending here and would be delivered once the old mask
            // returns, so it is taken off first. The zero time-out makes this a check, not a wait.
            while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_old;
    bool m_wasPending = false;
};

// A process descriptor becomes readable when the process exits, which lets poll() wait for that
// together with the pipes. On -1, run() falls back to short waits.
int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Capped at a minute because poll() takes an int: a year is 31,536,000,000 ms, far beyond its
// range. The loop simply wakes and computes the rest anew.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Reads what is there; false at end of file or on an error.
bool drain(int fd, QByteArray& into)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Empty for now but still open. This is the way out for a live pipe, so the descriptor
        // must be non-blocking.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
}

// The runs in flight, each by the descriptor that wakes its wait to end it.
struct Runs {
    // Guards both members below; the flag and the set have to change as one for the quit logic to
    // hold.
    std::mutex lock;
    std::unordered_set<int> wakers;
    bool refusing = false;
};

Runs& runs()
{
    static Runs shared;
    return shared;
}

// An eventfd takes eight-byte integers. Its count is kept until read, so a wake sent before the
// run reaches poll() is not lost.
void wake(int fd)
{
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

} // namespace

// The flag and the wakes share one hold of the lock, so no run can slip in between. It returns at
// once; the runs end later on their own threads, which runsInFlight() lets a caller follow.
void endAllAndRefuse()
{
    Runs& all = runs();
    std::lock_guard guard(all.lock);
    all.refusing = true;
    for (int fd : all.wakers)
        wake(fd);
}

bool isRefusing()
{
    Runs& all = runs();
    std::lock_guard guard(all.lock);
    return all.refusing;
}

int runsInFlight()
{
    Runs& all = runs();
    std::lock_guard guard(all.lock);
    return int(all.wakers.size());
}

void acceptRuns()
{
    Runs& all = runs();
    std::lock_guard guard(all.lock);
    all.refusing = false;
}

std::optional<QString> Result::firstMeaningfulLine() const
{
    // Blank lines are passed over: an empty line followed by "  error: no key " gives "error: no
    // key". Nothing but blanks gives no reason at all.
    for (const QString& raw : stderr.split(QLatin1Char('\n'))) {
        qsizetype begin = 0;
        qsizetype end = raw.size();
        while (begin < end && (raw[begin] == u' ' || raw[begin] == u'\t'))
            ++begin;
        while (end > begin && (raw[end - 1] == u' ' || raw[end - 1] == u'\t'))
            --end;
        if (end > begin)
            return text::graphemePrefix(QStringView(raw).mid(begin, end - begin), reasonLimit);
    }
    return std::nullopt;
}

orlo::Result<Result> run(const QString& executable, const QStringList& args, const QMap<QString, QString>& environment,
                         const QString& stdin, const std::optional<QString>& currentDirectory, double timeoutSeconds,
                         const Options& options)
{
    using Failed = orlo::Result<Result>;
    if (currentDirectory && !QFileInfo(*currentDirectory).isDir())
        return Failed::failure(QStringLiteral("The working folder %1 does not exist.").arg(*currentDirectory));

    // Everything the child needs is prepared before it is spawned.
    const QByteArray program = executable.toUtf8();
    // argv and envp only point into these byte arrays. The pointers are taken once each vector is
    // full, and the storage must stay unchanged until the spawn.
    std::vector<QByteArray> argStorage;
    argStorage.push_back(program);
    for (const QString& arg : args)
        argStorage.push_back(arg.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& arg : argStorage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStorage;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        envStorage.push_back((it.key() + QLatin1Char('=') + it.value()).toUtf8());
    std::vector<char*> envp;
    for (QByteArray& entry : envStorage)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    Fd inRead, inWrite, outRead, outWrite, errRead, errWrite;
    if (!makePipe(inRead, inWrite) || !makePipe(outRead, outWrite) || !makePipe(errRead, errWrite))
        return Failed::failure(QStringLiteral("Could not create pipes: %1").arg(QString::fromLocal8Bit(strerror(errno))));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Order matters: the pipe ends are copied to 0, 1 and 2 first, because the close action below
    // removes the originals in the child.
    posix_spawn_file_actions_adddup2(&actions, inRead.fd, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.fd, 2);
    // Nothing else of the application's (terminals, sockets) reaches the run.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const QByteArray directory = currentDirectory ? currentDirectory->toUtf8() : QByteArray();
    if (currentDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session and process group (no controlling terminal), so the
    // time-out reaches everything it started;
    // default signal dispositions and an empty mask, whatever this thread has.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &emptyMask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    Fd waker(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    pid_t pid = -1;
    int spawned = 0;
    bool refused = false;
    {
        // Spawned and listed under one lock: a quit either refuses the run or
        // finds it in flight.
        Runs& all = runs();
        std::lock_guard guard(all.lock);
        refused = all.refusing;
        if (!refused) {
            spawned = posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), envp.data());
            // Only a child that really started is listed, so a failed spawn leaves nothing to
            // erase.
            if (spawned == 0 && waker.fd >= 0)
                all.wakers.insert(waker.fd);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (refused)
        return Failed::failure(QStringLiteral("The application is quitting."));
    if (spawned != 0)
        return Failed::failure(QStringLiteral("Could not start %1: %2").arg(executable, QString::fromLocal8Bit(strerror(spawned))));

    // The parent must drop its copies of the child's ends. While it held a write end, the outputs
    // would never reach end of file; while it held the read end, a child closing its input would
    // go unnoticed.
    inRead.reset();
    outWrite.reset();
    errWrite.reset();
    setNonBlocking(inWrite.fd);
    setNonBlocking(outRead.fd);
    setNonBlocking(errRead.fd);
    Fd pidFd(openPidFd(pid));

    SigpipeGuard sigpipeGuard;
    const QByteArray input = stdin.toUtf8();
    qsizetype written = 0;
    // With nothing to send, the child sees end of file at once instead of waiting for input.
    if (input.isEmpty())
        inWrite.reset();

    QByteArray out;
    QByteArray err;
    bool exited = false;
    int status = 0;
    const auto start = Clock::now();
    // At most a year: far beyond any run, and safe from overflow.
    const double boundedTimeout = std::clamp(std::isnan(timeoutSeconds) ? 0.0 : timeoutSeconds, 0.0, 365.0 * 86400);
    // 1.5 seconds becomes 1500 ms. Zero, a negative number or NaN puts the deadline at the start,
    // so the first pass sends SIGTERM to a child still running.
    const auto timeoutAt = start + std::chrono::milliseconds(static_cast<qint64>(boundedTimeout * 1000));
    // Set when SIGTERM goes out; drainUntil is set when the child is reaped. Until then neither
    // deadline counts.
    std::optional<Clock::time_point> killAt;
    std::optional<Clock::time_point> drainUntil;
    bool terminated = false;
    bool killed = false;

    auto signalGroup = [pid](int signal) {
        // The group is the child's own (it was made its leader at spawn).
        if (::kill(-pid, signal) != 0)
            ::kill(pid, signal);
    };

    // Each pass reaps, tests for the end, acts on passed deadlines, and only then sleeps in
    // poll(), so that no deadline is slept through.
    for (;;) {
        if (!exited) {
            const pid_t reaped = waitpid(pid, &status, WNOHANG);
            if (reaped == pid) {
                exited = true;
                drainUntil = Clock::now() + std::chrono::milliseconds(static_cast<qint64>(options.drainSeconds * 1000));
                // The input is of no use any more.
                inWrite.reset();
            }
        }
        // The usual end. Closed outputs alone are not enough, since a program may close them and
        // keep working.
        if (exited && outRead.fd < 0 && errRead.fd < 0)
            break;
        // A descendant may hold the pipes open long after the child has gone; the wait for it is
        // bounded.
        if (exited && drainUntil && Clock::now() >= *drainUntil)
            break;

        const auto now = Clock::now();
        // The terminated flag keeps SIGTERM to one sending; otherwise each pass would push killAt
        // further away.
        if (!exited && !terminated && now >= timeoutAt) {
            terminated = true;
            signalGroup(SIGTERM);
            killAt = now + std::chrono::milliseconds(static_cast<qint64>(options.killGraceSeconds * 1000));
        }
        if (terminated && !killed && killAt && now >= *killAt) {
            killed = true;
            signalGroup(SIGKILL);
        }

        // Rebuilt on each pass because streams close along the way. An index left at -1 means that
        // the descriptor was not polled.
        std::vector<pollfd> fds;
        int outIndex = -1, errIndex = -1, inIndex = -1, pidIndex = -1;
        if (outRead.fd >= 0) {
            outIndex = static_cast<int>(fds.size());
            fds.push_back({outRead.fd, POLLIN, 0});
        }
        if (errRead.fd >= 0) {
            errIndex = static_cast<int>(fds.size());
            fds.push_back({errRead.fd, POLLIN, 0});
        }
        if (inWrite.fd >= 0) {
            inIndex = static_cast<int>(fds.size());
            fds.push_back({inWrite.fd, POLLOUT, 0});
        }
        // Left out once the child is reaped: the descriptor stays readable, and poll() would
        // return at once for the whole drain time.
        if (!exited && pidFd.fd >= 0) {
            pidIndex = static_cast<int>(fds.size());
            fds.push_back({pidFd.fd, POLLIN, 0});
        }
        int wakerIndex = -1;
        // The eventfd is never read, so it stays readable after a wake. Dropping it once
        // termination has begun keeps the loop from spinning.
        if (!exited && !terminated && waker.fd >= 0) {
            wakerIndex = static_cast<int>(fds.size());
            fds.push_back({waker.fd, POLLIN, 0});
        }

        // Wake for the next deadline; without a process descriptor, poll the
        // child's state every 50 ms.
        int wait = 60'000;
        if (!exited && !terminated)
            wait = std::min(wait, remainingMs(timeoutAt));
        if (terminated && !killed && killAt)
            wait = std::min(wait, remainingMs(*killAt));
        if (exited && drainUntil)
            wait = std::min(wait, remainingMs(*drainUntil));
        if (!exited && pidFd.fd < 0)
            wait = std::min(wait, 50);

        const int ready = poll(fds.data(), fds.size(), wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and drain()
        // then meets the end of file.
        if (outIndex >= 0 && fds[outIndex].revents != 0 && !drain(outRead.fd, out))
            outRead.reset();
        if (errIndex >= 0 && fds[errIndex].revents != 0 && !drain(errRead.fd, err))
            errRead.reset();
        if (inIndex >= 0 && fds[inIndex].revents != 0) {
            if (fds[inIndex].revents & (POLLERR | POLLHUP)) {
                inWrite.reset();
            } else {
                // A pipe may take only part. If 65,536 of 100,000 bytes go in, the next write
                // starts there with 34,464 left.
                const ssize_t n = ::write(inWrite.fd, input.constData() + written, input.size() - written);
                if (n > 0)
                    written += n;
                else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    inWrite.reset(); // EPIPE: the child no longer reads
                // Closing is what tells the child that its input is complete.
                if (written >= input.size())
                    inWrite.reset();
            }
        }
        (void)pidIndex;
        if (wakerIndex >= 0 && fds[wakerIndex].revents != 0 && !terminated) {
            // The application quits: the run ends as a time-out would.
            terminated = true;
            signalGroup(SIGTERM);
            killAt = Clock::now() + std::chrono::milliseconds(static_cast<qint64>(options.killGraceSeconds * 1000));
        }
    }

    // Collects what is still buffered when the loop stopped at the drain limit or on a poll
    // failure.
    if (outRead.fd >= 0)
        drain(outRead.fd, out);
    if (errRead.fd >= 0)
        drain(errRead.fd, err);
    if (!exited) {
        // Only reached when poll itself failed: end the run rather than leave it.
        signalGroup(SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    {
        Runs& all = runs();
        std::lock_guard guard(all.lock);
        // Must come before waker closes at the end of the function, or endAllAndRefuse() could
        // write to a number that now belongs to something else.
        all.wakers.erase(waker.fd);
    }

    Result result;
    result.stdout = QString::fromUtf8(out);
    result.stderr = QString::fromUtf8(err);
    // A program that exits with 3 gives 3; one ended by SIGKILL gives 9.
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitStatus = WTERMSIG(status);
    return result;
}

} // namespace orlo::HeadlessAgent
