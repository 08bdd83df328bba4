#include "OrloCore/Foundation/Log.h"
#include "OrloShell/Loopback/LoopbackListener.h"
#include "OrloShell/Loopback/LoopbackTokens.h"
#include "OrloShell/PanelTools/MCPEndpoint.h"

#include "Support/IdleConnectionFlood.h"
#include "Support/LoopbackClient.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <future>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orlo;
using namespace orlo::test;

namespace {

const QString token = QStringLiteral("Tok-123_abc");

// Lines logged in the panel-tools category while it lives (from any thread).
class LogCapture {
public:
    LogCapture()
    {
        s_instance = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_instance = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lines;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (s_instance && context.category && QByteArray(context.category) == "com.tovin.orlo.panel-tools") {
            QMutexLocker locker(&s_instance->m_mutex);
            s_instance->m_lines.append(message);
            return;
        }
        if (s_instance && s_instance->m_previous)
            s_instance->m_previous(type, context, message);
    }
    static inline LogCapture* s_instance = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// Several listener threads whatever the processor count, so that every case
// also holds when connections are spread over threads.
MCPLimits testLimits()
{
    MCPLimits limits;
    limits.listenerThreads = 3;
    return limits;
}

// An endpoint on a free port whose handle records each request and answers
// "got:" + body, or keeps the responder for the test to answer later.
class Server {
public:
    struct Request {
        QByteArray body;
        QString token;
    };

    explicit Server(MCPLimits limits = testLimits())
        : endpoint({0}, limits, [this](const QByteArray& body, const QString& caller, MCPEndpoint::Respond respond) {
              requests.append({body, caller});
              if (deferAnswers) {
                  held.append(std::move(respond));
                  return;
              }
              MCPEndpoint::Reply reply;
              if (!notification)
                  reply.body = "got:" + body;
              reply.written = [this](bool written) { writtenReports.append(written); };
              respond(std::move(reply));
          })
    {
        QVERIFY(!endpoint.start().has_value());
        endpoint.registerToken(token);
    }
    quint16 port() const { return endpoint.port(); }

