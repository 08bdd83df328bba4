/*
 * Judges a URL by its scheme and host text alone, lowercased so that case plays no part; no name
 * is looked up, and a missing host is refused.
 */
#include "CredentialFreeScope.h"

namespace orlo::CredentialFreeScope {

bool isCredentialFree(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1")
        || host.endsWith(QLatin1String(".localhost"));
}

} // namespace orlo::CredentialFreeScope
