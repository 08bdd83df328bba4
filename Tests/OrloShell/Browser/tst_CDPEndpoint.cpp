/*
 * Drives CDPEndpoint over real loopback sockets and checks both the bytes it sends and the events
 * it reports. RawClient writes handmade upgrade requests and frames and parses what comes back,
 * while Recorder collects the Connected, Message and Disconnected events. Most tests start an
 * endpoint, upgrade a client, read the response head and then exchange frames. Events reach the
 * owner through this thread's event loop, so a client serves that loop while it waits to read,
 * unless a test turns this off to hold events back.
 */
#include "OrloCore/Browser/WebSocketFraming.h"
#include "OrloShell/Browser/CDPEndpoint.h"
#include "Support/LogLines.h"
#include "Support/LoopbackClient.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTest>

#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orlo;
using Event = CDPEndpoint::Event;
using Mode = CDPEndpoint::Mode;

// Each test starts its own endpoint on port 0, which lets the system choose a free port, so tests
// do not compete for a fixed one.
class CDPEndpointTest : public QObject {
    Q_OBJECT

private slots:
    void upgrades_data();
    void upgrades();
    void messagesBothWays();
    void repliesUpToTheOutboundBound();
    void inputOverItsBoundsEndsTheClient();
    void thirtyThreeClients();
    void theSweep();
    void stopAndPortsInUse();
    void nothingSentIsLogged();
    void theOwnersThreadIsPassedInTurn();
    void messagesKeepTheirOrder();
};

namespace {

// An upgrade has to name this as its path, either alone or followed by "/page".
const QByteArray token = "Tok_en-43charactersLongEnoughForTheTest0000";
// The sample key of the WebSocket standard. Its accept value is published, so upgrades() can
// compare the whole response with a constant.
const QByteArray sampleKey = "dGhlIHNhbXBsZSBub25jZQ==";
// Refusals are compared as a whole, so any change to the endpoint's status line, headers or their
// order has to be made here too.
const QByteArray notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const QByteArray forbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

QByteArray hostLine(quint16 port) { return "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n"; }

// Each line in `extra` must bring its own line ending, because the blank line that ends the head
// follows directly.
QByteArray upgradeRequest(quint16 port, const QByteArray& path, const QByteArray& extra = {})
{
    return "GET " + path + " HTTP/1.1\r\n" + hostLine(port) + "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + sampleKey
           + "\r\nSec-WebSocket-Version: 13\r\n" + extra + "\r\n";
}

// Builds a client frame. The first byte holds the final-fragment bit and the opcode: 0x81 is text,
// 0x82 binary, 0x88 close, 0x89 ping and 0x8A pong. The protocol requires frames from a client to
// be masked, hence the 0x80 in each length byte.
QByteArray maskedFrame(int firstByte, const QByteArray& payload)
{
    QByteArray out;
    out.append(char(firstByte));
    const qint64 size = payload.size();
    // The length takes the shortest of three forms: up to 125 in the byte itself, up to 65535 in
    // two more bytes, above that in eight, high byte first. A payload of 200 gives 0xFE 0x00 0xC8.
    if (size > 0xFFFF) {
        out.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((quint64(size) >> shift) & 0xFF));
    } else if (size > 125) {
        out.append(char(0x80 | 126)).append(char(size >> 8)).append(char(size & 0xFF));
    } else {
        out.append(char(0x80 | size));
    }
    const char mask[4] = {1, 2, 3, 4};
    out.append(mask, 4);
    for (qsizetype i = 0; i < size; ++i)
        out.append(char(payload[i] ^ mask[i % 4]));
    return out;
}

// A raw client: what it writes goes as it is, what it reads is checked
// byte for byte.
struct RawClient {
    // Owned by this object and closed in the destructor; a negative value means there is nothing
    // to close.
    int descriptor = -1;
    QByteArray received;
    // Whether this thread's events are served while it waits to read.
    bool serveEvents = true;

