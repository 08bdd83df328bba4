/*
 * Checks how usage limits are read for the two agents: from the cached block in Claude Code's
 * account file, and from the rate-limit records in Codex rollout files. Rows feed JSON to a reader
 * and compare whole snapshots, in which each window, the extra usage, the fetch time and the
 * credits may be absent independently. Rollouts are searched from their end, so the last usable
 * record decides, and file modification times decide between rollouts. Other tests cover money
 * text, staleness and paths that are not regular files. HOME is redirected first, because some
 * lookups start there.
 */
#include "OrloShell/Accounts/UsageReader.h"
#include "OrloShell/Accounts/AccountIdentityReader.h"
#include "Support/FifoRescue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;

// Rows need to tell "no snapshot at all" from a snapshot whose parts are all empty; both occur in
// the tables below.
Q_DECLARE_METATYPE(std::optional<orlo::UsageSnapshot>)

namespace {

using Window = UsageSnapshot::Window;
using Extra = UsageSnapshot::ExtraUsage;
using Credits = UsageSnapshot::Credits;

// Accepts times with or without milliseconds and converts them to UTC, so expected values do not
// depend on the time zone of the machine.
QDateTime utc(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
}

QDateTime epochSeconds(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// Arguments follow the field order of UsageSnapshot, which is built by position. A new or moved
// field there has to be matched here. Whatever a test leaves out is expected to be absent, not
// zero.
UsageSnapshot snap(std::optional<Window> five, std::optional<Window> seven, std::optional<Extra> extra = std::nullopt,
                   std::optional<QDateTime> fetched = std::nullopt, std::optional<Credits> credits = std::nullopt)
{
    return UsageSnapshot{five, seven, extra, fetched, credits};
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Opening with WriteOnly truncates, so tests can call this again on the same path to replace
    // the content.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(data) == data.size();
}

// Wraps the given text unchanged as the value of rate_limits, which lets callers pass "null" or
// broken values. No line feed is added, so callers decide whether the record is a finished line.
QByteArray rateLine(const QByteArray& rateLimits)
{
    return R"({"timestamp":"2026-02-23T12:00:00Z","type":"event_msg","payload":{"type":"token_count","rate_limits":)"
        + rateLimits + "}}";
}

} // namespace

class UsageReaderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void claudeAccountFile_data();
    void claudeAccountFile();
    void missingAccountFile();
    void agentFilesThatAreNoFiles_data();
    void agentFilesThatAreNoFiles();
    void homeAccountFileSitsInTheHomeFolder();
    void moneyText_data();
    void moneyText();
    void staleness();
    void rolloutLine_data();
    void rolloutLine();
    void rolloutReadBackwards();
    void longLineAcrossBlocks();
    void newestRolloutWins();
    void recordedRolloutFromItsEnd();
    void bySource();

private:
    QTemporaryDir m_home;
};

void UsageReaderTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    // Confirms that Qt really resolves the home folder to the temporary one before any test writes
    // to it or reads from it.
    QCOMPARE(QDir::homePath(), m_home.path());
}

