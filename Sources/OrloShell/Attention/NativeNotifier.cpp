/*
 * Delivers inbox alerts over D-Bus and keeps track of which server notification stands for which
 * alert. An alert goes from deliver() either to a waiting list, until the server has told its
 * capabilities, or straight to send(), whose answer arrives in sent(). Two tables, alert id to
 * server id and back, are changed together there and in close() and notificationClosed(), so a
 * later alert with the same id replaces the one on screen. The capabilities double as the sign
 * that a server is present: losing them sends the next alert through probeServer() again.
 */
#include "NativeNotifier.h"

#include "OrloCore/Foundation/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace orlo {

namespace {

const QLoggingCategory& notifierLog()
{
    return log::category("notifications");
}

const QString interfaceName = QString::fromLatin1(NativeNotifier::service);

// The service's name is also its interface's name, so one string fills both places.
QDBusMessage methodCall(const QString& method)
{
    return QDBusMessage::createMethodCall(interfaceName, QString::fromLatin1(NativeNotifier::path), interfaceName, method);
}

} // namespace

NativeNotifier::NativeNotifier(AlertOpened onJump, std::optional<QDBusConnection> bus,
                               QObject* parent)
    : QObject(parent), m_onJump(std::move(onJump))
{
    // A bus passed in is listened to at once; otherwise bus() connects and listens before its
    // first use, so no signal can precede the slots.
    if (bus) {
        m_bus = std::move(bus);
        listen();
    }
}

QDBusConnection& NativeNotifier::bus()
{
    if (!m_bus) {
        m_bus = QDBusConnection::sessionBus();
        listen();
    }
    return *m_bus;
}

// The slots are looked up by these strings at run time: a renamed slot or a changed parameter type
// still compiles, but the signal no longer arrives.
void NativeNotifier::listen()
{
    // Only the owner of the notification service's name is listened to.
    m_bus->connect(interfaceName, QString::fromLatin1(path), interfaceName, QStringLiteral("ActionInvoked"), this,
                   SLOT(actionInvoked(uint, QString)));
    m_bus->connect(interfaceName, QString::fromLatin1(path), interfaceName, QStringLiteral("NotificationClosed"), this,
                   SLOT(notificationClosed(uint, uint)));
}

QString NativeNotifier::actionTitle(InboxRow::Kind kind)
{
    switch (kind) {
    case InboxRow::Kind::blocked:
    case InboxRow::Kind::errored:
        return QStringLiteral("Jump to agent");
    case InboxRow::Kind::checksFailed:
    case InboxRow::Kind::awaitingReview:
        return QStringLiteral("Open review");
    }
    return {};
}

// Works in one pass over the input, so an ampersand it has just written is not escaped again: "a<b
// & c" becomes "a&lt;b &amp; c".
QString NativeNotifier::escapeMarkup(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (c == u'&')
            result += QStringLiteral("&amp;");
        else if (c == u'<')
            result += QStringLiteral("&lt;");
        else if (c == u'>')
            result += QStringLiteral("&gt;");
        else
            result += c;
    }
    return result;
}

// The answer may come before this returns, when the capabilities are already known or there is no
// bus; otherwise it comes with the probe's reply.
void NativeNotifier::requestAuthorization(std::function<void(bool)> done)
{
    m_didRequest = true;
    if (m_capabilities) {
        if (done)
            done(true);
        return;
    }
    if (done)
        m_authorizationWaiters.append(std::move(done));
    probeServer();
}

void NativeNotifier::deliver(const InboxAlert& alert)
{
    if (!m_capabilities) {
        // Keeps one waiting alert per id, the newest, so that a late server answer does not show
        // outdated text first.
        m_waiting.removeIf([&](const InboxAlert& waiting) { return waiting.id == alert.id; });
        m_waiting.append(alert);
        m_didRequest = true;
        probeServer();
        return;
    }
    send(alert);
}

// An alert can be waiting, in flight, or shown, and a replacement is in flight and shown at once,
// so all three places are looked at. A call in flight has no server id yet and is only marked;
// sent() closes it.
void NativeNotifier::withdraw(const QStringList& ids)
{
    for (const QString& id : ids) {
        m_waiting.removeIf([&](const InboxAlert& waiting) { return waiting.id == id; });
        const auto flight = m_inFlight.find(id);
        if (flight != m_inFlight.end()) {
            flight->withdrawn = true;
            flight->next.reset();
        }
        const auto shown = m_serverIdByAlert.constFind(id);
        if (shown != m_serverIdByAlert.cend())
            close(*shown);
    }
}

void NativeNotifier::probeServer()
{
    if (m_probing) {
        // The question on its way was asked before this request: a server
        // that has appeared since would be missed by its answer.
        m_probeAgain = true;
        return;
    }
    if (!bus().isConnected()) {
        serverMissing(QStringLiteral("no session bus"));
        return;
    }
    m_probing = true;
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(methodCall(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        m_probing = false;
        QDBusPendingReply<QStringList> reply = *call;
        if (reply.isError()) {
            // The waiters and the waiting alerts stay in place here, to be settled by the second
            // probe.
            if (std::exchange(m_probeAgain, false)) {
                // Whoever waits is answered by the question asked after them.
                probeServer();
                return;
            }
            serverMissing(reply.error().message());
            return;
        }
        m_probeAgain = false;
        m_capabilities = reply.value();
        m_loggedMissing = false;
        // The list is emptied before the callbacks run, so one that asks again does not change the
        // list being walked.
        for (const auto& done : std::exchange(m_authorizationWaiters, {}))
            done(true);
        flushWaiting();
    });
}

