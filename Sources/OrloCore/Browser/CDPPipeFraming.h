#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace orlo {

// The framing of the DevTools protocol over a pipe: each message is one JSON
// text followed by a NUL byte, in both directions.
namespace CDPPipeFraming {

// The largest message a reader takes whole.
inline constexpr qsizetype maximumMessage = qsizetype(256) * 1024 * 1024;

// The bytes that carry one message.
QByteArray encode(const QByteArray& message);

// What stands in for a reply too large to take: the error reply to the same
// request, on the same session (chromium writes a reply's "id" first and
// its "sessionId" last); none for an event, which has no asker.
std::optional<QByteArray> tooLargeReply(QByteArrayView head, QByteArrayView tail);

// Collects what a pipe delivers, in reads of any size, and hands out whole
// messages. Scans each byte once, so a large message split over many reads
// costs no more than one read of it.
class Reader {
public:
    explicit Reader(qsizetype limit = maximumMessage) : m_limit(limit) {}

    // The messages completed by these bytes, in order (empty ones skipped).
    // A message longer than the limit is not held: it is read past to its
    // end, and its error reply (tooLargeReply) takes its place.
    QList<QByteArray> feed(const QByteArray& bytes);
    // Bytes held for a message not yet complete.
    qsizetype pending() const { return m_buffer.size(); }
    // Whether a message past the limit is being read past.
    bool skipping() const { return m_skipping; }

private:
    void keepTail(QByteArrayView piece);

    qsizetype m_limit;
    QByteArray m_buffer;
    bool m_skipping = false;
    QByteArray m_head;
    QByteArray m_tail;
};

} // namespace CDPPipeFraming

} // namespace orlo
