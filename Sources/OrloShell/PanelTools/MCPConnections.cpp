#include "MCPConnections.h"

#include "OrloShell/Loopback/HttpRequestHead.h"
#include "OrloShell/Loopback/LoopbackReactor.h"
#include "OrloShell/Loopback/LoopbackTokens.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace orlo {

struct MCPConnections::Client {
    quint64 id = 0;
    int descriptor = -1;
    QByteArray buffer;
    qint64 acceptedAtMs = 0;
    std::optional<qint64> drainRemaining;
    bool processing = false; // handed on, waiting for its answer
    qint64 processingSinceMs = 0;
    bool eventStream = false; // the client accepts text/event-stream
    qsizetype headerSearchFrom = 0;
    qsizetype headerEnd = -1; // the offset after the blank line, once found
    qint64 contentLength = 0;
    // The answer being written.
    bool answering = false;
    qint64 answerStartedAtMs = 0;
    QByteArray outgoing;
    qsizetype sent = 0;
    bool reportWritten = false;
};

namespace {

constexpr qsizetype readChunk = 65536;
// Reads per readiness, so one busy client cannot hold the thread.
constexpr int readsPerWake = 16;

} // namespace

MCPSlots::Reservation MCPSlots::reserve()
{
    const std::lock_guard lock(m_mutex);
    Reservation reservation;
    if (m_open < m_capacity) {
        ++m_open;
        return reservation;
    }
    if (m_withoutHead.empty()) {
        // Every slot holds a request: wait for one to be answered.
        m_queueWaits = true;
        reservation.waitMs = -1;
        return reservation;
    }
    const qint64 age = m_clock.elapsed() - m_withoutHead.front().sinceMs;
    if (age < m_graceMs) {
        m_queueWaits = true;
        reservation.waitMs = int(m_graceMs - age);
        return reservation;
    }
    reservation.evicted = m_withoutHead.front().id;
    m_evicted.insert(m_withoutHead.front().id, m_withoutHead.front().sinceMs);
    m_withoutHead.pop_front();
    return reservation;
}

void MCPSlots::withdraw(std::optional<quint64> evicted)
{
    const std::lock_guard lock(m_mutex);
    if (evicted && m_evicted.contains(*evicted)) {
        m_withoutHead.push_front({*evicted, m_evicted.take(*evicted)});
        return;
    }
    --m_open;
    freed();
}

void MCPSlots::occupy(quint64 clientId)
{
    const std::lock_guard lock(m_mutex);
    m_withoutHead.push_back({clientId, m_clock.elapsed()});
}

void MCPSlots::headArrived(quint64 clientId)
{
    const std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_withoutHead.begin(), m_withoutHead.end(),
                                    [clientId](const Waiting& waiting) { return waiting.id == clientId; });
    if (found != m_withoutHead.end())
        m_withoutHead.erase(found);
}

void MCPSlots::release(quint64 clientId)
{
    const std::lock_guard lock(m_mutex);
    if (m_evicted.remove(clientId))
        return;
    --m_open;
    const auto found = std::find_if(m_withoutHead.begin(), m_withoutHead.end(),
                                    [clientId](const Waiting& waiting) { return waiting.id == clientId; });
    if (found != m_withoutHead.end())
        m_withoutHead.erase(found);
    freed();
}

void MCPSlots::setOnFreed(std::function<void()> onFreed)
{
    const std::lock_guard lock(m_mutex);
    m_onFreed = std::move(onFreed);
}

void MCPSlots::freed()
{
    if (!m_queueWaits)
        return;
    m_queueWaits = false;
    if (m_onFreed)
        m_onFreed();
}

int MCPSlots::count() const
{
    const std::lock_guard lock(m_mutex);
    return m_open;
}

