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
// sent their whole request head yet. When every slot is taken, a new
// connection takes the slot of the oldest connection without a head, so
// connections that only hold a slot cannot keep clients out. Any thread.
class MCPSlots {
public:
    explicit MCPSlots(int capacity) : m_capacity(capacity) {}

    struct Admission {
        bool admitted = false;
        // The connection that gave up its slot; its thread closes it.
        std::optional<quint64> evicted;
    };
    Admission admit(quint64 clientId);
    // The connection's request head arrived: it keeps its slot.
    void headArrived(quint64 clientId);
    // The connection closed; an evicted one gave its slot away already.
    void release(quint64 clientId);
    int count() const;

private:
    mutable std::mutex m_mutex;
    const int m_capacity;
    int m_open = 0;
    std::deque<quint64> m_withoutHead; // oldest first
    QSet<quint64> m_evicted;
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

    // Takes a new connection (owning its descriptor).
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
    QHash<quint64, Client*> m_clients;
    quint64 m_nextSerial = 1; // client ids are serial * maxThreads + thread
    QElapsedTimer m_clock;
    LoopbackReactor* m_reactor = nullptr; // the listener thread's loop
};

} // namespace orlo
