/*
 * Turns each change of the count into one D-Bus signal, for which no reply is awaited.
 */
#include "DockBadge.h"

#include <QCryptographicHash>
#include <QDBusMessage>
#include <QVariantMap>

namespace orlo {

DockBadge::DockBadge(std::optional<QDBusConnection> bus, QString desktopId) : m_bus(std::move(bus)), m_desktopId(std::move(desktopId))
{
}

void DockBadge::setCount(int count)
{
    // The stored count starts out empty, so a first count of 0 is still sent.
    if (m_count == count)
        return;
    m_count = count;
    // The URI holds characters an object path may not contain; hex digits are allowed.
    const QByteArray hash = QCryptographicHash::hash(appUri().toUtf8(), QCryptographicHash::Md5).toHex();
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/canonical/unity/launcherentry/")
                                                         + QString::fromLatin1(hash),
                                                     QLatin1String(interfaceName), QStringLiteral("Update"));
    QVariantMap properties;
    // Sent as a 64-bit integer; a plain int would go out as 32 bits.
    properties.insert(QStringLiteral("count"), qint64(count));
    properties.insert(QStringLiteral("count-visible"), count > 0);
    signal << appUri() << properties;
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    m_bus->send(signal);
}

} // namespace orlo
