/*
 * Reads the request line, headers and body length out of the raw bytes of an HTTP request head.
 * Nothing is parsed ahead or cached: each accessor scans the bytes again. Text results are views,
 * so they must not outlive the bytes they point into.
 */
#include "HttpRequestHead.h"

#include <limits>

namespace orlo {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

QByteArrayView trimmedBlanks(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// The n-th (0-based) piece of a line split at spaces, empty pieces dropped.
QByteArrayView piece(QByteArrayView line, int n)
{
    // For "GET  /abc HTTP/1.1" piece 1 is "/abc", as the double space yields no empty piece. Tabs
    // do not separate.
    qsizetype i = 0;
    for (int index = 0;; ++index) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i >= line.size())
            return {};
        const qsizetype start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (index == n)
            return line.sliced(start, i - start);
    }
}

} // namespace

QByteArrayView HttpRequestHead::requestLine() const
{
    const qsizetype end = m_bytes.indexOf(QByteArrayView("\r\n"));
    return end < 0 ? m_bytes : m_bytes.first(end);
}

QByteArrayView HttpRequestHead::method() const { return piece(requestLine(), 0); }

QByteArrayView HttpRequestHead::target() const { return piece(requestLine(), 1); }

int HttpRequestHead::requestLinePieces() const
{
    int count = 0;
    // A real piece has at least one byte, so an empty view marks the end of the line.
    while (!piece(requestLine(), count).isEmpty())
        ++count;
    return count;
}

std::optional<QByteArrayView> HttpRequestHead::header(QByteArrayView name) const
{
    qsizetype position = 0;
    bool first = true;
    while (position <= m_bytes.size()) {
        qsizetype end = m_bytes.indexOf(QByteArrayView("\r\n"), position);
        if (end < 0)
            end = m_bytes.size();
        const QByteArrayView line = m_bytes.sliced(position, end - position);
        // After a last line without a line break this passes the end of the bytes, which stops the
        // loop.
        position = end + 2;
        if (line.isEmpty())
            continue;
        // The request line may contain a colon, so it is passed over and not read as a header.
        if (first) {
            first = false;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // "Name:" with nothing after it is skipped, while "Name: " gives an empty value.
        if (colon <= 0 || colon == line.size() - 1)
            continue;
        if (line.first(colon).compare(name, Qt::CaseInsensitive) == 0)
            return trimmedBlanks(line.sliced(colon + 1));
    }
    return std::nullopt;
}

// An absent, malformed or too large value gives 0, the same as a real zero; "+12" gives 12 and
// "-5" gives -5.
qint64 HttpRequestHead::contentLength() const
{
    const std::optional<QByteArrayView> value = header("Content-Length");
    if (!value || value->isEmpty())
        return 0;
    QByteArrayView digits = *value;
    bool negative = false;
    if (digits[0] == '+' || digits[0] == '-') {
        negative = digits[0] == '-';
        digits = digits.sliced(1);
    }
    if (digits.isEmpty())
        return 0;
    qint64 length = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        // Tested before multiplying, as signed overflow is undefined. After 922337203685477580 a
        // digit 7 still fits, reaching the maximum, but an 8 lowers the limit to
        // 922337203685477579 and gives 0.
        if (length > (std::numeric_limits<qint64>::max() - (c - '0')) / 10)
            return 0;
        length = length * 10 + (c - '0');
    }
    return negative ? -length : length;
}

std::optional<QByteArrayView> HttpRequestHead::pathToken(QByteArrayView target)
{
    // "/abc" gives "abc"; "/", "/a/b" and "/a?x" give no value.
    if (target.size() < 2 || target[0] != '/')
        return std::nullopt;
    const QByteArrayView token = target.sliced(1);
    if (token.contains('/') || token.contains('?'))
        return std::nullopt;
    return token;
}

} // namespace orlo
