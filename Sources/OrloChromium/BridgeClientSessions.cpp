#include "BridgeClientSessions.h"

#include "BridgeBrowser.h"
#include "CDPMessage.h"
#include "ChromiumJar.h"
#include "SessionLane.h"

#include "OrloCore/Browser/JsonMembers.h"

#include <QJsonObject>
#include <QPointer>

// A client's own sessions hold its settings, and chromium drops them as the
// session is detached: scripts for new documents, request interception
// (paused requests go on), viewport and other overrides. Once attached, a
// client's own session's traffic passes between the client and the jar's
// pipe on their own threads (SessionLane); the main thread sets it up,
// answers what the bridge answers itself and ends it. What clients send is
// read for routing only: its id, method and session.

namespace orlo {

namespace {

quint64 nextOwnSession = 1;

// The routing fields of a client's message: an integer "id", a string
// "method", and whether it names a session (and which, when it is a
// string). None when the message is no object or lacks the id or method.
struct Routing {
    qint64 id = 0;
    QString method;
    bool hasSession = false;
    std::optional<QString> session;
};

std::optional<Routing> routingOf(const QByteArray& message)
{
    const auto members = JsonMembers::members(message);
    if (!members)
        return std::nullopt;
    const JsonMembers::Member* id = JsonMembers::find(*members, u"id");
    const JsonMembers::Member* method = JsonMembers::find(*members, u"method");
    const std::optional<qint64> number = id ? JsonMembers::integer(id->value(message)) : std::nullopt;
    std::optional<QString> name = method ? JsonMembers::string(method->value(message)) : std::nullopt;
    if (!number || !name)
        return std::nullopt;
    Routing routing{*number, std::move(*name), false, std::nullopt};
    if (const JsonMembers::Member* session = JsonMembers::find(*members, u"sessionId")) {
        routing.hasSession = true;
        routing.session = JsonMembers::string(session->value(message));
    }
    return routing;
}

QJsonValue sessionValue(const Routing& routing)
{
    return routing.session ? QJsonValue(*routing.session) : QJsonValue();
}

} // namespace

BridgeClientSessions::BridgeClientSessions(BridgeBrowser* browser)
    : m_browser(browser)
{
}

BridgeClientSessions::~BridgeClientSessions()
{
    for (Observer* observer : std::as_const(m_observers))
        observer->browser = nullptr;
    for (Observer* observer : std::as_const(m_ownSessions))
        observer->browser = nullptr;
}

QByteArray BridgeClientSessions::errorReply(const QJsonValue& id, int code, const QString& text, const QJsonValue& sessionId)
{
    QJsonObject reply{{QStringLiteral("id"), id},
                      {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), text}}}};
    if (sessionId.isString())
        reply.insert(QStringLiteral("sessionId"), sessionId);
    return CDPMessage::write(reply);
}

void BridgeClientSessions::sessionMessage(const QString& sessionId, const QByteArray& message)
{
    if (const quint64 owner = m_sessionOwners.value(sessionId)) {
        if (Observer* observer = ownSession(owner))
            ownSessionMessage(observer, sessionId, message);
        return;
    }
    if (sessionId != m_publicSession && !m_childSessions.contains(sessionId))
        return;
    // Sessions attached under the page's are the page's too.
    if (CDPMessage::isEvent(message, "Target.attachedToTarget") || CDPMessage::isEvent(message, "Target.detachedFromTarget")) {
        if (const std::optional<QJsonObject> object = CDPMessage::parse(message)) {
            const QString child = object->value(QStringLiteral("params")).toObject().value(QStringLiteral("sessionId")).toString();
            if (!child.isEmpty()) {
                if (CDPMessage::isEvent(message, "Target.attachedToTarget")) {
                    m_childSessions.insert(child);
                    m_browser->jar()->bindSession(child, m_browser);
                } else {
                    m_childSessions.remove(child);
                    m_browser->jar()->unbindSession(child);
                }
            }
        }
    }
    deliver(sessionId == m_publicSession ? CDPMessage::withoutSessionId(message) : message);
}

void BridgeClientSessions::deliver(const QByteArray& message)
{
    const QList<Observer*> observers = m_observers;
    for (Observer* observer : observers) {
        if (m_observers.contains(observer) && observer->onMessage)
            observer->onMessage(observer->ctx, message.constData(), size_t(message.size()));
    }
}

