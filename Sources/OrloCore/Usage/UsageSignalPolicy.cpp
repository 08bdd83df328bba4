/*
 * Decides whether usage counts can be sent and whether today's is still due, using plain values
 * passed in by the caller.
 */
#include "OrloCore/Usage/UsageSignalPolicy.h"

#include <QTimeZone>

namespace orlo {

QString UsageEventKinds::rawValue(UsageEventKind kind)
{
    return kind == UsageEventKind::firstLaunch ? QStringLiteral("first_launch") : QStringLiteral("active");
}

std::optional<UsageEventKind> UsageEventKinds::fromRawValue(const QString& raw)
{
    if (raw == QLatin1String("first_launch"))
        return UsageEventKind::firstLaunch;
    if (raw == QLatin1String("active"))
        return UsageEventKind::active;
    return std::nullopt;
}

std::optional<UsageSignalConfig> UsageSignalConfig::from(const QVariantMap& info,
                                                         const std::optional<QString>& bundleIdentifier)
{
    if (!bundleIdentifier || *bundleIdentifier != shippingBundleIdentifier)
        return std::nullopt;
    const QVariant url = info.value(urlKey), key = info.value(apiKeyKey);
    // A missing key yields an invalid QVariant, which fails the type check like a number would,
    // although toString() could convert the number.
    if (url.typeId() != QMetaType::QString || url.toString().isEmpty())
        return std::nullopt;
    const QUrl parsed(url.toString(), QUrl::StrictMode);
    // An address without a scheme can parse as a valid relative URL, so the scheme is tested
    // separately.
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return std::nullopt;
    if (key.typeId() != QMetaType::QString || key.toString().isEmpty())
        return std::nullopt;
    return UsageSignalConfig{parsed, key.toString()};
}

bool UsageSignalPolicy::isEnabled(const std::optional<bool>& stored)
{
    return stored.value_or(false);
}

QString UsageSignalPolicy::utcDay(const QDateTime& time)
{
    // Converts before taking the date: 23:30 on 1 May at UTC-2 gives day 2 May.
    const QDate day = time.toTimeZone(QTimeZone::utc()).date();
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

bool UsageSignalPolicy::shouldSendActive(const std::optional<QString>& lastSentDay, const QDateTime& now)
{
    // Tests for a different day, not a later one, so a clock set back a day also makes a count
    // due.
    return !lastSentDay || *lastSentDay != utcDay(now);
}

} // namespace orlo
