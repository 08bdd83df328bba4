#include "Orlo/App/Browser/PanelDebugChannel.h"

#include "Orlo/App/Browser/ChromiumRuntime.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace orlo {

namespace {

Q_LOGGING_CATEGORY(driveLog, "com.tovin.orlo.browser-drive")

// What a message may show in the log: its method, or for a reply its error
// code; never its parameters or results, which hold what an agent typed.
QString described(const QByteArray& message)
{
    const QJsonObject object = QJsonDocument::fromJson(message).object();
    if (object.contains(QStringLiteral("method")))
        return object.value(QStringLiteral("method")).toString();
    if (object.contains(QStringLiteral("error")))
        return QStringLiteral("error %1").arg(object.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt());
    return QStringLiteral("reply");
}

} // namespace

std::shared_ptr<PanelDebugChannel> PanelDebugChannel::open(ChromiumRuntime* runtime, void* browserHandle,
                                                           CDPTargetRouter::PageInfo page, CDPEndpoint::Config config,
                                                           std::optional<PanelPin> pin, std::optional<CDPEndpointError>* error)
{
    // The n-th channel of the run numbers what it passes on from n × 1,000,000 + 1,
    // apart from every other channel's and the runtime's own messages.
    const qint64 base = qint64(runtime->takeChannelIdBase()) * 1000000 + 1;
    std::shared_ptr<PanelDebugChannel> channel(
        new PanelDebugChannel(runtime, browserHandle, CDPTargetRouter(std::move(page), base, std::move(pin)), std::move(config)));
    if (const std::optional<CDPEndpointError> failed = channel->m_endpoint->start()) {
        if (error)
            *error = failed;
        return nullptr;
    }
    channel->apply(channel->m_router.bootstrap());
    QPointer<PanelDebugChannel> self(channel.get());
    channel->m_follower = runtime->followPage(browserHandle, [self](void* handle) {
        if (self)
            self->pageMoved(handle);
    });
    return channel;
}

PanelDebugChannel::PanelDebugChannel(ChromiumRuntime* runtime, void* browserHandle, CDPTargetRouter router,
                                     CDPEndpoint::Config config)
    : m_runtime(runtime)
    , m_browserHandle(browserHandle)
    , m_router(std::move(router))
    , m_endpoint(new CDPEndpoint(std::move(config), {}, this))
{
    QPointer<PanelDebugChannel> self(this);
    m_endpoint->setOnEvent([self](const CDPEndpoint::Event& event) {
        if (self)
            self->endpointEvent(event);
    });
}

PanelDebugChannel::~PanelDebugChannel()
{
    close();
}

void PanelDebugChannel::endpointEvent(const CDPEndpoint::Event& event)
{
    if (m_closed)
        return;
    if (const auto* connected = std::get_if<CDPEndpoint::Connected>(&event))
        m_router.attach(connected->client, connected->mode);
    else if (const auto* message = std::get_if<CDPEndpoint::Message>(&event))
        apply(m_router.step(message->client, message->payload));
    else if (const auto* gone = std::get_if<CDPEndpoint::Disconnected>(&event)) {
        apply(m_router.detach(gone->client));
        // The last client gone, what the clients set on the page ends.
        if (m_router.clients().isEmpty() && m_registration)
            endSession();
    }
}

void PanelDebugChannel::endSession()
{
    stopObserving();
    if (m_runtime && m_browserHandle)
        m_runtime->reassertEmulation(m_browserHandle);
}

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
    if (!channel || !bytes || channel->m_closed)
        return;
    const QByteArray message(bytes, qsizetype(length));
    if (message.contains("\"error\""))
        qCWarning(driveLog, "← CEF error %s", qPrintable(described(message)));
    channel->apply(channel->m_router.stepFromEngine(message));
}

void PanelDebugChannel::pageMoved(void* handle)
{
    if (m_closed)
        return;
    if (!handle || (handle != m_browserHandle && m_router.hasPage())) {
        // The clients hear that the page went; nothing goes to its handle again.
        stopObserving();
        m_browserHandle = nullptr;
        if (m_router.hasPage())
            apply(m_router.pageGone());
        if (!handle)
            return;
    }
    if (handle == m_browserHandle && m_registration)
        return;
    const bool anew = !m_router.hasPage();
    stopObserving();
    m_browserHandle = handle;
    // A page that could not be observed yet when the channel opened is asked
    // for its target id again.
    apply(anew ? m_router.pageAppeared() : m_router.bootstrap());
}

void PanelDebugChannel::stopObserving()
{
    if (m_registration && m_runtime)
        m_runtime->unobserveDevTools(m_registration);
    m_registration = nullptr;
}

void PanelDebugChannel::apply(const CDPTargetRouter::Effects& effects)
{
    for (const CDPTargetRouter::Effect& effect : effects) {
        if (const auto* send = std::get_if<CDPTargetRouter::Send>(&effect)) {
            m_endpoint->send(send->client, send->message);
        } else if (const auto* drop = std::get_if<CDPTargetRouter::DropClient>(&effect)) {
            m_endpoint->drop(drop->client);
        } else if (const auto* forward = std::get_if<CDPTargetRouter::Forward>(&effect)) {
            if (m_loggedForwards < 40) {
                ++m_loggedForwards;
                qCInfo(driveLog, "→ CEF %s", qPrintable(described(forward->message)));
            }
            if (ensureSession())
                m_runtime->sendOnDevToolsSession(m_registration, forward->message);
        }
    }
}

void PanelDebugChannel::pageDidNavigate(const QString& url, const QString& title)
{
    if (!m_closed)
        apply(m_router.pageDidNavigate(url, title));
}

void PanelDebugChannel::close()
{
    if (m_closed)
        return;
    apply(m_router.pageDestroyed());
    m_closed = true;
    m_endpoint->stop();
    if (m_registration)
        endSession();
    if (m_runtime)
        m_runtime->unfollowPage(m_follower);
    m_follower = 0;
}

} // namespace orlo