void UsageReaderTest::claudeAccountFile_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<UsageSnapshot>>("expected");

    // fetchedAtMs is in milliseconds, so 90000 becomes second 90. A utilization of 140 is kept as
    // it is and not cut to 100, and the extra usage amounts stay whole numbers, to be scaled by
    // decimal_places when shown.
    QTest::newRow("both windows, extra usage and fetch time")
        << QByteArray(R"({"oauthAccount":{"emailAddress":"x"},"numStartups":5,"cachedUsageUtilization":{
             "fetchedAtMs":90000,"utilization":{
               "five_hour":{"utilization":12,"resets_at":"2025-03-01T10:00:00.123Z"},
               "seven_day":{"utilization":140,"resets_at":"2025-03-01T10:00:00Z"},
               "extra_usage":{"utilization":50,"used_credits":1234,"monthly_limit":5000,"currency":"EUR","decimal_places":2}}}})")
        << std::optional<UsageSnapshot>(snap(Window{12, utc("2025-03-01T10:00:00.123Z")},
                                             Window{140, utc("2025-03-01T10:00:00Z")},
                                             Extra{50, 1234, 5000, "EUR", 2}, epochSeconds(90)));
    // An empty utilization object counts as no usage, even with a fetch time beside it. In the row
    // "only an empty five-hour object" one key is enough to give a snapshot, which then holds
    // nothing but its fetch time of 1000 ms, that is second 1.
    QTest::newRow("empty utilization object")
        << QByteArray(R"({"cachedUsageUtilization":{"fetchedAtMs":1,"utilization":{}}})")
        << std::optional<UsageSnapshot>();
    QTest::newRow("no utilization") << QByteArray(R"({"cachedUsageUtilization":{"fetchedAtMs":1}})")
                                    << std::optional<UsageSnapshot>();
    QTest::newRow("only an empty five-hour object")
        << QByteArray(R"({"cachedUsageUtilization":{"fetchedAtMs":1000,"utilization":{"five_hour":{}}}})")
        << std::optional<UsageSnapshot>(snap(std::nullopt, std::nullopt, std::nullopt, epochSeconds(1)));
    // A window needs its utilization, so a reset time alone gives none. The seven-day window is
    // not affected.
    QTest::newRow("five-hour without utilization, seven-day with it")
        << QByteArray(R"({"cachedUsageUtilization":{"utilization":{"five_hour":{"resets_at":"2025-03-01T10:00:00Z"},"seven_day":{"utilization":3}}}})")
        << std::optional<UsageSnapshot>(snap(std::nullopt, Window{3, std::nullopt}));
    // The value has the right type but lacks a time of day, so only the reset time is lost.
    // Compare the row with a number as reset time, where the wrong type costs the whole file.
    QTest::newRow("a bare date drops only the reset time")
        << QByteArray(R"({"cachedUsageUtilization":{"utilization":{"five_hour":{"utilization":7,"resets_at":"2025-03-01"}}}})")
        << std::optional<UsageSnapshot>(snap(Window{7, std::nullopt}, std::nullopt));
    QTest::newRow("extra usage defaults: USD, 2 places")
        << QByteArray(R"({"cachedUsageUtilization":{"utilization":{"extra_usage":{"utilization":100,"used_credits":1234,"monthly_limit":1234}}}})")
        << std::optional<UsageSnapshot>(snap(std::nullopt, std::nullopt, Extra{100, 1234, 1234, "USD", 2}));
    // used_credits without a limit is incomplete, and that drops the extra usage alone; the
    // five-hour window survives.
    QTest::newRow("extra usage without a monthly limit is dropped")
        << QByteArray(R"({"cachedUsageUtilization":{"utilization":{"five_hour":{"utilization":1},"extra_usage":{"utilization":1,"used_credits":1}}}})")
        << std::optional<UsageSnapshot>(snap(Window{1, std::nullopt}, std::nullopt));
    QTest::newRow("nulls count as absent")
        << QByteArray(R"({"cachedUsageUtilization":{"fetchedAtMs":null,"utilization":{"five_hour":{"utilization":4,"resets_at":null},"seven_day":null}}})")
        << std::optional<UsageSnapshot>(snap(Window{4, std::nullopt}, std::nullopt));
    QTest::newRow("null usage block") << QByteArray(R"({"cachedUsageUtilization":null})") << std::optional<UsageSnapshot>();
    // The valid seven-day value of 3 is lost together with the wrong one: a type error is not
    // confined to its own window.
    QTest::newRow("a string where an integer belongs fails the file")
        << QByteArray(R"({"cachedUsageUtilization":{"utilization":{"five_hour":{"utilization":"12"},"seven_day":{"utilization":3}}}})")
        << std::optional<UsageSnapshot>();
    // Integers are strict in this file: 12.5 is refused here, while used_percent in a rollout line
    // may have a fraction and is cut to a whole number.
    QTest::newRow("a fraction where an integer belongs fails the file")
        << QByteArray(R"({"cachedUsageUtilization":{"utilization":{"five_hour":{"utilization":12.5}}}})")
        << std::optional<UsageSnapshot>();
    QTest::newRow("a number as reset time fails the file")
        << QByteArray(R"({"cachedUsageUtilization":{"utilization":{"five_hour":{"utilization":1,"resets_at":5}}}})")
        << std::optional<UsageSnapshot>();
    QTest::newRow("not JSON") << QByteArray("{\"cachedUsageUtilization\":") << std::optional<UsageSnapshot>();
    QTest::newRow("empty file") << QByteArray() << std::optional<UsageSnapshot>();
}

