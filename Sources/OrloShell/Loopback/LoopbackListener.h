#pragma once

#include "OrloShell/Launch/Expected.h"
#include "OrloShell/Loopback/LoopbackReactor.h"

#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace orlo {

// A TCP listener on 127.0.0.1 for the application's loopback servers. It
// accepts on threads of its own ("com.tovin.orlo.loopback-listener", each
// with an event loop, its reactor) and hands each new connection, as a
// non-blocking descriptor, to its callback on the thread that accepted it,
// so no socket work ever waits on the main thread. Every thread watches the
// one listening socket and the kernel wakes one of them per connection: the
// handshakes and closes, which are most of a short connection's cost, are
// spread over the threads.
class LoopbackListener {
public:
    // Why a listener did not start.
    struct BindFailed {
        quint16 port = 0;
        QString reason;
        // "127.0.0.1:<port> did not bind: <reason>".
        QString description() const;
        bool operator==(const BindFailed&) const = default;
    };

    // Receives each accepted connection on the thread that accepted it, with
    // that thread's index (0 to threadCount() - 1), and owns the descriptor
    // from then on (it must close it); the thread's reactor watches it.
    using OnConnection = std::function<void(int descriptor, LoopbackReactor& reactor, int thread)>;

    // Asked on an accepting thread before each connection is taken from the
    // system's queue. `admit` answers 0 to take one now (holding room for
    // it), a positive number of milliseconds to leave the queue alone that
    // long, or a negative number to leave it until resume(); `withdraw` gives
    // back what an admit of 0 held when no connection was there to take.
    // Without a gate every connection is taken as it comes.
    struct Gate {
        std::function<int(int thread)> admit;
        std::function<void(int thread)> withdraw;
    };

    // Binds 127.0.0.1:port (0 lets the system choose; port() tells which) with
    // address reuse, starts accepting on `threads` threads (at least one) and
    // waits up to timeoutSeconds for them to be ready. On failure nothing is
    // left running.
    static Expected<std::unique_ptr<LoopbackListener>, BindFailed> start(quint16 port, const QLoggingCategory& log,
                                                                        double timeoutSeconds, int threads,
                                                                        OnConnection onConnection, Gate gate = {});

    // True when something accepts a TCP connection to 127.0.0.1:port within
    // timeoutMs. Blocks the calling thread for at most that long.
    static bool someoneIsListening(quint16 port, int timeoutMs);

    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // The bound port.
    quint16 port() const { return m_port; }
    int threadCount() const { return int(m_threads.size()); }
    // A listener thread's event loop, for the connections it handed over.
    LoopbackReactor& reactor(int thread) { return *m_threads[size_t(thread)]->reactor; }
    // Any thread: threads that left the queue alone look at it again now.
    void resume();
    // Stops accepting, ends the threads and closes the listening socket. Call
    // it from any thread but the listener's own; connections handed over must
    // be closed by then.
    void cancel();

private:
    // One accepting thread and what only it touches.
    struct Thread {
        int index = 0;
        int spare = -1; // a descriptor given up to refuse a connection when none is left
        bool exhausted = false;
        bool waiting = false; // not watching the socket: the gate holds the queue
        int timer = -1; // a timerfd ending a wait of the gate's length
        std::unique_ptr<LoopbackReactor> reactor;
    };

    LoopbackListener(int descriptor, quint16 port, const QLoggingCategory& log, OnConnection onConnection, Gate gate);
    void watchSocket(Thread& thread, LoopbackReactor& reactor);
    void acceptPending(Thread& thread);
    void wait(Thread& thread, int milliseconds);
    void endWait(Thread& thread);

    int m_descriptor = -1;
    quint16 m_port = 0;
    const QLoggingCategory& m_log;
    OnConnection m_onConnection;
    Gate m_gate;
    std::vector<std::unique_ptr<Thread>> m_threads;
};

} // namespace orlo
