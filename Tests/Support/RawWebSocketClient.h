/*
 * Speaks just enough WebSocket to send JSON requests and wait for their replies. open() connects
 * and upgrades the connection, and must succeed before request() or evaluate() is called. Outgoing
 * text is framed, masked and written whole, while incoming bytes gather in one buffer from which
 * readMessage() cuts frames. Each call blocks its thread, and the buffer and descriptor have no
 * lock, so one thread at a time may use a client.
 */
#pragma once

#include "Support/LoopbackClient.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cctype>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orlo::test {

// A blocking WebSocket client over a raw loopback socket, for use on a
// thread of its own (where no event loop runs): a DevTools client timing its
// round trips, or going on while the main thread is held.
class RawWebSocketClient {
public:
    ~RawWebSocketClient()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    bool open(quint16 port, const QByteArray& path)
    {
        m_descriptor = connectLoopback(port);
        if (m_descriptor < 0)
            return false;
        // Sends small frames at once; otherwise the kernel may hold them back to join them with
        // later ones, which would distort the measured round trips.
        int one = 1;
        ::setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!writeAll("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                      + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"))
            return false;
        while (!m_buffer.contains("\r\n\r\n"))
            if (!fill(10000))
                return false;
        const bool upgraded = m_buffer.startsWith("HTTP/1.1 101");
        // Only the response header goes: frames that arrived in the same read stay for
        // readMessage().
        m_buffer.remove(0, m_buffer.indexOf("\r\n\r\n") + 4);
        return upgraded;
    }

    // Sends a request and reads until its reply (matched by id), which it
    // gives; none when the connection ends or nothing comes within timeoutMs
    // of a read.
    std::optional<QByteArray> request(qint64 id, const QByteArray& method, const QByteArray& params, int timeoutMs = 10000)
    {
        const QByteArray number = QByteArray::number(id);
        if (!sendText("{\"id\":" + number + ",\"method\":\"" + method + "\",\"params\":" + params + "}"))
            return std::nullopt;
        const QByteArray idText = "\"id\":" + number;
        for (;;) {
            std::optional<QByteArray> message = readMessage(timeoutMs);
            if (!message)
                return std::nullopt;
            const qsizetype at = message->indexOf(idText);
            const qsizetype after = at + idText.size();
            // The id must not run on into another digit: a search for id 1 also finds "id":12,
            // which is passed over. Messages that do not match, such as events, are dropped.
            if (at >= 0 && (after >= message->size() || !std::isdigit(static_cast<unsigned char>(message->at(after)))))
                return message;
        }
    }

    // Milliseconds from sending a Runtime.evaluate to its reply; -1 when none came.
    double evaluate(qint64 id)
    {
        // The time includes reading past any other messages that come before the reply.
        QElapsedTimer clock;
        clock.start();
        if (!request(id, "Runtime.evaluate", R"({"expression":"1+1","returnByValue":true})"))
            return -1;
        return double(clock.nsecsElapsed()) / 1e6;
    }

private:
    bool writeAll(const QByteArray& bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL makes a connection closed by the peer an error here instead of a
            // SIGPIPE that would end the process. A send may take only part of the bytes, hence
            // the loop.
            const ssize_t count = ::send(m_descriptor, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (count <= 0)
                return false;
            sent += count;
        }
        return true;
    }

    // Appends whatever one read gives, be it part of a frame or several; false on a timeout, an
    // error or the end of the connection.
    bool fill(int timeoutMs)
    {
        pollfd entry{m_descriptor, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0)
            return false;
        char chunk[65536];
        const ssize_t count = ::recv(m_descriptor, chunk, sizeof chunk, 0);
        if (count <= 0)
            return false;
        m_buffer.append(chunk, count);
        return true;
    }

    bool sendFrame(int opcode, const QByteArray& payload)
    {
        QByteArray frame;
        frame.append(char(0x80 | opcode));
        const quint64 size = quint64(payload.size());
        // The high bit marks the frame as masked, as the protocol demands of clients. A payload of
        // 300 bytes is written as 126, then 0x01 0x2c.
        if (size < 126) {
            frame.append(char(0x80 | size));
        } else if (size < 65536) {
            frame.append(char(0x80 | 126)).append(char(size >> 8)).append(char(size & 0xff));
        } else {
            frame.append(char(0x80 | 127));
            for (int shift = 56; shift >= 0; shift -= 8)
                frame.append(char((size >> shift) & 0xff));
        }
        const char mask[4] = {0x1d, 0x5a, 0x3c, 0x71};
        frame.append(mask, 4);
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame.append(char(payload[i] ^ mask[i % 4]));
        return writeAll(frame);
    }

    bool sendText(const QByteArray& payload) { return sendFrame(0x1, payload); }

    std::optional<QByteArray> readMessage(int timeoutMs)
    {
        QByteArray message;
        for (;;) {
            while (m_buffer.size() < 2)
                if (!fill(timeoutMs))
                    return std::nullopt;
            const auto byte = [this](qsizetype at) { return quint8(m_buffer[at]); };
            const int opcode = byte(0) & 0x0f;
            const bool final = byte(0) & 0x80;
            const bool masked = byte(1) & 0x80;
            quint64 size = byte(1) & 0x7f;
            // Length codes 126 and 127 announce 2 or 8 further length bytes, so the size proper
            // can be read only once those have arrived.
            qsizetype header = size == 126 ? 4 : size == 127 ? 10 : 2;
            while (m_buffer.size() < header + (masked ? 4 : 0))
                if (!fill(timeoutMs))
                    return std::nullopt;
            if (size == 126) {
                size = (quint64(byte(2)) << 8) | byte(3);
            } else if (size == 127) {
                size = 0;
                for (int i = 2; i < 10; ++i)
                    size = (size << 8) | byte(i);
            }
            const qsizetype maskAt = header;
            if (masked)
                header += 4;
            while (quint64(m_buffer.size()) < quint64(header) + size)
                if (!fill(timeoutMs))
                    return std::nullopt;
            QByteArray payload = m_buffer.mid(header, qsizetype(size));
            if (masked)
                for (qsizetype i = 0; i < payload.size(); ++i)
                    payload[i] = char(payload[i] ^ m_buffer[maskAt + i % 4]);
            // A frame leaves the buffer only when it is complete, so a timeout in the middle of
            // one keeps the buffer starting at a frame boundary.
            m_buffer.remove(0, header + qsizetype(size));
            if (opcode == 0x8)
                return std::nullopt;
            // A ping may come between the fragments of a message; it is answered with its own
            // payload, and the fragments gathered so far are kept.
            if (opcode == 0x9) {
                sendFrame(0xA, payload);
                continue;
            }
            if (opcode == 0xA)
                continue;
            message += payload;
            if (final)
                return message;
        }
    }

    int m_descriptor = -1;
    // Bytes received but not yet used; after the upgrade it starts at a frame boundary between
    // calls.
    QByteArray m_buffer;
};

} // namespace orlo::test