void UsageReaderTest::claudeAccountFile()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<UsageSnapshot>, expected);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(".claude.json"), json));
    QCOMPARE(UsageReader::snapshot(AgentID::claudeCode, dir.path()), expected);
}

void UsageReaderTest::missingAccountFile()
{
    QTemporaryDir dir;
    QCOMPARE(UsageReader::snapshot(AgentID::claudeCode, dir.path()), std::nullopt);
    QCOMPARE(UsageReader::snapshot(AgentID::codex, dir.path()), std::nullopt);
    // A path that exists but names a folder has to give no usage, just like the missing files
    // above.
    QCOMPARE(UsageReader::snapshotAtPath(dir.path()), std::nullopt); // a folder
}

// The agent's account file or rollout linked to /dev/zero, or a FIFO: no
// usage, at once, with nothing read (memory grew without end on the device,
// and the FIFO held the reading thread for good). The account's e-mail is
// read from the same file by the same rule. A link to a real file is read.
void UsageReaderTest::agentFilesThatAreNoFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::newRow(".claude.json: link to /dev/zero") << ".claude.json" << "zero";
    QTest::newRow(".claude.json: FIFO") << ".claude.json" << "fifo";
    QTest::newRow(".claude.json: link to a file") << ".claude.json" << "link";
    QTest::newRow("rollout: link to /dev/zero") << "rollout.jsonl" << "zero";
    QTest::newRow("rollout: FIFO") << "rollout.jsonl" << "fifo";
}

void UsageReaderTest::agentFilesThatAreNoFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    const QString real = dir.filePath(QStringLiteral("real.json"));
    // The real file is written for every row but linked only by the "link" row. Its content is
    // valid for both readers, so a regular file behind a link must yield the usage and the
    // address.
    QVERIFY(writeFile(real, R"({"oauthAccount":{"emailAddress":"a@example.com"},)"
                            R"("cachedUsageUtilization":{"utilization":{"seven_day":{"utilization":9}}}})"));
    if (kind == u"zero")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (kind == u"link")
        QVERIFY(QFile::link(real, path));
    // The rescue has to exist before the first read and covers both reads below. The flag tells it
    // whether this row is about a FIFO, for which the branches above do nothing.
    test::FifoRescue rescue(path, std::chrono::seconds(10), kind == u"fifo");
    const bool account = file == u".claude.json";
    // The account file is looked up by name inside its folder, whereas a rollout is handed over by
    // its full path. A rollout has no e-mail, so that value is simply left empty for those rows.
    const std::optional<UsageSnapshot> usage =
        account ? UsageReader::snapshot(AgentID::claudeCode, dir.path()) : UsageReader::transcriptSnapshot(path);
    const std::optional<QString> email =
        account ? AccountIdentityReader::email(AgentID::claudeCode, dir.path()) : std::nullopt;
    // Asked before the results are compared, so a reader that had to be freed is reported as
    // waiting and not as a wrong value.
    QVERIFY2(!rescue.finish(), "the reader waited on the FIFO");
    if (kind == u"link") {
        QCOMPARE(usage, snap(std::nullopt, Window{9, std::nullopt}));
        QCOMPARE(email, std::optional<QString>(QStringLiteral("a@example.com")));
    } else {
        QCOMPARE(usage, std::nullopt);
        QCOMPARE(email, std::nullopt);
    }
}

