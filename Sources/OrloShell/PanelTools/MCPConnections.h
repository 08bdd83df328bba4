#pragma once

#include "OrloShell/PanelTools/MCPLimits.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orlo {

class LoopbackReactor;
class LoopbackTokens;

// The panel-tools server's connections on one of the listener's threads:
// reading and framing each request within the server's bounds, refusing what
// is not admitted (403, 404, 405, 413) and writing the answers. Only admitted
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
    // maxThreads); `open`: the count of open connections of all of them.
    MCPConnections(MCPLimits limits, std::shared_ptr<const LoopbackTokens> tokens, const QLoggingCategory& log,
                   Callbacks callbacks, int thread = 0, std::shared_ptr<std::atomic<int>> open = {});
    static constexpr int maxThreads = 16;
    // The listener thread whose connections hold a client id.
    static int threadOf(quint64 clientId) { return int(clientId % maxThreads); }
    ~MCPConnections();

    // The served port, for the Host check and the log lines.
    void setPort(quint16 port) { m_port.store(port); }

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
    int count() const { return m_open->load(); }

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
    std::shared_ptr<std::atomic<int>> m_open;
    QHash<quint64, Client*> m_clients;
    quint64 m_nextSerial = 1; // client ids are serial * maxThreads + thread
    QElapsedTimer m_clock;
    LoopbackReactor* m_reactor = nullptr; // the listener thread's loop
};

} // namespace orlo
