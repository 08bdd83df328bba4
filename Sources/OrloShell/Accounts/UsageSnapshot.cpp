#include "OrloShell/Accounts/UsageSnapshot.h"

#include <algorithm>
#include <cmath>

namespace orlo {

QString UsageSnapshot::ExtraUsage::format(qint64 minor) const
{
    QString prefix;
    if (currency == QStringLiteral("GBP"))
        prefix = QStringLiteral("£");
    else if (currency == QStringLiteral("USD"))
        prefix = QStringLiteral("$");
    else if (currency == QStringLiteral("EUR"))
        prefix = QStringLiteral("€");
    else
        prefix = currency + u' ';

    // Places outside 0...17 (which a double cannot show) are held to that range.
    const int places = static_cast<int>(std::clamp<qint64>(decimalPlaces, 0, 17));
    double divisor = std::pow(10.0, places);
    if (divisor == 0)
        divisor = 1;
    // Always a point and no grouping, whatever the user's locale.
    return prefix + QString::number(static_cast<double>(minor) / divisor, 'f', places);
}

std::optional<double> UsageSnapshot::age(const QDateTime& now) const
{
    if (!fetchedAt)
        return std::nullopt;
    return fetchedAt->msecsTo(now) / 1000.0;
}

bool UsageSnapshot::isStale(const QDateTime& now) const
{
    const auto seconds = age(now);
    return seconds && *seconds > static_cast<double>(stalenessThreshold);
}

} // namespace orlo
