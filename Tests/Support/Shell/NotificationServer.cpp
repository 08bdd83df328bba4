/*
 * Answers notification calls on a test's bus by recording them in shown and calls, while invoke
 * and dismiss play the user and send the signals a desktop would.
 */
#include "NotificationServer.h"

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

NotificationServer::NotificationServer(QDBusConnection bus, QStringList capabilities)
    : m_bus(std::move(bus)), m_capabilities(std::move(capabilities))
{
    // The object comes before the name, so a client that sees the name finds the object there.
    m_registered = m_bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                   m_bus.registerService(serviceName);
}

NotificationServer::~NotificationServer()
{
    m_bus.unregisterService(serviceName);
    m_bus.unregisterObject(objectPath);
}

QStringList NotificationServer::GetCapabilities()
{
    return m_capabilities;
}

uint NotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                                const QString& body, const QStringList& actions, const QVariantMap& hints,
                                int expireTimeout)
{
    Q_UNUSED(expireTimeout);
    // An id is reused only while it is still shown; replacing a closed one gets a fresh number.
    const uint id = replacesId != 0 && shown.contains(replacesId) ? replacesId : m_nextId++;
    shown.insert(id, Shown{summary, body, actions, hints, replacesId, appName, appIcon});
    calls.append(QStringLiteral("notify %1").arg(id));
    return id;
}

void NotificationServer::CloseNotification(uint id)
{
    calls.append(QStringLiteral("close %1").arg(id));
    // Reason 3 means closed by this call, 2 in dismiss means closed by the user. An unknown id
    // sends no signal.
    if (shown.remove(id))
        emit NotificationClosed(id, 3);
}

void NotificationServer::invoke(uint id, const QString& actionKey)
{
    emit ActionInvoked(id, actionKey);
    dismiss(id);
}

void NotificationServer::dismiss(uint id)
{
    if (shown.remove(id))
        emit NotificationClosed(id, 2);
}
