/*
 * Joins the DevTools clients of a local endpoint to one engine page through a router. Client
 * messages, engine messages and page changes step the router under m_mutex, and apply() turns the
 * resulting effects into client sends, client drops or forwards to the engine. The endpoint's and
 * engine's message callbacks collect their sends and write them after letting m_mutex go, while
 * main-thread entries send at once. Sessions end in two steps: retired under the lock, then
 * released without it once the outermost main-thread call returns. Locks are taken in the order
 * m_mutex, m_toClients, m_toEngine.
 */
#include "Orlo/App/Browser/PanelDebugChannel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QThread>

namespace orlo {

namespace {

Q_LOGGING_CATEGORY(driveLog, "com.tovin.orlo.browser-drive")

// What a message may show in the log: its method, or for a reply its error
// code; never its parameters or results, which hold what an agent typed.
QString described(const QByteArray& message)
{
    // Bytes that are no JSON object parse to an empty object here, so they are logged as "reply".
    const QJsonObject object = QJsonDocument::fromJson(message).object();
    if (object.contains(QStringLiteral("method")))
        return object.value(QStringLiteral("method")).toString();
    if (object.contains(QStringLiteral("error")))
        return QStringLiteral("error %1").arg(object.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt());
    return QStringLiteral("reply");
}

} // namespace

// Starts the endpoint before the router's first step, so a failed start sends nothing to the
// engine. It then returns null and fills error if the caller passed one. The first channel of a
// run gets base 1000001, the second 2000001.
std::shared_ptr<PanelDebugChannel> PanelDebugChannel::open(ChromiumRuntime* runtime, void* browserHandle,
                                                           CDPTargetRouter::PageInfo page, CDPEndpoint::Config config,
                                                           std::optional<PanelPin> pin, std::optional<CDPEndpointError>* error,
                                                           std::optional<CDPAgentScope> agent)
{
    // The n-th channel of the run numbers what it passes on from n × 1,000,000 + 1,
    // apart from every other channel's and the runtime's own messages.
    const qint64 base = qint64(runtime->takeChannelIdBase()) * 1000000 + 1;
    std::shared_ptr<PanelDebugChannel> channel(
        new PanelDebugChannel(runtime, browserHandle, CDPTargetRouter(std::move(page), base, std::move(pin), std::move(agent)), std::move(config)));
    if (const std::optional<CDPEndpointError> failed = channel->m_endpoint->start()) {
        if (error)
            *error = failed;
        return nullptr;
    }
    {
        const std::lock_guard lock(channel->m_mutex);
        channel->apply(channel->m_router.bootstrap());
    }
    // The runtime keeps this callback, so it holds a guarded pointer instead of the shared_ptr,
    // which would keep the channel alive for as long as it is registered.
    QPointer<PanelDebugChannel> self(channel.get());
    channel->m_follower = runtime->followPage(browserHandle, [self](void* handle) {
        if (self)
            self->pageMoved(handle);
    });
    return channel;
}

// The direct sender is looked up once here, on the main thread, and may be null; forward() then
// sends messages from other threads the main thread's way.
PanelDebugChannel::PanelDebugChannel(ChromiumRuntime* runtime, void* browserHandle, CDPTargetRouter router,
                                     CDPEndpoint::Config config)
    : m_runtime(runtime)
    , m_sendDirect(runtime ? runtime->directSender() : nullptr)
    , m_endpoint(new CDPEndpoint(std::move(config), {}, this))
    , m_browserHandle(browserHandle)
    , m_router(std::move(router))
{
    QPointer<PanelDebugChannel> self(this);
    m_endpoint->setOnEvent([self](const CDPEndpoint::Event& event) {
        if (self)
            self->endpointEvent(event);
    });
    // The endpoint stops (and its thread ends) before the channel goes.
    m_endpoint->setExpress([this](qint64 client, const QByteArray& payload) { return expressMessage(client, payload); });
}

PanelDebugChannel::~PanelDebugChannel()
{
    close();
}

bool PanelDebugChannel::onMainThread() const
{
    return QThread::currentThread() == thread();
}

int PanelDebugChannel::clientCount() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_router.clients().size());
}

// m_depth is touched on the main thread alone and needs no lock. It counts nested entries: one
// that re-enters raises it from 1 to 2 and back to 1, and just the outer one, reaching 0, releases
// retired sessions.
void PanelDebugChannel::endpointEvent(const CDPEndpoint::Event& event)
{
    ++m_depth;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_closed) {
            if (const auto* connected = std::get_if<CDPEndpoint::Connected>(&event)) {
                m_router.attach(connected->client, connected->mode);
            } else if (const auto* message = std::get_if<CDPEndpoint::Message>(&event)) {
                apply(m_router.step(message->client, message->payload));
            } else if (const auto* gone = std::get_if<CDPEndpoint::Disconnected>(&event)) {
                apply(m_router.detach(gone->client));
                // The last client gone, what the clients set on the page ends.
                if (m_router.clients().isEmpty() && m_registration)
                    retireSession(true);
            }
        }
    }
    if (--m_depth == 0)
        releaseRetired();
}