    MCPEndpoint endpoint;
    QList<Request> requests;
    QList<MCPEndpoint::Respond> held;
    QList<bool> writtenReports;
    bool deferAnswers = false;
    bool notification = false;
};

QByteArray post(quint16 port, const QByteArray& body, const QByteArray& extra = {})
{
    return postRequest(port, "/" + token.toUtf8(), body, extra);
}

MCPLimits shortLimits()
{
    MCPLimits limits = testLimits();
    limits.sweepIntervalMs = 100;
    limits.idleLimitMs = 400;
    return limits;
}

// How many of the connections the server has closed, once one is closed or
// `timeoutMs` has passed.
int closedConnections(const QList<int>& descriptors, int timeoutMs)
{
    std::vector<pollfd> entries;
    for (const int descriptor : descriptors)
        entries.push_back({descriptor, POLLIN, 0});
    if (::poll(entries.data(), entries.size(), timeoutMs) <= 0)
        return 0;
    // A second closing would follow the first at once.
    ::usleep(200000);
    int closed = 0;
    for (const int descriptor : descriptors) {
        char byte;
        closed += ::recv(descriptor, &byte, 1, MSG_DONTWAIT) == 0;
    }
    return closed;
}

} // namespace

class MCPEndpointTest : public QObject {
    Q_OBJECT

private slots:
    void listenerHandsConnectionsToItsOwnThread();
    void admittedRequestReachesHandleWithExactBody();
    void refusals_data();
    void refusals();
    void answerFraming_data();
    void answerFraming();
    void screenedRequestsAreAnsweredWithoutTheMainThread();
    void portInUse();
    void stopReleasesPortAndTokens();
    void idleClientsAreSweptButRequestsInProgressAreNot();
    void connectionsBeyondTheLimitTakeTheSlotOfOneWithoutARequest();
    void aClientYetToWriteKeepsItsSlotAmongArrivingIdleOnes();
    void slowHeadsAndStalledAnswersAreBounded();
    void aReconnectingFloodLeavesAGoodClientServed();
    void answerWrittenIsReportedOnlyWhenItReachedTheClient();
    void floodOfConnectionsNeverBlocksTheMainThread();
    void tokensCompareByContent();
};

void MCPEndpointTest::listenerHandsConnectionsToItsOwnThread()
{
    // Each connection arrives on a listener thread with that thread's index
    // and reactor, the same ones for every connection it takes.
    struct Handed {
        bool onMainThread;
        QByteArray threadName;
        pthread_t self;
        int thread;
        LoopbackReactor* reactor;
    };
    std::mutex mutex;
    QList<Handed> handed;
    auto started = LoopbackListener::start(0, log::category("test"), 2.0, 3, [&](int descriptor, LoopbackReactor& reactor, int thread) {
        QByteArray name(16, '\0');
        ::pthread_getname_np(::pthread_self(), name.data(), size_t(name.size()));
        ::close(descriptor);
        const std::lock_guard<std::mutex> lock(mutex);
        handed.append({QThread::currentThread() == QCoreApplication::instance()->thread(), name.left(name.indexOf('\0')),
                       ::pthread_self(), thread, &reactor});
    });
    QVERIFY(started);
    std::unique_ptr<LoopbackListener> listener = std::move(started).value();
    QCOMPARE(listener->threadCount(), 3);
    QVERIFY(listener->port() != 0);
    for (int i = 0; i < 12; ++i)
        QVERIFY(LoopbackListener::someoneIsListening(listener->port(), 250));
    QTRY_COMPARE(([&] { const std::lock_guard<std::mutex> lock(mutex); return handed.size(); }()), 12);
    QHash<int, pthread_t> threadOfIndex;
    for (const Handed& one : std::as_const(handed)) {
        QVERIFY(!one.onMainThread);
        QCOMPARE(one.threadName, QByteArray("com.tovin.orlo."));
        QVERIFY(one.thread >= 0 && one.thread < 3);
        QCOMPARE(one.reactor, &listener->reactor(one.thread));
        QVERIFY(::pthread_equal(threadOfIndex.value(one.thread, one.self), one.self));
        threadOfIndex.insert(one.thread, one.self);
    }

    // The port is taken: a second listener does not bind and says why.
    auto second = LoopbackListener::start(listener->port(), log::category("test"), 2.0, 1, [](int d, LoopbackReactor&, int) { ::close(d); });
    QVERIFY(!second);
    QCOMPARE(second.error().port, listener->port());
    QVERIFY2(second.error().description().startsWith(QString("127.0.0.1:%1 did not bind: ").arg(listener->port())),
             qPrintable(second.error().description()));

    const quint16 port = listener->port();
    listener->cancel();
    QVERIFY(!LoopbackListener::someoneIsListening(port, 250));
}

void MCPEndpointTest::admittedRequestReachesHandleWithExactBody()
{
    Server server;
    const HttpAnswer answer = offMainThread([&] {
        // Bytes after the declared body in the same packet are ignored.
        return httpExchange(server.port(), post(server.port(), "{}") + "trailing garbage");
    });
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests[0].body, QByteArray("{}"));
    QCOMPARE(server.requests[0].token, token);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(answer.headers.value("content-length"), QByteArray("6"));
    QCOMPARE(answer.headers.value("connection"), QByteArray("close"));
    QCOMPARE(answer.body, QByteArray("got:{}"));
    QTRY_COMPARE(server.writtenReports, QList<bool>{true});
}

