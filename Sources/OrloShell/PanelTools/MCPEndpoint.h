#pragma once

#include "OrloShell/PanelTools/MCPConnections.h"
#include "OrloShell/PanelTools/MCPLimits.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace orlo {

class LoopbackListener;
class LoopbackTokens;

// Why the endpoint did not start.
struct MCPEndpointError {
    quint16 port = 0; // the port that is in use (or would not bind)
    bool operator==(const MCPEndpointError&) const = default;
};

// The loopback HTTP/1.1 server through which agents in terminal panels reach
// the panel tools. It listens on 127.0.0.1 only and takes one request per
// connection: a POST to "/<token>" where the token was registered for an agent
// panel, from a client whose Host is this address and port and whose Origin,
// when it sends one, is too. The body goes to the owner's handle function with
// the token; its reply goes back as JSON or, when the client accepts an event
// stream, as one server-sent event.
//
// Sockets are read and written on the listener's threads; the handle function
// runs on the thread that owns the endpoint (the main thread), which never
// waits on a socket.
class MCPEndpoint : public QObject {
    Q_OBJECT

public:
    struct Config {
        quint16 port = 0; // 0 lets the system choose (tests and benchmarks)
        bool operator==(const Config&) const = default;
    };

    // What the handle function answers. Without a body the client gets
    // "202 Accepted" (a notification). `written` is told once whether the
    // whole answer reached the client's connection (false when the client went
    // away first, or the endpoint stopped).
    struct Reply {
        std::optional<QByteArray> body;
        std::function<void(bool written)> written;
    };
    // Takes the reply for one request; call it once, at any later time, on
    // the endpoint's thread. Dropping it unanswered closes the connection.
    using Respond = std::function<void(Reply)>;
    // Called once per admitted request with the exact body and the token.
    using Handle = std::function<void(const QByteArray& body, const QString& token, Respond respond)>;

    // What the listener's thread makes of an admitted request: the answer
    // itself, written at once (a body, or none for "202 Accepted"), or the
    // work that needs the endpoint's thread, which runs there and answers
    // through the responder.
    using Immediate = MCPConnections::Immediate;
    using Deferred = std::function<void(Respond respond)>;
    using Screened = std::variant<Immediate, Deferred>;
    // Called once per admitted request on the listener thread that read it,
    // with the exact body and the token; the listener's threads may call it
    // at once, and it must not touch objects of other threads. A request it
    // answers never leaves the listener's thread.
    using Screen = std::function<Screened(const QByteArray& body, const QString& token)>;

    static constexpr qint64 maxBodyBytes = MCPLimits::defaults().maxBodyBytes;

    MCPEndpoint(Config config, Handle handle, QObject* parent = nullptr);
    MCPEndpoint(Config config, MCPLimits limits, Handle handle, QObject* parent = nullptr);
    MCPEndpoint(Config config, Screen screen, QObject* parent = nullptr);
    MCPEndpoint(Config config, MCPLimits limits, Screen screen, QObject* parent = nullptr);
    ~MCPEndpoint() override;

    // The configured port, or once started with port 0, the bound one.
    quint16 port() const { return m_port; }
    bool isRunning() const { return m_listener != nullptr; }

    // Binds and starts serving. Fails with the port when this process already
    // serves it, when another program answers on it within 250 ms, or when it
    // does not bind within 2 s.
    std::optional<MCPEndpointError> start();
    // Releases the port, closes every connection and forgets every token.
    void stop();

    void registerToken(const QString& token);
    void forget(const QString& token);
    bool accepts(const QString& token) const;

    // Connections open right now (any thread).
    int clientCount() const;

    // The ports served by the endpoints of this process.
    static const QSet<quint16>& openPorts();

private:
    // What the listener's thread reports: the work of an admitted request, or
    // whether an answer was written.
    struct News {
        quint64 run = 0;
        quint64 clientId = 0;
        Deferred work;
        std::optional<bool> written;
    };
    void deliver(News news); // any thread
    void takeNews();
    void dispatch(quint64 run, quint64 clientId, const Deferred& work);
    void reply(quint64 run, quint64 clientId, Reply reply);
    void dropUnanswered(quint64 run, quint64 clientId);
    void reportWritten(quint64 run, quint64 clientId, bool written);

    friend class MCPReplyGuard;

    Config m_config;
    MCPLimits m_limits;
    Screen m_screen; // read on the listener's thread
    quint16 m_port = 0;
    std::shared_ptr<LoopbackTokens> m_tokens;
    // The connections of each listener thread, by its index.
    std::vector<std::shared_ptr<MCPConnections>> m_connections;
    std::shared_ptr<MCPSlots> m_slots;
    std::unique_ptr<LoopbackListener> m_listener;
    quint64 m_run = 0; // counts starts, so late answers of an earlier run are dropped
    QHash<quint64, std::function<void(bool)>> m_awaitingWrite;
    std::mutex m_newsMutex;
    std::vector<News> m_news;
};

} // namespace orlo
