#pragma once

#include "OrloChromiumBridge.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace orlo {

class ChromiumJar;

// A client's own DevTools session on a page, and the sessions chromium
// attaches under it, passed straight between the client and the jar's pipe:
// what the client sends goes onto the pipe from whichever thread sends it,
// and what chromium writes on these sessions reaches the client on the
// pipe's reading thread. Neither waits for the main thread, which a busy
// application holds for milliseconds at a time. Only the routing fields of a
// message are read. Every member may be used from any thread.
class SessionLane : public std::enable_shared_from_this<SessionLane> {
public:
    SessionLane(ChromiumJar* jar, void* ctx, orlo_cef_devtools_message_fn onMessage);

    // Chromium attached the lane's own session: its messages come here from
    // now on. Called before anything is sent on it.
    void attached(const QString& sessionId);
    // What waited for the session has gone on it: clients' messages may now
    // go straight to the pipe, after it.
    void opened();
    // The lane's own session id, once attached.
    QString sessionId() const;
    // Whether the session is the lane's own or one attached under it.
    bool holds(const QString& sessionId) const;
    // A client's message, onto the pipe: one without "sessionId" on the own
    // session, one naming a session of the lane as it is. False, and nothing
    // sent, when the bridge answers it itself (not attached yet, closed, the
    // engine's version, a session not the lane's, no integer "id" or string
    // "method"): then it goes through BridgeBrowser::sendOn on the main
    // thread.
    bool send(const QByteArray& message);
    // A message chromium wrote on one of the lane's sessions, to the client
    // (without "sessionId" on the own session); false once closed.
    bool deliver(const QString& sessionId, const QByteArray& message);
    // Nothing more reaches the client, nor the pipe from it; returns once a
    // delivery or a write under way has ended. Not to be called from inside
    // the client's callback.
    void close();
    bool isClosed() const;
    // Whether a client set the page's lifecycle state (froze it) on one of
    // the lane's sessions: a state of the page's that outlives the session.
    bool setLifecycle() const { return m_setLifecycle; }
    void noteSent(QStringView method);

private:
    ChromiumJar* m_jar;
    void* m_ctx;
    orlo_cef_devtools_message_fn m_onMessage;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    QString m_ownSession;
    QSet<QString> m_sessions;
    bool m_open = false;
    bool m_closed = false;
    // Deliveries and writes under way.
    int m_busy = 0;
    std::atomic<bool> m_setLifecycle = false;
};

} // namespace orlo
