#include "OrloShell/Terminal/PseudoTerminalProcess.h"

#include "OrloCore/Foundation/Log.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace orlo {

namespace {

const QLoggingCategory& terminalLog()
{
    return log::category("terminal");
}

std::optional<int> decodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return std::nullopt;
}

// In a child between fork and exec: closes every descriptor above 2 but `kept`.
void closeDescriptorsAbove2Except(int kept)
{
    const bool closed = (kept <= 3 || ::close_range(3, unsigned(kept - 1), 0) == 0) && ::close_range(unsigned(std::max(kept, 2) + 1), ~0u, 0) == 0;
    if (closed)
        return;
    // Kernels before 5.9 have no close_range.
    const long limit = std::min(::sysconf(_SC_OPEN_MAX), 1L << 20);
    for (int fd = 3; fd < limit; ++fd) {
        if (fd != kept)
            ::close(fd);
    }
}

// Children whose owner went away before they ended: reaped when they do, so
// none is left behind as a zombie.
void reapLater(pid_t pid, int attempt = 0)
{
    if (::waitpid(pid, nullptr, WNOHANG) != 0 || attempt > 600)
        return;
    QTimer::singleShot(std::min(1000, 50 * (attempt + 1)), [pid, attempt] { reapLater(pid, attempt + 1); });
}

} // namespace

PseudoTerminalProcess::PseudoTerminalProcess(QObject* parent) : QObject(parent)
{
}

PseudoTerminalProcess::~PseudoTerminalProcess()
{
    if (m_running && m_pid > 0) {
        // Closing the terminal hangs up its session; say it to the group too.
        const pid_t group = getpgid(m_pid);
        if (group > 0 && group != getpgid(0))
            ::kill(-group, SIGHUP);
        else
            ::kill(m_pid, SIGHUP);
    }
    closeMaster();
    if (m_running && m_pid > 0)
        reapLater(m_pid);
}

bool PseudoTerminalProcess::start(const QString& executable, const QStringList& arguments, const QStringList& environment,
                                  const QString& workingDirectory, int rows, int columns)
{
    if (m_running)
        return false;
    const QByteArray path = QFile::encodeName(executable);
    if (path.isEmpty() || ::access(path.constData(), X_OK) != 0 || QFileInfo(executable).isDir()) {
        log::failure(terminalLog(), QStringLiteral("start"), QStringLiteral("%1 is not an executable program").arg(executable));
        return false;
    }

    // Everything the child needs is prepared before the fork.
    std::vector<QByteArray> argStore;
    argStore.push_back(path);
    for (const QString& argument : arguments)
        argStore.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (const QString& entry : environment)
        envStore.push_back(entry.toUtf8());
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray directory = QFile::encodeName(workingDirectory);

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        log::failure(terminalLog(), QStringLiteral("start"), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }

    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(std::max(1, rows));
    size.ws_col = static_cast<unsigned short>(std::max(1, columns));
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        const int error = errno;
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        log::failure(terminalLog(), QStringLiteral("start"), QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    if (pid == 0) {
        ::close(errorPipe[0]);
        // Nothing Orlo holds open reaches the program: every descriptor above
        // the standard three goes, but the pipe that reports a failed exec
        // (which closes itself on exec).
        closeDescriptorsAbove2Except(errorPipe[1]);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD, SIGALRM, SIGTSTP, SIGTTIN, SIGTTOU})
            ::signal(sig, SIG_DFL);
        if (!directory.isEmpty() && ::chdir(directory.constData()) != 0) {
            const int error = errno;
            [[maybe_unused]] auto written = ::write(errorPipe[1], &error, sizeof(error));
            ::_exit(127);
        }
        ::execve(argv[0], argv.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] auto written = ::write(errorPipe[1], &error, sizeof(error));
        ::_exit(127);
    }

    ::close(errorPipe[1]);
    int childError = 0;
    ssize_t got;
    do {
        got = ::read(errorPipe[0], &childError, sizeof(childError));
    } while (got < 0 && errno == EINTR);
    ::close(errorPipe[0]);
    if (got == ssize_t(sizeof(childError))) {
        ::waitpid(pid, nullptr, 0);
        ::close(master);
        log::failure(terminalLog(), QStringLiteral("start"),
                     QStringLiteral("%1: %2").arg(executable, QString::fromLocal8Bit(std::strerror(childError))));
        return false;
    }

    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    m_pid = pid;
    m_master = master;
    m_masterClosed = false;
    m_running = true;
    m_pendingWrites.clear();

    delete m_readNotifier;
    delete m_writeNotifier;
    m_readNotifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PseudoTerminalProcess::readAvailable);
    m_writeNotifier = new QSocketNotifier(master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PseudoTerminalProcess::flushWrites);
    if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        m_pollTimer->setInterval(100);
        connect(m_pollTimer, &QTimer::timeout, this, &PseudoTerminalProcess::pollChild);
    }
    m_pollTimer->start();
    return true;
}

PseudoTerminalProcess::ReadOutcome PseudoTerminalProcess::readRounds(int rounds)
{
    char buffer[65536];
    for (int round = 0; round < rounds; ++round) {
        const ssize_t got = ::read(m_master, buffer, sizeof(buffer));
        if (got > 0) {
            if (onData)
                onData(buffer, size_t(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ReadOutcome::drained;
        // End of file or EIO: every process has let go of the terminal.
        return ReadOutcome::ended;
    }
    return ReadOutcome::moreLeft;
}

void PseudoTerminalProcess::readAvailable()
{
    if (m_master < 0)
        return;
    // Read a bounded amount per turn so a flood of output cannot starve the
    // event loop (painting, input).
    if (readRounds(16) != ReadOutcome::ended)
        return;
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    m_masterClosed = true;
    pollChild();
}

void PseudoTerminalProcess::write(const QByteArray& bytes)
{
    write(bytes.constData(), size_t(bytes.size()));
}

void PseudoTerminalProcess::write(const char* data, size_t size)
{
    if (m_master < 0 || size == 0)
        return;
    m_pendingWrites.append(data, qsizetype(size));
    flushWrites();
}

void PseudoTerminalProcess::flushWrites()
{
    while (!m_pendingWrites.isEmpty() && m_master >= 0) {
        const ssize_t wrote = ::write(m_master, m_pendingWrites.constData(), size_t(m_pendingWrites.size()));
        if (wrote > 0) {
            m_pendingWrites.remove(0, wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (m_writeNotifier)
                m_writeNotifier->setEnabled(true);
            return;
        }
        m_pendingWrites.clear();
        break;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void PseudoTerminalProcess::resize(int rows, int columns)
{
    if (m_master < 0)
        return;
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(std::max(1, rows));
    size.ws_col = static_cast<unsigned short>(std::max(1, columns));
    ::ioctl(m_master, TIOCSWINSZ, &size);
}

void PseudoTerminalProcess::pollChild()
{
    if (!m_running)
        return;
    int status = 0;
    const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    if (done == 0)
        return;
    // Output the program wrote just before it ended is still in the terminal.
    if (!m_masterClosed && m_master >= 0)
        readRounds(64);
    reportExit(done == m_pid ? decodeStatus(status) : std::nullopt);
}

void PseudoTerminalProcess::reportExit(std::optional<int> status)
{
    m_running = false;
    if (m_pollTimer)
        m_pollTimer->stop();
    closeMaster();
    emit finished(status);
}

void PseudoTerminalProcess::closeMaster()
{
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

} // namespace orlo
