#include "LoopbackListener.h"

#include <QSemaphore>

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace orlo {

namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

sockaddr_in loopbackAddress(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The wait as a decimal number with at least one digit after the point.
QString secondsText(double seconds)
{
    // QString::number drops a trailing zero, so 5 becomes "5" and then "5.0"; 0.25 stays as it is,
    // and so does an exponent form such as "1e+06".
    QString text = QString::number(seconds);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// Gives -1 when it fails, which is why users of the spare test for >= 0 first.
int openSpare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

} // namespace

QString LoopbackListener::BindFailed::description() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(port) + QStringLiteral(" did not bind: ") + reason;
}

Expected<std::unique_ptr<LoopbackListener>, LoopbackListener::BindFailed>
LoopbackListener::start(quint16 port, const QLoggingCategory& log, double timeoutSeconds, int threads, OnConnection onConnection,
                        Gate gate)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return BindFailed{port, errnoText(errno)};
    // Lets the port be bound again while connections of an earlier listener are still in
    // TIME_WAIT.
    const int yes = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = loopbackAddress(port);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(descriptor, SOMAXCONN) != 0
        || ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        // Saved first because close() may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        return BindFailed{port, errnoText(error)};
    }

    // The listener owns the socket from here on, so later failures clean up through cancel(). The
    // port comes from getsockname, which gives the real one when 0 was asked for.
    std::unique_ptr<LoopbackListener> listener(new LoopbackListener(descriptor, ntohs(bound.sin_port), log, std::move(onConnection),
                                                                         std::move(gate)));
    // Ready once every thread watches the socket; the semaphore hands the verdict over.
    auto ready = std::make_shared<QSemaphore>();
    LoopbackListener* raw = listener.get();
    const int count = std::max(1, threads);
    for (int index = 0; index < count; ++index) {
        auto thread = std::make_unique<Thread>();
        thread->index = index;
        thread->spare = openSpare();
        // The Thread lives on the heap, so this pointer stays valid while m_threads grows.
        Thread* own = thread.get();
        listener->m_threads.push_back(std::move(thread));
        // Exclusive: a connection wakes one of the threads, not all of them.
        own->reactor = std::make_unique<LoopbackReactor>("com.tovin.orlo.loopback-listener", [raw, own, ready](LoopbackReactor& reactor) {
            // Runs before the thread's reactor is stored.
            raw->watchSocket(*own, reactor);
            ready->release();
        });
        // A reactor that could not start never runs its prepare function, so waiting for its
        // release would only use up the timeout.
        if (!own->reactor->isRunning()) {
            listener->cancel();
            return BindFailed{port, QStringLiteral("no event loop for the listener")};
        }
    }
    // Takes one release per thread, so a single late thread fails the start. A timeout of 0.5
    // becomes 500 ms.
    if (!ready->tryAcquire(count, int(timeoutSeconds * 1000))) {
        listener->cancel();
        return BindFailed{port, QStringLiteral("no verdict within ") + secondsText(timeoutSeconds) + QStringLiteral("s")};
    }
    return listener;
}

LoopbackListener::LoopbackListener(int descriptor, quint16 port, const QLoggingCategory& log, OnConnection onConnection,
                                   Gate gate)
    : m_descriptor(descriptor), m_port(port), m_log(log), m_onConnection(std::move(onConnection)), m_gate(std::move(gate))
{
}

// Used for the first registration and again after each wait. The kernel refuses to modify a watch
// made with EPOLLEXCLUSIVE, so pausing means removing it and adding it anew.
void LoopbackListener::watchSocket(Thread& thread, LoopbackReactor& reactor)
{
    reactor.watch(m_descriptor, LoopbackReactor::readable | LoopbackReactor::exclusive,
                          [this, own = &thread](std::uint32_t) { acceptPending(*own); });
}

LoopbackListener::~LoopbackListener() { cancel(); }

// Stopping a reactor joins its thread, so no handler can still be using the descriptors closed
// below. Reactors are reset and descriptors set to -1, which makes a second call, such as the
// destructor's, do nothing.
void LoopbackListener::cancel()
{
    for (const auto& thread : m_threads) {
        if (thread->reactor) {
            thread->reactor->stop();
            thread->reactor.reset();
        }
    }
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    for (const auto& thread : m_threads) {
        if (thread->spare >= 0) {
            ::close(thread->spare);
            thread->spare = -1;
        }
        if (thread->timer >= 0) {
            ::close(thread->timer);
            thread->timer = -1;
        }
    }
}