void MCPEndpointTest::refusals_data()
{
    QTest::addColumn<QByteArray>("request"); // "PORT" stands for the server's port
    QTest::addColumn<int>("status"); // 0: closed without an answer
    QTest::addColumn<int>("handled"); // -1: not handed on; else the body length handed on
    QTest::addColumn<QString>("logged");

    const QByteArray host = "Host: 127.0.0.1:PORT\r\n";
    const QByteArray tokenPath = "/" + token.toUtf8();
    const QString refused = "panel tools :PORT refused a connection";
    const QString foreign = "panel tools :PORT refused a request for another host or origin";
    auto request = [&](const QByteArray& line, const QByteArray& headers, const QByteArray& body = {}) {
        return line + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };

    QTest::newRow("GET to the token path") << request("GET " + tokenPath + " HTTP/1.1", host) << 405 << -1 << QString();
    QTest::newRow("GET elsewhere") << request("GET /abc HTTP/1.1", host) << 404 << -1 << refused;
    QTest::newRow("POST to /") << request("POST / HTTP/1.1", host) << 404 << -1 << refused;
    QTest::newRow("POST to a nested path") << request("POST " + tokenPath + "/b HTTP/1.1", host) << 404 << -1 << refused;
    QTest::newRow("POST with a query") << request("POST " + tokenPath + "?x=1 HTTP/1.1", host) << 404 << -1 << refused;
    QTest::newRow("unregistered token") << request("POST /Tok-123_abd HTTP/1.1", host) << 404 << -1 << refused;
    QTest::newRow("token prefix") << request("POST /Tok-123_ab HTTP/1.1", host) << 404 << -1 << refused;
    QTest::newRow("one-word request line") << request("POST", host) << 404 << -1 << refused;
    QTest::newRow("DELETE to the token path") << request("DELETE " + tokenPath + " HTTP/1.1", host) << 404 << -1 << refused;
    QTest::newRow("malformed request line") << QByteArray("\x01\x02 garbage\r\n\r\n") << 403 << -1 << foreign;
    QTest::newRow("no Host") << request("POST " + tokenPath + " HTTP/1.1", "") << 403 << -1 << foreign;
    QTest::newRow("a rebinding name as Host")
        << request("POST " + tokenPath + " HTTP/1.1", "Host: evil.example:PORT\r\n") << 403 << -1 << foreign;
    QTest::newRow("another port as Host") << request("POST " + tokenPath + " HTTP/1.1", "Host: 127.0.0.1:1\r\n") << 403 << -1 << foreign;
    QTest::newRow("a page of another site")
        << request("POST " + tokenPath + " HTTP/1.1", host + "Origin: https://evil.example\r\n") << 403 << -1 << foreign;
    QTest::newRow("an opaque origin") << request("POST " + tokenPath + " HTTP/1.1", host + "Origin: null\r\n") << 403 << -1 << foreign;
    QTest::newRow("own origin") << request("POST " + tokenPath + " HTTP/1.1", host + "Origin: http://127.0.0.1:PORT\r\n", "{}")
                                << 200 << 2 << QString();
    QTest::newRow("header names in any case")
        << QByteArray("POST " + tokenPath + " HTTP/1.1\r\nhOsT: 127.0.0.1:PORT\r\ncontent-length: 3\r\n\r\nabc") << 200 << 3 << QString();
    QTest::newRow("unreadable Content-Length is 0")
        << QByteArray("POST " + tokenPath + " HTTP/1.1\r\n" + host + "Content-Length: abc\r\n\r\n{}") << 200 << 0 << QString();
    QTest::newRow("no Content-Length") << QByteArray("POST " + tokenPath + " HTTP/1.1\r\n" + host + "\r\n") << 200 << 0 << QString();
    QTest::newRow("negative Content-Length")
        << QByteArray("POST " + tokenPath + " HTTP/1.1\r\n" + host + "Content-Length: -5\r\n\r\n") << 0 << -1 << QString();
    QTest::newRow("Content-Length beyond any integer is 0")
        << QByteArray("POST " + tokenPath + " HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999999\r\n\r\n")
        << 200 << 0 << QString();

    // The header block must end within 32,768 bytes ("PADTO" rows are padded
    // to end there once the port is known).
    QTest::newRow("header block ending at byte 32768") << QByteArray("PADTO32768") << 200 << 0 << QString();
    QTest::newRow("header block ending at byte 32769") << QByteArray("PADTO32769") << 0 << -1 << QString();
    QTest::newRow("header block that never ends") << ("POST " + tokenPath + " HTTP/1.1\r\n" + host + QByteArray(40000, 'a')) << 0 << -1
                                                   << QString();

    // Bodies: up to 1 MiB handed on; larger ones up to 8 MiB read and refused;
    // beyond that the connection is closed at once.
    QTest::newRow("body of 1 MiB") << request("POST " + tokenPath + " HTTP/1.1", host, QByteArray(1048576, 'x')) << 200 << 1048576
                                   << QString();
    QTest::newRow("body of 1 MiB + 1") << request("POST " + tokenPath + " HTTP/1.1", host, QByteArray(1048577, 'x')) << 413 << -1
                                       << QString();
    QTest::newRow("declared 8 MiB + 1, body to come")
        << QByteArray("POST " + tokenPath + " HTTP/1.1\r\n" + host + "Content-Length: 8388609\r\n\r\n") << 0 << -1
        << QString("panel tools :PORT closed a connection declaring 8388609 bytes");
}

