/*
 * Splits an incoming byte stream at its NUL bytes into messages, and adds that NUL to outgoing
 * ones. feed cuts a read into pieces ended by a NUL or by the end of the read; a piece joins the
 * buffer, goes straight to the result or, once its message passes the limit, leaves only samples
 * of its start and end. When the skipped message ends, tooLargeReply turns those samples into an
 * error reply in its place. The reader keeps state between calls, so it must be fed from one
 * stream, in order.
 */
#include "OrloCore/Browser/CDPPipeFraming.h"

#include <QRegularExpression>

#include <cstring>

namespace orlo::CDPPipeFraming {

namespace {

// How much of a skipped message's start and end is kept to answer it.
constexpr qsizetype keptEnds = 200;

} // namespace

QByteArray encode(const QByteArray& message)
{
    QByteArray bytes;
    bytes.reserve(message.size() + 1);
    bytes.append(message);
    bytes.append('\0');
    return bytes;
}

std::optional<QByteArray> tooLargeReply(QByteArrayView head, QByteArrayView tail)
{
    static const QRegularExpression id(QStringLiteral(R"re(^\{\s*"id"\s*:\s*(\d{1,15})\s*,)re"));
    static const QRegularExpression session(QStringLiteral(R"re(,\s*"sessionId"\s*:\s*"([A-Za-z0-9_.-]{1,100})"\s*\}\s*$)re"));
    const QRegularExpressionMatch idMatch = id.match(QString::fromLatin1(head));
    if (!idMatch.hasMatch())
        return std::nullopt;
    QByteArray reply = R"({"error":{"code":-32000,"message":"The reply was too large to pass on."},"id":)";
    reply.append(idMatch.captured(1).toLatin1());
    const QRegularExpressionMatch sessionMatch = session.match(QString::fromLatin1(tail));
    if (sessionMatch.hasMatch())
        reply.append(R"(,"sessionId":")").append(sessionMatch.captured(1).toLatin1()).append('"');
    reply.append('}');
    return reply;
}

void Reader::keepTail(QByteArrayView piece)
{
    m_tail.append(piece.last(std::min(piece.size(), keptEnds)));
    if (m_tail.size() > keptEnds)
        m_tail = m_tail.right(keptEnds);
}

QList<QByteArray> Reader::feed(const QByteArray& bytes)
{
    QList<QByteArray> messages;
    const char* data = bytes.constData();
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    while (start < size) {
        const void* nul = std::memchr(data + start, '\0', size_t(size - start));
        const qsizetype end = nul ? static_cast<const char*>(nul) - data : size;
        const QByteArrayView piece(data + start, end - start);
        if (m_skipping) {
            keepTail(piece);
        } else if (m_buffer.size() + piece.size() > m_limit) {
            // Too large to hold: read past it, keeping its two ends.
            m_skipping = true;
            // With 150 bytes buffered, the head takes at most 50 more from the piece.
            m_head = m_buffer.left(keptEnds);
            m_head.append(piece.first(std::min(piece.size(), keptEnds - m_head.size())));
            m_tail.clear();
            // The buffer goes in before the piece, so the tail ends with the newest bytes even
            // when the piece is short.
            keepTail(m_buffer);
            keepTail(piece);
            m_buffer = QByteArray();
        } else if (!nul) {
            m_buffer.append(piece);
        } else if (m_buffer.isEmpty()) {
            if (!piece.isEmpty())
                messages.append(piece.toByteArray());
        } else {
            m_buffer.append(piece);
            messages.append(std::exchange(m_buffer, QByteArray()));
        }
        if (!nul)
            break;
        if (m_skipping) {
            m_skipping = false;
            if (const std::optional<QByteArray> reply = tooLargeReply(m_head, m_tail))
                messages.append(*reply);
            m_head.clear();
            m_tail.clear();
        }
        start = end + 1;
    }
    return messages;
}

} // namespace orlo::CDPPipeFraming
