#pragma once

#include "OrloCore/Attention/NotificationDelivering.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class QDBusPendingCallWatcher;

namespace orlo {

// Shows inbox alerts through the desktop's notification server
// (org.freedesktop.Notifications on the session bus) and brings the user to
// the alert's agent when they open it. Every call is asynchronous; without a
// server, alerts are dropped and one line is logged. Without a bus given, the
// session bus is connected to when the first alert or question comes, not as
// the application starts. Main thread.
class NativeNotifier : public QObject, public NotificationDelivering {
    Q_OBJECT

public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";

    // onJump receives the alert when the user opens it or chooses its action.
    explicit NativeNotifier(AlertOpened onJump,
                            std::optional<QDBusConnection> bus = std::nullopt, QObject* parent = nullptr);

    // True when a notification server answers on the bus.
    void requestAuthorization(std::function<void(bool)> done) override;
    void deliver(const InboxAlert& alert) override;
    void withdraw(const QStringList& ids) override;

    // The action's title for an alert of this kind.
    static QString actionTitle(InboxRow::Kind kind);
    // The three characters the notification markup gives meaning to, escaped.
    static QString escapeMarkup(const QString& text);

    // Alerts the server shows now (their ids).
    QStringList shownIds() const { return m_serverIdByAlert.keys(); }
    bool didRequest() const { return m_didRequest; }

signals:
    // The server answered a notification (tests and the trace wait for it).
    void delivered(const QString& alertId);

private slots:
    void actionInvoked(uint serverId, const QString& actionKey);
    void notificationClosed(uint serverId, uint reason);

private:
    struct Shown {
        QString alertId;
        InboxAlert alert;
    };

    // The bus, connected to and listened on at the first call.
    QDBusConnection& bus();
    void listen();
    void probeServer();
    void flushWaiting();
    void send(const InboxAlert& alert);
    void sent(const InboxAlert& alert, QDBusPendingCallWatcher* watcher);
    void close(uint serverId);
    void serverMissing(const QString& reason);

    AlertOpened m_onJump;
    std::optional<QDBusConnection> m_bus;
    // The server's capabilities, once it answered.
    std::optional<QStringList> m_capabilities;
    bool m_probing = false;
    // A question or an alert came while the server was being asked.
    bool m_probeAgain = false;
    bool m_didRequest = false;
    bool m_loggedMissing = false;
    QList<std::function<void(bool)>> m_authorizationWaiters;
    // Alerts waiting for the server's first answer.
    QList<InboxAlert> m_waiting;
    // An alert whose Notify call has not returned: what was asked for it
    // meanwhile. Sent again (replacing) or closed when the answer comes.
    struct InFlight {
        bool withdrawn = false;
        std::optional<InboxAlert> next;
    };
    QHash<QString, InFlight> m_inFlight;
    QHash<QString, uint> m_serverIdByAlert;
    QHash<uint, Shown> m_shownByServerId;
};

} // namespace orlo