    explicit RawClient(quint16 port) : descriptor(test::connectLoopback(port)) {}
    ~RawClient()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    void write(const QByteArray& bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            // The socket may accept only part of the bytes, so the loop goes on from where it
            // stopped. MSG_NOSIGNAL turns a write to a closed connection into an error return;
            // without it SIGPIPE would end the test program.
            const ssize_t count = ::send(descriptor, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            // A failed write is not reported. The tests notice a closed connection when they read.
            if (count <= 0)
                return;
            sent += count;
        }
    }
    // Reads until `size` bytes are held; false on the peer's close or after timeoutMs.
    bool fill(qsizetype size, int timeoutMs = 5000)
    {
        // The clock covers the whole call, so a peer that sends one byte at a time cannot stretch
        // the timeout.
        QElapsedTimer clock;
        clock.start();
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        while (received.size() < size) {
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0)
                return false;
            pollfd entry{descriptor, POLLIN, 0};
            // Waits at most 20 ms at a time, so this thread's events are served and the deadline
            // is checked even while the peer is silent.
            if (::poll(&entry, 1, int(std::min<qint64>(left, 20))) <= 0) {
                if (serveEvents)
                    QCoreApplication::processEvents();
                continue;
            }
            const ssize_t count = ::read(descriptor, chunk.data(), size_t(chunk.size()));
            // Zero is the peer's close and a negative count an error. Bytes read before that stay
            // in `received`, where the refusal tests look for them.
            if (count <= 0)
                return false;
            received.append(chunk.constData(), count);
        }
        return true;
    }
    // The caller must have filled at least `size` bytes first.
    QByteArray take(qsizetype size)
    {
        const QByteArray out = received.first(size);
        received.remove(0, size);
        return out;
    }
    QByteArray head()
    {
        // Asking for one byte more than is held means waiting for whatever comes next. Frames that
        // arrive together with the head stay in `received` for frame(). If the connection closes
        // first, the result is empty.
        for (int i = 0; i < 500 && !received.contains("\r\n\r\n"); ++i)
            if (!fill(received.size() + 1))
                break;
        const qsizetype end = received.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : take(end + 4);
    }
    // One frame from the server: its first byte and payload.
    std::optional<std::pair<int, QByteArray>> frame(int timeoutMs = 5000)
    {
        // Two bytes are enough to tell which of the three length forms follows.
        if (!fill(2, timeoutMs))
            return std::nullopt;
        const int first = static_cast<unsigned char>(received[0]);
        quint64 length = static_cast<unsigned char>(received[1]) & 0x7F;
        qsizetype header = 2;
        if (length == 126) {
            if (!fill(4, timeoutMs))
                return std::nullopt;
            // The casts keep bytes from 0x80 up positive where char is signed. 0x00 0xC8 gives
            // 200; without the cast the low byte would count as -56.
            length = (quint64(static_cast<unsigned char>(received[2])) << 8) | static_cast<unsigned char>(received[3]);
            header = 4;
        } else if (length == 127) {
            if (!fill(10, timeoutMs))
                return std::nullopt;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | static_cast<unsigned char>(received[2 + i]);
            header = 10;
        }
        // Nothing is taken before the whole frame is here, so after a timeout the next call starts
        // at the same frame again.
        if (!fill(header + qsizetype(length), timeoutMs))
            return std::nullopt;
        take(header);
        return std::pair(first, take(qsizetype(length)));
    }
    // True when the server closes the connection within timeoutMs.
    bool closedByServer(int timeoutMs = 5000)
    {
        // fill() returns false both for a close and for a timeout, and the clock tells them apart:
        // time left over means the connection ended. Everything read on the way stays in
        // `received`, so callers can check afterwards what was sent before the close.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs)
            if (!fill(received.size() + 1, int(timeoutMs - clock.elapsed())))
                return clock.elapsed() < timeoutMs;
        return false;
    }
};

// The callback keeps this object's address, so each test declares its recorder before the endpoint
// and it is destroyed after it.
struct Recorder {
    std::vector<Event> events;
    CDPEndpoint::OnEvent callback()
    {
        return [this](const Event& event) { events.push_back(event); };
    }
};

// Shortens the periodic checks so theSweep() ends quickly. The 150 ms for partial input must stay
// below that test's 0.3 s of silence before a ping, or the half-sent frame would be met by a ping
// first.
CDPEndpoint::Limits quickLimits()
{
    CDPEndpoint::Limits limits;
    limits.sweepIntervalMs = 50;
    limits.upgradeTimeoutMs = 300;
    limits.partialInputTimeoutMs = 150;
    return limits;
}

} // namespace

