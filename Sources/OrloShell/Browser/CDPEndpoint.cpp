#include "OrloShell/Browser/CDPEndpoint.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/ShortTurns.h"
#include "OrloShell/Browser/CDPConnections.h"
#include "OrloShell/Loopback/HttpRequestHead.h"
#include "OrloShell/Loopback/LoopbackListener.h"

#include <QMetaObject>
#include <QPointer>

namespace orlo {

namespace {

const QLoggingCategory& driveLog() { return log::category("browser-drive"); }

QSet<quint16>& servedPorts()
{
    static QSet<quint16> ports;
    return ports;
}

// Equal texts, compared in a time that depends on their lengths only.
bool sameSecret(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

CDPEndpoint::CDPEndpoint(Config config, OnEvent onEvent, QObject* parent)
    : CDPEndpoint(std::move(config), Limits{}, std::move(onEvent), parent)
{
}

CDPEndpoint::CDPEndpoint(Config config, Limits limits, OnEvent onEvent, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_limits(limits), m_onEvent(std::move(onEvent)), m_port(m_config.port)
{
}

CDPEndpoint::~CDPEndpoint()
{
    // Nobody is told any more.
    m_onEvent = nullptr;
    stop();
}

const QSet<quint16>& CDPEndpoint::openPorts() { return servedPorts(); }

QString CDPEndpoint::url() const { return QStringLiteral("ws://127.0.0.1:%1/%2").arg(m_port).arg(m_config.token); }

QString CDPEndpoint::pageURL() const { return url() + QStringLiteral("/page"); }

std::optional<CDPEndpoint::Mode> CDPEndpoint::route(QByteArrayView headBytes, QByteArrayView token)
{
    const HttpRequestHead head(headBytes);
    if (head.method() != "GET" || head.requestLinePieces() != 3)
        return std::nullopt;
    const QByteArrayView target = head.target();
    if (target.size() < 2 || target[0] != '/')
        return std::nullopt;
    const QByteArrayView path = target.sliced(1);
    if (path.endsWith("/page") && sameSecret(path.chopped(5), token))
        return Mode::page;
    if (sameSecret(path, token))
        return Mode::browser;
    return std::nullopt;
}

std::optional<CDPEndpointError> CDPEndpoint::start()
{
    if (m_listener)
        return std::nullopt;
    const quint16 port = m_config.port;
    if (port != 0 && (servedPorts().contains(port) || LoopbackListener::someoneIsListening(port, m_limits.probeTimeoutMs)))
        return CDPEndpointError{port};

    const quint64 run = ++m_run;
    // Runs on the listener's thread; stop() ends that thread before the
    // endpoint can go.
    auto connections = std::make_shared<CDPConnections>(m_config, m_limits, driveLog(),
                                                        [this, run](Event event) { deliver(News{run, std::move(event)}); });
    connections->setPort(port);
    auto started = LoopbackListener::start(port, driveLog(), m_limits.bindTimeoutSeconds, 1,
                                           [connections](int descriptor, LoopbackReactor& reactor, int) {
                                               connections->accept(descriptor, reactor);
                                           });
    if (!started) {
        qCCritical(driveLog(), "%s", qUtf8Printable(started.error().description()));
        return CDPEndpointError{port};
    }
    m_listener = std::move(started).value();
    m_port = m_listener->port();
    LoopbackReactor& reactor = m_listener->reactor(0);
    const quint16 bound = m_port;
    reactor.runAndWait([connections, &reactor, bound] {
        // The thread passes each of a client's messages on as it comes: on a
        // busy machine it should not wait a whole turn for a core.
        shortTurns::ask();
        connections->setPort(bound);
        connections->startSweep(reactor);
    });
    {
        const std::lock_guard lock(m_outlet->mutex);
        m_outlet->reactor = &reactor;
        m_outlet->connections = connections;
    }
    m_connections = std::move(connections);
    servedPorts().insert(m_port);
    return std::nullopt;
}

void CDPEndpoint::stop()
{
    if (m_listener) {
        servedPorts().remove(m_port);
        {
            const std::lock_guard lock(m_outlet->mutex);
            m_outlet->reactor = nullptr;
            m_outlet->connections.reset();
        }
        auto connections = m_connections;
        m_listener->reactor(0).runAndWait([connections] { connections->closeAll(); });
        m_listener->cancel();
        m_listener.reset();
        m_connections.reset();
        ++m_run; // news still on its way belongs to the run that ended
        {
            const std::lock_guard lock(m_newsMutex);
            m_newsWaiting -= qint64(m_news.size());
            m_news.clear();
        }
    }
    QPointer<CDPEndpoint> self(this);
    while (!m_connected.isEmpty()) {
        const qint64 client = m_connected.firstKey();
        m_connected.remove(client);
        if (m_onEvent)
            m_onEvent(Disconnected{client});
        if (!self)
            return;
    }
}

void CDPEndpoint::send(qint64 client, const QByteArray& message)
{
    if (!m_listener || !m_connected.contains(client))
        return;
    sendFromAnyThread(client, message);
}

void CDPEndpoint::sendFromAnyThread(qint64 client, const QByteArray& message)
{
    const std::lock_guard lock(m_outlet->mutex);
    if (!m_outlet->reactor)
        return;
    // Written at once when nothing of the client's waits; otherwise the
    // message is shared, not copied: its bytes are framed and written on the
    // listener's thread.
    const std::shared_ptr<CDPConnections>& connections = m_outlet->connections;
    switch (connections->sendAtOnce(client, message)) {
    case CDPConnections::AtOnce::sent:
        return;
    case CDPConnections::AtOnce::restPending:
        m_outlet->reactor->post([connections, client] { connections->flushRest(client); });
        return;
    case CDPConnections::AtOnce::declined:
        m_outlet->reactor->post([connections, client, message] { connections->sendQueued(client, message); });
        return;
    }
}

void CDPEndpoint::drop(qint64 client)
{
    if (!m_connected.remove(client))
        return;
    if (m_listener)
        m_listener->reactor(0).post([connections = m_connections, client] { connections->drop(client); });
    if (m_onEvent)
        m_onEvent(Disconnected{client});
}

void CDPEndpoint::deliver(News news)
{
    // A message the owner takes on this thread, when it cannot pass news
    // still on its way to the endpoint's thread.
    if (const auto* message = std::get_if<Message>(&news.event); message && m_express && m_newsWaiting.load() == 0
        && m_express(message->client, message->payload))
        return;
    ++m_newsWaiting;
    bool first;
    {
        const std::lock_guard lock(m_newsMutex);
        first = m_news.empty();
        m_news.push_back(std::move(news));
    }
    // One hop to this thread for however much news waits.
    if (first)
        QMetaObject::invokeMethod(this, &CDPEndpoint::takeNews, Qt::QueuedConnection);
}

void CDPEndpoint::takeNews()
{
    std::vector<News> batch;
    {
        const std::lock_guard lock(m_newsMutex);
        batch.swap(m_news);
    }
    QPointer<CDPEndpoint> self(this);
    qint64 untaken = qint64(batch.size());
    // Taken once the owner has seen it: a message after it may then go
    // straight to the owner on the listener's thread.
    const auto taken = [this, &untaken] {
        --untaken;
        --m_newsWaiting;
    };
    for (News& news : batch) {
        // The owner may have stopped (or restarted) the endpoint meanwhile.
        if (!self)
            return;
        if (news.run != m_run) {
            m_newsWaiting -= untaken;
            return;
        }
        if (const auto* connected = std::get_if<Connected>(&news.event)) {
            m_connected.insert(connected->client, connected->mode);
        } else if (const auto* message = std::get_if<Message>(&news.event)) {
            if (!m_connected.contains(message->client)) {
                taken();
                continue;
            }
        } else if (!m_connected.remove(std::get<Disconnected>(news.event).client)) {
            taken();
            continue;
        }
        if (m_onEvent)
            m_onEvent(news.event);
        if (!self)
            return;
        taken();
    }
}

} // namespace orlo
