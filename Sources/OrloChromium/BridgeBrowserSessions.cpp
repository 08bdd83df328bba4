/*
 * Gives each client a DevTools session of its own on the page and carries messages both ways.
 * openSession returns at once while chromium attaches; sendOn queues messages until
 * ownSessionAttached learns the session id and sends them on. m_sessionOwners maps chromium's
 * session ids, those of frames and workers included, to the number of the client session they
 * belong to, and ownSessionMessage keeps it current. Callbacks carry that number instead of an
 * Observer pointer, so an answer that comes after closeOwnSession finds nobody.
 */
#include "BridgeBrowser.h"

#include "CDPMessage.h"
#include "ChromiumJar.h"

#include <QJsonObject>

// DevTools sessions of their own on a page: a client's (an agent's, the
// docked developer tools') settings live in its session, and chromium drops
// them as the session is detached: scripts for new documents, request
// interception (paused requests go on), viewport and other overrides.

namespace orlo {

namespace {

// Starts at 1 so that 0 stays free: looking up an unknown session id in m_sessionOwners yields 0,
// which then matches no client. Numbers are not used again, so a late answer cannot reach a newer
// session.
quint64 nextOwnSession = 1;

} // namespace

// The id goes back just as the client sent it, so it can match the reply to its command. A
// sessionId that is not a string is left out.
QByteArray BridgeBrowser::errorReply(const QJsonValue& id, int code, const QString& text, const QJsonValue& sessionId)
{
    QJsonObject reply{{QStringLiteral("id"), id},
                      {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), text}}}};
    if (sessionId.isString())
        reply.insert(QStringLiteral("sessionId"), sessionId);
    return CDPMessage::write(reply);
}

BridgeBrowser::Observer* BridgeBrowser::ownSession(quint64 number) const
{
    for (Observer* observer : m_ownSessions)
        if (observer->ownSession == number)
            return observer;
    return nullptr;
}

// Returns null for a page that is not live or a missing handler. Otherwise the observer is usable
// at once, though its sessionId stays empty until the attach is answered.
BridgeBrowser::Observer* BridgeBrowser::openSession(void* ctx, orlo_cef_devtools_message_fn onMessage)
{
    if (!m_live || !onMessage || !m_jar || m_targetId.isEmpty())
        return nullptr;
    auto* observer = new Observer;
    observer->ctx = ctx;
    observer->onMessage = onMessage;
    observer->browser = this;
    observer->ownSession = nextOwnSession++;
    m_ownSessions.append(observer);
    QPointer<BridgeBrowser> self(this);
    QPointer<ChromiumJar> jar = m_jar;
    const quint64 number = observer->ownSession;
    m_jar->call(QStringLiteral("Target.attachToTarget"), {{QStringLiteral("targetId"), m_targetId}, {QStringLiteral("flatten"), true}},
                {}, [self, jar, number](const QJsonObject& result, const QJsonObject&) {
                    const QString session = result.value(QStringLiteral("sessionId")).toString();
                    if (self) {
                        self->ownSessionAttached(number, session);
                    } else if (jar && !session.isEmpty()) {
                        // Closed before chromium attached it.
                        jar->call(QStringLiteral("Target.detachFromTarget"), {{QStringLiteral("sessionId"), session}});
                    }
                });
    return observer;
}

void BridgeBrowser::ownSessionAttached(quint64 number, const QString& sessionId)
{
    Observer* observer = ownSession(number);
    if (!observer) {
        // The client closed its session before the id was known, so closeOwnSession had nothing to
        // detach, and it is done here.
        if (!sessionId.isEmpty() && m_jar)
            m_jar->call(QStringLiteral("Target.detachFromTarget"), {{QStringLiteral("sessionId"), sessionId}});
        return;
    }
    // The queue is emptied into a local list first, so a handler that closes its session while the
    // replies go out does not disturb the loop.
    const QList<QByteArray> waiting = std::exchange(observer->waiting, {});
    if (sessionId.isEmpty() || !m_jar) {
        // Chromium would not attach: what was asked gets its answer.
        observer->failed = true;
        for (const QByteArray& message : waiting) {
            const std::optional<QJsonObject> object = CDPMessage::parse(message);
            if (object)
                deliverTo(number, errorReply(object->value(QStringLiteral("id")), -32001, QStringLiteral("The page cannot be driven."), {}), false);
        }
        return;
    }
    observer->sessionId = sessionId;
    // The owner is recorded and the session bound before the queued messages go out, in the order
    // they were sent, so that their answers find their way back.
    m_sessionOwners.insert(sessionId, number);
    m_jar->bindSession(sessionId, this);
    for (const QByteArray& message : waiting)
        m_jar->sendRaw(CDPMessage::withSessionId(message, sessionId));
}

