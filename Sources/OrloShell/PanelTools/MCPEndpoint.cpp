/*
 * Bridges the listener's threads, which own the sockets, and the endpoint's thread, where deferred
 * work runs. An admitted request is screened on its listener thread and either answered there or
 * queued as news, which the endpoint's thread takes in batches and dispatches with a responder.
 * The reply is posted back to the reactor of the thread that holds the connection, found from the
 * client id. Work, replies and write reports carry the number of the run they belong to, and those
 * of an ended run are not carried out. Starting builds the shared slot table and one lane of
 * connections per thread; stopping takes them down in a fixed order.
 */
#include "MCPEndpoint.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloShell/Loopback/LoopbackListener.h"
#include "OrloShell/Loopback/LoopbackTokens.h"
#include "OrloShell/PanelTools/MCPConnections.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace orlo {

namespace {

const QLoggingCategory& panelToolsLog() { return log::category("panel-tools"); }

// No lock guards this set, so the endpoints of a process must be started and stopped on one
// thread.
QSet<quint16>& servedPorts()
{
    static QSet<quint16> ports;
    return ports;
}

} // namespace

// The one answer of one admitted request. Copies of the responder share it;
// when the last copy goes without an answer the connection is closed.
class MCPReplyGuard {
public:
    MCPReplyGuard(MCPEndpoint* endpoint, quint64 run, quint64 clientId) : m_endpoint(endpoint), m_run(run), m_clientId(clientId) {}
    ~MCPReplyGuard()
    {
        // The endpoint pointer is a QPointer because a responder may be kept longer than the
        // endpoint; it then reads as null and there is no connection left to close.
        if (!m_answered && m_endpoint)
            m_endpoint->dropUnanswered(m_run, m_clientId);
    }
    void answer(MCPEndpoint::Reply reply)
    {
        // Only the first reply counts; a later one is discarded together with its callback.
        if (m_answered)
            return;
        m_answered = true;
        if (m_endpoint)
            m_endpoint->reply(m_run, m_clientId, std::move(reply));
        else if (reply.written)
            reply.written(false);
    }

private:
    QPointer<MCPEndpoint> m_endpoint;
    quint64 m_run;
    quint64 m_clientId;
    bool m_answered = false;
};

MCPEndpoint::MCPEndpoint(Config config, Handle handle, QObject* parent)
    : MCPEndpoint(config, MCPLimits::defaults(), std::move(handle), parent)
{
}

MCPEndpoint::MCPEndpoint(Config config, MCPLimits limits, Handle handle, QObject* parent)
    : MCPEndpoint(config, limits,
                  Screen([handle = std::move(handle)](const QByteArray& body, const QString& token) -> Screened {
                      // The reference points into the closure held by m_screen, which is not
                      // replaced after construction, so it stays valid for work run on the
                      // endpoint's thread. Body and token are copied because the work runs after
                      // the listener's call has returned.
                      return Deferred([&handle, body, token](Respond respond) { handle(body, token, std::move(respond)); });
                  }),
                  parent)
{
}

MCPEndpoint::MCPEndpoint(Config config, Screen screen, QObject* parent)
    : MCPEndpoint(config, MCPLimits::defaults(), std::move(screen), parent)
{
}

MCPEndpoint::MCPEndpoint(Config config, MCPLimits limits, Screen screen, QObject* parent)
    : QObject(parent), m_config(config), m_limits(limits), m_screen(std::move(screen)), m_port(config.port),
      m_tokens(std::make_shared<LoopbackTokens>())
{
}

MCPEndpoint::~MCPEndpoint() { stop(); }

const QSet<quint16>& MCPEndpoint::openPorts() { return servedPorts(); }