BridgeClientSessions::Observer* BridgeClientSessions::observe(void* ctx, orlo_cef_devtools_message_fn onMessage)
{
    if (!m_browser->isLive() || !onMessage)
        return nullptr;
    auto* observer = new Observer;
    observer->ctx = ctx;
    observer->onMessage = onMessage;
    observer->browser = m_browser;
    m_observers.append(observer);
    return observer;
}

void BridgeClientSessions::unobserve(Observer* observer)
{
    m_observers.removeAll(observer);
    if (m_ownSessions.contains(observer))
        closeOwnSession(observer);
}

bool BridgeClientSessions::send(const QByteArray& message)
{
    ChromiumJar* jar = m_browser->jar();
    if (!m_browser->isLive() || m_publicSession.isEmpty() || !jar->isRunning())
        return false;
    const std::optional<Routing> routing = routingOf(message);
    if (!routing)
        return false;
    const QJsonValue id(routing->id);
    if (!routing->hasSession && routing->method == QLatin1String("Browser.getVersion")) {
        // The engine's version is the one browser-level answer a page gives:
        // from what its process told the bridge, read only.
        const QByteArray bytes = CDPMessage::write(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("result"), jar->version()}});
        QPointer<BridgeClientSessions> self(this);
        QMetaObject::invokeMethod(this, [self, bytes] {
            if (self)
                self->deliver(bytes);
        }, Qt::QueuedConnection);
        return true;
    }
    if (!routing->hasSession) {
        jar->sendRaw(CDPMessage::withSessionId(message, m_publicSession));
        return true;
    }
    if (routing->session && m_childSessions.contains(*routing->session)) {
        jar->sendRaw(message);
        return true;
    }
    // Any other session (another page's, the bridge's own) is not this page's:
    // answered as chromium answers an unknown one.
    QPointer<BridgeClientSessions> self(this);
    const QByteArray bytes = errorReply(id, -32001, QStringLiteral("Session with given id not found."), sessionValue(*routing));
    QMetaObject::invokeMethod(this, [self, bytes] {
        if (self)
            self->deliver(bytes);
    }, Qt::QueuedConnection);
    return true;
}

BridgeClientSessions::Observer* BridgeClientSessions::ownSession(quint64 number) const
{
    for (Observer* observer : m_ownSessions)
        if (observer->ownSession == number)
            return observer;
    return nullptr;
}

