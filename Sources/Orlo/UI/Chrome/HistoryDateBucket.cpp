/*
 * Sorts dates into the groups of a history list by local calendar day, and converts the groups to
 * and from their identifiers and to display titles.
 */
#include "Orlo/UI/Chrome/HistoryDateBucket.h"

namespace orlo::HistoryDateBuckets {

QList<HistoryDateBucket> allCases()
{
    return {HistoryDateBucket::today, HistoryDateBucket::yesterday, HistoryDateBucket::thisWeek,
            HistoryDateBucket::older};
}

QString rawValue(HistoryDateBucket bucket)
{
    switch (bucket) {
    case HistoryDateBucket::today:
        return QStringLiteral("today");
    case HistoryDateBucket::yesterday:
        return QStringLiteral("yesterday");
    case HistoryDateBucket::thisWeek:
        return QStringLiteral("thisWeek");
    case HistoryDateBucket::older:
        return QStringLiteral("older");
    }
    // Reached only for a value outside the enumeration. With no default case, a compiler can warn
    // when a new group is not handled.
    return {};
}

std::optional<HistoryDateBucket> fromRawValue(const QString& raw)
{
    // Searches the listed groups, so a new one must also be added to allCases to be recognised.
    // The comparison is exact: "Today" finds nothing.
    for (HistoryDateBucket bucket : allCases())
        if (rawValue(bucket) == raw)
            return bucket;
    return std::nullopt;
}

QString title(HistoryDateBucket bucket)
{
    switch (bucket) {
    case HistoryDateBucket::today:
        return QStringLiteral("Today");
    case HistoryDateBucket::yesterday:
        return QStringLiteral("Yesterday");
    case HistoryDateBucket::thisWeek:
        return QStringLiteral("This week");
    case HistoryDateBucket::older:
        return QStringLiteral("Older");
    }
    return {};
}

HistoryDateBucket of(const QDateTime& date, const QDateTime& now, Qt::DayOfWeek firstDayOfWeek)
{
    const QDate day = date.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return HistoryDateBucket::today;
    if (day == today.addDays(-1))
        return HistoryDateBucket::yesterday;
    // Days back to the week's first day; adding 7 keeps the remainder from going negative. On a
    // Wednesday (3) with weeks from Sunday (7), (3 - 7 + 7) % 7 = 3 days back.
    const QDate weekStart = today.addDays(-((today.dayOfWeek() - int(firstDayOfWeek) + 7) % 7));
    // The upper bound lets tomorrow count as this week, but not a day of next week.
    if (day >= weekStart && day < weekStart.addDays(7))
        return HistoryDateBucket::thisWeek;
    return HistoryDateBucket::older;
}

} // namespace orlo::HistoryDateBuckets
