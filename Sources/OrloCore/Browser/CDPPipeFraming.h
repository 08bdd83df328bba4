#pragma once

#include <QByteArray>
#include <QList>

namespace orlo {

// The framing of the DevTools protocol over a pipe: each message is one JSON
// text followed by a NUL byte, in both directions.
namespace CDPPipeFraming {

// The largest message a reader takes whole; a longer one ends the stream.
inline constexpr qsizetype maximumMessage = qsizetype(256) * 1024 * 1024;

// The bytes that carry one message.
QByteArray encode(const QByteArray& message);

// Collects what a pipe delivers, in reads of any size, and hands out whole
// messages. Scans each byte once, so a large message split over many reads
// costs no more than one read of it.
class Reader {
public:
    explicit Reader(qsizetype limit = maximumMessage) : m_limit(limit) {}

    // The messages completed by these bytes, in order (empty ones skipped).
    // Nothing more once the stream overflowed.
    QList<QByteArray> feed(const QByteArray& bytes);
    // A message grew past the limit without its NUL: the stream is out
    // of step and is given up.
    bool overflowed() const { return m_overflowed; }
    // Bytes held for a message not yet complete.
    qsizetype pending() const { return m_buffer.size(); }

private:
    qsizetype m_limit;
    QByteArray m_buffer;
    bool m_overflowed = false;
};

} // namespace CDPPipeFraming

} // namespace orlo
