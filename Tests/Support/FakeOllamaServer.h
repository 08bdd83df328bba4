#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>

namespace orlo::test {

// A loopback stand-in for the local model server: answers every request with
// one fixed status and body (or the body chosen per path), or never answers
// when silent. Runs on the thread that made it.
class FakeOllamaServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray contentType;
        QByteArray body;
    };

    int status = 200;
    QByteArray body;
    // Per-path answers ("/api/tags" -> status and body), taking precedence.
    struct Answer {
        int status = 200;
        QByteArray body;
    };
    QHash<QByteArray, Answer> answers;
    // Decides every answer when set, taking precedence over both.
    std::function<Answer(const Request&)> respond;
    bool silent = false;
    QList<Request> requests;

    FakeOllamaServer();
    bool start() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    int count(const QByteArray& path) const;

private:
    QTcpServer m_server;
};

} // namespace orlo::test