void CDPEndpointTest::upgrades_data()
{
    QTest::addColumn<QByteArray>("request"); // PORT stands for the port
    QTest::addColumn<QByteArray>("answer"); // "101", or the exact refusal
    QTest::addColumn<int>("mode"); // of the connected event: 0 browser, 1 page

    // The accepted requests carry no Upgrade, Connection or version header, so the 101 rows show
    // that request line, host and key are enough.
    const QByteArray key = "Sec-WebSocket-Key: " + sampleKey + "\r\n";
    const QByteArray host = "Host: 127.0.0.1:PORT\r\n";
    const auto request = [&](const QByteArray& line, const QByteArray& headers) { return line + "\r\n" + headers + "\r\n"; };
    QTest::newRow("browser") << request("GET /" + token + " HTTP/1.1", host + key) << QByteArray("101") << 0;
    QTest::newRow("page") << request("GET /" + token + "/page HTTP/1.1", host + key) << QByteArray("101") << 1;
    // Extra blanks still leave three pieces. Fewer or more than three are refused in the rows
    // further down.
    QTest::newRow("runs of spaces") << request("GET   /" + token + "  HTTP/1.1 ", host + key) << QByteArray("101") << 0;
    QTest::newRow("header case and blanks") << request("GET /" + token + " HTTP/1.1", host + "sec-websocket-key:   " + sampleKey + "  \r\n")
                                            << QByteArray("101") << 0;
    QTest::newRow("the engine's own frontend") << request("GET /" + token + " HTTP/1.1", host + key + "Origin: devtools://devtools\r\n")
                                               << QByteArray("101") << 0;
    // The path must match exactly: a trailing slash, a query, a longer or a shortened token are
    // all not found. So are the /json paths, where a Chromium debugging port usually lists its
    // targets.
    for (const char* path : {"/TOKEN/", "/TOKEN?x=1", "/TOKEN/page/", "/json/version", "/json/list", "/TOKEN/json/version",
                             "/json/version/TOKEN", "/TOKENx", "/", "/Tok_en"}) {
        QByteArray target(path);
        target.replace("TOKEN", token);
        // The mode is -1 for refusals, which the test finishes before it looks at the mode.
        QTest::newRow(path) << request("GET " + target + " HTTP/1.1", host + key) << notFound << -1;
    }
    QTest::newRow("lower-case method") << request("get /" + token + " HTTP/1.1", host + key) << notFound << -1;
    QTest::newRow("POST") << request("POST /" + token + " HTTP/1.1", host + key) << notFound << -1;
    QTest::newRow("two pieces") << request("GET /" + token, host + key) << notFound << -1;
    QTest::newRow("four pieces") << request("GET /" + token + " HTTP/1.1 x", host + key) << notFound << -1;
    QTest::newRow("no key") << request("GET /" + token + " HTTP/1.1", host) << notFound << -1;
    // Only this address and port, and no web page.
    QTest::newRow("no host") << request("GET /" + token + " HTTP/1.1", key) << forbidden << -1;
    QTest::newRow("localhost") << request("GET /" + token + " HTTP/1.1", "Host: localhost:PORT\r\n" + key) << forbidden << -1;
    QTest::newRow("another port") << request("GET /" + token + " HTTP/1.1", "Host: 127.0.0.1:1\r\n" + key) << forbidden << -1;
    // A name that resolves to this machine still appears in the Host header as itself, so
    // comparing with the literal address turns it down.
    QTest::newRow("a rebound name") << request("GET /" + token + " HTTP/1.1", "Host: attacker.example:PORT\r\n" + key) << forbidden << -1;
    // Browsers add the Origin header to a page's WebSocket request themselves, and the page cannot
    // remove it. A web origin is therefore refused even with the right token, while a client that
    // sends none is let in.
    QTest::newRow("a web page") << request("GET /" + token + " HTTP/1.1", host + key + "Origin: https://attacker.example\r\n")
                                << forbidden << -1;
    QTest::newRow("a local web page") << request("GET /" + token + " HTTP/1.1", host + key + "Origin: http://127.0.0.1:PORT\r\n")
                                      << forbidden << -1;
    // Browsers send the word "null" for a page whose origin is opaque, which must not pass for a
    // missing header.
    QTest::newRow("an opaque origin") << request("GET /" + token + " HTTP/1.1", host + key + "Origin: null\r\n") << forbidden << -1;
}

