#include "LoopbackClient.h"

#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orlo::test {

// The caller owns the descriptor returned and must close it; -1 means no connection.
int connectLoopback(quint16 port)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool readUntilClosed(int descriptor, QByteArray* into, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    char chunk[65536];
    for (;;) {
        // The timeout covers the whole read, not each chunk, so a server that trickles bytes
        // cannot extend it. What arrived before the deadline stays in `into`.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd entry{descriptor, POLLIN, 0};
        if (::poll(&entry, 1, int(left)) <= 0)
            continue;
        const ssize_t count = ::recv(descriptor, chunk, sizeof chunk, 0);
        if (count > 0) {
            into->append(chunk, count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return true; // closed, or reset
    }
}

QByteArray rawExchange(quint16 port, const QByteArray& request, int timeoutMs)
{
    const int descriptor = connectLoopback(port);
    if (descriptor < 0)
        return {};
    qsizetype sent = 0;
    while (sent < request.size()) {
        // send() may take only part of the request, hence the loop. MSG_NOSIGNAL turns a write to
        // a closed connection into an error instead of a SIGPIPE that would end the process.
        const ssize_t count = ::send(descriptor, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (count <= 0)
            break; // the server may close early (refusals); read what it said
        sent += count;
    }
    QByteArray answer;
    readUntilClosed(descriptor, &answer, timeoutMs);
    ::close(descriptor);
    return answer;
}

HttpAnswer parseAnswer(const QByteArray& raw)
{
    HttpAnswer answer;
    answer.raw = raw;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    // Without a full header block the answer keeps only its raw bytes, and answered is not set.
    if (!raw.startsWith("HTTP/1.1 ") || end < 0)
        return answer;
    answer.answered = true;
    const QList<QByteArray> lines = raw.first(end).split('\n');
    // The status follows the 9 characters of "HTTP/1.1 ": "HTTP/1.1 404 Not Found" gives 404.
    answer.status = lines.first().mid(9, 3).toInt();
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        answer.headers.insert(line.first(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // Takes everything after the blank line, without checking Content-Length.
    answer.body = raw.mid(end + 4);
    return answer;
}

HttpAnswer httpExchange(quint16 port, const QByteArray& request, int timeoutMs)
{
    return parseAnswer(rawExchange(port, request, timeoutMs));
}

// Each line in extraHeaders must end with "\r\n", because Content-Length follows directly.
QByteArray postRequest(quint16 port, const QByteArray& path, const QByteArray& body, const QByteArray& extraHeaders)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" + extraHeaders
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace orlo::test
