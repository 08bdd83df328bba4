#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace orlo::HomeAge {

// How long ago (or how far ahead) a time lies, in the one short relative form
// every view uses for ages: "now", "45s ago", "12m ago", "3h ago",
// "yesterday", "4d ago", "last week", "2w ago", "last month", "5mo ago",
// "last year", "2y ago", and "in 3h", "tomorrow", "next week" ahead. The
// largest whole unit of the elapsed time is written; numbers follow the
// locale. Produced afresh at each draw: the text does not age by itself.
QString text(const QDateTime& time, const QDateTime& now = QDateTime::currentDateTime(),
             const QLocale& locale = QLocale());

} // namespace orlo::HomeAge
