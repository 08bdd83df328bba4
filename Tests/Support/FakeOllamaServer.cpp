/*
 * Speaks just enough HTTP for a client under test: it collects a connection's bytes until a
 * request is whole, records it, sends one JSON answer and closes. All of it happens in slots on
 * the event loop of the owner's thread, so that loop must run for anything to be answered. The
 * public fields are read when a request completes, so a test can change them between requests.
 */
#include "Support/FakeOllamaServer.h"

#include <QTcpSocket>

#include <memory>

namespace orlo::test {

FakeOllamaServer::FakeOllamaServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            auto buffer = std::make_shared<QByteArray>();
            // A request can arrive in several reads, so the shared buffer keeps its bytes between
            // calls and lives as long as this connection.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                Request request;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                request.method = first.value(0);
                request.path = first.value(1);
                qsizetype length = 0;
                for (const QByteArray& line : lines.mid(1)) {
                    const qsizetype colon = line.indexOf(':');
                    const QByteArray name = line.left(colon).trimmed().toLower();
                    const QByteArray value = line.mid(colon + 1).trimmed();
                    if (name == "content-length")
                        length = value.toLongLong();
                    if (name == "content-type")
                        request.contentType = value;
                }
                // The 4 is the blank line's "\r\n\r\n". With the headers ending at 100 and a
                // length of 20, nothing happens before 124 bytes are in.
                if (buffer->size() < end + 4 + length)
                    return;
                request.body = buffer->mid(end + 4, length);
                requests.append(request);
                buffer->clear();
                // A silent server has already recorded the request, so count() sees it while the
                // client waits on an open connection.
                if (silent)
                    return;
                const Answer answer = respond ? respond(request) : answers.value(request.path, Answer{status, body});
                socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\n"
                              "Content-Type: application/json\r\n"
                              "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n"
                              "Connection: close\r\n\r\n" + answer.body);
                socket->disconnectFromHost();
            });
        }
    });
}

int FakeOllamaServer::count(const QByteArray& path) const
{
    int n = 0;
    for (const Request& request : requests)
        n += request.path == path;
    return n;
}

} // namespace orlo::test
