/*
 * Keeps a set of tokens as UTF-8 bytes behind a read-write lock, so lookups can run side by side
 * while changes exclude them.
 */
#include "LoopbackTokens.h"

#include <QReadLocker>
#include <QWriteLocker>

namespace orlo {

void LoopbackTokens::add(const QString& token)
{
    const QByteArray bytes = token.toUtf8();
    QWriteLocker locker(&m_lock);
    // Keeps each token once, so count() gives distinct tokens and adding one twice has no effect.
    if (!m_tokens.contains(bytes))
        m_tokens.append(bytes);
}

void LoopbackTokens::remove(const QString& token)
{
    const QByteArray bytes = token.toUtf8();
    QWriteLocker locker(&m_lock);
    m_tokens.removeAll(bytes);
}

void LoopbackTokens::clear()
{
    QWriteLocker locker(&m_lock);
    m_tokens.clear();
}

qsizetype LoopbackTokens::count() const
{
    QReadLocker locker(&m_lock);
    return m_tokens.size();
}

bool LoopbackTokens::contains(QByteArrayView candidate) const
{
    QReadLocker locker(&m_lock);
    bool found = false;
    // Every token is compared in full; no early exit.
    for (const QByteArray& token : m_tokens)
        found |= constantTimeEquals(token, candidate);
    return found;
}

bool LoopbackTokens::constantTimeEquals(QByteArrayView a, QByteArrayView b)
{
    // Walks the longer text whole, so the time depends on the lengths only.
    const qsizetype length = std::max(a.size(), b.size());
    // Different lengths count as a difference from the start. The shorter text is padded with 0
    // below, so "ab" and "ab" plus a zero byte would otherwise be equal.
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        // OR keeps any differing bit to the end: 'c' against 'd' leaves 7, and later equal bytes
        // cannot clear it.
        difference |= unsigned(x ^ y);
    }
    return difference == 0;
}

} // namespace orlo
