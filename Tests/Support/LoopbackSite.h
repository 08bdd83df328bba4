#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <functional>

namespace orlo::test {

// A small web site on the loopback interface for tests of real pages:
// answers each request with what `respond` makes of it (404 while unset),
// keeps every request, and closes each connection after its answer. Runs on
// the thread that made it.
class LoopbackSite : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray target; // path and query, as sent
        QHash<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
    };
    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // The body is only the start of one that never ends: it is sent with
        // no length and the connection stays open.
        bool stalls = false;
        static Response html(const QByteArray& body) { return {200, {{"Content-Type", "text/html; charset=utf-8"}}, body}; }
    };

    // A status of 0 leaves the request unanswered (the connection stays open).
    std::function<Response(const Request&)> respond;
    QList<Request> requests;

    LoopbackSite();
    bool start() { return m_server.listen(QHostAddress::LocalHost, 0); }
    // On a given port (one a test found free).
    bool listenOn(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port><path>".
    QString url(const QString& path = QStringLiteral("/")) const;
    // The requests made for a path (query left out).
    QList<Request> requestsFor(const QByteArray& path) const;

private:
    QTcpServer m_server;
};

} // namespace orlo::test