void CDPEndpointTest::upgrades()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(int, mode);
    Recorder recorder;
    CDPEndpoint endpoint({0, QString::fromUtf8(token), 30}, recorder.callback());
    QCOMPARE(endpoint.start(), std::nullopt);
    // The port is known only after start(), so the placeholder is replaced here, in the Host and
    // Origin lines alike.
    request.replace("PORT", QByteArray::number(endpoint.port()));

    RawClient client(endpoint.port());
    client.write(request);
    if (answer != "101") {
        QVERIFY(client.closedByServer());
        QCOMPARE(client.received, answer);
        // Leaves time for a late event before checking that a refused client was never announced.
        QTest::qWait(20);
        QVERIFY(recorder.events.empty());
        return;
    }
    QCOMPARE(client.head(), WebSocketFraming::upgradeResponse("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    QTRY_COMPARE(recorder.events.size(), size_t(1));
    QCOMPARE(recorder.events[0], Event(CDPEndpoint::Connected{1, mode == 1 ? Mode::page : Mode::browser}));
}

void CDPEndpointTest::messagesBothWays()
{
    Recorder recorder;
    CDPEndpoint endpoint({0, QString::fromUtf8(token), 30}, recorder.callback());
    QCOMPARE(endpoint.start(), std::nullopt);
    QVERIFY(endpoint.pageURL().endsWith("/" + token + "/page"));

    RawClient client(endpoint.port());
    // Frames in the packet of the upgrade are read right after it.
    client.write(upgradeRequest(endpoint.port(), "/" + token) + maskedFrame(0x81, R"({"id":1})") + maskedFrame(0x82, "binary")
                 + maskedFrame(0x89, "abc"));
    QVERIFY(!client.head().isEmpty());
    // The pong repeats the ping's payload. It is the first frame to come back, so neither the text
    // nor the binary message was answered by the endpoint itself.
    QCOMPARE(client.frame(), std::optional(std::pair(0x8A, QByteArray("abc"))));
    // Three frames were sent but only two events are expected, the connection and the text
    // message: the binary frame is not reported.
    QTRY_COMPARE(recorder.events.size(), size_t(2));
    QCOMPARE(recorder.events[1], Event(CDPEndpoint::Message{1, R"({"id":1})"}));

    endpoint.send(1, R"({"id":1,"result":{}})");
    QCOMPARE(client.frame(), std::optional(std::pair(0x81, QByteArray(R"({"id":1,"result":{}})"))));
    // Unknown clients are ignored.
    endpoint.send(9, "x");

    // A close frame ends the client; what follows it is not read.
    client.write(maskedFrame(0x88, "") + maskedFrame(0x81, "after"));
    QCOMPARE(client.frame(), std::optional(std::pair(0x88, QByteArray())));
    QVERIFY(client.closedByServer());
    QTRY_COMPARE(recorder.events.size(), size_t(3));
    QCOMPARE(recorder.events[2], Event(CDPEndpoint::Disconnected{1}));
    // Gives the message sent after the close frame time to show up, should it have been read after
    // all.
    QTest::qWait(20);
    QCOMPARE(recorder.events.size(), size_t(3));
}

void CDPEndpointTest::repliesUpToTheOutboundBound()
{
    Recorder recorder;
    CDPEndpoint endpoint({0, QString::fromUtf8(token), 30}, recorder.callback());
    QCOMPARE(endpoint.start(), std::nullopt);
    RawClient client(endpoint.port());
    client.write(upgradeRequest(endpoint.port(), "/" + token + "/page"));
    QVERIFY(!client.head().isEmpty());
    QTRY_COMPARE(recorder.events.size(), size_t(1));

    // A full-page screenshot's reply, well over the bound on what clients send.
    QByteArray large(32 * 1024 * 1024 + 3, 'x');
    // A first byte unlike the rest lets the comparison notice a payload that lost its start.
    large[0] = '{';
    endpoint.send(1, large);
    const auto frame = client.frame(20000);
    QVERIFY(frame);
    QCOMPARE(frame->first, 0x81);
    QVERIFY(frame->second == large);

    // A second endpoint with its own small bound reports to the same recorder. Its events follow
    // the two already there, and its first client is number 1 again because each endpoint counts
    // for itself.
    CDPEndpoint::Limits limits;
    limits.maxOutbound = 1024 * 1024;
    CDPEndpoint bounded({0, QString::fromUtf8(token), 30}, limits, recorder.callback());
    QCOMPARE(bounded.start(), std::nullopt);
    RawClient second(bounded.port());
    second.write(upgradeRequest(bounded.port(), "/" + token));
    QVERIFY(!second.head().isEmpty());
    QTRY_COMPARE(recorder.events.size(), size_t(2));
    // Exactly 1048576 bytes must pass although the frame header adds ten more. One byte of payload
    // beyond that ends the client.
    bounded.send(1, QByteArray(limits.maxOutbound, 'y'));
    // Reading the first reply empties the connection, so the next one is judged by its own size
    // alone.
    QCOMPARE(second.frame()->second.size(), qsizetype(limits.maxOutbound));
    bounded.send(1, QByteArray(limits.maxOutbound + 1, 'y'));
    QVERIFY(second.closedByServer());
    QTRY_COMPARE(recorder.events.size(), size_t(3));
    QCOMPARE(recorder.events[2], Event(CDPEndpoint::Disconnected{1}));
}

void CDPEndpointTest::inputOverItsBoundsEndsTheClient()
{
    Recorder recorder;
    CDPEndpoint endpoint({0, QString::fromUtf8(token), 30}, recorder.callback());
    QCOMPARE(endpoint.start(), std::nullopt);

    // A frame announcing more than 16 MiB is refused on its header.
    RawClient client(endpoint.port());
    client.write(upgradeRequest(endpoint.port(), "/" + token));
    QVERIFY(!client.head().isEmpty());
    // 0xFF is the mask bit together with 127, which announces an eight-byte length.
    QByteArray header("\x81\xff", 2);
    for (int shift = 56; shift >= 0; shift -= 8)
        header.append(char((quint64(16777217) >> shift) & 0xFF));
    // The length is 16777217, one more than 16 MiB. The four letters stand in the place of the
    // mask and no payload follows, so the close frame can only be the answer to the length.
    client.write(header + "mask");
    QCOMPARE(client.frame(), std::optional(std::pair(0x88, QByteArray())));
    QVERIFY(client.closedByServer());
    QTRY_COMPARE(recorder.events.size(), size_t(2));
    QCOMPARE(recorder.events[1], Event(CDPEndpoint::Disconnected{1}));

    // So is a head that never ends, without an answer.
    RawClient endless(endpoint.port());
    // The head has no blank line at its end. The client was never upgraded, so it gets neither an
    // HTTP answer nor a close frame.
    endless.write("GET /" + token + " HTTP/1.1\r\nX-Filler: " + QByteArray(40000, 'a'));
    QVERIFY(endless.closedByServer());
    QVERIFY(endless.received.isEmpty());
    // An unmasked frame.
    RawClient unmasked(endpoint.port());
    unmasked.write(upgradeRequest(endpoint.port(), "/" + token) + QByteArray("\x81\x02hi", 4));
    QVERIFY(!unmasked.head().isEmpty());
    QVERIFY(unmasked.closedByServer());
}

void CDPEndpointTest::thirtyThreeClients()
{
    Recorder recorder;
    CDPEndpoint endpoint({0, QString::fromUtf8(token), 30}, recorder.callback());
    QCOMPARE(endpoint.start(), std::nullopt);
    // Held by pointer because a growing vector would copy the clients, and the destructor of each
    // old copy would close a descriptor still in use.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(std::make_unique<RawClient>(endpoint.port()));
        clients.back()->write(upgradeRequest(endpoint.port(), "/" + token));
        QVERIFY(!clients.back()->head().isEmpty());
    }
    // This connection is closed before it has written anything, so the limit applies to
    // connections and not only to finished upgrades.
    RawClient extra(endpoint.port());
    QVERIFY(extra.closedByServer());
    QVERIFY(extra.received.isEmpty());
    QTRY_COMPARE(recorder.events.size(), size_t(32));

    // The first 32 still talk; identifiers go on counting after a drop.
    for (qint64 id = 1; id <= 32; ++id)
        endpoint.send(id, QByteArray::number(id));
    // Each client finished its upgrade before the next one connected, so client i has identifier i
    // + 1.
    for (int i = 0; i < 32; ++i)
        QCOMPARE(clients[size_t(i)]->frame()->second, QByteArray::number(i + 1));
    endpoint.drop(32);
    // No waiting here: drop() has to report the disconnection before it returns.
    QCOMPARE(recorder.events.back(), Event(CDPEndpoint::Disconnected{32}));
    QVERIFY(clients.back()->closedByServer());
    RawClient later(endpoint.port());
    later.write(upgradeRequest(endpoint.port(), "/" + token));
    QVERIFY(!later.head().isEmpty());
    // Neither the freed 32 is used again nor has the refused connection used up a number, so the
    // next client is 33.
    QTRY_COMPARE(recorder.events.back(), Event(CDPEndpoint::Connected{33, Mode::browser}));
}