std::optional<MCPEndpointError> MCPEndpoint::start()
{
    if (m_listener)
        return std::nullopt;
    const quint16 port = m_config.port;
    // The set is looked up first, so a port served by this process is refused without waiting for
    // the probe. Port 0 skips both checks, as the system picks the port.
    if (port != 0
        && (servedPorts().contains(port) || LoopbackListener::someoneIsListening(port, m_limits.probeTimeoutMs)))
        return MCPEndpointError{port};

    const quint64 run = ++m_run;
    MCPConnections::Callbacks callbacks;
    // Both run on the listener's thread and queue what needs this one. stop()
    // ends that thread before the endpoint can go, so `this` outlives every
    // hop posted.
    callbacks.admitted = [this, run](quint64 clientId, const QByteArray& body,
                                     const QString& token) -> std::optional<Immediate> {
        // Runs on several listener threads at once, so the screen function must bear concurrent
        // calls.
        Screened screened = m_screen(body, token);
        if (auto* now = std::get_if<Immediate>(&screened))
            return std::move(*now);
        deliver(News{run, clientId, std::get<Deferred>(std::move(screened)), std::nullopt});
        return std::nullopt;
    };
    // The empty work is never called: takeNews() tells the two kinds of news apart by whether
    // `written` is set.
    callbacks.written = [this, run](quint64 clientId, bool written) { deliver(News{run, clientId, {}, written}); };
    int threads = m_limits.listenerThreads;
    // Half the ideal thread count, kept within 1 to 4: 1 core gives 0, raised to 1; 6 give 3; 16
    // give 8, lowered to 4.
    if (threads <= 0)
        threads = std::clamp(QThread::idealThreadCount() / 2, 1, 4);
    // Client ids are serial * 16 + thread, so an index of 16 or more would be read back as another
    // thread. Serial 5 on thread 2 gives 82, and 82 % 16 is 2 again.
    threads = std::min(threads, MCPConnections::maxThreads);
    auto slotTable = std::make_shared<MCPSlots>(m_limits.maxClients, m_limits.headGraceMs);
    std::vector<std::shared_ptr<MCPConnections>> lanes;
    for (int thread = 0; thread < threads; ++thread) {
        lanes.push_back(std::make_shared<MCPConnections>(m_limits, m_tokens, panelToolsLog(), callbacks, thread, slotTable));
        lanes.back()->setPort(port);
    }

    // A connection is taken from the system's queue only when it can have a slot.
    LoopbackListener::Gate gate;
    gate.admit = [lanes](int thread) { return lanes[size_t(thread)]->reserveSlot(); };
    gate.withdraw = [lanes](int thread) { lanes[size_t(thread)]->withdrawSlot(); };
    auto started = LoopbackListener::start(port, panelToolsLog(), m_limits.bindTimeoutSeconds, threads,
                                           [lanes](int descriptor, LoopbackReactor& reactor, int thread) {
                                               lanes[size_t(thread)]->accept(descriptor, reactor);
                                           },
                                           std::move(gate));
    if (!started) {
        qCCritical(panelToolsLog(), "%s", qUtf8Printable(started.error().description()));
        return MCPEndpointError{port};
    }
    m_listener = std::move(started).value();
    m_port = m_listener->port();
    // A connection that gave its slot to a newer one on another thread is
    // closed on its own (the listener outlives every thread's work, see stop()).
    LoopbackListener* listener = m_listener.get();
    // A slot freed while connections wait in the queue: the threads take them.
    slotTable->setOnFreed([listener] { listener->resume(); });
    // Weak, because each lane stores this function: shared pointers would make the lanes keep one
    // another alive after stop().
    std::vector<std::weak_ptr<MCPConnections>> peers(lanes.begin(), lanes.end());
    const auto closeElsewhere = [listener, peers](quint64 clientId) {
        const int owner = MCPConnections::threadOf(clientId);
        if (owner < int(peers.size()))
            listener->reactor(owner).post([peer = peers[size_t(owner)], clientId] {
                if (const auto lane = peer.lock())
                    lane->close(clientId);
            });
    };
    for (int thread = 0; thread < threads; ++thread) {
        const std::shared_ptr<MCPConnections>& connections = lanes[size_t(thread)];
        connections->setPort(m_port);
        LoopbackReactor& reactor = m_listener->reactor(thread);
        // These members belong to the lane's own thread, so they are called through its reactor,
        // not from here.
        reactor.post([connections, &reactor, closeElsewhere] {
            connections->setCloseElsewhere(closeElsewhere);
            connections->startSweep(reactor);
        });
    }
    m_connections = std::move(lanes);
    m_slots = std::move(slotTable);
    // The bound port, which differs from the configured one when that is 0.
    servedPorts().insert(m_port);
    return std::nullopt;
}

