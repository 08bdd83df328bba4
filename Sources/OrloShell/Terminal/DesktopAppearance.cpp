/*
 * Keeps one process-wide record of whether the desktop wants light or dark, with an optional
 * application override on top. Creating the shared instance reads the portal once, blocking, then
 * subscribes to its change signal. Later signals pass through the same unwrapping and mapping into
 * setAppearance, which stores the value and emits. Without a session bus or a portal reply the
 * light default stands.
 */
#include "OrloShell/Terminal/DesktopAppearance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QPointer>

namespace orlo {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
constexpr int portalTimeoutMilliseconds = 300;

// Read wraps the value in one variant more than ReadOne.
std::optional<uint> unwrapScheme(QVariant value)
{
    // Peels one variant per turn: a Read reply holding variant(variant(1)) takes two turns to
    // reach 1. The bound stops endless nesting; a value still wrapped after three turns fails the
    // number conversion below.
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() && value.typeId() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}

} // namespace

DesktopAppearance* DesktopAppearance::instance()
{
    // The application object owns the instance, so the QPointer turns null when that is destroyed
    // and a later application gets a new one.
    static QPointer<DesktopAppearance> shared;
    if (!shared && QCoreApplication::instance())
        shared = new DesktopAppearance(QCoreApplication::instance());
    return shared;
}

std::optional<Appearance> DesktopAppearance::effective()
{
    if (auto* shared = instance())
        return shared->appearance();
    return std::nullopt;
}

DesktopAppearance::DesktopAppearance(QObject* parent) : QObject(parent)
{
    readPortal();
}

Appearance DesktopAppearance::fromColorScheme(uint value)
{
    return value == 1 ? Appearance::dark : Appearance::light;
}

void DesktopAppearance::setAppearance(Appearance appearance)
{
    if (appearance == m_desktop)
        return;
    // Taken before the store, since an override can hide the change: with a dark override, light
    // to dark emits only desktopAppearanceChanged.
    const Appearance before = this->appearance();
    m_desktop = appearance;
    emit desktopAppearanceChanged(appearance);
    if (this->appearance() != before)
        emit appearanceChanged(this->appearance());
}

void DesktopAppearance::setOverride(std::optional<Appearance> appearance)
{
    if (appearance == m_override)
        return;
    const Appearance before = this->appearance();
    m_override = appearance;
    if (this->appearance() != before)
        emit appearanceChanged(this->appearance());
}

void DesktopAppearance::readPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    for (const QString& method : {QStringLiteral("ReadOne"), QStringLiteral("Read")}) {
        QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
        call << appearanceGroup << colorSchemeKey;
        // A timeout is not UnknownMethod, so it ends the attempt instead of waiting again for
        // Read.
        const QDBusMessage reply = bus.call(call, QDBus::Block, portalTimeoutMilliseconds);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            if (const auto scheme = unwrapScheme(reply.arguments().constFirst()))
                m_desktop = fromColorScheme(*scheme);
            break;
        }
        // An older portal lacks ReadOne; anything else means no portal.
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
            return;
    }
    // The slot is matched by its text at run time, so its parameter types must stay in step with
    // settingChanged.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void DesktopAppearance::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != appearanceGroup || key != colorSchemeKey)
        return;
    if (const auto scheme = unwrapScheme(QVariant::fromValue(value)))
        setAppearance(fromColorScheme(*scheme));
}

} // namespace orlo