void CDPEndpointTest::theSweep()
{
    Recorder recorder;
    // The last setting is 0.3 here and 30 elsewhere, which brings the pings of silent clients
    // within the test's time.
    CDPEndpoint endpoint({0, QString::fromUtf8(token), 0.3}, quickLimits(), recorder.callback());
    QCOMPARE(endpoint.start(), std::nullopt);

    // Connected but silent: closed without an answer once the upgrade is late.
    RawClient silent(endpoint.port());
    QVERIFY(silent.closedByServer(3000));
    QVERIFY(silent.received.isEmpty());

    RawClient answering(endpoint.port());
    RawClient mute(endpoint.port());
    RawClient partial(endpoint.port());
    for (RawClient* client : {&answering, &mute, &partial}) {
        client->write(upgradeRequest(endpoint.port(), "/" + token));
        QVERIFY(!client->head().isEmpty());
    }
    // Half a frame left standing ends the client before any ping is due.
    partial.write(maskedFrame(0x81, "partial").first(5));
    // The full frame has 13 bytes: two of header, four of mask and seven of payload. The five that
    // were sent stop inside the mask.
    QCOMPARE(partial.frame(3000), std::optional(std::pair(0x88, QByteArray())));
    QVERIFY(partial.closedByServer());

    // Silence is pinged; any answer counts, so the next word is another ping.
    QCOMPARE(answering.frame(3000), std::optional(std::pair(0x89, QByteArray())));
    // The client writes nothing but this pong. Getting a ping next, and not a close frame, shows
    // that the pong was counted as an answer.
    answering.write(maskedFrame(0x8A, ""));
    QCOMPARE(answering.frame(3000), std::optional(std::pair(0x89, QByteArray())));
    // No answer ends it.
    QCOMPARE(mute.frame(3000), std::optional(std::pair(0x89, QByteArray())));
    // This client read its ping but wrote nothing back, so the next frame has to be the close.
    QCOMPARE(mute.frame(3000), std::optional(std::pair(0x88, QByteArray())));
    QVERIFY(mute.closedByServer());
    // The other clients' events may lie before or after this one, so the whole list is searched.
    QTRY_VERIFY(std::find(recorder.events.begin(), recorder.events.end(), Event(CDPEndpoint::Disconnected{3})) != recorder.events.end());
}