void UsageReaderTest::homeAccountFileSitsInTheHomeFolder()
{
    QVERIFY(writeFile(m_home.filePath(".claude.json"),
                      R"({"cachedUsageUtilization":{"utilization":{"seven_day":{"utilization":9}}}})"));
    // A second account file with the value 1 lies in .claude. Since 9 is expected below, taking
    // this one would show at once.
    QVERIFY(writeFile(m_home.filePath(".claude/.claude.json"),
                      R"({"cachedUsageUtilization":{"utilization":{"seven_day":{"utilization":1}}}})"));
    QCOMPARE(UsageReader::accountFilePath(std::nullopt), m_home.filePath(".claude.json"));
    QCOMPARE(UsageReader::snapshot(AgentID::claudeCode, std::nullopt), snap(std::nullopt, Window{9, std::nullopt}));

    // Without a configuration folder, Codex rollouts are found under .codex/sessions in the home
    // folder. The 5.5 percent becomes 5.
    QVERIFY(writeFile(m_home.filePath(".codex/sessions/2026/01/02/rollout-a.jsonl"),
                      rateLine(R"({"primary":{"used_percent":5.5}})") + "\n"));
    QCOMPARE(UsageReader::snapshot(AgentID::codex, std::nullopt), snap(Window{5, std::nullopt}, std::nullopt));
}

// Amounts are whole numbers of the smallest unit, and the number of places says where the point
// goes: 1234 with 2 places is 12.34, with 3 places 1.234.
void UsageReaderTest::moneyText_data()
{
    QTest::addColumn<qint64>("minor");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<qint64>("places");
    QTest::addColumn<QString>("expected");
    QTest::newRow("dollars") << qint64(1234) << "USD" << qint64(2) << QString("$12.34");
    QTest::newRow("euros") << qint64(5000) << "EUR" << qint64(2) << QString("€50.00");
    // An amount shorter than its places is padded with zeros: 5 with 2 places becomes 0.05.
    QTest::newRow("pounds") << qint64(5) << "GBP" << qint64(2) << QString("£0.05");
    // A code without a known symbol is written in front with a space, and with zero places there
    // is no decimal point.
    QTest::newRow("yen, no places") << qint64(1500) << "JPY" << qint64(0) << QString("JPY 1500");
    QTest::newRow("lower-case code is not a symbol") << qint64(1234) << "usd" << qint64(2) << QString("usd 12.34");
    QTest::newRow("no grouping") << qint64(123456789) << "USD" << qint64(2) << QString("$1234567.89");
    QTest::newRow("three places") << qint64(1234) << "KWD" << qint64(3) << QString("KWD 1.234");
    QTest::newRow("negative places read as none") << qint64(7) << "USD" << qint64(-2) << QString("$7");
}

void UsageReaderTest::moneyText()
{
    QFETCH(qint64, minor);
    QFETCH(QString, currency);
    QFETCH(qint64, places);
    QFETCH(QString, expected);
    // The limit is one unit above the used amount, so isOverCap() has to be false in every row,
    // whatever the currency or places.
    const Extra extra{0, minor, minor + 1, currency, places};
    QCOMPARE(extra.usedDescription(), expected);
    QVERIFY(!extra.isOverCap());
}

void UsageReaderTest::staleness()
{
    const QDateTime fetched = epochSeconds(1000000);
    const UsageSnapshot snapshot = snap(std::nullopt, std::nullopt, std::nullopt, fetched);
    QCOMPARE(snapshot.age(fetched.addSecs(1800)), std::optional<double>(1800));
    // The limit is exclusive: an age of exactly 1800 seconds is still fresh and 1801 is stale.
    QVERIFY(!snapshot.isStale(fetched.addSecs(1800)));
    QVERIFY(snapshot.isStale(fetched.addSecs(1801)));
    // A fetch time in the future gives a negative age, which is not raised to zero.
    QCOMPARE(snapshot.age(fetched.addSecs(-5)), std::optional<double>(-5));

    // Without a fetch time the age is unknown, and unknown does not count as stale, even when
    // asked about a date five years on.
    const UsageSnapshot unknownTime = snap(Window{1, std::nullopt}, std::nullopt);
    QCOMPARE(unknownTime.age(fetched), std::nullopt);
    QVERIFY(!unknownTime.isStale(fetched.addYears(5)));
}

