/*
 * Derives website data identifiers by hashing a prefixed text, so they need no storage; changing a
 * prefix or the encoding would change the identifiers and lose the link to existing data.
 */
#include "OrloCore/Browser/WebDataStoreID.h"

#include <QCryptographicHash>

namespace orlo::WebDataStoreID {

namespace {

QUuid fromDigest(const QString& text)
{
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QUuid::fromRfc4122(QByteArrayView(digest).first(16));
}

} // namespace

QUuid derive(const QString& identityId) { return fromDigest(QStringLiteral("orlo.webdata.v1.") + identityId); }

QUuid deriveBreak() { return fromDigest(QStringLiteral("orlo.webdata.break.v1.")); }

} // namespace orlo::WebDataStoreID