void MCPEndpoint::deliver(News news)
{
    bool first;
    {
        const std::lock_guard<std::mutex> lock(m_newsMutex);
        first = m_news.empty();
        m_news.push_back(std::move(news));
    }
    // One hop to this thread for however much news waits.
    if (first)
        QMetaObject::invokeMethod(this, &MCPEndpoint::takeNews, Qt::QueuedConnection);
}

void MCPEndpoint::takeNews()
{
    std::vector<News> batch;
    {
        const std::lock_guard<std::mutex> lock(m_newsMutex);
        // Swapping under the lock lets the work below run without it, so listener threads can go
        // on delivering. If that work stops the endpoint, the rest of the batch carries an old run
        // number and is skipped.
        batch.swap(m_news);
    }
    for (News& news : batch) {
        if (news.written)
            reportWritten(news.run, news.clientId, *news.written);
        else
            dispatch(news.run, news.clientId, news.work);
    }
}

void MCPEndpoint::stop()
{
    if (m_listener) {
        servedPorts().remove(m_port);
        for (int thread = 0; thread < m_listener->threadCount(); ++thread) {
            auto connections = m_connections[size_t(thread)];
            // Waits for each lane to close its connections on its own thread while the reactors
            // still run.
            m_listener->reactor(thread).runAndWait([connections] { connections->closeAll(); });
        }
        // The callback holds a plain pointer to the listener, so it is cleared before the listener
        // goes.
        m_slots->setOnFreed({});
        m_listener->cancel();
        m_listener.reset();
        m_connections.clear();
        m_slots.reset();
        ++m_run; // answers still on their way belong to the run that ended
    }
    m_tokens->clear();
    // Reports still queued from the ended run will be ignored, so the callbacks left are told
    // false here. They are moved out first, so one that calls back into the endpoint cannot
    // disturb the loop.
    const auto awaiting = std::exchange(m_awaitingWrite, {});
    for (const auto& written : awaiting)
        written(false);
}

void MCPEndpoint::registerToken(const QString& token) { m_tokens->add(token); }

void MCPEndpoint::forget(const QString& token) { m_tokens->remove(token); }

bool MCPEndpoint::accepts(const QString& token) const { return m_tokens->contains(token); }

int MCPEndpoint::clientCount() const { return m_slots ? m_slots->count() : 0; }

void MCPEndpoint::dispatch(quint64 run, quint64 clientId, const Deferred& work)
{
    if (run != m_run)
        return;
    // Shared because std::function copies its target: all copies of the responder lead to one
    // guard. Work that returns without answering or keeping the responder closes the connection at
    // once.
    auto guard = std::make_shared<MCPReplyGuard>(this, run, clientId);
    work([guard](Reply reply) { guard->answer(std::move(reply)); });
}

void MCPEndpoint::reply(quint64 run, quint64 clientId, Reply reply)
{
    if (run != m_run || !m_listener) {
        if (reply.written)
            reply.written(false);
        return;
    }
    const bool report = bool(reply.written);
    // One request per connection means one callback per client id.
    if (report)
        m_awaitingWrite.insert(clientId, std::move(reply.written));
    const int thread = MCPConnections::threadOf(clientId);
    // The posted task holds the lane by shared pointer, so it stays alive until the task has run
    // or been discarded.
    m_listener->reactor(thread).post([connections = m_connections[size_t(thread)], clientId, body = std::move(reply.body), report] {
        connections->answer(clientId, body, report);
    });
}

void MCPEndpoint::dropUnanswered(quint64 run, quint64 clientId)
{
    if (run != m_run || !m_listener)
        return;
    const int thread = MCPConnections::threadOf(clientId);
    m_listener->reactor(thread).post([connections = m_connections[size_t(thread)], clientId] { connections->close(clientId); });
}

void MCPEndpoint::reportWritten(quint64 run, quint64 clientId, bool written)
{
    if (run != m_run)
        return;
    // Taking the entry out before the call makes it run once; an unknown id yields an empty
    // function and is passed over.
    if (auto callback = m_awaitingWrite.take(clientId))
        callback(written);
}

} // namespace orlo
