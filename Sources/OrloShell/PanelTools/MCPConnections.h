#pragma once

#include "OrloShell/PanelTools/MCPLimits.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QLoggingCategory>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orlo {

class LoopbackReactor;
class LoopbackTokens;

// The slots of the panel-tools server, shared by the listener's threads: how
// many connections are open and, in order of arrival, those that have not
// sent their whole request head yet. A connection is taken from the system's
// queue only when it can have a slot: a free one, or that of the oldest
// connection still without its head once that one has had `graceMs` to send
// it. Until then further connections wait in the queue, where their requests
// arrive, so idle connections can neither keep clients out nor push out a
// client that has connected and not yet written. Any thread.
class MCPSlots {
public:
    MCPSlots(int capacity, int graceMs) : m_capacity(capacity), m_graceMs(graceMs) { m_clock.start(); }

    struct Reservation {
        // 0: a slot is held for the next connection; more: none before that
        // many milliseconds; less than 0: none until a slot frees.
        int waitMs = 0;
        // The connection giving up its slot once the new one is taken; its
        // thread closes it.
        std::optional<quint64> evicted;
    };
    // Before a connection is taken from the queue.
    Reservation reserve();
    // No connection was there to take: the slot held is free again, or its
    // connection keeps it when it is still open.
    void withdraw(std::optional<quint64> evicted);
    // The connection taken fills the slot held for it.
    void occupy(quint64 clientId);
    // The connection's request head arrived: it keeps its slot.
    void headArrived(quint64 clientId);
    // The connection closed; an evicted one gave its slot away already.
    void release(quint64 clientId);
    int count() const;
    // Called, with the table locked, when a slot frees while connections wait.
    void setOnFreed(std::function<void()> onFreed);

private:
    struct Waiting {
        quint64 id;
        qint64 sinceMs;
    };
    void freed();

    mutable std::mutex m_mutex;
    const int m_capacity;
    const int m_graceMs;
    QElapsedTimer m_clock;
    int m_open = 0; // slots taken, also those held for a connection not yet taken
    std::deque<Waiting> m_withoutHead; // oldest first
    QHash<quint64, qint64> m_evicted; // since when each was without its head
    bool m_queueWaits = false; // a reservation was refused since the last slot freed
    std::function<void()> m_onFreed;
};

// The panel-tools server's connections on one of the listener's threads:
// reading and framing each request within the server's bounds, refusing what
// is not admitted (403, 404, 405, 413), answering 503 to a request left
// unanswered too long, and writing the answers. Only admitted
// requests leave this thread. Every member but count(), setPort() and
// threadOf() is used on that listener thread only. The listener's threads
// share one count of open connections, which the bound on them applies to.
class MCPConnections {
public:
    // An answer given on the listener's thread as soon as the request is
    // read: a body ("200 OK") or none ("202 Accepted").
    struct Immediate {
        std::optional<QByteArray> body;
    };

    struct Callbacks {
        // A POST to a registered token from a local client: body and token.
        // It answers at once, or later through answer() (or close()).
        std::function<std::optional<Immediate>(quint64 clientId, const QByteArray& body, const QString& token)> admitted;
        // Whether an answer asked to be reported reached the connection.
        std::function<void(quint64 clientId, bool written)> written;
    };

    // `thread`: the index of the listener thread this serves (below
    // maxThreads); `slotTable`: the slots of all of them.
    MCPConnections(MCPLimits limits, std::shared_ptr<const LoopbackTokens> tokens, const QLoggingCategory& log,
                   Callbacks callbacks, int thread = 0, std::shared_ptr<MCPSlots> slotTable = {});
    static constexpr int maxThreads = 16;
    // The listener thread whose connections hold a client id.
    static int threadOf(quint64 clientId) { return int(clientId % maxThreads); }
    ~MCPConnections();

    // The served port, for the Host check and the log lines.
    void setPort(quint16 port) { m_port.store(port); }
    // Closes a connection of another listener thread, on that thread.
    void setCloseElsewhere(std::function<void(quint64 clientId)> close) { m_closeElsewhere = std::move(close); }

    // Before the listener takes a connection from the queue: 0 when a slot
    // is held for it (a connection that gave up its slot for it is closed),
    // else how long to leave the queue alone (less than 0: until a slot frees).
    int reserveSlot();
    // No connection was there after reserveSlot().
    void withdrawSlot() { m_slots->withdraw(std::exchange(m_evicting, std::nullopt)); }
    // Takes a new connection (owning its descriptor) into the slot reserved for it.
    void accept(int descriptor, LoopbackReactor& reactor);
    // Starts the idle sweep on the listener's thread.
    void startSweep(LoopbackReactor& reactor);
    // The answer to an admitted request: a body ("200 OK") or none ("202
    // Accepted"). A client that is gone gets nothing; when asked, the outcome
    // is reported through `written`.
    void answer(quint64 clientId, const std::optional<QByteArray>& body, bool reportWritten);
    // Closes a connection without an answer.
    void close(quint64 clientId);
    // Closes every connection and stops the sweep.
    void closeAll();

    // Connections open on all the listener's threads.
    int count() const { return m_slots->count(); }

private:
    struct Client;

    void onEvents(quint64 clientId, std::uint32_t events);
    void onReadable(quint64 clientId);
    // False when the client was closed or is being answered.
    bool consume(Client& client, const char* data, qint64 size);
    void evaluate(Client& client, QByteArrayView head, const QByteArray& body);
    void answerWith(Client& client, const std::optional<QByteArray>& body);
    // Writes the status line, the headers and the body made of `body` pieces.
    void respond(Client& client, const char* status, const char* contentType, std::initializer_list<QByteArrayView> body,
                 const char* extraHeaders = nullptr);
    void writePending(Client& client);
    void finish(Client& client, bool written);
    void closeClient(Client& client, bool written);
    bool isLocalClient(QByteArrayView head) const;
    void sweep();

    MCPLimits m_limits;
    std::shared_ptr<const LoopbackTokens> m_tokens;
    const QLoggingCategory& m_log;
    Callbacks m_callbacks;
    std::atomic<quint16> m_port{0};
    int m_thread = 0;
    std::shared_ptr<MCPSlots> m_slots;
    std::function<void(quint64 clientId)> m_closeElsewhere;
    std::optional<quint64> m_evicting; // the slot reserved is this connection's
    QHash<quint64, Client*> m_clients;
    quint64 m_nextSerial = 1; // client ids are serial * maxThreads + thread
    QElapsedTimer m_clock;
    LoopbackReactor* m_reactor = nullptr; // the listener thread's loop
};

} // namespace orlo
