#pragma once

#include "OrloCore/Browser/CDPTargetRouter.h"

#include <QByteArray>
#include <QMap>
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

class CDPConnections;
class LoopbackListener;
class LoopbackReactor;

// Why the endpoint did not start: its port is held by another endpoint of
// this process, answered by another program, or would not bind.
struct CDPEndpointError {
    quint16 port = 0;
    bool operator==(const CDPEndpointError&) const = default;
};

// The loopback WebSocket server through which DevTools clients reach one
// browser panel: ws://127.0.0.1:<port>/<token> presents the panel as a
// browser, the same followed by "/page" as its page. It serves upgrades to
// those two paths from local clients only (the Host must be this address and
// port; an Origin, when sent, must be the engine's own DevTools frontend)
// and nothing else: no discovery documents.
//
// Sockets are read and written on the listener's thread; whole text messages
// and the comings and goings of clients reach the owner on the endpoint's
// thread (the main thread), which never waits on a socket. An owner that
// takes messages on the listener's thread (setExpress) gets them there
// whenever nothing else waits for its thread. What clients send is never
// logged.
class CDPEndpoint : public QObject {
    Q_OBJECT

public:
    using Mode = CDPTargetRouter::Mode;

    struct Config {
        quint16 port = 0; // 0 lets the system choose (tests and benchmarks)
        QString token;
        double idleTimeout = 30; // seconds of silence before a keep-alive ping, and to wait for its answer
        bool operator==(const Config&) const = default;
    };

    // The bounds of the server. Only tests and benchmarks change them.
    struct Limits {
        int maxClients = 32;
        qint64 maxInboundBuffer = 16842752; // unconsumed bytes from one client
        qint64 maxHeadBytes = 32768;
        // Replies may be large (a full-page screenshot is tens of megabytes):
        // one message, and all a client has not taken yet, up to this.
        qint64 maxOutbound = 256ll * 1024 * 1024;
        int sweepIntervalMs = 5000;
        int upgradeTimeoutMs = 10000;
        int partialInputTimeoutMs = 30000;
        int probeTimeoutMs = 250;
        double bindTimeoutSeconds = 2.0;
    };

    struct Connected {
        qint64 client = 0;
        Mode mode = Mode::browser;
        bool operator==(const Connected&) const = default;
    };
    struct Message {
        qint64 client = 0;
        QByteArray payload; // as received, not checked for UTF-8
        bool operator==(const Message&) const = default;
    };
    struct Disconnected {
        qint64 client = 0;
        bool operator==(const Disconnected&) const = default;
    };
    using Event = std::variant<Connected, Message, Disconnected>;
    // Called on the endpoint's thread; may call send(), drop() and stop().
    using OnEvent = std::function<void(const Event&)>;

    CDPEndpoint(Config config, OnEvent onEvent, QObject* parent = nullptr);
    CDPEndpoint(Config config, Limits limits, OnEvent onEvent, QObject* parent = nullptr);
    ~CDPEndpoint() override;

    void setOnEvent(OnEvent onEvent) { m_onEvent = std::move(onEvent); }
    // Called on the listener's thread with a client's message while no news
    // waits for the endpoint's thread (so it comes in order after the
    // client's connection and anything it sent before); true when it took
    // the message, which then is not reported. Set before start(); it may
    // call sendFromAnyThread(), and must not wait for the endpoint's thread.
    using Express = std::function<bool(qint64 client, const QByteArray& payload)>;
    void setExpress(Express express) { m_express = std::move(express); }

    // The configured port, or once started with port 0, the bound one.
    quint16 port() const { return m_port; }
    QString url() const;
    QString pageURL() const;
    bool isRunning() const { return m_listener != nullptr; }

    // Binds 127.0.0.1:<port> and starts serving. Blocks for at most the
    // probe's 250 ms and the listener's 2 s.
    std::optional<CDPEndpointError> start();
    // Closes every client (each reported disconnected, in order of id) and
    // releases the port. Safe to call when not started.
    void stop();

    // One message to a connected client as one text frame. A client that
    // would hold more than the outbound bound unsent is dropped instead.
    void send(qint64 client, const QByteArray& message);
    // send() from any thread, the listener's included; a client that is
    // gone by the time the message is written is skipped.
    void sendFromAnyThread(qint64 client, const QByteArray& message);
    // Closes a client; it is reported disconnected at once.
    void drop(qint64 client);

    // The mode a request head asks for: "GET /<token>" or "GET /<token>/page"
    // with a protocol version and nothing more on the request line; the token
    // compared in constant time.
    static std::optional<Mode> route(QByteArrayView head, QByteArrayView token);

    // The ports served by the endpoints of this process.
    static const QSet<quint16>& openPorts();

private:
    struct News {
        quint64 run = 0;
        Event event;
    };
    // Where any thread hands the listener's thread a message to write; empty
    // when the endpoint is not running.
    struct Outlet {
        std::mutex mutex;
        LoopbackReactor* reactor = nullptr;
        std::shared_ptr<CDPConnections> connections;
    };
    void deliver(News news); // any thread
    void takeNews();

    Config m_config;
    Limits m_limits;
    OnEvent m_onEvent;
    Express m_express;
    quint16 m_port = 0;
    std::unique_ptr<LoopbackListener> m_listener;
    std::shared_ptr<CDPConnections> m_connections;
    QMap<qint64, Mode> m_connected; // reported connected and not yet disconnected
    quint64 m_run = 0; // counts starts, so news of an earlier run is dropped
    std::mutex m_newsMutex;
    std::vector<News> m_news;
    // News handed to the endpoint's thread and not yet taken there.
    std::atomic<qint64> m_newsWaiting{0};
    std::shared_ptr<Outlet> m_outlet = std::make_shared<Outlet>();
};

} // namespace orlo
