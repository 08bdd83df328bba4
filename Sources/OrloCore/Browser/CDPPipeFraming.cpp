#include "OrloCore/Browser/CDPPipeFraming.h"

#include <cstring>

namespace orlo::CDPPipeFraming {

QByteArray encode(const QByteArray& message)
{
    QByteArray bytes;
    bytes.reserve(message.size() + 1);
    bytes.append(message);
    bytes.append('\0');
    return bytes;
}

QList<QByteArray> Reader::feed(const QByteArray& bytes)
{
    QList<QByteArray> messages;
    if (m_overflowed || bytes.isEmpty())
        return messages;
    const char* data = bytes.constData();
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    while (start < size) {
        const void* nul = std::memchr(data + start, '\0', size_t(size - start));
        if (!nul) {
            if (m_buffer.size() + (size - start) > m_limit) {
                m_overflowed = true;
                m_buffer = QByteArray();
                return messages;
            }
            m_buffer.append(data + start, size - start);
            break;
        }
        const qsizetype end = static_cast<const char*>(nul) - data;
        if (m_buffer.isEmpty()) {
            if (end > start)
                messages.append(QByteArray(data + start, end - start));
        } else {
            if (m_buffer.size() + (end - start) > m_limit) {
                m_overflowed = true;
                m_buffer = QByteArray();
                return messages;
            }
            m_buffer.append(data + start, end - start);
            messages.append(std::move(m_buffer));
            m_buffer = QByteArray();
        }
        start = end + 1;
    }
    return messages;
}

} // namespace orlo::CDPPipeFraming