void UsageReaderTest::rolloutLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<std::optional<UsageSnapshot>>("expected");

    // Percentages are cut, not rounded: 42.9 gives 42 and 99.99 gives 99. A length of 10080
    // minutes is seven days, which puts the secondary limit in the weekly slot. The reset time may
    // have a fraction, and .5 becomes 500 ms.
    QTest::newRow("primary short, secondary weekly")
        << rateLine(R"({"primary":{"used_percent":42.9,"window_minutes":300,"resets_at":1771864834},
                        "secondary":{"used_percent":99.99,"window_minutes":10080,"resets_at":1772355702.5}})")
        << std::optional<UsageSnapshot>(snap(Window{42, epochSeconds(1771864834)},
                                             Window{99, epochSeconds(1772355702).addMSecs(500)}));
    // The slot follows from the window's length and not from its name, so a primary limit of 10080
    // minutes fills the weekly window and leaves the short one empty.
    QTest::newRow("only a weekly primary")
        << rateLine(R"({"primary":{"used_percent":1,"window_minutes":10080}})")
        << std::optional<UsageSnapshot>(snap(std::nullopt, Window{1, std::nullopt}));
    QTest::newRow("primary without a window length is the short window")
        << rateLine(R"({"primary":{"used_percent":3}})")
        << std::optional<UsageSnapshot>(snap(Window{3, std::nullopt}, std::nullopt));
    // The secondary limit is as short as the primary, so it may neither replace it nor be shown as
    // the weekly one.
    QTest::newRow("two short windows: primary wins, no weekly")
        << rateLine(R"({"primary":{"used_percent":3,"window_minutes":300},"secondary":{"used_percent":4,"window_minutes":300}})")
        << std::optional<UsageSnapshot>(snap(Window{3, std::nullopt}, std::nullopt));
    // The primary limit is chosen before its used_percent is looked at, and the secondary does not
    // step in when that is missing. The result is a snapshot with two empty windows, not the
    // absence of one.
    QTest::newRow("a chosen limit without used_percent gives no window")
        << rateLine(R"({"primary":{"window_minutes":300},"secondary":{"used_percent":4,"window_minutes":60}})")
        << std::optional<UsageSnapshot>(snap(std::nullopt, std::nullopt));
    // has_credits alone is enough for credits, and so for a snapshot. The missing fields become
    // false and the text "0".
    QTest::newRow("credits with only has_credits")
        << rateLine(R"({"credits":{"has_credits":true}})")
        << std::optional<UsageSnapshot>(snap(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             Credits{true, false, "0"}));
    // A null balance reads like a missing one, as "0". A used_percent of 0.0 is a real value and
    // gives a window at 0, not an empty window.
    QTest::newRow("recorded credits with a null balance")
        << rateLine(R"({"limit_id":"codex","primary":{"used_percent":0.0,"window_minutes":300,"resets_at":1771864831},
                        "credits":{"has_credits":false,"unlimited":false,"balance":null},"plan_type":null})")
        << std::optional<UsageSnapshot>(snap(Window{0, epochSeconds(1771864831)}, std::nullopt, std::nullopt,
                                             std::nullopt, Credits{false, false, "0"}));
    // "unlimited" without has_credits does not make valid credits, and since there are no limits
    // either, nothing is left to report.
    QTest::newRow("credits without has_credits and no limits") << rateLine(R"({"credits":{"unlimited":true}})")
                                                                << std::optional<UsageSnapshot>();
    QTest::newRow("empty rate limits") << rateLine("{}") << std::optional<UsageSnapshot>();
    QTest::newRow("null rate limits") << rateLine("null") << std::optional<UsageSnapshot>();
    // A window length must be a whole number, and 300.5 makes the whole line unusable.
    QTest::newRow("window length with a fraction fails the line")
        << rateLine(R"({"primary":{"used_percent":3,"window_minutes":300.5}})") << std::optional<UsageSnapshot>();
    // 1e300 does not fit an integer, so it must be refused before the conversion. Only the window
    // is lost; the line still counts as a record and gives an empty snapshot.
    QTest::newRow("a huge percentage gives no window")
        << rateLine(R"({"primary":{"used_percent":1e300}})") << std::optional<UsageSnapshot>(snap(std::nullopt, std::nullopt));
    QTest::newRow("no payload") << QByteArray(R"({"type":"session_meta"})") << std::optional<UsageSnapshot>();
    QTest::newRow("not JSON") << QByteArray("{\"payload\":{\"rate_limits\"") << std::optional<UsageSnapshot>();
}

