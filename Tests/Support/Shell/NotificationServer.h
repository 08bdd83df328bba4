#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A small desktop notification server (org.freedesktop.Notifications) on a
// test's bus: it keeps what it shows and lets the test press actions.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint replacesId = 0;
        QString appName;
        QString appIcon;
    };

    // Registers on the connection and takes the service's name.
    NotificationServer(QDBusConnection bus, QStringList capabilities);
    ~NotificationServer() override;
    bool isRegistered() const { return m_registered; }

    // Shown now, by id.
    QHash<uint, Shown> shown;
    // Every Notify and CloseNotification, in order ("notify <id>", "close <id>").
    QStringList calls;

    // What the user does in the desktop's list.
    void invoke(uint id, const QString& actionKey);
    void dismiss(uint id);

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
    uint m_nextId = 1;
    bool m_registered = false;
};
