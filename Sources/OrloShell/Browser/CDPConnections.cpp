/*
 * Serves WebSocket clients on sockets driven by a reactor. Incoming bytes pass from onReadable()
 * through consume() to upgrade() and then decodeFrames(), which reports text messages; outgoing
 * pieces are queued per client and written by writePending(). The client table belongs to the
 * reactor's thread. Other threads may write small messages themselves through sendAtOnce(), and
 * the mutex-guarded direct table decides whose turn it is to write. Helpers that return a bool
 * give false once the client has been closed, after which its reference must not be touched.
 */
#include "OrloShell/Browser/CDPConnections.h"

#include "OrloCore/Browser/WebSocketFraming.h"
#include "OrloShell/Loopback/HttpRequestHead.h"
#include "OrloShell/Loopback/LoopbackReactor.h"

#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace orlo {

namespace {

// With the limit below, one wake reads at most 16 x 262144 bytes, 4 MiB, from a client.
constexpr qsizetype readChunk = 262144;
// Reads per readiness, so one busy client cannot hold the thread.
constexpr int readsPerWake = 16;
// Messages up to this size are framed in one piece.
constexpr qint64 smallMessage = 65536;

const char* modeName(CDPEndpoint::Mode mode) { return mode == CDPEndpoint::Mode::page ? "page" : "browser"; }

} // namespace

CDPConnections::CDPConnections(CDPEndpoint::Config config, CDPEndpoint::Limits limits, const QLoggingCategory& log, Report report)
    : m_config(std::move(config)), m_limits(limits), m_log(log), m_report(std::move(report))
{
    m_clock.start();
}

CDPConnections::~CDPConnections()
{
    // closeAll() ran on the listener's thread; only descriptors are left if not.
    for (auto& [id, client] : m_clients)
        ::close(client.descriptor);
}

// Takes over the descriptor, which must be non-blocking: onReadable() goes on reading until the
// socket has no more.
void CDPConnections::accept(int descriptor, LoopbackReactor& reactor)
{
    m_reactor = &reactor;
    if (qsizetype(m_clients.size()) >= m_limits.maxClients) {
        ::close(descriptor);
        return;
    }
    // Every write is a whole frame or the rest of one: nothing is gained by
    // holding a small one back for the peer's acknowledgement.
    const int noDelay = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    // Callbacks hold this id, not the client or its descriptor, which the system reuses; an event
    // for a client already gone then finds nothing.
    const qint64 id = m_nextClientId++;
    Client& client = m_clients[id];
    client.id = id;
    client.descriptor = descriptor;
    client.acceptedAtMs = client.lastActivityMs = m_clock.elapsed();
    reactor.watch(descriptor, LoopbackReactor::readable, [this, id](std::uint32_t events) { onEvents(id, events); });
    onReadable(id);
}

void CDPConnections::startSweep(LoopbackReactor& reactor)
{
    m_reactor = &reactor;
    reactor.setTicker(m_limits.sweepIntervalMs, [this] { sweep(); });
}

void CDPConnections::onEvents(qint64 id, std::uint32_t events)
{
    auto found = m_clients.find(id);
    if (found == m_clients.end())
        return;
    // Writing comes first because a failed write closes the client, and nothing may be read from
    // it afterwards.
    if ((events & LoopbackReactor::writable) && !found->second.outgoing.empty() && !writePending(found->second))
        return;
    // Errors and hang-ups go to the reader too, whose failing or empty read closes the client.
    if (events & ~std::uint32_t(LoopbackReactor::writable))
        onReadable(id);
}