void CDPEndpointTest::stopAndPortsInUse()
{
    Recorder recorder;
    CDPEndpoint endpoint({0, QString::fromUtf8(token), 30}, recorder.callback());
    QCOMPARE(endpoint.start(), std::nullopt);
    const quint16 port = endpoint.port();
    // The third client connects but never asks for the upgrade, so it causes no event and later
    // gets no close frame.
    RawClient a(port), b(port), pending(port);
    a.write(upgradeRequest(port, "/" + token));
    b.write(upgradeRequest(port, "/" + token + "/page"));
    QVERIFY(!a.head().isEmpty() && !b.head().isEmpty());
    QTRY_COMPARE(recorder.events.size(), size_t(2));
    QVERIFY(CDPEndpoint::openPorts().contains(port));

    // Another endpoint of this process on that port is refused.
    CDPEndpoint twin({port, QString::fromUtf8(token), 30}, {});
    QCOMPARE(twin.start(), std::optional(CDPEndpointError{port}));

    endpoint.stop();
    // stop() has to report the disconnections before it returns, in the order of the identifiers,
    // so the list is compared without waiting.
    QCOMPARE(std::vector<Event>(recorder.events.begin() + 2, recorder.events.end()),
             (std::vector<Event>{CDPEndpoint::Disconnected{1}, CDPEndpoint::Disconnected{2}}));
    QCOMPARE(a.frame(), std::optional(std::pair(0x88, QByteArray())));
    QCOMPARE(b.frame(), std::optional(std::pair(0x88, QByteArray())));
    QVERIFY(pending.closedByServer());
    QVERIFY(pending.received.isEmpty());
    QVERIFY(!CDPEndpoint::openPorts().contains(port));

    // The same port again, once it is free; and another program's port.
    CDPEndpoint again({port, QString::fromUtf8(token), 30}, {});
    // The port must be usable again at once, although connections on it were closed only a moment
    // ago.
    QCOMPARE(again.start(), std::nullopt);
    again.stop();
    QTcpServer other;
    // A plain listener plays the other program. No endpoint holds this port, so the refusal has to
    // come from the failed attempt to listen.
    QVERIFY(other.listen(QHostAddress::LocalHost));
    CDPEndpoint taken({other.serverPort(), QString::fromUtf8(token), 30}, {});
    QCOMPARE(taken.start(), std::optional(CDPEndpointError{other.serverPort()}));
}