// Handles a client's message without a trip through the main thread. False means it was not taken:
// the channel is closed, or the router has no such client yet because Connected is handled in
// endpointEvent().
bool PanelDebugChannel::expressMessage(qint64 client, const QByteArray& payload)
{
    std::unique_lock lock(m_mutex);
    if (m_closed || !m_router.clients().contains(client))
        return false;
    Outgoing outgoing;
    apply(m_router.step(client, payload), &outgoing);
    write(lock, outgoing);
    return true;
}

// Needs m_mutex. Clearing m_registration under it keeps later messages off the old session, while
// the bridge call that ends the session waits for releaseRetired(). Without a session this does
// nothing.
void PanelDebugChannel::retireSession(bool reassert)
{
    if (m_registration)
        m_retired.push_back(Retired{m_registration, reassert});
    m_registration = nullptr;
}

void PanelDebugChannel::releaseRetired()
{
    std::vector<Retired> retired;
    void* handle = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        // Swapping empties the shared list under the lock, so each retired session is ended once
        // even if the calls below lead back here.
        retired.swap(m_retired);
        // The page as it is now, not as it was when the session was retired: null after the page
        // went, and then no emulation is laid again.
        handle = m_browserHandle;
    }
    // write() takes m_toEngine before it gives up m_mutex, so a writer that picked up a retired
    // registration already holds it. Locking it once waits that writer out, and no later one can
    // find the registration.
    if (!retired.empty()) {
        // A write straight to the engine on a session that ended has gone.
        const std::lock_guard engine(m_toEngine);
    }
    for (const Retired& session : retired) {
        if (!m_runtime)
            continue;
        m_runtime->unobserveDevTools(session.registration);
        if (session.reassert && handle)
            m_runtime->reassertEmulation(handle);
    }
}

// Opens the session with the first message that needs it, and again after a retirement. Called
// through sendOnSession(), on the main thread with m_mutex held.
bool PanelDebugChannel::ensureSession()
{
    if (m_registration)
        return true;
    if (!m_runtime || !m_browserHandle)
        return false;
    m_registration = m_runtime->openDevToolsSession(m_browserHandle, this, &engineMessage);
    return m_registration != nullptr;
}

void PanelDebugChannel::engineMessage(void* ctx, const char* bytes, size_t length)
{
    auto* channel = static_cast<PanelDebugChannel*>(ctx);
    if (!channel || !bytes)
        return;
    std::unique_lock lock(channel->m_mutex);
    if (channel->m_closed)
        return;
    // Copies the bytes, as the buffer belongs to the caller.
    QByteArray message(bytes, qsizetype(length));
    // A cheap text search spares parsing each message. It also matches the word deeper inside a
    // message, which is then logged by its method or as "reply".
    if (message.contains("\"error\""))
        qCWarning(driveLog, "← CEF error %s", qPrintable(described(message)));
    Outgoing outgoing;
    channel->apply(channel->m_router.stepFromEngine(std::move(message)), &outgoing);
    channel->write(lock, outgoing);
}

void PanelDebugChannel::pageMoved(void* handle)
{
    ++m_depth;
    // The lambda lets the early returns give up the lock and still reach the m_depth count below.
    [&] {
        const std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        // A null handle means the page went. A different handle while the router still has a page
        // means it was replaced without that notice, so its going is told first and the new page
        // is then taken up below.
        if (!handle || (handle != m_browserHandle && m_router.hasPage())) {
            // The clients hear that the page went; nothing goes to its handle again.
            retireSession(false);
            m_browserHandle = nullptr;
            if (m_router.hasPage())
                apply(m_router.pageGone());
            if (!handle)
                return;
        }
        // The same page with its session still open needs nothing.
        if (handle == m_browserHandle && m_registration)
            return;
        const bool anew = !m_router.hasPage();
        retireSession(false);
        m_browserHandle = handle;
        // A page that could not be observed yet when the channel opened is asked
        // for its target id again.
        apply(anew ? m_router.pageAppeared() : m_router.bootstrap());
    }();
    if (--m_depth == 0)
        releaseRetired();
}

// Needs m_mutex. With outgoing, client sends are collected for write(); without it they go out
// here, under the lock. Effects are handled in the router's order.
void PanelDebugChannel::apply(const CDPTargetRouter::Effects& effects, Outgoing* outgoing)
{
    for (const CDPTargetRouter::Effect& effect : effects) {
        if (const auto* send = std::get_if<CDPTargetRouter::Send>(&effect)) {
            if (outgoing) {
                outgoing->toClients.push_back(*send);
                continue;
            }
            const std::lock_guard clients(m_toClients);
            m_endpoint->sendFromAnyThread(send->client, send->message);
        } else if (const auto* drop = std::get_if<CDPTargetRouter::DropClient>(&effect)) {
            if (onMainThread()) {
                m_endpoint->drop(drop->client);
                continue;
            }
            // The endpoint's comings and goings are the main thread's.
            QMetaObject::invokeMethod(this, [this, client = drop->client] {
                ++m_depth;
                {
                    const std::lock_guard lock(m_mutex);
                    if (!m_closed)
                        m_endpoint->drop(client);
                }
                if (--m_depth == 0)
                    releaseRetired();
            }, Qt::QueuedConnection);
        } else if (const auto* forward = std::get_if<CDPTargetRouter::Forward>(&effect)) {
            this->forward(forward->message, outgoing);
        }
    }
}

