/*
 * Builds the endpoint values from a map and judges which addresses may be used. Missing entries
 * become empty text, so from() has no failure of its own and hasTracker() answers false for them.
 */
#include "OrloCore/Feedback/FeedbackEndpoints.h"


namespace orlo {

namespace {

QString textAt(const QVariantMap& info, const QString& key)
{
    const QVariant value = info.value(key);
    // A number or other non-string value counts as absent instead of being converted.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool isOrigin(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

FeedbackEndpoints FeedbackEndpoints::from(const QVariantMap& info)
{
    // The values are placed by position, so their order must stay that of the struct's fields.
    return {textAt(info, webOriginKey), textAt(info, apiOriginKey),  textAt(info, repositoryKey),
            textAt(info, clientIdKey),  textAt(info, supportEmailKey), textAt(info, usageUrlKey),
            textAt(info, usageKeyKey)};
}

bool FeedbackEndpoints::hasTracker() const
{
    const QStringList parts = repository.split(QLatin1Char('/'));
    // "owner/" splits into two parts with the second empty and "a/b/c" into three, so both are
    // turned down.
    return isOrigin(webOrigin) && isOrigin(apiOrigin) && parts.size() == 2 && !parts[0].isEmpty() && !parts[1].isEmpty();
}

bool FeedbackEndpoints::mayCarryToken(const QUrl& origin)
{
    if (origin.scheme() == QLatin1String("https"))
        return true;
    if (origin.scheme() != QLatin1String("http"))
        return false;
    const QString host = origin.host();
    return host == QLatin1String("localhost") || host == QLatin1String("::1") || host.startsWith(QLatin1String("127."));
}

bool FeedbackEndpoints::mayOpen(const QUrl& address)
{
    return address.isValid() && address.scheme() == QLatin1String("https") && !address.host().isEmpty();
}

} // namespace orlo