void CDPEndpointTest::nothingSentIsLogged()
{
    QStringList lines;
    {
        // The capture covers the block only, and its lines are copied out at the end, before it
        // goes away.
        test::LogLines log;
        Recorder recorder;
        CDPEndpoint endpoint({0, QString::fromUtf8(token), 30}, recorder.callback());
        QCOMPARE(endpoint.start(), std::nullopt);
        RawClient refused(endpoint.port());
        // The wrong path contains the real token, so logging the path of a refused request would
        // show up in the check below.
        refused.write(upgradeRequest(endpoint.port(), "/wrong-" + token));
        QVERIFY(refused.closedByServer());
        RawClient client(endpoint.port());
        client.write(upgradeRequest(endpoint.port(), "/" + token));
        QVERIFY(!client.head().isEmpty());
        client.write(maskedFrame(0x81, R"({"id":1,"method":"Input.insertText","params":{"text":"hunter2"}})") + maskedFrame(0x88, ""));
        QVERIFY(client.closedByServer());
        // Connection, message and disconnection. Once all three are in, the whole course of the
        // client lies before the lines are copied.
        QTRY_COMPARE(recorder.events.size(), size_t(3));
        lines = log.lines();
    }
    // With no lines at all the loop below would pass without checking anything.
    QVERIFY(!lines.isEmpty());
    for (const QString& line : std::as_const(lines)) {
        QVERIFY2(!line.contains(QString::fromUtf8(token)) && !line.contains("hunter2"), qPrintable(line));
        QVERIFY2(!line.contains("ws://"), qPrintable(line));
    }
}