void CDPConnections::onReadable(qint64 id)
{
    static thread_local QByteArray chunk(readChunk, Qt::Uninitialized);
    for (int round = 0; round < readsPerWake; ++round) {
        auto found = m_clients.find(id);
        if (found == m_clients.end())
            return;
        Client& client = found->second;
        const ssize_t count = ::read(client.descriptor, chunk.data(), size_t(chunk.size()));
        if (count > 0) {
            if (!consume(client, chunk.constData(), count))
                return;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return;
        // The peer ended its side, or the read failed.
        close(client, true, true);
        return;
    }
    // More may wait: the loop reports it again after the other connections
    // had their turn.
}

// Returns false when the client was closed on the way. An incomplete head or frame is no failure:
// its bytes stay in the buffer for the next read.
bool CDPConnections::consume(Client& client, const char* data, qint64 size)
{
    const qint64 now = m_clock.elapsed();
    // Set only when the buffer was empty, so a peer sending a byte now and then does not push back
    // the time limit in sweep().
    if (client.buffer.isEmpty())
        client.messageStartedAtMs = now;
    if (client.buffer.size() + size > m_limits.maxInboundBuffer) {
        close(client, true, true);
        return false;
    }
    client.buffer.append(data, size);
    client.lastActivityMs = now;
    // Any bytes, not just a pong, prove the peer alive.
    client.pingSentAtMs.reset();
    if (!client.upgraded && !upgrade(client))
        return false;
    // Frames sent right behind the request head are already in the buffer and are decoded at once.
    return !client.upgraded || decodeFrames(client);
}

bool CDPConnections::upgrade(Client& client)
{
    // Resumes three bytes before the end of the last search, as the separator may be split between
    // reads: if 100 bytes ended in its first three, the search starts at 97 and finds it once the
    // fourth arrives.
    const qsizetype blank = client.buffer.indexOf("\r\n\r\n", std::max<qsizetype>(0, client.headSearchFrom - 3));
    if (blank < 0) {
        if (client.buffer.size() > m_limits.maxHeadBytes) {
            close(client, true, false);
            return false;
        }
        client.headSearchFrom = client.buffer.size();
        return true;
    }
    // A head that arrived complete in one read has not met the check above, so its length is
    // tested here.
    if (blank + 4 > m_limits.maxHeadBytes) {
        close(client, true, false);
        return false;
    }
    const QByteArray headBytes = client.buffer.first(blank);
    client.buffer.remove(0, blank + 4);
    const HttpRequestHead head(headBytes);

    // Only clients on this machine that name this very server: a page a
    // browser loaded elsewhere that resolves its own name to 127.0.0.1, or
    // sends its own origin, gets nowhere. The engine's DevTools frontend is
    // the one page that may connect.
    char authority[24];
    const int authoritySize = std::snprintf(authority, sizeof authority, "127.0.0.1:%u", unsigned(m_port));
    const std::optional<QByteArrayView> host = head.header("Host");
    const std::optional<QByteArrayView> origin = head.header("Origin");
    // The host must match exactly, port included. A missing origin is accepted, since programs
    // other than browsers need not send one.
    if (!host || *host != QByteArrayView(authority, authoritySize) || (origin && *origin != QByteArrayView("devtools://devtools"))) {
        qCCritical(m_log, "endpoint :%hu refused an upgrade (host or origin not local)", m_port);
        refuse(client, "403 Forbidden");
        return false;
    }
    const std::optional<CDPEndpoint::Mode> mode = CDPEndpoint::route(headBytes, m_config.token.toUtf8());
    const std::optional<QByteArrayView> key = head.header("Sec-WebSocket-Key");
    if (!mode || !key) {
        qCCritical(m_log, "endpoint :%hu refused an upgrade (path did not match)", m_port);
        refuse(client, "404 Not Found");
        return false;
    }
    queue(client, WebSocketFraming::upgradeResponse(WebSocketFraming::acceptKey(*key)), 0);
    client.upgraded = true;
    {
        // The entry starts as not idle, which keeps other threads from writing a frame ahead of
        // the upgrade answer; writePending() sets it idle when that answer is out.
        const std::lock_guard lock(m_directMutex);
        m_direct[client.id] = Direct{client.descriptor, false, {}, 0};
    }
    qCInfo(m_log, "endpoint :%hu client %lld connected in %s mode", m_port, client.id, modeName(*mode));
    m_report(CDPEndpoint::Connected{client.id, *mode});
    return writePending(client);
}

bool CDPConnections::decodeFrames(Client& client)
{
    if (client.buffer.isEmpty())
        return true;
    WebSocketFraming::Decoded decoded = WebSocketFraming::decode(client.buffer);
    // Checked before the loop, so no frame of a faulty batch is reported.
    if (decoded.error) {
        close(client, true, true);
        return false;
    }
    for (WebSocketFraming::Frame& frame : decoded.frames) {
        switch (frame.kind) {
        case WebSocketFraming::Frame::Kind::text:
            m_report(CDPEndpoint::Message{client.id, std::move(frame.payload)});
            break;
        case WebSocketFraming::Frame::Kind::binary:
            break;
        case WebSocketFraming::Frame::Kind::ping:
            // A pong returns the ping's own payload and does not count toward the outbound limit.
            queue(client, WebSocketFraming::encode({WebSocketFraming::Frame::Kind::pong, frame.payload}), 0);
            if (!writePending(client))
                return false;
            break;
        case WebSocketFraming::Frame::Kind::pong:
            client.pingSentAtMs.reset();
            break;
        case WebSocketFraming::Frame::Kind::close:
            close(client, true, true);
            return false;
        }
    }
    if (client.buffer.isEmpty())
        client.buffer = QByteArray(); // a large message's room is given back
    return true;
}

void CDPConnections::refuse(Client& client, const char* status)
{
    QByteArray answer("HTTP/1.1 ");
    answer.append(status).append("\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ::send(client.descriptor, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
    // Refused clients were never reported.
    close(client, false, false);
}

// Reactor thread only. A client too slow to take its messages is dropped rather than letting its
// queue grow past the limit.
void CDPConnections::send(qint64 id, const QByteArray& message)
{
    auto found = m_clients.find(id);
    if (found == m_clients.end() || !found->second.upgraded)
        return;
    Client& client = found->second;
    const qint64 size = message.size();
    if (size > m_limits.maxOutbound || client.queuedBytes + size > m_limits.maxOutbound) {
        close(client, true, true);
        return;
    }
    // Counts message bytes alone; headers, pings and pongs are queued with 0. writePending() takes
    // the count back when the piece carrying it has been written.
    client.queuedBytes += size;
    QByteArray header = WebSocketFraming::encodeHeader(WebSocketFraming::Frame::Kind::text, size);
    if (size <= smallMessage) {
        // One write for the whole frame.
        header.append(message);
        queue(client, std::move(header), size);
    } else {
        // The header goes first and the message from where it lies: nothing
        // of a large reply is copied here.
        queue(client, std::move(header), 0);
        queue(client, message, size);
    }
    writePending(client);
}

// Fetches a frame tail left by another thread before adding anything, as bytes put in between
// would break that frame.
void CDPConnections::queue(Client& client, QByteArray bytes, qint64 counted)
{
    takeRest(client);
    if (bytes.isEmpty() && counted == 0)
        return;
    client.outgoing.push_back(Outgoing{std::move(bytes), 0, counted});
}

void CDPConnections::takeRest(Client& client)
{
    const std::lock_guard lock(m_directMutex);
    const auto direct = m_direct.find(client.id);
    if (direct == m_direct.end())
        return;
    // Nothing is written from elsewhere until this thread has written all.
    direct->second.idle = false;
    // Goes to the front, being the remainder of a frame whose beginning the peer already has.
    if (!direct->second.rest.isEmpty())
        client.outgoing.push_front(Outgoing{std::exchange(direct->second.rest, {}), 0, 0});
}

// For threads other than the reactor's. After declined the caller passes the message to
// sendQueued(), after restPending it has flushRest() run, both on the reactor's thread.
CDPConnections::AtOnce CDPConnections::sendAtOnce(qint64 id, const QByteArray& message)
{
    // Held during the write as well, so close() cannot close the descriptor, and the system reuse
    // its number, in the middle of it.
    const std::lock_guard lock(m_directMutex);
    const auto direct = m_direct.find(id);
    if (direct == m_direct.end())
        return AtOnce::declined;
    Direct& client = direct->second;
    // Once a message is handed over, later ones are declined too while the count is above zero:
    // after one of 100000 bytes (over 65536) the count is 1, and a following one of 20 bytes is
    // declined as well, making it 2.
    if (!client.idle || client.handedOver > 0 || message.size() > smallMessage) {
        ++client.handedOver;
        return AtOnce::declined;
    }
    QByteArray frame = WebSocketFraming::encodeHeader(WebSocketFraming::Frame::Kind::text, message.size());
    frame.append(message);
    qsizetype sent = 0;
    while (sent < frame.size()) {
        const ssize_t count = ::send(client.descriptor, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            sent += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        break;
    }
    if (sent == frame.size())
        return AtOnce::sent;
    if (sent == 0) {
        // Nothing went (the socket is full, or failed): this thread's
        // writer takes it, and sees the failure.
        ++client.handedOver;
        return AtOnce::declined;
    }
    // If 300 of 1000 bytes went, the other 700 are kept here, and direct writing stops until the
    // reactor's thread has sent them.
    client.idle = false;
    client.rest = frame.sliced(sent);
    return AtOnce::restPending;
}

// Each message declined for a known client must come through here: the count it raised would
// otherwise keep every later one from being written directly.
void CDPConnections::sendQueued(qint64 id, const QByteArray& message)
{
    {
        const std::lock_guard lock(m_directMutex);
        const auto direct = m_direct.find(id);
        if (direct != m_direct.end() && direct->second.handedOver > 0)
            --direct->second.handedOver;
    }
    send(id, message);
}

void CDPConnections::flushRest(qint64 id)
{
    const auto found = m_clients.find(id);
    if (found == m_clients.end())
        return;
    takeRest(found->second);
    writePending(found->second);
}

// Writes until the queue is empty or the socket is full. True means the client still exists, not
// that everything was sent; a full socket is watched and onEvents() resumes from the bytes already
// sent.
bool CDPConnections::writePending(Client& client)
{
    takeRest(client);
    while (!client.outgoing.empty()) {
        Outgoing& front = client.outgoing.front();
        if (front.sent < front.bytes.size()) {
            const ssize_t count = ::send(client.descriptor, front.bytes.constData() + front.sent,
                                         size_t(front.bytes.size() - front.sent), MSG_NOSIGNAL);
            if (count > 0) {
                front.sent += count;
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!client.watchingWritable) {
                    client.watchingWritable = true;
                    m_reactor->modify(client.descriptor, LoopbackReactor::readable | LoopbackReactor::writable);
                }
                return true;
            }
            close(client, true, false);
            return false;
        }
        // The count is released for the whole piece at once, not as parts of it go out.
        client.queuedBytes -= front.counted;
        client.outgoing.pop_front();
    }
    {
        // All written: another thread may write the next message itself.
        const std::lock_guard lock(m_directMutex);
        if (const auto direct = m_direct.find(client.id); direct != m_direct.end())
            direct->second.idle = true;
    }
    if (client.watchingWritable) {
        client.watchingWritable = false;
        m_reactor->modify(client.descriptor, LoopbackReactor::readable);
    }
    return true;
}

// Ends the client and erases it, so the reference passed in is dead on return. Callers choose
// whether the disconnect is reported and whether a close frame is tried.
void CDPConnections::close(Client& client, bool report, bool closeFrame)
{
    // Copied now because both are needed after the erase below.
    const qint64 id = client.id;
    const bool upgraded = client.upgraded;
    bool halfWritten = false;
    {
        // Nothing more is written from elsewhere to the socket about to close.
        const std::lock_guard lock(m_directMutex);
        if (const auto direct = m_direct.find(id); direct != m_direct.end()) {
            halfWritten = !direct->second.rest.isEmpty();
            m_direct.erase(direct);
        }
    }
    // Skipped while a frame may be partly written: the peer would take these two bytes for part of
    // its payload.
    if (upgraded && closeFrame && client.outgoing.empty() && !halfWritten) {
        // The close frame has no status: 0x88 0x00. Written if it fits now;
        // the connection is not kept open to wait for the peer's own.
        ::send(client.descriptor, "\x88\x00", 2, MSG_NOSIGNAL);
    }
    qCInfo(m_log, "endpoint :%hu dropping client %lld", m_port, id);
    m_reactor->unwatch(client.descriptor, true);
    ::close(client.descriptor);
    m_clients.erase(id);
    // Reported last, when the client is already out of both tables.
    if (report && upgraded)
        m_report(CDPEndpoint::Disconnected{id});
}

// No disconnect is reported, as the owner itself asked for this.
void CDPConnections::drop(qint64 id)
{
    auto found = m_clients.find(id);
    if (found != m_clients.end())
        close(found->second, false, true);
}

void CDPConnections::closeAll()
{
    if (m_reactor)
        m_reactor->setTicker(0, {});
    // Always takes the first client, since each close() erases the one it is given.
    while (!m_clients.empty())
        close(m_clients.begin()->second, false, true);
}

// Applies the time limits. With an idle timeout of 30 seconds, a client silent for longer gets a
// ping, and if another 30 seconds pass without a byte it is dropped, a little over a minute after
// its last sign of life.
void CDPConnections::sweep()
{
    const qint64 now = m_clock.elapsed();
    const qint64 idleMs = qint64(m_config.idleTimeout * 1000);
    // The ids are copied because closing a client erases it from the map being walked.
    std::vector<qint64> ids;
    for (const auto& [id, client] : m_clients)
        ids.push_back(id);
    for (const qint64 id : ids) {
        auto found = m_clients.find(id);
        if (found == m_clients.end())
            continue;
        Client& client = found->second;
        if (!client.upgraded && now - client.acceptedAtMs > m_limits.upgradeTimeoutMs) {
            close(client, true, false);
        } else if (!client.buffer.isEmpty() && now - client.messageStartedAtMs.value_or(now) > m_limits.partialInputTimeoutMs) {
            close(client, true, true);
        } else if (client.upgraded && !client.pingSentAtMs) {
            if (now - client.lastActivityMs > idleMs) {
                client.pingSentAtMs = now;
                queue(client, WebSocketFraming::encode({WebSocketFraming::Frame::Kind::ping, {}}), 0);
                // May close the client, so nothing here uses the reference afterwards.
                writePending(client);
            }
        } else if (client.upgraded && now - *client.pingSentAtMs > idleMs) {
            close(client, true, true);
        }
    }
}

} // namespace orlo
