/*
 * Serves HTTP on the loopback interface from the event loop of the thread that made it. Bytes
 * gather per connection until a header block and the body its length announces are there; the
 * request is then recorded, passed to `respond` and answered. A normal answer ends its connection,
 * while a stalled or withheld one leaves it open for the client to give up on.
 */
#include "Support/LoopbackSite.h"

#include <QPointer>
#include <QTcpSocket>

namespace orlo::test {

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

LoopbackSite::LoopbackSite()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // Shared by the lambda's copies, so each connection has its own buffer that lives as
            // long as its readyRead handler.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                Request request;
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                request.method = first.value(0);
                request.target = first.value(1);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0)
                        request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
                }
                const qsizetype length = request.headers.value("content-length").toLongLong();
                // The 4 is the blank line's CR LF CR LF: with the mark at 40 and a length of 10,
                // the answer waits for 54 bytes.
                if (buffer->size() < end + 4 + length)
                    return;
                buffer->clear();
                // Recorded before `respond` runs, so a responder already finds the current request
                // in the list.
                requests.append(request);
                const Response response = respond ? respond(request) : Response{404, {}, "not found"};
                if (response.status == 0)
                    return;
                QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
                for (const auto& [name, value] : response.headers)
                    head += name + ": " + value + "\r\n";
                if (response.stalls) {
                    // Without a length the client can only take the body's end from a close, which
                    // is not sent here.
                    socket->write(head + "Connection: close\r\n\r\n" + response.body);
                    return;
                }
                head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
                socket->write(head + response.body);
                socket->disconnectFromHost();
            });
        }
    });
}

QString LoopbackSite::url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path); }

QList<LoopbackSite::Request> LoopbackSite::requestsFor(const QByteArray& path) const
{
    // Keeps the order of arrival; repeated requests for the path all appear.
    QList<Request> found;
    for (const Request& request : requests)
        if (request.path() == path)
            found.append(request);
    return found;
}

} // namespace orlo::test