void MCPEndpointTest::refusals()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(int, handled);
    QFETCH(QString, logged);

    LogCapture log;
    Server server;
    const QByteArray port = QByteArray::number(server.port());
    if (request.startsWith("PADTO")) {
        const qsizetype headerEnd = request.mid(5).toLongLong();
        const QByteArray start = "POST /" + token.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nX-Pad: ";
        request = start + QByteArray(headerEnd - start.size() - 4, 'a') + "\r\n\r\n";
        QCOMPARE(request.size(), headerEnd);
    }
    request.replace("PORT", port);
    const HttpAnswer answer = offMainThread([&] { return httpExchange(server.port(), request, 5000); });
    QCOMPARE(answer.status, status);
    if (status == 0)
        QVERIFY2(answer.raw.isEmpty(), answer.raw.left(200).constData());
    if (status != 0 && status != 200) {
        QCOMPARE(answer.body, QByteArray());
        QVERIFY(!answer.headers.contains("content-type"));
        QCOMPARE(answer.headers.value("connection"), QByteArray("close"));
    }
    if (status == 405)
        QCOMPARE(answer.headers.value("allow"), QByteArray("POST"));
    if (handled < 0) {
        QVERIFY(server.requests.isEmpty());
    } else {
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests[0].body.size(), handled);
    }
    const QStringList lines = log.lines();
    if (logged.isEmpty()) {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
    } else {
        QCOMPARE(lines, QStringList{QString(logged).replace("PORT", QString::fromLatin1(port))});
    }
    QTRY_COMPARE(server.endpoint.clientCount(), 0);
}

