#include "OrloShell/Terminal/PseudoTerminalProcess.h"

#include "OrloCore/Foundation/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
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

// Children whose owner went away before they ended: reaped when they do, so
// none is left behind as a zombie.
void reapLater(pid_t pid, int attempt = 0)
{
    if (::waitpid(pid, nullptr, WNOHANG) != 0 || attempt > 600)
        return;
    QTimer::singleShot(std::min(1000, 50 * (attempt + 1)), [pid, attempt] { reapLater(pid, attempt + 1); });
}

} // namespace

// ---------------------------------------------------------------- spawned terminals

SpawnedTerminal::SpawnedTerminal(SpawnedTerminal&& other) noexcept : m_pid(other.m_pid), m_master(other.m_master)
{
    other.release();
}

SpawnedTerminal& SpawnedTerminal::operator=(SpawnedTerminal&& other) noexcept
{
    if (this != &other) {
        SpawnedTerminal ended(std::move(*this));
        m_pid = other.m_pid;
        m_master = other.m_master;
        other.release();
    }
    return *this;
}

SpawnedTerminal::~SpawnedTerminal()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_pid <= 0)
        return;
    // Nobody showed it: it goes at once, with everything it started.
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    const pid_t pid = m_pid;
    if (auto* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [pid] { reapLater(pid); }, Qt::QueuedConnection);
}

void SpawnedTerminal::release()
{
    m_pid = 0;
    m_master = -1;
}

SpawnedTerminal SpawnedTerminal::spawn(const QString& executable, const QStringList& arguments, const QStringList& environment,
                                       const QString& workingDirectory, int rows, int columns)
{
    const QByteArray path = QFile::encodeName(executable);
    if (path.isEmpty() || ::access(path.constData(), X_OK) != 0 || QFileInfo(executable).isDir()) {
        log::failure(terminalLog(), QStringLiteral("start"), QStringLiteral("%1 is not an executable program").arg(executable));
        return {};
    }
    const auto fail = [&executable](int error) {
        log::failure(terminalLog(), QStringLiteral("start"),
                     QStringLiteral("%1: %2").arg(executable, QString::fromLocal8Bit(std::strerror(error))));
        return SpawnedTerminal();
    };

    // The terminal, closed on exec for every other program this process starts.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return fail(errno);
    char slaveName[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, slaveName, sizeof(slaveName)) != 0) {
        const int error = errno;
        ::close(master);
        return fail(error);
    }
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(std::max(1, rows));
    size.ws_col = static_cast<unsigned short>(std::max(1, columns));
    ::ioctl(master, TIOCSWINSZ, &size);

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

    // The child leads a new session; the first terminal it opens then becomes
    // its controlling terminal. Nothing this process holds open reaches the
    // program but the terminal on the standard three, and it starts with no
    // signal blocked and the usual handling of the job-control signals.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
    posix_spawn_file_actions_addopen(&actions, 0, slaveName, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD, SIGALRM, SIGTSTP, SIGTTIN, SIGTTOU})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Returns once the program runs (or could not be run): its own memory is
    // not copied, so this costs the same however large this process is.
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        ::close(master);
        return fail(spawned);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    return SpawnedTerminal(qint32(pid), master);
}

// ---------------------------------------------------------------- the process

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
    return adopt(SpawnedTerminal::spawn(executable, arguments, environment, workingDirectory, rows, columns), rows, columns);
}

bool PseudoTerminalProcess::adopt(SpawnedTerminal spawned, int rows, int columns)
{
    // What was typed before the first program came is its own, as a
    // terminal keeps what is typed before its program reads; a first
    // program that could not be run takes it with it.
    const bool first = std::exchange(m_awaitingFirst, false);
    if (m_running || !spawned.isValid()) {
        if (first)
            m_pendingWrites.clear();
        return false;
    }
    m_pid = spawned.m_pid;
    m_master = spawned.m_master;
    spawned.release();
    m_masterClosed = false;
    m_running = true;
    if (!first)
        m_pendingWrites.clear();
    resize(rows, columns);

    delete m_readNotifier;
    delete m_writeNotifier;
    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PseudoTerminalProcess::readAvailable);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PseudoTerminalProcess::flushWrites);
    flushWrites();
    // The kernel says when the program ends; polling only where it cannot.
    m_exitDescriptor = int(::syscall(SYS_pidfd_open, m_pid, 0));
    if (m_exitDescriptor >= 0) {
        m_exitNotifier = new QSocketNotifier(m_exitDescriptor, QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &PseudoTerminalProcess::pollChild);
        return true;
    }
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
    if (size == 0 || (m_master < 0 && !m_awaitingFirst))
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
    delete m_exitNotifier;
    m_exitNotifier = nullptr;
    if (m_exitDescriptor >= 0) {
        ::close(m_exitDescriptor);
        m_exitDescriptor = -1;
    }
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

} // namespace orlo
