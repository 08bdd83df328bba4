#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>

#include <chrono>
#include <future>
#include <utility>

namespace orlo::test {

// An HTTP answer as read from a raw socket.
struct HttpAnswer {
    bool answered = false; // a status line arrived
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray raw;
};

// Connects to 127.0.0.1:port, sends the bytes and reads until the server
// closes the connection or timeoutMs pass. Blocks: run it off the thread that
// runs the server's event loop (see offMainThread).
QByteArray rawExchange(quint16 port, const QByteArray& request, int timeoutMs = 5000);
HttpAnswer parseAnswer(const QByteArray& raw);
HttpAnswer httpExchange(quint16 port, const QByteArray& request, int timeoutMs = 5000);

// "POST /<path> HTTP/1.1" with Host 127.0.0.1:<port>, the given extra header
// lines (each ending in CR LF) and a Content-Length for the body.
QByteArray postRequest(quint16 port, const QByteArray& path, const QByteArray& body, const QByteArray& extraHeaders = {});

// A connected blocking socket to 127.0.0.1:port, or -1.
int connectLoopback(quint16 port);
// Reads until the peer closes or timeoutMs pass; true when it closed.
bool readUntilClosed(int descriptor, QByteArray* into, int timeoutMs);

// Runs work on a thread of its own while this thread keeps serving its events
// (the server under test answers on it), and gives work's result.
template <class Work>
auto offMainThread(Work work)
{
    auto future = std::async(std::launch::async, std::move(work));
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return future.get();
}

} // namespace orlo::test