// The waiting flag belongs to each reactor thread, so the check is posted there rather than made
// here.
void LoopbackListener::resume()
{
    for (const auto& thread : m_threads)
        if (thread->reactor)
            thread->reactor->post([this, own = thread.get()] { endWait(*own); });
}

void LoopbackListener::wait(Thread& thread, int milliseconds)
{
    // The socket stays readable while connections wait in its queue: it is
    // not watched until the wait ends.
    thread.reactor->unwatch(m_descriptor);
    thread.waiting = true;
    // No timer is armed for a negative wait, so only resume() ends it.
    if (milliseconds <= 0)
        return;
    if (thread.timer < 0) {
        thread.timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (thread.timer < 0) {
            endWait(thread); // no timer: look again at the next connection
            return;
        }
        // The timer and its watch are made once per thread and kept; later waits only arm the
        // timer again.
        thread.reactor->watch(thread.timer, LoopbackReactor::readable, [this, own = &thread](std::uint32_t) {
            std::uint64_t expirations = 0;
            // Reading clears the expiration; unread, the timer would stay readable and wake the
            // loop again and again.
            [[maybe_unused]] const ssize_t read = ::read(own->timer, &expirations, sizeof expirations);
            endWait(*own);
        });
    }
    itimerspec when{};
    // 2500 ms becomes 2 s and 500000000 ns; the nanosecond part must stay below one second.
    when.it_value.tv_sec = milliseconds / 1000;
    when.it_value.tv_nsec = long(milliseconds % 1000) * 1000000;
    ::timerfd_settime(thread.timer, 0, &when, nullptr);
}

void LoopbackListener::endWait(Thread& thread)
{
    // resume() reaches every thread, also those still watching the socket, and those must not
    // register it twice.
    if (!thread.waiting)
        return;
    thread.waiting = false;
    if (thread.timer >= 0) {
        // A zero time disarms the timer. Otherwise a wait cut short by resume() would leave it
        // running, and it could end a later wait too early.
        const itimerspec disarmed{};
        ::timerfd_settime(thread.timer, 0, &disarmed, nullptr);
    }
    // Connections already queued make the socket readable at once.
    watchSocket(thread, *thread.reactor);
}

// Takes connections until the queue is empty or the gate holds it back. Every admit of 0 is
// settled once: the callback receives a connection for it, or withdraw gives it back, before the
// loop asks again.
void LoopbackListener::acceptPending(Thread& thread)
{
    for (;;) {
        if (m_gate.admit) {
            if (const int waitMs = m_gate.admit(thread.index); waitMs != 0) {
                wait(thread, waitMs);
                return;
            }
        }
        const int connection = ::accept4(m_descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection >= 0) {
            // A success ends the run of failures, so the next failure is logged again.
            thread.exhausted = false;
            m_onConnection(connection, *thread.reactor, thread.index);
            continue;
        }
        const int error = errno;
        if (m_gate.withdraw)
            m_gate.withdraw(thread.index);
        // The queue is empty, or another thread took the connection first.
        if (error == EAGAIN)
            return;
        // These concern the interrupted call or one lost connection, not the listener, so the next
        // one is tried.
        if (error == EINTR || error == ECONNABORTED || error == EPROTO)
            continue;
        // Logged once per run of failures, as the same error can return on every pass.
        if (!thread.exhausted)
            qCCritical(m_log, "listener on 127.0.0.1:%hu failed after starting: %s", m_port, qUtf8Printable(errnoText(error)));
        thread.exhausted = true;
        // Out of descriptors: the waiting connection would wake the loop at
        // once again. Give up the spare descriptor to take it and close it.
        if ((error == EMFILE || error == ENFILE) && thread.spare >= 0) {
            ::close(thread.spare);
            // The listening socket is non-blocking, so this returns at once even if the connection
            // has gone meanwhile. The gate is not asked, because nothing accepted here is kept.
            const int refused = ::accept4(m_descriptor, nullptr, nullptr, SOCK_CLOEXEC);
            if (refused >= 0)
                ::close(refused);
            thread.spare = openSpare();
            continue;
        }
        return;
    }
}

bool LoopbackListener::someoneIsListening(quint16 port, int timeoutMs)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    const sockaddr_in address = loopbackAddress(port);
    bool answered = false;
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        answered = true;
    } else if (errno == EINPROGRESS) {
        pollfd entry{descriptor, POLLOUT, 0};
        // A result of 1 says only that the attempt has ended; SO_ERROR then tells success (0) from
        // refusal. A timeout gives 0 and leaves the answer false.
        if (::poll(&entry, 1, timeoutMs) == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            answered = ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    ::close(descriptor);
    return answered;
}

} // namespace orlo
