#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace orlo {

// The groups of a project's history page, in the order they are listed.
enum class HistoryDateBucket { today, yesterday, thisWeek, older };

namespace HistoryDateBuckets {

QList<HistoryDateBucket> allCases();
// "today", "yesterday", "thisWeek", "older".
QString rawValue(HistoryDateBucket bucket);
std::optional<HistoryDateBucket> fromRawValue(const QString& raw);
// "Today", "Yesterday", "This week", "Older".
QString title(HistoryDateBucket bucket);
// The group of a date, in local time, first match winning: the day of now,
// the day before, the week of now (starting on the locale's first weekday),
// anything else (later weeks too).
HistoryDateBucket of(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime(),
                     Qt::DayOfWeek firstDayOfWeek = QLocale().firstDayOfWeek());

} // namespace HistoryDateBuckets

} // namespace orlo