void UsageReaderTest::rolloutLine()
{
    QFETCH(QByteArray, line);
    QFETCH(std::optional<UsageSnapshot>, expected);
    QCOMPARE(UsageReader::snapshotFromRolloutLine(line), expected);
}

void UsageReaderTest::rolloutReadBackwards()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rollout.jsonl");
    // The newest record wins; lines without rate limits, cut lines and a last
    // line without a line feed are handled.
    QVERIFY(writeFile(path, rateLine(R"({"primary":{"used_percent":1}})") + "\n"
                                + rateLine(R"({"primary":{"used_percent":2}})") + "\n\n"
                                + R"({"payload":{"type":"agent_message"}})" + "\n"
                                + rateLine(R"({"primary":{"used_percent":3}})")));
    QCOMPARE(UsageReader::transcriptSnapshot(path), snap(Window{3, std::nullopt}, std::nullopt));

    // The last line is cut off inside a key, as when a program is still writing it. It does not
    // parse, so the search goes on to the line before and finds 2.
    QVERIFY(writeFile(path, rateLine(R"({"primary":{"used_percent":2}})") + "\n" + "{\"payload\":{\"rate_li"));
    QCOMPARE(UsageReader::transcriptSnapshot(path), snap(Window{2, std::nullopt}, std::nullopt));

    // A file without any rate limits, an empty file and a missing file all give the same result:
    // no snapshot.
    QVERIFY(writeFile(path, R"({"payload":{}})" "\n"));
    QCOMPARE(UsageReader::transcriptSnapshot(path), std::nullopt);
    QVERIFY(writeFile(path, QByteArray()));
    QCOMPARE(UsageReader::transcriptSnapshot(path), std::nullopt);
    QCOMPARE(UsageReader::transcriptSnapshot(dir.filePath("missing.jsonl")), std::nullopt);
}

void UsageReaderTest::longLineAcrossBlocks()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rollout.jsonl");
    // A 200 KB rate-limit line spans four blocks; a later plain line and an
    // earlier record must not be taken instead.
    const QByteArray padding(200000, 'x');
    // The value 77 comes at the very end of the line, after the padding. It can be read only if
    // all the pieces are put back together in the right order. The earlier record holds 1, so the
    // number shows which line was used.
    const QByteArray longLine = R"({"pad":")" + padding + R"(","payload":{"rate_limits":{"primary":{"used_percent":77}}}})";
    QVERIFY(writeFile(path, rateLine(R"({"primary":{"used_percent":1}})") + "\n" + longLine + "\n"
                                + R"({"payload":{"type":"agent_message","text":")" + QByteArray(70000, 'y')
                                + "\"}}\n"));
    QCOMPARE(UsageReader::transcriptSnapshot(path), snap(Window{77, std::nullopt}, std::nullopt));
}