MCPConnections::MCPConnections(MCPLimits limits, std::shared_ptr<const LoopbackTokens> tokens, const QLoggingCategory& log,
                               Callbacks callbacks, int thread, std::shared_ptr<MCPSlots> slotTable)
    : m_limits(limits), m_tokens(std::move(tokens)), m_log(log), m_callbacks(std::move(callbacks)), m_thread(thread),
      m_slots(slotTable ? std::move(slotTable) : std::make_shared<MCPSlots>(limits.maxClients, limits.headGraceMs))
{
    m_clock.start();
}

MCPConnections::~MCPConnections()
{
    // closeAll() ran on the listener's thread; only descriptors are left if not.
    for (Client* client : std::as_const(m_clients)) {
        ::close(client->descriptor);
        m_slots->release(client->id);
        delete client;
    }
}

int MCPConnections::reserveSlot()
{
    const MCPSlots::Reservation reservation = m_slots->reserve();
    m_evicting = reservation.evicted;
    return reservation.waitMs;
}

void MCPConnections::accept(int descriptor, LoopbackReactor& reactor)
{
    m_reactor = &reactor;
    const quint64 id = m_nextSerial++ * maxThreads + quint64(m_thread);
    m_slots->occupy(id);
    // The connection whose slot this one takes goes now (already gone: nothing).
    if (const std::optional<quint64> evicted = std::exchange(m_evicting, std::nullopt)) {
        if (Client* client = m_clients.value(*evicted))
            closeClient(*client, false);
        else if (m_closeElsewhere)
            m_closeElsewhere(*evicted);
    }
    auto* client = new Client;
    client->id = id;
    client->descriptor = descriptor;
    client->acceptedAtMs = m_clock.elapsed();
    m_clients.insert(id, client);
    // The request often arrived with the connection, and is often answered at
    // once: such a connection is closed before it was ever watched.
    onReadable(id);
    if (const Client* still = m_clients.value(id)) {
        reactor.watch(descriptor, still->answering ? LoopbackReactor::writable : LoopbackReactor::readable,
                      [this, id](std::uint32_t events) { onEvents(id, events); });
    }
}

void MCPConnections::startSweep(LoopbackReactor& reactor)
{
    m_reactor = &reactor;
    reactor.setTicker(m_limits.sweepIntervalMs, [this] { sweep(); });
}

void MCPConnections::onEvents(quint64 clientId, std::uint32_t events)
{
    Client* client = m_clients.value(clientId);
    if (!client)
        return;
    if (client->answering)
        writePending(*client);
    else if (events)
        onReadable(clientId);
}

