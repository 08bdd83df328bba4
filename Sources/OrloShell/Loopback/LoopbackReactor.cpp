/*
 * Runs an epoll loop on a thread of its own and dispatches descriptor events, posted work and a
 * periodic tick from it. watch() gives each registration a key that epoll hands back with its
 * events, and run() looks the handler up by that key. Other threads reach the loop through post(),
 * which queues work under a mutex and signals an eventfd; stop() and runAndWait() are built on it.
 * The watch tables and tick state have no lock, since they belong to the loop's thread.
 */
#include "LoopbackReactor.h"

#include <QByteArray>
#include <QSemaphore>

#include <cerrno>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace orlo {

namespace {

// Watch keys count up from 1, so 0 is free to mark the eventfd.
constexpr std::uint64_t wakeKey = 0;
constexpr int eventsPerWait = 64;

} // namespace

LoopbackReactor::LoopbackReactor(const char* name, std::function<void(LoopbackReactor&)> prepare)
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_epoll < 0 || m_wake < 0) {
        if (m_epoll >= 0)
            ::close(m_epoll);
        if (m_wake >= 0)
            ::close(m_wake);
        // Makes isRunning() false; with no thread started, stop() has nothing to join.
        m_epoll = m_wake = -1;
        return;
    }
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = wakeKey;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake);
    // Started before the thread, because prepare may call setTicker(), which reads it.
    m_clock.start();
    // Linux allows thread names of 15 bytes plus the terminator and rejects longer ones, hence the
    // cut.
    m_thread = std::thread([this, name, prepare = std::move(prepare)]() mutable {
        ::pthread_setname_np(::pthread_self(), QByteArray(name).left(15).constData());
        run(std::move(prepare));
    });
}

LoopbackReactor::~LoopbackReactor()
{
    stop();
    if (m_epoll >= 0) {
        ::close(m_epoll);
        ::close(m_wake);
    }
}

void LoopbackReactor::watch(int descriptor, std::uint32_t events, Handler handler)
{
    const std::uint64_t key = m_nextKey++;
    epoll_event event{};
    event.events = events;
    event.data.u64 = key;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, descriptor, &event) != 0)
        return;
    // Recorded only after epoll took the descriptor, so a refused one leaves no entry behind.
    m_watches.emplace(key, std::make_shared<Watch>(Watch{descriptor, std::move(handler)}));
    m_keys[descriptor] = key;
}

void LoopbackReactor::modify(int descriptor, std::uint32_t events)
{
    const auto key = m_keys.find(descriptor);
    if (key == m_keys.end())
        return;
    epoll_event event{};
    event.events = events;
    event.data.u64 = key->second;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, descriptor, &event);
}

void LoopbackReactor::unwatch(int descriptor, bool closing)
{
    const auto key = m_keys.find(descriptor);
    if (key == m_keys.end())
        return;
    // Closing the descriptor ends its watch by itself.
    if (!closing)
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, descriptor, nullptr);
    // Events of this batch still carry the old key: they find nothing, also
    // when the descriptor number is reused at once.
    m_watches.erase(key->second);
    m_keys.erase(key);
}

void LoopbackReactor::setTicker(int intervalMs, std::function<void()> tick)
{
    m_tickMs = intervalMs;
    m_tick = std::move(tick);
    m_nextTickMs = m_clock.elapsed() + intervalMs;
}

void LoopbackReactor::post(std::function<void()> work)
{
    bool wasEmpty;
    {
        const std::lock_guard<std::mutex> lock(m_postMutex);
        // If items are already queued, their wake-up is still to be taken and will cover this one
        // too: three posts in a row cost one write.
        wasEmpty = m_posted.empty();
        m_posted.push_back(std::move(work));
    }
    // One wake-up for however many items arrive before the thread runs them.
    if (wasEmpty) {
        const std::uint64_t one = 1;
        while (::write(m_wake, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

void LoopbackReactor::runAndWait(std::function<void()> work)
{
    // Without a running thread the work is dropped, as nothing would ever release the semaphore.
    if (!m_thread.joinable())
        return;
    QSemaphore done;
    post([&] {
        work();
        done.release();
    });
    done.acquire();
}

void LoopbackReactor::stop()
{
    if (!m_thread.joinable())
        return;
    // Set on the loop's own thread, so the flag needs no lock, and the post also ends a wait
    // without timeout.
    post([this] { m_stopping = true; });
    m_thread.join();
}

void LoopbackReactor::runPosted()
{
    // The eventfd is read before the list is taken. The other way round, a post in between would
    // lose its wake-up; this way it costs at most one empty pass.
    std::uint64_t count; // one read takes the whole count
    [[maybe_unused]] const ssize_t taken = ::read(m_wake, &count, sizeof count);
    std::vector<std::function<void()>> work;
    {
        const std::lock_guard<std::mutex> lock(m_postMutex);
        // Swapped out so the items run without the lock and may post again; such work waits for
        // the next pass.
        work.swap(m_posted);
    }
    for (auto& item : work)
        item();
}

void LoopbackReactor::run(std::function<void(LoopbackReactor&)> prepare)
{
    prepare(*this);
    epoll_event events[eventsPerWait];
    while (!m_stopping) {
        int timeout = -1;
        // With the tick due in 700 ms the wait is 700. An overdue tick gives 0, since a negative
        // timeout would wait forever.
        if (m_tickMs > 0)
            timeout = int(std::max<qint64>(0, m_nextTickMs - m_clock.elapsed()));
        const int count = ::epoll_wait(m_epoll, events, eventsPerWait, timeout);
        for (int i = 0; i < count; ++i) {
            if (events[i].data.u64 == wakeKey) {
                runPosted();
                continue;
            }
            const auto watch = m_watches.find(events[i].data.u64);
            if (watch == m_watches.end())
                continue;
            const std::shared_ptr<Watch> held = watch->second; // the handler may unwatch itself
            held->handler(events[i].events);
        }
        if (m_tickMs > 0 && m_clock.elapsed() >= m_nextTickMs) {
            // Counted from now, so a late loop ticks once and does not catch up: with an interval
            // of 100, a tick due at 500 but run at 730 is next due at 830.
            m_nextTickMs = m_clock.elapsed() + m_tickMs;
            m_tick();
        }
    }
}

} // namespace orlo
