#include "BrowserToken.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <array>

namespace orlo::BrowserToken {

QString random()
{
    // QRandomGenerator::system() reads the kernel's generator (getrandom) and
    // aborts rather than answer with predictable bytes.
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof words);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace orlo::BrowserToken
