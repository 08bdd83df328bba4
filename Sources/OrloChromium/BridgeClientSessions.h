#pragma once

#include "OrloChromiumBridge.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace orlo {

class BridgeBrowser;
class SessionLane;

// The DevTools clients of one engine page (an agent's debug channel, the
// docked developer tools): the page's shared public session and the sessions
// attached under it, which every observer receives, and the sessions a client
// opens of its own, whose messages reach that client alone. Clients reach
// these sessions and nothing else. Main thread only, but for what passes on a
// client's own session once attached (SessionLane).
class BridgeClientSessions : public QObject {
    Q_OBJECT

public:
    struct Observer {
        void* ctx = nullptr;
        orlo_cef_devtools_message_fn onMessage = nullptr;
        BridgeBrowser* browser = nullptr;
        // A session of its own on the page (openSession): its number, its
        // id once chromium attached it, what was sent before that, and
        // whether chromium refused it.
        quint64 ownSession = 0;
        QString sessionId;
        QList<QByteArray> waiting;
        bool failed = false;
        // Where the own session's traffic passes once attached, off the
        // main thread.
        std::shared_ptr<SessionLane> lane;
    };

    explicit BridgeClientSessions(BridgeBrowser* browser);
    ~BridgeClientSessions() override;

    // The page's public session, once chromium attached it.
    const QString& publicSession() const { return m_publicSession; }
    void setPublicSession(const QString& sessionId) { m_publicSession = sessionId; }
    // A message of a session that is not the bridge's own: delivered to the
    // clients it belongs to, if any.
    void sessionMessage(const QString& sessionId, const QByteArray& message);

    Observer* observe(void* ctx, orlo_cef_devtools_message_fn onMessage);
    void unobserve(Observer* observer);
    bool send(const QByteArray& message);
    // A DevTools session of the observer's own on the page: what is set on
    // it (scripts for new documents, request interception, overrides) ends
    // when it is closed (unobserve). Its messages, and those of the sessions
    // attached under it, reach that observer alone, on the jar's pipe thread
    // once it is attached (answers of the bridge's own on the main thread).
    Observer* openSession(void* ctx, orlo_cef_devtools_message_fn onMessage);
    bool sendOn(Observer* observer, const QByteArray& message);
    // sendOn() from any thread, for a message that needs nothing of the
    // main thread (SessionLane::send); false, and nothing sent, otherwise.
    static bool sendDirect(Observer* observer, const QByteArray& message);

    // Called when chromium has detached a client's own session: the
    // overrides of the page's size it set have ended for the whole page;
    // with `shownAgain`, the page was frozen (hidden) by it and is to be
    // shown again.
    std::function<void(bool shownAgain)> onOverridesEnded;

private:
    void deliver(const QByteArray& message);
    void deliverTo(quint64 ownSession, const QByteArray& message, bool later);
    Observer* ownSession(quint64 number) const;
    void ownSessionAttached(quint64 number, const QString& sessionId);
    void ownSessionMessage(Observer* owner, const QString& sessionId, const QByteArray& message);
    void closeOwnSession(Observer* observer);
    // An answer of the bridge's own to a message of a client's (a refusal,
    // the engine's version), written as chromium writes its replies.
    static QByteArray errorReply(const QJsonValue& id, int code, const QString& text, const QJsonValue& sessionId);

    BridgeBrowser* m_browser;
    QString m_publicSession;
    QSet<QString> m_childSessions;
    QList<Observer*> m_observers;
    QList<Observer*> m_ownSessions;
    // Each own session's id and those of the sessions attached under it,
    // with the observer they belong to.
    QHash<QString, quint64> m_sessionOwners;
};

} // namespace orlo
