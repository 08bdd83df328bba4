/*
 * Serves canned HTTP answers on loopback so that sign-in, issue and usage calls can be tested
 * without a network. Each connection gathers bytes in its own buffer until one request is
 * complete, records it in requests, then asks answer() what to send back. answer() tries the
 * test's respond hook, then overrides, then the built-in endpoints, and ends in a 404. The event
 * loop of the object's thread has to run for anything to be answered.
 */
#include "Support/IssueTrackerStandIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <memory>

namespace orlo::test {

// Names compare without regard to case, the first match wins, and an absent header gives an empty
// array just as an empty value does.
QByteArray IssueTrackerStandIn::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

IssueTrackerStandIn::IssueTrackerStandIn()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            // A request may arrive over several readyRead signals, so the bytes outlive each call.
            // The lambda's shared pointer keeps the buffer as long as the connection to the
            // socket's signal.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                Request request;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                // Splitting at the line feed leaves a carriage return on each line, which
                // trimmed() removes.
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                request.method = first.value(0);
                const QByteArray target = first.value(1);
                // "/search/issues?q=a" becomes the path "/search/issues" and the query "q=a", so
                // endpoints match whatever the query is.
                const qsizetype question = target.indexOf('?');
                request.path = question < 0 ? target : target.left(question);
                request.query = question < 0 ? QByteArray() : target.mid(question + 1);
                qsizetype length = 0;
                for (const QByteArray& line : lines.mid(1)) {
                    const qsizetype colon = line.indexOf(':');
                    if (colon < 0)
                        continue;
                    const QByteArray name = line.left(colon).trimmed();
                    const QByteArray value = line.mid(colon + 1).trimmed();
                    request.headers.append({name, value});
                    if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                        length = value.toLongLong();
                }
                // The 4 is the blank line's "\r\n\r\n". With the headers ending at 50 and a length
                // of 10, nothing is answered before 64 bytes are in; the next readyRead parses
                // again from the start.
                if (buffer->size() < end + 4 + length)
                    return;
                request.body = buffer->mid(end + 4, length);
                buffer->clear();
                // Recorded before answering, so requests that get a silent answer are counted too.
                requests.append(request);
                const Answer reply = answer(request);
                // The socket stays open without a reply, which leaves the client to run into its
                // own timeout.
                if (reply.silent)
                    return;
                QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n"
                                  "Content-Type: application/json\r\n"
                                  "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n"
                                  "Connection: close\r\n";
                for (const auto& [name, value] : reply.headers)
                    head += name + ": " + value + "\r\n";
                socket->write(head + "\r\n" + reply.body);
                // Closes only once the pending bytes are written, so the answer is not cut short.
                socket->disconnectFromHost();
            });
        }
    });
}

QList<IssueTrackerStandIn::Request> IssueTrackerStandIn::requestsTo(const QByteArray& path) const
{
    QList<Request> found;
    for (const Request& request : requests) {
        if (request.path == path)
            found.append(request);
    }
    return found;
}

IssueTrackerStandIn::Answer IssueTrackerStandIn::answer(const Request& request)
{
    // A hook that returns nullopt lets the request fall through to the overrides and built-in
    // answers.
    if (respond) {
        if (std::optional<Answer> chosen = respond(request))
            return *chosen;
    }
    const QByteArray key = request.method + ' ' + request.path;
    if (overrides.contains(key))
        return overrides.value(key);
    const auto json = [](const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
    if (request.path == "/login/device/code") {
        return {200, json({{"device_code", deviceCode},
                           {"user_code", userCode},
                           {"verification_uri", verificationUri.isEmpty() ? origin() + QStringLiteral("/login/device") : verificationUri},
                           {"expires_in", expiresIn},
                           {"interval", interval}}),
                {}, false};
    }
    if (request.path == "/login/oauth/access_token") {
        // The index stops at the last entry: with two entries, polls 0, 1, 2 and 3 take entries 0,
        // 1, 1 and 1. It advances only here, so a poll answered by respond or overrides uses up no
        // entry, though polls() counts it.
        const QString next = pollAnswers.value(std::min<int>(m_pollIndex, int(pollAnswers.size()) - 1));
        ++m_pollIndex;
        if (next.startsWith(QLatin1String("token:")))
            return {200, json({{"access_token", next.mid(6)}, {"token_type", "bearer"}, {"scope", ""}}), {}, false};
        return {200, json({{"error", next}}), {}, false};
    }
    if (request.method == "POST" && request.path.endsWith("/comments"))
        return {201, json({{"id", 1}}), {}, false};
    if (request.method == "POST" && request.path.startsWith("/repos/") && request.path.endsWith("/issues")) {
        const int number = ++issuesCreated;
        // Cuts "/repos/" and "/issues", 7 characters each: "/repos/o/r/issues" has 17, so 3 are
        // taken from position 7, giving "o/r".
        const QString repo = QString::fromUtf8(request.path.mid(7, request.path.size() - 7 - 7));
        const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
        return {201,
                json({{"number", number},
                      {"title", sent.value(QStringLiteral("title"))},
                      {"html_url", QStringLiteral("https://github.example/%1/issues/%2").arg(repo).arg(number)},
                      {"state", "open"}}),
                {}, false};
    }
    if (request.path == "/search/issues") {
        QJsonArray items;
        for (const QByteArray& item : searchItems)
            items.append(QJsonDocument::fromJson(item).object());
        return {200, json({{"total_count", int(items.size())}, {"items", items}}), {}, false};
    }
    // Matched by its ending, so the service's base address may carry a path prefix.
    if (request.path.endsWith("/rest/v1/rpc/record_event"))
        return {usageStatus, {}, {}, usageSilent};
    return {404, json({{"message", "Not Found"}}), {}, false};
}

} // namespace orlo::test
