#pragma once

#include "OrloShell/Launch/Expected.h"
#include "OrloShell/Loopback/LoopbackReactor.h"

#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <memory>

namespace orlo {

// A TCP listener on 127.0.0.1 for the application's loopback servers. It
// accepts on a thread of its own ("com.tovin.orlo.loopback-listener", whose
// event loop is the listener's reactor) and hands each new connection, as a
// non-blocking descriptor, to its callback on that thread, so no socket work
// ever waits on the main thread.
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

    // Receives each accepted connection on the listener's thread and owns the
    // descriptor from then on (it must close it); the reactor watches it.
    using OnConnection = std::function<void(int descriptor, LoopbackReactor& reactor)>;

    // Binds 127.0.0.1:port (0 lets the system choose; port() tells which) with
    // address reuse, starts accepting on the listener's thread and waits up to
    // timeoutSeconds for it to be ready. On failure nothing is left running.
    static Expected<std::unique_ptr<LoopbackListener>, BindFailed> start(quint16 port, const QLoggingCategory& log,
                                                                        double timeoutSeconds, OnConnection onConnection);

    // True when something accepts a TCP connection to 127.0.0.1:port within
    // timeoutMs. Blocks the calling thread for at most that long.
    static bool someoneIsListening(quint16 port, int timeoutMs);

    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // The bound port.
    quint16 port() const { return m_port; }
    // The listener thread's event loop, for the connections handed over.
    LoopbackReactor& reactor() { return *m_reactor; }
    // Stops accepting, ends the thread and closes the listening socket. Call it
    // from any thread but the listener's own; connections handed over must be
    // closed by then.
    void cancel();

private:
    LoopbackListener(int descriptor, quint16 port, const QLoggingCategory& log, OnConnection onConnection);
    void acceptPending();

    int m_descriptor = -1;
    int m_spare = -1; // a descriptor given up to refuse a connection when none is left
    quint16 m_port = 0;
    const QLoggingCategory& m_log;
    OnConnection m_onConnection;
    std::unique_ptr<LoopbackReactor> m_reactor;
    bool m_exhausted = false;
};

} // namespace orlo