// False means the message was not taken and gets no answer; true means it was sent, queued or
// answered here. A message without a sessionId is for the client's own session:
// {"id":7,"method":"Page.enable"} has that session's id added on its way to chromium.
bool BridgeBrowser::sendOn(Observer* observer, const QByteArray& message)
{
    // contains compares only the pointer, so it has to come before the first read of a field: an
    // observer no longer in the list is turned away unread.
    if (!observer || !m_ownSessions.contains(observer) || observer->failed || !m_live || !m_jar || !m_jar->isRunning())
        return false;
    const std::optional<QJsonObject> object = CDPMessage::parse(message);
    if (!object || !object->value(QStringLiteral("id")).isDouble() || !object->value(QStringLiteral("method")).isString())
        return false;
    const QJsonValue id = object->value(QStringLiteral("id"));
    const QJsonValue session = object->value(QStringLiteral("sessionId"));
    if (session.isUndefined() && object->value(QStringLiteral("method")).toString() == QLatin1String("Browser.getVersion")) {
        // As for the page's shared session: the process's own answer.
        deliverTo(observer->ownSession, CDPMessage::write(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("result"), m_jar->version()}}), true);
        return true;
    }
    if (session.isUndefined()) {
        if (observer->sessionId.isEmpty())
            observer->waiting.append(message);
        else
            m_jar->sendRaw(CDPMessage::withSessionId(message, observer->sessionId));
        return true;
    }
    // A session attached under this one (a frame's, a worker's).
    if (session.isString() && m_sessionOwners.value(session.toString()) == observer->ownSession) {
        m_jar->sendRaw(message);
        return true;
    }
    deliverTo(observer->ownSession, errorReply(id, -32001, QStringLiteral("Session with given id not found."), session), true);
    return true;
}

// Keeps m_sessionOwners in step with the sessions that come and go under a client's own, before
// the client hears of it, so its handler can use a new one at once. If client 3 has session A and
// B attaches under it, B is recorded for 3; messages from B keep their sessionId, while those from
// A lose it.
void BridgeBrowser::ownSessionMessage(Observer* owner, const QString& sessionId, const QByteArray& message)
{
    if (CDPMessage::isEvent(message, "Target.attachedToTarget") || CDPMessage::isEvent(message, "Target.detachedFromTarget")) {
        if (const std::optional<QJsonObject> object = CDPMessage::parse(message)) {
            const QString child = object->value(QStringLiteral("params")).toObject().value(QStringLiteral("sessionId")).toString();
            if (!child.isEmpty() && m_jar) {
                if (CDPMessage::isEvent(message, "Target.attachedToTarget")) {
                    m_sessionOwners.insert(child, owner->ownSession);
                    m_jar->bindSession(child, this);
                } else if (child != owner->sessionId) {
                    // The client's own session is left out here; its entry goes in
                    // closeOwnSession.
                    m_sessionOwners.remove(child);
                    m_jar->unbindSession(child);
                }
            }
        }
    }
    deliverTo(owner->ownSession, sessionId == owner->sessionId ? CDPMessage::withoutSessionId(message) : message, false);
}

void BridgeBrowser::deliverTo(quint64 ownSession, const QByteArray& message, bool later)
{
    // The observer is looked up as the message is handed over, not when it is queued, so one
    // closed in between gets nothing. The bytes are valid only during the call.
    const auto hand = [this, ownSession, message] {
        if (Observer* observer = this->ownSession(ownSession); observer && observer->onMessage)
            observer->onMessage(observer->ctx, message.constData(), size_t(message.size()));
    };
    if (!later) {
        hand();
        return;
    }
    // An answer of the bridge's own comes after the send that asked for it
    // has returned, as chromium's would.
    QPointer<BridgeBrowser> self(this);
    QMetaObject::invokeMethod(this, [self, hand] {
        if (self)
            hand();
    }, Qt::QueuedConnection);
}

// Leaving the list comes first, and from then on deliverTo finds no handler to call. The observer
// itself is not deleted here.
void BridgeBrowser::closeOwnSession(Observer* observer)
{
    m_ownSessions.removeAll(observer);
    for (auto it = m_sessionOwners.begin(); it != m_sessionOwners.end();) {
        if (it.value() != observer->ownSession) {
            ++it;
            continue;
        }
        // The key is read before erase, which makes the iterator invalid and returns the next one.
        if (m_jar)
            m_jar->unbindSession(it.key());
        it = m_sessionOwners.erase(it);
    }
    if (observer->sessionId.isEmpty() || !m_jar)
        return;
    // Chromium ends what the session set. An override of the page's size
    // ends for the whole page, so the bridge's own zoom is laid again.
    QPointer<BridgeBrowser> self(this);
    m_jar->call(QStringLiteral("Target.detachFromTarget"), {{QStringLiteral("sessionId"), observer->sessionId}}, {},
                [self](const QJsonObject&, const QJsonObject&) {
                    if (!self)
                        return;
                    // This waits for the answer to the detach, so the ended override cannot undo
                    // the new zoom. Zero is no real magnification, so the old value does not pass
                    // for what the page still has.
                    self->m_pageScale = 0;
                    self->applyZoom();
                });
}

} // namespace orlo