void UsageReaderTest::newestRolloutWins()
{
    QTemporaryDir dir;
    const QString older = dir.filePath("sessions/2026/01/01/rollout-old.jsonl");
    // The folder below the date is arbitrary, one level is hidden and the file name does not begin
    // with "rollout", yet the file has to be found. The search therefore goes through all levels,
    // including hidden ones.
    const QString newer = dir.filePath("sessions/2026/01/02/deep/.hidden/any-name.jsonl");
    QVERIFY(writeFile(older, rateLine(R"({"primary":{"used_percent":5}})") + "\n"));
    QVERIFY(writeFile(newer, R"({"payload":{"type":"agent_message"}})" "\n"));
    // Keeps its current modification time, while the two rollouts are set back by a day. It is
    // thus the newest file of all and has to be passed over because it does not end in .jsonl.
    QVERIFY(writeFile(dir.filePath("sessions/2026/01/03/notes.json"), "{}"));
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
    {
        QFile file(older);
        // ReadWrite opens the file without truncating it, and setFileTime() needs an open file.
        // The enclosing block closes it before the folder is searched.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(base, QFileDevice::FileModificationTime));
    }
    {
        QFile file(newer);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Sixty seconds between the two files is well above the resolution of file times, so the
        // order cannot be a tie.
        QVERIFY(file.setFileTime(base.addSecs(60), QFileDevice::FileModificationTime));
    }
    QCOMPARE(UsageReader::newestRollout(dir.filePath("sessions")), std::optional<QString>(newer));
    // The newest file holds no rate limits, and older files are never consulted.
    QCOMPARE(UsageReader::snapshot(AgentID::codex, dir.path()), std::nullopt);
    // A sessions folder that does not exist gives no path, so a fresh installation is not an
    // error.
    QCOMPARE(UsageReader::newestRollout(dir.filePath("no-such-folder")), std::nullopt);
}

void UsageReaderTest::recordedRolloutFromItsEnd()
{
    // A recorded rollout of about 1 MB: its last record is far from the start.
    const QString recorded = QStringLiteral(ORLO_FIXTURES_DIR)
        + "/transcripts/codex/madshn__localpush/src-tauri/tests/fixtures/codex/2026-02-23/raw/sessions/"
          "rollout-2026-02-23T12-54-34-019c8a59-e9dd-71f0-9ae3-4079fe9726a9.jsonl";
    // Skips the test when the recording is not there, so the other tests can still run without it.
    if (!QFile::exists(recorded))
        QSKIP("recorded rollout missing");
    // The recording exercises both windows, their reset times and credits with a "0" balance in
    // one real record.
    QCOMPARE(UsageReader::transcriptSnapshot(recorded),
             snap(Window{25, epochSeconds(1771939019)}, Window{20, epochSeconds(1772355707)}, std::nullopt,
                  std::nullopt, Credits{false, false, "0"}));
}

// Both files are present with different values, 8 and 6, so each result shows which one the source
// led to.
void UsageReaderTest::bySource()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(".claude.json"),
                      R"({"cachedUsageUtilization":{"utilization":{"five_hour":{"utilization":8}}}})"));
    const QString rollout = dir.filePath("r.jsonl");
    QVERIFY(writeFile(rollout, rateLine(R"({"primary":{"used_percent":6}})")));

    QCOMPARE(UsageReader::snapshot(UsageSource::cachedAccountFile, dir.path(), rollout),
             snap(Window{8, std::nullopt}, std::nullopt));
    QCOMPARE(UsageReader::snapshot(UsageSource::transcriptRateLimits, dir.path(), rollout),
             snap(Window{6, std::nullopt}, std::nullopt));
    // Without a rollout path this source gives nothing; it does not fall back to the account file,
    // although that one has usage.
    QCOMPARE(UsageReader::snapshot(UsageSource::transcriptRateLimits, dir.path(), std::nullopt), std::nullopt);
    // An unmetered source gives no usage even though both files could supply some.
    QCOMPARE(UsageReader::snapshot(UsageSource::unmetered, dir.path(), rollout), std::nullopt);
}

QTEST_GUILESS_MAIN(UsageReaderTest)
#include "tst_UsageReader.moc"
