/*
 * Carries one client's DevTools messages between its callback and the jar's pipe. attached() names
 * the lane's own session and routes it here, and opened() lets send() start writing. send() passes
 * commands out, while deliver() hands incoming messages to the callback and keeps the set of
 * sessions in step as children attach and detach. m_mutex guards that state but is released around
 * calls to the jar and the callback; m_busy counts those writes and callbacks, so that close() can
 * wait for them.
 */
#include "SessionLane.h"

#include "CDPMessage.h"
#include "ChromiumJar.h"

#include "OrloCore/Browser/JsonMembers.h"

namespace orlo {

namespace {

// The "sessionId" inside a Target.attachedToTarget or detachedFromTarget
// event's params.
QString childSession(const QByteArray& message)
{
    const auto members = JsonMembers::members(message);
    const JsonMembers::Member* params = members ? JsonMembers::find(*members, u"params") : nullptr;
    if (!params)
        return {};
    // The inner members are positions within this text, so their values must be read from it and
    // not from the whole message.
    const QByteArrayView text = params->value(message);
    const auto inner = JsonMembers::members(text);
    const JsonMembers::Member* session = inner ? JsonMembers::find(*inner, u"sessionId") : nullptr;
    return session ? JsonMembers::string(session->value(text)).value_or(QString()) : QString();
}

} // namespace

SessionLane::SessionLane(ChromiumJar* jar, void* ctx, orlo_cef_devtools_message_fn onMessage)
    : m_jar(jar), m_ctx(ctx), m_onMessage(onMessage)
{
}

void SessionLane::attached(const QString& sessionId)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_ownSession = sessionId;
        m_sessions.insert(sessionId);
    }
    // Routed after the lock is released, so m_mutex is never held while calling into the jar.
    m_jar->route(sessionId, shared_from_this());
}

void SessionLane::opened()
{
    const std::lock_guard lock(m_mutex);
    m_open = true;
}

QString SessionLane::sessionId() const
{
    const std::lock_guard lock(m_mutex);
    return m_ownSession;
}

bool SessionLane::holds(const QString& sessionId) const
{
    const std::lock_guard lock(m_mutex);
    return m_sessions.contains(sessionId);
}

bool SessionLane::isClosed() const
{
    const std::lock_guard lock(m_mutex);
    return m_closed;
}

// False means nothing was written and the caller must handle the message another way: it is
// malformed, is one the bridge answers, names a session not held here, or the lane is closed or
// not yet open.
bool SessionLane::send(const QByteArray& message)
{
    const auto members = JsonMembers::members(message);
    if (!members)
        return false;
    const JsonMembers::Member* id = JsonMembers::find(*members, u"id");
    const JsonMembers::Member* method = JsonMembers::find(*members, u"method");
    if (!id || !JsonMembers::integer(id->value(message)) || !method)
        return false;
    const std::optional<QString> name = JsonMembers::string(method->value(message));
    if (!name)
        return false;
    const JsonMembers::Member* session = JsonMembers::find(*members, u"sessionId");
    // The engine's version is the bridge's own answer.
    if (!session && *name == u"Browser.getVersion")
        return false;
    const std::optional<QString> named = session ? JsonMembers::string(session->value(message)) : std::nullopt;
    if (session && !named)
        return false;
    QString own;
    {
        const std::lock_guard lock(m_mutex);
        if (m_closed || !m_open || (named && !m_sessions.contains(*named)))
            return false;
        own = m_ownSession;
        // Counted under the same lock as the m_closed check, so close() either stops this write or
        // waits for it.
        ++m_busy;
    }
    noteSent(*name);
    // Written without the lock: a delivery on the pipe's thread never waits
    // for a write the scheduler holds up.
    m_jar->sendRaw(named ? message : CDPMessage::withSessionId(message, own));
    {
        const std::lock_guard lock(m_mutex);
        if (--m_busy == 0)
            m_idle.notify_all();
    }
    return true;
}

bool SessionLane::deliver(const QString& sessionId, const QByteArray& message)
{
    const bool attachedEvent = CDPMessage::isEvent(message, "Target.attachedToTarget");
    if (attachedEvent || CDPMessage::isEvent(message, "Target.detachedFromTarget")) {
        // Sessions attached under the lane's (frames, workers) are the lane's.
        const QString child = childSession(message);
        bool routed = false;
        bool unrouted = false;
        {
            const std::lock_guard lock(m_mutex);
            if (!child.isEmpty() && !m_closed) {
                if (attachedEvent) {
                    m_sessions.insert(child);
                    routed = true;
                } else if (child != m_ownSession) {
                    // The lane's own session stays in the set and routed even when its detach is
                    // reported.
                    m_sessions.remove(child);
                    unrouted = true;
                }
            }
        }
        if (routed)
            m_jar->route(child, shared_from_this());
        else if (unrouted)
            m_jar->unroute(child);
    }
    bool own = false;
    {
        const std::lock_guard lock(m_mutex);
        // Checked again because the lock was released since the sessions were updated.
        if (m_closed)
            return false;
        ++m_busy;
        own = sessionId == m_ownSession;
    }
    // Messages of the own session lose their sessionId, mirroring send(); those of children keep
    // it so the client can tell them apart.
    const QByteArray out = own ? CDPMessage::withoutSessionId(message) : message;
    m_onMessage(m_ctx, out.constData(), size_t(out.size()));
    {
        const std::lock_guard lock(m_mutex);
        if (--m_busy == 0)
            m_idle.notify_all();
    }
    return true;
}

void SessionLane::noteSent(QStringView method)
{
    if (method == u"Page.setWebLifecycleState")
        m_setLifecycle = true;
}

void SessionLane::close()
{
    std::unique_lock lock(m_mutex);
    m_closed = true;
    // With m_closed set no new call can raise m_busy, and waiting releases the lock so running
    // ones can finish. Calling this from inside the callback would wait forever on that callback's
    // own count.
    m_idle.wait(lock, [this] { return m_busy == 0; });
}

} // namespace orlo
