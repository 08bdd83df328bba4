#pragma once

#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orlo {

// The event loop of a loopback server's own thread: watches descriptors with
// epoll, runs work handed over from other threads (waking the thread once for
// however many items wait) and one periodic tick. Everything but post(),
// runAndWait() and stop() is used on the reactor's thread only.
class LoopbackReactor {
public:
    enum Event : std::uint32_t {
        readable = 0x001, // EPOLLIN
        writable = 0x004, // EPOLLOUT
        peerClosed = 0x2000, // EPOLLRDHUP
        exclusive = 1u << 28, // EPOLLEXCLUSIVE: of the loops watching one descriptor, one is woken (watch() only)
    };
    using Handler = std::function<void(std::uint32_t events)>;

    // Starts the thread, named `name`; prepare runs on it first.
    LoopbackReactor(const char* name, std::function<void(LoopbackReactor&)> prepare);
    ~LoopbackReactor();
    LoopbackReactor(const LoopbackReactor&) = delete;
    LoopbackReactor& operator=(const LoopbackReactor&) = delete;

    bool isRunning() const { return m_epoll >= 0; }

    // Calls handler with the events that occur on the descriptor (errors and
    // hang-ups always count) until unwatch().
    void watch(int descriptor, std::uint32_t events, Handler handler);
    void modify(int descriptor, std::uint32_t events);
    // `closing`: the caller closes the descriptor right after (and holds no
    // copy of it), which ends the watch without a further call.
    void unwatch(int descriptor, bool closing = false);
    // Runs tick every intervalMs from now; 0 stops it.
    void setTicker(int intervalMs, std::function<void()> tick);

    // Any thread: runs work on the reactor's thread soon.
    void post(std::function<void()> work);
    // Any thread but the reactor's: runs work there and waits for it.
    void runAndWait(std::function<void()> work);
    // Any thread but the reactor's: ends the loop and joins the thread.
    void stop();

private:
    struct Watch {
        int descriptor;
        Handler handler;
    };

    void run(std::function<void(LoopbackReactor&)> prepare);
    void runPosted();

    int m_epoll = -1;
    int m_wake = -1; // eventfd
    std::thread m_thread;
    bool m_stopping = false; // reactor thread only
    std::unordered_map<std::uint64_t, std::shared_ptr<Watch>> m_watches; // by key
    std::unordered_map<int, std::uint64_t> m_keys; // descriptor -> key
    std::uint64_t m_nextKey = 1;
    int m_tickMs = 0;
    qint64 m_nextTickMs = 0;
    std::function<void()> m_tick;
    QElapsedTimer m_clock;

    std::mutex m_postMutex;
    std::vector<std::function<void()>> m_posted;
};

} // namespace orlo