void NativeNotifier::serverMissing(const QString& reason)
{
    if (!m_loggedMissing) {
        m_loggedMissing = true;
        log::failure(notifierLog(), QStringLiteral("notify"),
                     QStringLiteral("no notification server (%1); alerts are dropped").arg(reason));
    }
    // Without capabilities the next alert or question probes again, which is how a server started
    // later is found.
    m_capabilities.reset();
    m_waiting.clear();
    for (const auto& done : std::exchange(m_authorizationWaiters, {}))
        done(false);
}

void NativeNotifier::flushWaiting()
{
    for (const InboxAlert& alert : std::exchange(m_waiting, {}))
        send(alert);
}

void NativeNotifier::send(const InboxAlert& alert)
{
    const auto flight = m_inFlight.find(alert.id);
    if (flight != m_inFlight.end()) {
        // One call per alert at a time, so the newer text replaces the older.
        flight->withdrawn = false;
        flight->next = alert;
        return;
    }
    // Only a server that announces markup gets an escaped body; any other would show "&lt;"
    // literally.
    const bool markup = m_capabilities && m_capabilities->contains(QStringLiteral("body-markup"));
    const QString action = actionTitle(alert.kind);
    // The second argument is the server id to replace, 0 for a new notification. Actions come in
    // pairs of key and title, "default" being the click on the body, and the closing -1 leaves the
    // display time to the server.
    QDBusMessage call = methodCall(QStringLiteral("Notify"));
    // The name and icon of Orlo's desktop entry (orlo.desktop, installed with it).
    call << QStringLiteral("Orlo") << m_serverIdByAlert.value(alert.id, 0u) << QStringLiteral("orlo") << alert.title
         << (markup ? escapeMarkup(alert.body) : alert.body)
         << QStringList{QStringLiteral("default"), action, QStringLiteral("open"), action}
         << QVariantMap{{QStringLiteral("suppress-sound"), true}, // Orlo plays its own cues
                        {QStringLiteral("desktop-entry"), QStringLiteral("orlo")}}
         << qint32(-1);
    m_inFlight.insert(alert.id, InFlight{});
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, alert](QDBusPendingCallWatcher* reply) { sent(alert, reply); });
}

void NativeNotifier::sent(const InboxAlert& alert, QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    // Taken out first, because an entry left behind would make the follow-up alert below park
    // itself behind a call that has already ended.
    const InFlight flight = m_inFlight.take(alert.id);
    QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        log::failure(notifierLog(), QStringLiteral("notify"), reply.error().message());
        if (reply.error().type() == QDBusError::ServiceUnknown)
            serverMissing(reply.error().message());
    } else {
        const uint serverId = reply.value();
        const auto earlier = m_serverIdByAlert.constFind(alert.id);
        // When the server gives a new id instead of reusing the old, the old entry goes: with 7
        // replaced by 9, a late close signal for 7 finds nothing and cannot remove the mapping to
        // 9.
        if (earlier != m_serverIdByAlert.cend() && *earlier != serverId)
            m_shownByServerId.remove(*earlier);
        m_serverIdByAlert.insert(alert.id, serverId);
        m_shownByServerId.insert(serverId, Shown{alert.id, alert});
        emit delivered(alert.id);
        // Withdrawing cleared the follow-up and a later send() clears the mark, so a marked flight
        // has nothing more to deliver.
        if (flight.withdrawn) {
            close(serverId);
            return;
        }
    }
    // Goes through deliver() rather than send(), as the error above may have reset the
    // capabilities.
    if (flight.next)
        deliver(*flight.next);
}

// Forgets the notification before asking the server to close it, so the close signal that follows
// finds no entry.
void NativeNotifier::close(uint serverId)
{
    const auto shown = m_shownByServerId.constFind(serverId);
    if (shown != m_shownByServerId.cend()) {
        m_serverIdByAlert.remove(shown->alertId);
        m_shownByServerId.erase(shown);
    }
    QDBusMessage call = methodCall(QStringLiteral("CloseNotification"));
    call << serverId;
    bus().asyncCall(call);
}

void NativeNotifier::actionInvoked(uint serverId, const QString& actionKey)
{
    Q_UNUSED(actionKey); // the body's click and the action lead to the same place
    const auto shown = m_shownByServerId.constFind(serverId);
    if (shown == m_shownByServerId.cend() || !m_onJump)
        return;
    // A copy: the jump may withdraw the alert.
    const InboxAlert alert = shown->alert;
    m_onJump(alert);
}

// Whatever the reason, the id is forgotten, and the alert's next delivery opens a new notification
// instead of replacing a closed one.
void NativeNotifier::notificationClosed(uint serverId, uint reason)
{
    Q_UNUSED(reason);
    const auto shown = m_shownByServerId.constFind(serverId);
    if (shown == m_shownByServerId.cend())
        return;
    m_serverIdByAlert.remove(shown->alertId);
    m_shownByServerId.erase(shown);
}

} // namespace orlo
