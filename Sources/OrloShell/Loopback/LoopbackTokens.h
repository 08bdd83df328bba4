#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QReadWriteLock>
#include <QString>

namespace orlo {

// The tokens a loopback server accepts as its request path. The owner adds and
// removes them on the main thread; the server's thread asks. A candidate is
// compared with every token in time that depends only on the lengths, so
// timing tells a caller nothing about how much of a token it guessed.
class LoopbackTokens {
public:
    void add(const QString& token);
    void remove(const QString& token);
    void clear();
    bool contains(QByteArrayView candidate) const;
    bool contains(const QString& candidate) const { return contains(QByteArrayView(candidate.toUtf8())); }
    qsizetype count() const;

    // Equality in time independent of where the texts differ.
    static bool constantTimeEquals(QByteArrayView a, QByteArrayView b);

private:
    mutable QReadWriteLock m_lock;
    QList<QByteArray> m_tokens;
};

} // namespace orlo