void MCPEndpointTest::answerFraming_data()
{
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<bool>("notification");
    QTest::addColumn<QByteArray>("expected"); // the whole answer

    QTest::newRow("JSON") << QByteArray("application/json") << false
                          << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 6\r\n"
                                        "Connection: close\r\n\r\ngot:{}");
    QTest::newRow("event stream") << QByteArray("application/json, text/event-stream") << false
                                  << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 32\r\n"
                                                "Connection: close\r\n\r\nevent: message\r\ndata: got:{}\r\n\r\n");
    QTest::newRow("event stream in other letter case") << QByteArray("Text/Event-Stream") << false
                                                       << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                                     "Content-Length: 6\r\nConnection: close\r\n\r\ngot:{}");
    QTest::newRow("notification") << QByteArray("text/event-stream") << true
                                  << QByteArray("HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

void MCPEndpointTest::answerFraming()
{
    QFETCH(QByteArray, accept);
    QFETCH(bool, notification);
    QFETCH(QByteArray, expected);
    Server server;
    server.notification = notification;
    const QByteArray raw = offMainThread([&] { return rawExchange(server.port(), post(server.port(), "{}", "Accept: " + accept + "\r\n")); });
    QCOMPARE(raw, expected);
}

void MCPEndpointTest::screenedRequestsAreAnsweredWithoutTheMainThread()
{
    const QByteArray big(8 << 20, 'x'); // more than the connection takes at once
    MCPEndpoint endpoint({0}, [&](const QByteArray& body, const QString&) -> MCPEndpoint::Screened {
        if (body == "now")
            return MCPEndpoint::Immediate{"early"};
        if (body == "big")
            return MCPEndpoint::Immediate{big};
        if (body == "quiet")
            return MCPEndpoint::Immediate{};
        return [body](MCPEndpoint::Respond respond) { respond({"late:" + body, {}}); };
    });
    QVERIFY(!endpoint.start().has_value());
    endpoint.registerToken(token);
    const quint16 port = endpoint.port();

    // The main thread serves no events meanwhile.
    auto early = std::async(std::launch::async, [&] {
        return QList<HttpAnswer>{httpExchange(port, post(port, "now")), httpExchange(port, post(port, "quiet")),
                                 httpExchange(port, post(port, "big"), 20000)};
    }).get();
    QCOMPARE(early[0].status, 200);
    QCOMPARE(early[0].body, QByteArray("early"));
    QCOMPARE(early[1].status, 202);
    QCOMPARE(early[1].body, QByteArray());
    QCOMPARE(early[2].status, 200);
    QCOMPARE(early[2].body.size(), big.size());
    QVERIFY(early[2].body == big);

    const HttpAnswer late = offMainThread([&] { return httpExchange(port, post(port, "later")); });
    QCOMPARE(late.body, QByteArray("late:later"));
    QTRY_COMPARE(endpoint.clientCount(), 0);
}

void MCPEndpointTest::portInUse()
{
    Server first;
    // The same process serves the port: refused without touching the network.
    MCPEndpoint second({first.port()}, [](const QByteArray&, const QString&, MCPEndpoint::Respond) {});
    QCOMPARE(second.start(), std::optional<MCPEndpointError>(MCPEndpointError{first.port()}));
    QVERIFY(MCPEndpoint::openPorts().contains(first.port()));

    // Another program listens on the port.
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    MCPEndpoint third({other.serverPort()}, [](const QByteArray&, const QString&, MCPEndpoint::Respond) {});
    QCOMPARE(third.start(), std::optional<MCPEndpointError>(MCPEndpointError{other.serverPort()}));
    QVERIFY(!third.isRunning());
    QVERIFY(!MCPEndpoint::openPorts().contains(other.serverPort()));
}

void MCPEndpointTest::stopReleasesPortAndTokens()
{
    LogCapture log;
    Server server;
    const quint16 port = server.port();
    server.endpoint.stop();
    QVERIFY(!MCPEndpoint::openPorts().contains(port));
    QVERIFY(!server.endpoint.accepts(token));
    QVERIFY(!LoopbackListener::someoneIsListening(port, 250));

    // The port binds again; the old token is refused until registered anew.
    MCPEndpoint again({port}, [](const QByteArray&, const QString&, MCPEndpoint::Respond respond) { respond({"{}", {}}); });
    QCOMPARE(again.start(), std::nullopt);
    QCOMPARE(offMainThread([&] { return httpExchange(port, post(port, "{}")); }).status, 404);
    again.registerToken(token);
    QCOMPARE(offMainThread([&] { return httpExchange(port, post(port, "{}")); }).status, 200);
    again.forget(token);
    QCOMPARE(offMainThread([&] { return httpExchange(port, post(port, "{}")); }).status, 404);
}

void MCPEndpointTest::idleClientsAreSweptButRequestsInProgressAreNot()
{
    const MCPLimits limits = shortLimits();
    Server server(limits);
    server.deferAnswers = true;

    // A silent client is dropped after the idle limit and before one more sweep.
    QElapsedTimer clock;
    clock.start();
    const int silent = connectLoopback(server.port());
    QVERIFY(silent >= 0);
    // A client whose request is being handled is kept however long it takes.
    const int waiting = connectLoopback(server.port());
    const QByteArray request = post(server.port(), "{}");
    QCOMPARE(::send(waiting, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));

    // So is one that trickles its header a byte at a time: the limit counts
    // from the connection, not from its last byte.
    const int trickling = connectLoopback(server.port());
    QVERIFY(trickling >= 0);
    auto trickle = std::async(std::launch::async, [&] {
        const QByteArray head = "POST /" + token.toUtf8() + " HTTP/1.1\r\nX-Padding: ";
        for (qsizetype i = 0; clock.elapsed() < 5000; ++i) {
            const char byte = i < head.size() ? head[i] : 'a';
            if (::send(trickling, &byte, 1, MSG_NOSIGNAL) != 1)
                return clock.elapsed();
            ::usleep(10000);
        }
        return qint64(-1);
    });

    QByteArray ignored;
    const auto [closed, elapsed] = offMainThread([&] {
        const bool closed = readUntilClosed(silent, &ignored, 5000);
        return std::pair(closed, clock.elapsed());
    });
    QVERIFY(closed);
    QVERIFY2(elapsed >= limits.idleLimitMs - 50 && elapsed <= limits.idleLimitMs + limits.sweepIntervalMs + 300,
             qPrintable(QString::number(elapsed)));
    ::close(silent);

    while (trickle.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    const qint64 trickleDropped = trickle.get();
    QVERIFY2(trickleDropped > 0 && trickleDropped <= limits.idleLimitMs + limits.sweepIntervalMs + 300,
             qPrintable(QString::number(trickleDropped)));
    ::close(trickling);

    QTest::qWait(3 * limits.idleLimitMs);
    QCOMPARE(server.held.size(), 1);
    server.held.takeFirst()({"late", {}});
    QByteArray answer;
    QVERIFY(offMainThread([&] { return readUntilClosed(waiting, &answer, 5000); }));
    QVERIFY2(answer.endsWith("\r\n\r\nlate"), answer.constData());
    ::close(waiting);
}

void MCPEndpointTest::connectionsBeyondTheLimitTakeTheSlotOfOneWithoutARequest()
{
    MCPLimits limits = shortLimits();
    limits.idleLimitMs = 60000;
    limits.headDeadlineMs = 60000;
    Server server(limits);
    server.deferAnswers = true;

    // Every slot held by a connection that sent nothing: a client with a
    // request is served once one of them has had its grace, in that one's
    // slot (the first the server took, which the listener's threads may have
    // taken in any order).
    QList<int> silent;
    for (int i = 0; i < limits.maxClients; ++i)
        silent.append(connectLoopback(server.port()));
    QTRY_COMPARE(server.endpoint.clientCount(), limits.maxClients);
    const int first = connectLoopback(server.port());
    const QByteArray request = post(server.port(), "{}");
    QCOMPARE(::send(first, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
    QTRY_COMPARE(server.held.size(), 1);
    QCOMPARE(offMainThread([&] { return closedConnections(silent, 5000); }), 1);
    QCOMPARE(server.endpoint.clientCount(), limits.maxClients);

    // Every slot held by a request in progress: a further one waits
    // unanswered in the system's queue until a slot frees.
    QList<int> busy{first};
    for (int i = 1; i < limits.maxClients; ++i) {
        const int client = connectLoopback(server.port());
        QCOMPARE(::send(client, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
        busy.append(client);
        QTRY_COMPARE(server.held.size(), i + 1);
    }
    const HttpAnswer refused = offMainThread([&] { return httpExchange(server.port(), post(server.port(), "{}"), 2000); });
    QVERIFY(!refused.answered);
    QCOMPARE(server.held.size(), limits.maxClients);
    server.held.takeFirst()({"done", {}});
    QTRY_COMPARE(server.endpoint.clientCount(), limits.maxClients - 1);
    server.deferAnswers = false;
    QCOMPARE(offMainThread([&] { return httpExchange(server.port(), post(server.port(), "{}")); }).status, 200);
    server.held.clear();
    for (const int descriptor : silent + busy)
        ::close(descriptor);
}

// A client that has connected and not yet written (an agent the scheduler
// has not run again) keeps its slot while idle connections pour in: they wait
// in the system's queue for the slot of one that has had its time to write.
void MCPEndpointTest::aClientYetToWriteKeepsItsSlotAmongArrivingIdleOnes()
{
    MCPLimits limits = testLimits();
    limits.headGraceMs = 60000;
    limits.headDeadlineMs = 60000;
    limits.idleLimitMs = 60000;
    Server server(limits);
    QList<int> idle;
    for (int i = 0; i < limits.maxClients - 1; ++i)
        idle.append(connectLoopback(server.port()));
    const int agent = connectLoopback(server.port());
    QTRY_COMPARE(server.endpoint.clientCount(), limits.maxClients);
    for (int i = 0; i < 2 * limits.maxClients; ++i)
        idle.append(connectLoopback(server.port()));
    // Time for the server to look at the arrivals.
    QTest::qWait(300);
    QCOMPARE(server.endpoint.clientCount(), limits.maxClients);

    const QByteArray request = post(server.port(), "{}");
    QCOMPARE(::send(agent, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
    QByteArray raw;
    QVERIFY(offMainThread([&] { return readUntilClosed(agent, &raw, 5000); }));
    QVERIFY2(parseAnswer(raw).status == 200, raw.constData());
    QCOMPARE(server.requests.size(), 1);
    ::close(agent);
    for (const int descriptor : idle)
        ::close(descriptor);
}

// A connection that holds its slot without finishing its request head is
// closed at the head deadline; a request whose answer never comes (the main
// thread is stalled) is answered 503 at its own limit.
void MCPEndpointTest::slowHeadsAndStalledAnswersAreBounded()
{
    MCPLimits limits = testLimits();
    limits.sweepIntervalMs = 50;
    limits.headDeadlineMs = 300;
    limits.processingLimitMs = 600;
    Server server(limits);
    server.deferAnswers = true;

    QElapsedTimer clock;
    clock.start();
    const int partial = connectLoopback(server.port());
    const QByteArray head = "POST /" + token.toUtf8() + " HTTP/1.1\r\n";
    QCOMPARE(::send(partial, head.constData(), size_t(head.size()), MSG_NOSIGNAL), ssize_t(head.size()));
    const int stalled = connectLoopback(server.port());
    const QByteArray request = post(server.port(), "{}");
    QCOMPARE(::send(stalled, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));

    QByteArray nothing;
    const qint64 partialClosedAt = offMainThread([&] {
        return readUntilClosed(partial, &nothing, 5000) ? clock.elapsed() : qint64(-1);
    });
    QVERIFY2(partialClosedAt >= limits.headDeadlineMs - 50 && partialClosedAt < limits.processingLimitMs,
             qPrintable(QString::number(partialClosedAt)));
    QVERIFY(nothing.isEmpty());

    QByteArray raw;
    QVERIFY(offMainThread([&] { return readUntilClosed(stalled, &raw, 5000); }));
    QVERIFY2(clock.elapsed() >= limits.processingLimitMs - 50, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(parseAnswer(raw).status, 503);
    // The late answer reaches no one, and its owner hears so.
    QCOMPARE(server.held.size(), 1);
    QList<bool> reports;
    server.held.takeFirst()({"late", [&](bool written) { reports.append(written); }});
    QTRY_COMPARE(reports, QList<bool>{false});
    QCOMPARE(server.endpoint.clientCount(), 0);
    ::close(partial);
    ::close(stalled);
}

// Any local process may connect without a token: a client that keeps
// reconnecting idle connections as fast as they are dropped must not keep
// an agent with a valid token from being served.
void MCPEndpointTest::aReconnectingFloodLeavesAGoodClientServed()
{
    rlimit files{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < 1024 && files.rlim_max > files.rlim_cur) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 1024);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    Server server(testLimits());
    // Three times the slots, replaced as fast as they are closed. What is
    // measured is the server's choice of whom to close: on a busy machine the
    // flood's thread yields the processor to the client rather than starve it.
    std::optional<IdleConnectionFlood> flood(std::in_place, server.port(), 96,
                                             [] { ::setpriority(PRIO_PROCESS, pid_t(::gettid()), 19); });
    QTRY_VERIFY(flood->opened() > 200);

    const int tries = 100;
    const int served = offMainThread([&] {
        int answered = 0;
        for (int i = 0; i < tries; ++i) {
            if (httpExchange(server.port(), post(server.port(), "{}"), 3000).status == 200)
                ++answered;
            ::usleep(20000);
        }
        return answered;
    });
    flood.reset();
    QVERIFY2(served * 100 >= tries * 95, qPrintable(QStringLiteral("served %1 of %2").arg(served).arg(tries)));
    QVERIFY(server.endpoint.clientCount() <= testLimits().maxClients);
}

void MCPEndpointTest::answerWrittenIsReportedOnlyWhenItReachedTheClient()
{
    Server server;
    server.deferAnswers = true;
    const QByteArray request = post(server.port(), "{}");

    // The client leaves (closing, or only ending its sending side) before
    // the answer: it is told nothing and the owner learns it was not written.
    for (const int how : {SHUT_RDWR, SHUT_WR}) {
        const int client = connectLoopback(server.port());
        QCOMPARE(::send(client, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
        QTRY_COMPARE(server.held.size(), 1);
        ::shutdown(client, how);
        QTRY_COMPARE(server.endpoint.clientCount(), 0);
        QList<bool> reports;
        server.held.takeFirst()({"late", [&](bool written) { reports.append(written); }});
        QTRY_COMPARE(reports, QList<bool>{false});
        ::close(client);
    }

    // Bytes after the request while it is handled close the connection.
    const int chatty = connectLoopback(server.port());
    QCOMPARE(::send(chatty, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
    QTRY_COMPARE(server.held.size(), 1);
    QCOMPARE(::send(chatty, "more", 4, MSG_NOSIGNAL), ssize_t(4));
    QTRY_COMPARE(server.endpoint.clientCount(), 0);
    server.held.clear(); // dropped unanswered: nothing to close any more
    ::close(chatty);

    // A client that stays gets the answer, and the owner hears it was written.
    const int staying = connectLoopback(server.port());
    QCOMPARE(::send(staying, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
    QTRY_COMPARE(server.held.size(), 1);
    QList<bool> reports;
    server.held.takeFirst()({"answer", [&](bool written) { reports.append(written); }});
    QTRY_COMPARE(reports, QList<bool>{true});
    QByteArray answer;
    QVERIFY(offMainThread([&] { return readUntilClosed(staying, &answer, 5000); }));
    QVERIFY(answer.endsWith("\r\n\r\nanswer"));
    ::close(staying);

    // A responder dropped without an answer closes its connection.
    const int forgotten = connectLoopback(server.port());
    QCOMPARE(::send(forgotten, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
    QTRY_COMPARE(server.held.size(), 1);
    server.held.clear();
    QByteArray nothing;
    QVERIFY(offMainThread([&] { return readUntilClosed(forgotten, &nothing, 5000); }));
    QVERIFY(nothing.isEmpty());
    ::close(forgotten);
}

void MCPEndpointTest::floodOfConnectionsNeverBlocksTheMainThread()
{
    // A thousand client sockets and the server's own in one process.
    rlimit files{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < 2048 && files.rlim_max > files.rlim_cur) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }

    MCPLimits limits = shortLimits();
    // The queue of silent connections drains a slot's worth per grace: 1,000
    // of them in a third of a second.
    limits.headGraceMs = 10;
    Server server(limits);

    // The main thread's timer keeps ticking while 1,000 connections arrive
    // at once and linger.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    ticker.start(5);

    std::vector<int> descriptors;
    const int connected = offMainThread([&] {
        for (int i = 0; i < 1000; ++i) {
            const int descriptor = connectLoopback(server.port());
            if (descriptor >= 0)
                descriptors.push_back(descriptor);
        }
        return int(descriptors.size());
    });
    QCOMPARE(connected, 1000);
    QVERIFY(server.endpoint.clientCount() <= limits.maxClients);

    // A well-behaved client retrying is served once the sweep has run.
    QElapsedTimer waited;
    waited.start();
    HttpAnswer answer;
    while (waited.elapsed() < 5000 && !answer.answered) {
        answer = offMainThread([&] { return httpExchange(server.port(), post(server.port(), "{}"), 500); });
        if (!answer.answered)
            QTest::qWait(20);
    }
    QCOMPARE(answer.status, 200);
    QVERIFY2(waited.elapsed() <= limits.idleLimitMs + 2 * limits.sweepIntervalMs + 500, qPrintable(QString::number(waited.elapsed())));
    QVERIFY2(longestGap < 250, qPrintable(QString("main thread stalled %1 ms").arg(longestGap)));
    for (const int descriptor : descriptors)
        ::close(descriptor);
}

void MCPEndpointTest::tokensCompareByContent()
{
    QVERIFY(LoopbackTokens::constantTimeEquals("abc", "abc"));
    QVERIFY(LoopbackTokens::constantTimeEquals("", ""));
    QVERIFY(!LoopbackTokens::constantTimeEquals("abc", "abd"));
    QVERIFY(!LoopbackTokens::constantTimeEquals("abc", "ab"));
    QVERIFY(!LoopbackTokens::constantTimeEquals("ab", "abc"));
    QVERIFY(!LoopbackTokens::constantTimeEquals(QByteArray("a\0c", 3), "a"));
    LoopbackTokens tokens;
    tokens.add("one");
    tokens.add("two");
    QVERIFY(tokens.contains(QString("two")));
    QVERIFY(!tokens.contains(QString("three")));
    tokens.remove("two");
    QVERIFY(!tokens.contains(QString("two")));
    QCOMPARE(tokens.count(), 1);
}

QTEST_GUILESS_MAIN(MCPEndpointTest)
#include "tst_MCPEndpoint.moc"
