#include "Orlo/UI/Chrome/HomeAge.h"

namespace orlo::HomeAge {

namespace {

struct Unit {
    qint64 count;
    const char* suffix; // after the number
    const char* past;   // the word for one, behind
    const char* ahead;  // the word for one, ahead
};

// Whole calendar steps of `add` from `from` that stay at or before `to`.
template <class Add>
qint64 wholeSteps(QDateTime& from, const QDateTime& to, Add add)
{
    qint64 steps = 0;
    while (add(from, steps + 1) <= to)
        ++steps;
    from = add(from, steps);
    return steps;
}

} // namespace

QString text(const QDateTime& time, const QDateTime& now, const QLocale& locale)
{
    // Calendar steps from an invalid time never reach the other end.
    if (!time.isValid() || !now.isValid())
        return QStringLiteral("now");
    const bool ahead = time > now;
    QDateTime from = ahead ? now : time;
    const QDateTime to = ahead ? time : now;
    const qint64 years = wholeSteps(from, to, [](const QDateTime& t, qint64 n) { return t.addYears(int(n)); });
    const qint64 months = wholeSteps(from, to, [](const QDateTime& t, qint64 n) { return t.addMonths(int(n)); });
    const qint64 seconds = from.secsTo(to);
    const qint64 days = seconds / 86400;
    const Unit units[] = {
        {years, "y", "last year", "next year"},
        {months, "mo", "last month", "next month"},
        {days / 7, "w", "last week", "next week"},
        {days % 7, "d", "yesterday", "tomorrow"},
        {seconds % 86400 / 3600, "h", nullptr, nullptr},
        {seconds % 3600 / 60, "m", nullptr, nullptr},
        {seconds % 60, "s", nullptr, nullptr},
    };
    for (const Unit& unit : units) {
        if (unit.count == 0)
            continue;
        if (unit.count == 1 && unit.past)
            return QString::fromLatin1(ahead ? unit.ahead : unit.past);
        const QString amount = locale.toString(unit.count) + QLatin1String(unit.suffix);
        return ahead ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
    }
    return QStringLiteral("now");
}

} // namespace orlo::HomeAge