void MCPConnections::onReadable(quint64 clientId)
{
    char chunk[readChunk];
    for (int round = 0; round < readsPerWake; ++round) {
        Client* client = m_clients.value(clientId);
        if (!client || client->answering)
            return;
        const ssize_t count = ::read(client->descriptor, chunk, sizeof chunk);
        if (count > 0) {
            // Once its request is handed on, a client is read again only when
            // it sends more or goes away.
            if (!consume(*client, chunk, count) || client->processing)
                return;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return;
        // The peer ended its stream (also a half-close) or the read failed:
        // nothing more can come, and an answer in progress is not delivered.
        closeClient(*client, false);
        return;
    }
}

bool MCPConnections::consume(Client& client, const char* data, qint64 size)
{
    if (client.processing) {
        // Nothing may follow a request on its connection.
        closeClient(client, false);
        return false;
    }
    if (client.drainRemaining) {
        const qint64 remaining = *client.drainRemaining - size;
        if (remaining < 1) {
            client.drainRemaining.reset();
            respond(client, "413 Payload Too Large", nullptr, {});
            return false;
        }
        client.drainRemaining = remaining;
        return true;
    }
    if (client.buffer.size() + size > m_limits.maxBufferedBytes) {
        closeClient(client, false);
        return false;
    }
    client.buffer.append(data, size);

    if (client.headerEnd < 0) {
        const qsizetype blank = client.buffer.indexOf("\r\n\r\n", std::max<qsizetype>(0, client.headerSearchFrom - 3));
        if (blank < 0) {
            if (client.buffer.size() > m_limits.maxHeaderBytes) {
                closeClient(client, false);
                return false;
            }
            client.headerSearchFrom = client.buffer.size();
            return true;
        }
        client.headerEnd = blank + 4;
        m_slots->headArrived(client.id);
        if (client.headerEnd > m_limits.maxHeaderBytes) {
            closeClient(client, false);
            return false;
        }
        client.contentLength = HttpRequestHead(QByteArrayView(client.buffer).first(blank)).contentLength();
    }

    const qint64 length = client.contentLength;
    if (length < 0) {
        closeClient(client, false);
        return false;
    }
    const qint64 buffered = client.buffer.size() - client.headerEnd;
    if (length > m_limits.maxBodyBytes) {
        const qint64 missing = length - buffered;
        client.buffer.clear();
        if (missing < 1) {
            respond(client, "413 Payload Too Large", nullptr, {});
            return false;
        }
        if (length > m_limits.maxDrainBytes) {
            qCCritical(m_log, "panel tools :%hu closed a connection declaring %lld bytes", m_port.load(), length);
            closeClient(client, false);
            return false;
        }
        client.drainRemaining = missing;
        return true;
    }
    if (buffered < length)
        return true;
    const QByteArray request = std::exchange(client.buffer, {});
    const quint64 id = client.id;
    // May answer and close the client.
    evaluate(client, QByteArrayView(request).first(client.headerEnd - 4), request.sliced(client.headerEnd, length));
    const Client* still = m_clients.value(id);
    return still && !still->answering;
}

bool MCPConnections::isLocalClient(QByteArrayView headBytes) const
{
    const HttpRequestHead head(headBytes);
    char origin[40];
    const int originSize = std::snprintf(origin, sizeof origin, "http://127.0.0.1:%u", unsigned(m_port.load()));
    const QByteArrayView ownOrigin(origin, originSize);
    const QByteArrayView authority = ownOrigin.sliced(7);
    const std::optional<QByteArrayView> host = head.header("Host");
    if (!host || *host != authority)
        return false;
    // Browsers name the page that sent a request; only a page of this very
    // server may. Other clients send no Origin.
    const std::optional<QByteArrayView> sentOrigin = head.header("Origin");
    return !sentOrigin || *sentOrigin == ownOrigin;
}

void MCPConnections::evaluate(Client& client, QByteArrayView headBytes, const QByteArray& body)
{
    const HttpRequestHead head(headBytes);
    if (!isLocalClient(headBytes)) {
        qCCritical(m_log, "panel tools :%hu refused a request for another host or origin", m_port.load());
        respond(client, "403 Forbidden", nullptr, {});
        return;
    }
    const QByteArrayView method = head.method();
    const std::optional<QByteArrayView> token = HttpRequestHead::pathToken(head.target());
    const bool known = token && m_tokens->contains(*token);
    if (known && method == "POST") {
        client.processing = true;
        client.processingSinceMs = m_clock.elapsed();
        const std::optional<QByteArrayView> accept = head.header("Accept");
        client.eventStream = accept && accept->contains(QByteArrayView("text/event-stream"));
        if (const std::optional<Immediate> now = m_callbacks.admitted(client.id, body, QString::fromUtf8(*token)))
            answerWith(client, now->body);
        return;
    }
    if (known && method == "GET") {
        // No event stream is offered outside a request's own answer.
        respond(client, "405 Method Not Allowed", nullptr, {}, "Allow: POST\r\n");
        return;
    }
    qCCritical(m_log, "panel tools :%hu refused a connection", m_port.load());
    respond(client, "404 Not Found", nullptr, {});
}

void MCPConnections::answer(quint64 clientId, const std::optional<QByteArray>& body, bool reportWritten)
{
    Client* client = m_clients.value(clientId);
    if (!client || client->answering) {
        if (reportWritten)
            m_callbacks.written(clientId, false);
        return;
    }
    client->reportWritten = reportWritten;
    answerWith(*client, body);
}

void MCPConnections::answerWith(Client& client, const std::optional<QByteArray>& body)
{
    if (!body)
        respond(client, "202 Accepted", nullptr, {});
    else if (client.eventStream)
        respond(client, "200 OK", "text/event-stream", {"event: message\r\ndata: ", *body, "\r\n\r\n"});
    else
        respond(client, "200 OK", "application/json", {*body});
}

void MCPConnections::respond(Client& client, const char* status, const char* contentType,
                             std::initializer_list<QByteArrayView> body, const char* extraHeaders)
{
    qsizetype length = 0;
    for (const QByteArrayView piece : body)
        length += piece.size();
    QByteArray& out = client.outgoing;
    out.reserve(160 + length);
    out.append("HTTP/1.1 ").append(status).append("\r\n");
    if (contentType)
        out.append("Content-Type: ").append(contentType).append("\r\n");
    if (extraHeaders)
        out.append(extraHeaders);
    char contentLength[48];
    out.append(contentLength, std::snprintf(contentLength, sizeof contentLength, "Content-Length: %lld\r\n", qint64(length)));
    out.append("Connection: close\r\n\r\n");
    for (const QByteArrayView piece : body)
        out.append(piece);
    client.answering = true;
    client.answerStartedAtMs = m_clock.elapsed();
    writePending(client);
}

void MCPConnections::writePending(Client& client)
{
    // The answer is the last thing sent on its connection, and the close
    // follows at once: its tail waits for the close (MSG_MORE) and leaves
    // with the end of the stream in one segment.
    while (client.sent < client.outgoing.size()) {
        const ssize_t count = ::send(client.descriptor, client.outgoing.constData() + client.sent,
                                     size_t(client.outgoing.size() - client.sent), MSG_NOSIGNAL | MSG_MORE);
        if (count > 0) {
            client.sent += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            // The rest goes when the connection can take it; reading stops.
            m_reactor->modify(client.descriptor, LoopbackReactor::writable);
            return;
        }
        finish(client, false);
        return;
    }
    finish(client, true);
}

void MCPConnections::finish(Client& client, bool written)
{
    // Closing ends the stream after the answer. Nothing of the client's is
    // left unread here (bytes after a request close the connection before
    // its answer), so the close is a clean one, not a reset.
    closeClient(client, written);
}

void MCPConnections::closeClient(Client& client, bool written)
{
    const quint64 id = client.id;
    const bool report = client.reportWritten;
    m_reactor->unwatch(client.descriptor, true);
    ::close(client.descriptor);
    m_clients.remove(id);
    m_slots->release(id);
    delete &client;
    if (report)
        m_callbacks.written(id, written);
}

void MCPConnections::close(quint64 clientId)
{
    if (Client* client = m_clients.value(clientId))
        closeClient(*client, false);
}

void MCPConnections::closeAll()
{
    if (m_reactor)
        m_reactor->setTicker(0, {});
    QList<quint64> ids = m_clients.keys();
    std::sort(ids.begin(), ids.end());
    for (const quint64 id : ids)
        close(id);
}

void MCPConnections::sweep()
{
    const qint64 now = m_clock.elapsed();
    const QList<Client*> clients = m_clients.values();
    for (Client* client : clients) {
        // An answer the client does not read is given up after the idle limit
        // like a silent client; a request whose answer does not come (the
        // main thread is stalled) is answered 503 after its own limit.
        if (client->answering) {
            if (now - client->answerStartedAtMs > m_limits.idleLimitMs)
                closeClient(*client, false);
        } else if (client->processing) {
            if (now - client->processingSinceMs > m_limits.processingLimitMs) {
                qCWarning(m_log, "panel tools :%hu answered 503 to a request unanswered for %d ms", m_port.load(),
                          m_limits.processingLimitMs);
                client->processing = false;
                respond(*client, "503 Service Unavailable", nullptr, {}, "Retry-After: 1\r\n");
            }
        } else if (now - client->acceptedAtMs > m_limits.idleLimitMs
                   || (client->headerEnd < 0 && now - client->acceptedAtMs > m_limits.headDeadlineMs)) {
            closeClient(*client, false);
        }
    }
}

} // namespace orlo
