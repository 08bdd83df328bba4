/*
 * Checks how a moment becomes a short relative age and how a date falls into a history group. Both
 * take the current moment as an argument, so fixed dates stand in for the clock and the results do
 * not depend on the day of the run. Qt Test runs ages and buckets once for each row of the table
 * built by the slot ending in _data, and QFETCH reads the columns by name.
 */
#include "Orlo/UI/Chrome/HistoryDateBucket.h"
#include "Orlo/UI/Chrome/HomeAge.h"

#include <QTest>

using namespace orlo;

// Lets the enum travel through QVariant, which addColumn and QFETCH use for table columns.
Q_DECLARE_METATYPE(orlo::HistoryDateBucket)

namespace {

// Wednesday 16 December 2026, 10:00 local time.
const QDateTime wednesday(QDate(2026, 12, 16), QTime(10, 0));
// Monday 14 December 2026, 00:30: yesterday lies in the week before.
const QDateTime mondayNight(QDate(2026, 12, 14), QTime(0, 30));

} // namespace

// The relative ages the views write, and the history page's date groups.
class HomeDatesTest : public QObject {
    Q_OBJECT

private slots:
    void ages_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");
        QTest::newRow("same moment") << wednesday << "now";
        QTest::newRow("seconds") << wednesday.addSecs(-45) << "45s ago";
        // Ages are cut down, not rounded: 750 seconds are 12.5 minutes and read 12m.
        QTest::newRow("minutes") << wednesday.addSecs(-12 * 60 - 30) << "12m ago";
        // 23 hours before Wednesday 10:00 is Tuesday 11:00, yet the text stays in hours:
        // "yesterday" needs a full day.
        QTest::newRow("hours, also across midnight") << wednesday.addSecs(-23 * 3600) << "23h ago";
        QTest::newRow("one day") << wednesday.addDays(-1) << "yesterday";
        QTest::newRow("days") << wednesday.addDays(-4) << "4d ago";
        QTest::newRow("one week") << wednesday.addDays(-8) << "last week";
        QTest::newRow("weeks") << wednesday.addDays(-20) << "2w ago";
        QTest::newRow("one month") << wednesday.addMonths(-1) << "last month";
        // 13 July to 16 December is five full months and three days, so 5mo.
        QTest::newRow("months") << wednesday.addMonths(-5).addDays(-3) << "5mo ago";
        QTest::newRow("one year") << wednesday.addYears(-1) << "last year";
        QTest::newRow("years") << wednesday.addYears(-2).addMonths(-7) << "2y ago";
        QTest::newRow("ahead, hours") << wednesday.addSecs(3 * 3600) << "in 3h";
        // The extra minute puts the time past one full day.
        QTest::newRow("ahead, one day") << wednesday.addDays(1).addSecs(60) << "tomorrow";
        QTest::newRow("ahead, one week") << wednesday.addDays(7) << "next week";
        QTest::newRow("no time at all (an unread date)") << QDateTime() << "now";
    }
    void ages()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, expected);
        QCOMPARE(HomeAge::text(time, wednesday, QLocale(QLocale::English)), expected);
    }

    // Numbers follow the locale asked for at each call.
    void agesFollowTheLocale()
    {
        const QDateTime old = wednesday.addYears(-1200);
        QCOMPARE(HomeAge::text(old, wednesday, QLocale(QLocale::English)), QString("1,200y ago"));
        QCOMPARE(HomeAge::text(old, wednesday, QLocale(QLocale::German)), QString("1.200y ago"));
    }

    void buckets_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<HistoryDateBucket>("expected");
        // Day groups compare calendar dates, not elapsed hours, so the rows sit one minute either
        // side of midnight.
        const QDateTime midnight(wednesday.date(), QTime(0, 0));
        QTest::newRow("a minute after midnight") << wednesday << midnight.addSecs(60) << HistoryDateBucket::today;
        QTest::newRow("a minute before midnight") << wednesday << midnight.addSecs(-60) << HistoryDateBucket::yesterday;
        QTest::newRow("two days back, same week") << wednesday << wednesday.addDays(-2) << HistoryDateBucket::thisWeek;
        QTest::newRow("later this week") << wednesday << wednesday.addDays(3) << HistoryDateBucket::thisWeek;
        // Monday 21 December is past the end of this week; there is no group for the future, so it
        // lands in older.
        QTest::newRow("next week") << wednesday << wednesday.addDays(5) << HistoryDateBucket::older;
        QTest::newRow("last week") << wednesday << wednesday.addDays(-3) << HistoryDateBucket::older;
        // Sunday 13 December belongs to the previous week, but yesterday is decided before the
        // week is looked at.
        QTest::newRow("yesterday in the week before") << mondayNight << mondayNight.addDays(-1) << HistoryDateBucket::yesterday;
        QTest::newRow("two days back in the week before") << mondayNight << mondayNight.addDays(-2) << HistoryDateBucket::older;
    }
    void buckets()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, date);
        QFETCH(HistoryDateBucket, expected);
        QCOMPARE(HistoryDateBuckets::of(date, now, Qt::Monday), expected);
    }

    // The week starts on the locale's first weekday: with Sunday first, the
    // Sunday before a Monday is in the same week.
    void weekStartsOnTheGivenDay()
    {
        // Two days before the Tuesday, so the yesterday rule cannot hide the effect of the first
        // weekday.
        const QDateTime sunday(QDate(2026, 12, 13), QTime(12, 0));
        const QDateTime tuesday(QDate(2026, 12, 15), QTime(9, 0));
        QCOMPARE(HistoryDateBuckets::of(sunday.addDays(-1), tuesday, Qt::Sunday), HistoryDateBucket::older);
        QCOMPARE(HistoryDateBuckets::of(sunday, tuesday, Qt::Sunday), HistoryDateBucket::thisWeek);
        QCOMPARE(HistoryDateBuckets::of(sunday, tuesday, Qt::Monday), HistoryDateBucket::older);
    }

    void rawValues()
    {
        QStringList titles;
        // Raw values must survive the round trip, and the order of allCases fixes the order of the
        // titles.
        for (HistoryDateBucket bucket : HistoryDateBuckets::allCases()) {
            QCOMPARE(HistoryDateBuckets::fromRawValue(HistoryDateBuckets::rawValue(bucket)), std::optional(bucket));
            titles << HistoryDateBuckets::title(bucket);
        }
        QCOMPARE(titles, (QStringList{"Today", "Yesterday", "This week", "Older"}));
        QCOMPARE(HistoryDateBuckets::fromRawValue("thisWeek"), std::optional(HistoryDateBucket::thisWeek));
        // A title is not a raw value; unknown text gives no bucket.
        QCOMPARE(HistoryDateBuckets::fromRawValue("This week"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(HomeDatesTest)
#include "tst_HomeDates.moc"