// An owner that takes messages on the listener's thread gets them there only
// in their turn: a message that arrives while its client's connection (or
// anything before it) still waits for the owner's thread follows it there;
// once nothing waits, messages go straight to the owner, who may answer from
// that thread, and one it declines comes the usual way.
void CDPEndpointTest::theOwnersThreadIsPassedInTurn()
{
    Recorder recorder;
    CDPEndpoint endpoint({0, QString::fromUtf8(token), 30}, recorder.callback());
    // The express callback runs on the listener's thread while this thread reads the list, so both
    // take the lock.
    std::mutex mutex;
    QList<QByteArray> taken;
    // Set before start(), so it is in place before the first client can connect.
    endpoint.setExpress([&](qint64 client, const QByteArray& payload) {
        const std::lock_guard lock(mutex);
        taken.append(payload);
        // Returning false hands the message back, and it then arrives as an ordinary Message
        // event. It is noted in `taken` before that, which is why it appears in both places.
        if (payload == "declined")
            return false;
        endpoint.sendFromAnyThread(client, "re:" + payload);
        return true;
    });
    const auto takenNow = [&] {
        const std::lock_guard lock(mutex);
        return taken;
    };
    QCOMPARE(endpoint.start(), std::nullopt);

    // This thread serves no events until the listener has read the first
    // message: the pong to the ping after it says so.
    RawClient client(endpoint.port());
    // While this is off, reading does not run the event loop, so the Connected event stays queued
    // behind the test.
    client.serveEvents = false;
    client.write(upgradeRequest(endpoint.port(), "/" + token) + maskedFrame(0x81, "first") + maskedFrame(0x89, "p"));
    QVERIFY(!client.head().isEmpty());
    QCOMPARE(client.frame(), std::optional(std::pair(0x8A, QByteArray("p"))));
    QTRY_COMPARE(recorder.events.size(), size_t(2));
    QCOMPARE(recorder.events[0], Event(CDPEndpoint::Connected{1, Mode::browser}));
    QCOMPARE(recorder.events[1], Event(CDPEndpoint::Message{1, "first"}));
    // The express callback was set all along, yet "first" did not go there, because the connection
    // event ahead of it was still waiting.
    QCOMPARE(takenNow(), QList<QByteArray>());

    client.serveEvents = true;
    client.write(maskedFrame(0x81, "second") + maskedFrame(0x81, "declined"));
    QCOMPARE(client.frame(), std::optional(std::pair(0x81, QByteArray("re:second"))));
    // Only one more event arrives: "second" was answered on the listener's thread and never became
    // one.
    QTRY_COMPARE(recorder.events.size(), size_t(3));
    QCOMPARE(recorder.events[2], Event(CDPEndpoint::Message{1, "declined"}));
    QCOMPARE(takenNow(), (QList<QByteArray>{"second", "declined"}));
}

// Messages reach a client whole and in the order they were sent, whether
// the sending thread writes them at once or leaves them to the listener's:
// a small one after a large one (which the listener writes), then many while
// the client reads nothing, so its socket fills and a write stops halfway.
void CDPEndpointTest::messagesKeepTheirOrder()
{
    Recorder recorder;
    CDPEndpoint endpoint({0, QString::fromUtf8(token), 30}, recorder.callback());
    QCOMPARE(endpoint.start(), std::nullopt);
    RawClient client(endpoint.port());
    client.write(upgradeRequest(endpoint.port(), "/" + token));
    QVERIFY(!client.head().isEmpty());
    QTRY_COMPARE(recorder.events.size(), size_t(1));

    // With about 1 KB each, these messages come to some 20 MB, far more than a socket normally
    // buffers.
    QList<QByteArray> many;
    for (int i = 0; i < 20000; ++i)
        many.append("message " + QByteArray::number(i) + ' ' + QByteArray(1000, 'x'));
    for (const QList<QByteArray>& sent : {QList<QByteArray>{QByteArray(200000, 'L'), "after the large one"}, many}) {
        // Everything is sent before the first read, so send() must not wait for the client and
        // whatever the socket does not accept has to be queued.
        for (const QByteArray& message : sent)
            endpoint.send(1, message);
        for (qsizetype i = 0; i < sent.size(); ++i) {
            const auto frame = client.frame(10000);
            QVERIFY2(frame, qPrintable(QStringLiteral("message %1 of %2 did not come").arg(i).arg(sent.size())));
            // Checks text opcode and payload for each message in turn, so one that is lost, split
            // or swapped fails at its own index.
            QVERIFY2(frame->first == 0x81 && frame->second == sent[i],
                     qPrintable(QStringLiteral("message %1 of %2 came as: %3").arg(i).arg(sent.size()).arg(QString::fromLatin1(frame->second.left(40)))));
        }
    }
}

// Runs the tests under a QCoreApplication, without a display; its event loop is the one the
// waiting macros and RawClient serve.
QTEST_GUILESS_MAIN(CDPEndpointTest)
#include "tst_CDPEndpoint.moc"