BridgeClientSessions::Observer* BridgeClientSessions::openSession(void* ctx, orlo_cef_devtools_message_fn onMessage)
{
    if (!m_browser->isLive() || !onMessage || !m_browser->jar() || m_browser->targetId().isEmpty())
        return nullptr;
    auto* observer = new Observer;
    observer->ctx = ctx;
    observer->onMessage = onMessage;
    observer->browser = m_browser;
    observer->ownSession = nextOwnSession++;
    observer->lane = std::make_shared<SessionLane>(m_browser->jar(), ctx, onMessage);
    m_ownSessions.append(observer);
    QPointer<BridgeClientSessions> self(this);
    QPointer<ChromiumJar> jar = m_browser->jar();
    const quint64 number = observer->ownSession;
    jar->call(QStringLiteral("Target.attachToTarget"), {{QStringLiteral("targetId"), m_browser->targetId()}, {QStringLiteral("flatten"), true}},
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

void BridgeClientSessions::ownSessionAttached(quint64 number, const QString& sessionId)
{
    ChromiumJar* jar = m_browser->jar();
    Observer* observer = ownSession(number);
    if (!observer) {
        if (!sessionId.isEmpty() && jar)
            jar->call(QStringLiteral("Target.detachFromTarget"), {{QStringLiteral("sessionId"), sessionId}});
        return;
    }
    const QList<QByteArray> waiting = std::exchange(observer->waiting, {});
    if (sessionId.isEmpty() || !jar) {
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
    m_sessionOwners.insert(sessionId, number);
    jar->bindSession(sessionId, m_browser);
    // The lane takes what chromium writes on the session before anything is
    // sent on it; what waited goes first, then clients send on it directly.
    observer->lane->attached(sessionId);
    for (const QByteArray& message : waiting)
        jar->sendRaw(CDPMessage::withSessionId(message, sessionId));
    observer->lane->opened();
}

bool BridgeClientSessions::sendDirect(Observer* observer, const QByteArray& message)
{
    return observer && observer->lane && observer->lane->send(message);
}

bool BridgeClientSessions::sendOn(Observer* observer, const QByteArray& message)
{
    ChromiumJar* jar = m_browser->jar();
    if (!observer || !m_ownSessions.contains(observer) || observer->failed || !m_browser->isLive() || !jar || !jar->isRunning())
        return false;
    const std::optional<Routing> routing = routingOf(message);
    if (!routing)
        return false;
    const QJsonValue id(routing->id);
    observer->lane->noteSent(routing->method);
    if (!routing->hasSession && routing->method == QLatin1String("Browser.getVersion")) {
        // As for the page's shared session: the process's own answer.
        deliverTo(observer->ownSession, CDPMessage::write(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("result"), jar->version()}}), true);
        return true;
    }
    if (!routing->hasSession) {
        if (observer->sessionId.isEmpty())
            observer->waiting.append(message);
        else
            jar->sendRaw(CDPMessage::withSessionId(message, observer->sessionId));
        return true;
    }
    // A session attached under this one (a frame's, a worker's).
    if (routing->session
        && (m_sessionOwners.value(*routing->session) == observer->ownSession || observer->lane->holds(*routing->session))) {
        jar->sendRaw(message);
        return true;
    }
    deliverTo(observer->ownSession, errorReply(id, -32001, QStringLiteral("Session with given id not found."), sessionValue(*routing)), true);
    return true;
}

void BridgeClientSessions::ownSessionMessage(Observer* owner, const QString& sessionId, const QByteArray& message)
{
    ChromiumJar* jar = m_browser->jar();
    if (CDPMessage::isEvent(message, "Target.attachedToTarget") || CDPMessage::isEvent(message, "Target.detachedFromTarget")) {
        if (const std::optional<QJsonObject> object = CDPMessage::parse(message)) {
            const QString child = object->value(QStringLiteral("params")).toObject().value(QStringLiteral("sessionId")).toString();
            if (!child.isEmpty() && jar) {
                if (CDPMessage::isEvent(message, "Target.attachedToTarget")) {
                    m_sessionOwners.insert(child, owner->ownSession);
                    jar->bindSession(child, m_browser);
                } else if (child != owner->sessionId) {
                    m_sessionOwners.remove(child);
                    jar->unbindSession(child);
                }
            }
        }
    }
    deliverTo(owner->ownSession, sessionId == owner->sessionId ? CDPMessage::withoutSessionId(message) : message, false);
}

void BridgeClientSessions::deliverTo(quint64 ownSession, const QByteArray& message, bool later)
{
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
    QPointer<BridgeClientSessions> self(this);
    QMetaObject::invokeMethod(this, [self, hand] {
        if (self)
            hand();
    }, Qt::QueuedConnection);
}

void BridgeClientSessions::closeOwnSession(Observer* observer)
{
    ChromiumJar* jar = m_browser->jar();
    m_ownSessions.removeAll(observer);
    if (observer->lane) {
        observer->lane->close();
        if (jar)
            jar->unroute(observer->lane.get());
    }
    for (auto it = m_sessionOwners.begin(); it != m_sessionOwners.end();) {
        if (it.value() != observer->ownSession) {
            ++it;
            continue;
        }
        if (jar)
            jar->unbindSession(it.key());
        it = m_sessionOwners.erase(it);
    }
    if (observer->sessionId.isEmpty() || !jar)
        return;
    // Chromium ends what the session set, but for the page's lifecycle
    // state: a page the session froze would stay frozen, and hidden, through
    // reloads and other addresses. It is made active again first.
    const bool setLifecycle = observer->lane && observer->lane->setLifecycle();
    jar->call(QStringLiteral("Page.setWebLifecycleState"), {{QStringLiteral("state"), QStringLiteral("active")}}, observer->sessionId);
    // An override of the page's size ends for the whole page, so the
    // bridge's own zoom is laid again.
    QPointer<BridgeClientSessions> self(this);
    jar->call(QStringLiteral("Target.detachFromTarget"), {{QStringLiteral("sessionId"), observer->sessionId}}, {},
              [self, setLifecycle](const QJsonObject&, const QJsonObject&) {
                  if (self && self->onOverridesEnded)
                      self->onOverridesEnded(setLifecycle);
              });
}

} // namespace orlo