// Picks one of three ways: at once on the main thread, collected for the direct sender, or queued
// to the main thread. While m_forwardsOnMain is above 0 each message is queued, even from the main
// thread, so none overtakes those waiting.
void PanelDebugChannel::forward(const QByteArray& message, Outgoing* outgoing)
{
    if (m_loggedForwards < 40) {
        ++m_loggedForwards;
        qCInfo(driveLog, "→ CEF %s", qPrintable(described(message)));
    }
    if (m_forwardsOnMain == 0) {
        if (onMainThread()) {
            const std::lock_guard engine(m_toEngine);
            sendOnSession(message);
            return;
        }
        // Straight to the engine once the session is attached, written once
        // the lock is let go (the session changes only on the main thread).
        if (m_registration && m_sendDirect && outgoing) {
            outgoing->registration = m_registration;
            outgoing->toEngine.push_back(message);
            return;
        }
    }
    sendOnMain(message);
}

void PanelDebugChannel::sendOnMain(const QByteArray& message)
{
    // Opening the session, and the bridge's own answers, are the main
    // thread's; what comes after waits its turn there.
    ++m_forwardsOnMain;
    QMetaObject::invokeMethod(this, [this, message] {
        ++m_depth;
        {
            const std::lock_guard lock(m_mutex);
            // Counted down under the same hold of m_mutex as the send, so whoever sees 0 comes
            // after this message.
            --m_forwardsOnMain;
            if (!m_closed) {
                const std::lock_guard engine(m_toEngine);
                sendOnSession(message);
            }
        }
        if (--m_depth == 0)
            releaseRetired();
    }, Qt::QueuedConnection);
}

// Takes the write locks before letting m_mutex go, so messages leave in the order the router made
// them, though the sending itself does not hold up the router.
void PanelDebugChannel::write(std::unique_lock<std::recursive_mutex>& lock, Outgoing& outgoing)
{
    std::unique_lock clients(m_toClients, std::defer_lock);
    std::unique_lock engine(m_toEngine, std::defer_lock);
    if (!outgoing.toClients.empty())
        clients.lock();
    if (!outgoing.toEngine.empty())
        engine.lock();
    lock.unlock();
    for (const CDPTargetRouter::Send& send : outgoing.toClients)
        m_endpoint->sendFromAnyThread(send.client, send.message);
    if (clients)
        clients.unlock();
    // With three messages and the second refused, sent stays at 1, and the second and third are
    // queued below in their order.
    size_t sent = 0;
    while (sent < outgoing.toEngine.size()) {
        const QByteArray& message = outgoing.toEngine[sent];
        if (!m_sendDirect(outgoing.registration, message.constData(), size_t(message.size())))
            break;
        ++sent;
    }
    if (engine)
        engine.unlock();
    if (sent == outgoing.toEngine.size())
        return;
    // The session would not take it straight (the bridge answers it itself,
    // or the session is ending): it and what follows go the main thread's way.
    lock.lock();
    for (; sent < outgoing.toEngine.size(); ++sent)
        sendOnMain(outgoing.toEngine[sent]);
    lock.unlock();
}

void PanelDebugChannel::sendOnSession(const QByteArray& message)
{
    if (ensureSession())
        m_runtime->sendOnDevToolsSession(m_registration, message);
}

void PanelDebugChannel::pageDidNavigate(const QString& url, const QString& title)
{
    ++m_depth;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_closed)
            apply(m_router.pageDidNavigate(url, title));
    }
    if (--m_depth == 0)
        releaseRetired();
}

// Runs once; later calls, the destructor's included, return at the top.
void PanelDebugChannel::close()
{
    if (m_closed)
        return;
    ++m_depth;
    {
        const std::lock_guard lock(m_mutex);
        // Applied before m_closed is set, so the clients are still sent what the router has to say
        // about the end. From then on, callbacks that take the lock find the channel closed and do
        // nothing.
        apply(m_router.pageDestroyed());
        m_closed = true;
        retireSession(true);
    }
    // Without the lock: the endpoint's thread may be waiting for it.
    m_endpoint->stop();
    // Comes after the endpoint has stopped, so sessions are released when its thread can no longer
    // bring messages.
    if (--m_depth == 0)
        releaseRetired();
    if (m_runtime)
        m_runtime->unfollowPage(m_follower);
    m_follower = 0;
}

} // namespace orlo
