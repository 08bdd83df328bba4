#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace orlo {

// The header block of one HTTP/1.1 request (the bytes before the blank line),
// read the way the loopback servers read it: lines split at CR LF, empty lines
// dropped, the first line being the request line.
class HttpRequestHead {
public:
    explicit HttpRequestHead(QByteArrayView bytes) : m_bytes(bytes) {}

    // The request line split at spaces (empty pieces dropped): the first and
    // second pieces; empty when missing.
    QByteArrayView method() const;
    QByteArrayView target() const;
    // How many pieces the request line has.
    int requestLinePieces() const;

    // The value of the first header line whose name equals `name` ignoring
    // ASCII case, trimmed of spaces and tabs. A line without a colon, or with
    // nothing before or after its first colon, does not count.
    std::optional<QByteArrayView> header(QByteArrayView name) const;

    // Content-Length as a decimal integer with an optional sign; a missing or
    // unreadable value counts as 0.
    qint64 contentLength() const;

    // The token of a target "/<token>": non-empty, without "/" or "?".
    static std::optional<QByteArrayView> pathToken(QByteArrayView target);

private:
    QByteArrayView requestLine() const;
    QByteArrayView m_bytes;
};

} // namespace orlo
