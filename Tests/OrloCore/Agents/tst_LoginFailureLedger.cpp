/*
 * Keeps the latest login failure for each pair of agent and config directory, and writes and reads
 * that ledger as a JSON document. Failures enter through record(), leave through clear() or
 * clearIfRefreshed(), and isExpired() tells whether one is held for a key. The tests cover which
 * of two times wins, when two keys are equal, the order of entries in the document and which
 * documents are refused. The file login-failures.json serves twice: as the exact text expected
 * from the encoder and as input to the decoder.
 */
#include "OrloCore/Agents/LoginFailureLedger.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

using namespace orlo;

// Needed for the data columns that hold these types.
Q_DECLARE_METATYPE(std::optional<QDateTime>)
Q_DECLARE_METATYPE(LoginKey)

namespace {

QDateTime at(const QString& iso)
{
    // This format takes times with or without milliseconds and with Z or an offset, so one helper
    // serves all the literals below. A mistyped literal would give an invalid time, not an error.
    return QDateTime::fromString(iso, Qt::ISODateWithMs);
}

// No directory at all, which is a different key from an empty directory;
// keysAreTextWithoutNormalisation checks both directions.
const LoginKey claudeHome{AgentID::claudeCode, std::nullopt};
const LoginKey claudeA{AgentID::claudeCode, QStringLiteral("/a")};
const LoginKey codexB{AgentID::codex, QStringLiteral("/b")};

QByteArray readTestData(const QString& name)
{
    // The macro is joined to the literal next to it at compile time, so the build must define it
    // as a quoted string.
    QFile file(QStringLiteral(ORLO_TEST_DATA_DIR "/Agents/") + name);
    // Ends the whole run: without this, a missing data file would look like an empty document in
    // the comparisons.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(name));
    return file.readAll();
}

} // namespace

class LoginFailureLedgerTest : public QObject {
    Q_OBJECT

private slots:
    void recordKeepsTheLatest_data()
    {
        QTest::addColumn<QString>("secondTime");
        QTest::addColumn<QString>("expectedTime");
        QTest::addColumn<QString>("expectedPanel");
        // Only a strictly later time replaces the stored failure, so on a tie both the time and
        // the panel of the first call stay.
        QTest::newRow("same instant keeps the first") << "2025-03-04T09:15:27Z" << "2025-03-04T09:15:27Z" << "P1";
        QTest::newRow("earlier changes nothing") << "2025-03-04T09:15:26Z" << "2025-03-04T09:15:27Z" << "P1";
        QTest::newRow("later replaces") << "2025-03-04T09:15:28Z" << "2025-03-04T09:15:28Z" << "P2";
        // Times are compared to the millisecond in memory, although a ledger that was written and
        // read back has whole seconds only.
        QTest::newRow("a millisecond later replaces") << "2025-03-04T09:15:27.001Z" << "2025-03-04T09:15:27.001Z" << "P2";
    }
    void recordKeepsTheLatest()
    {
        QFETCH(QString, secondTime);
        QFETCH(QString, expectedTime);
        QFETCH(QString, expectedPanel);
        LoginFailureLedger ledger;
        ledger.record(claudeA, at("2025-03-04T09:15:27Z"), "P1");
        ledger.record(claudeA, at(secondTime), "P2");
        QCOMPARE(ledger.failures().size(), 1);
        // Time and panel are compared together, so a record that mixed the new panel with the old
        // time would fail.
        QCOMPARE(ledger.failures().value(claudeA), (LoginFailure{at(expectedTime), expectedPanel}));
    }

    void clearIfRefreshed_data()
    {
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<std::optional<QDateTime>>("lastRefresh");
        QTest::addColumn<bool>("removed");
        // The result tells whether something was removed, so a refresh for a login without a
        // failure gives false.
        QTest::newRow("no failure") << false << std::optional(at("2025-03-04T10:00:00Z")) << false;
        QTest::newRow("no refresh time") << true << std::optional<QDateTime>() << false;
        // A refresh at the very moment of the failure does not clear it; it has to be later.
        QTest::newRow("refresh at the failure") << true << std::optional(at("2025-03-04T09:15:27Z")) << false;
        QTest::newRow("refresh before the failure") << true << std::optional(at("2025-03-04T09:15:26Z")) << false;
        QTest::newRow("refresh a second later") << true << std::optional(at("2025-03-04T09:15:28Z")) << true;
        // The optional has a value here, but the time in it is invalid, and that counts as no
        // refresh time.
        QTest::newRow("invalid refresh time") << true << std::optional(QDateTime()) << false;
    }
    void clearIfRefreshed()
    {
        QFETCH(bool, recorded);
        QFETCH(std::optional<QDateTime>, lastRefresh);
        QFETCH(bool, removed);
        LoginFailureLedger ledger;
        // A failure for another login, there to show that clearing one key leaves the others
        // alone.
        ledger.record(codexB, at("2025-03-04T12:00:00Z"), "other");
        if (recorded)
            ledger.record(claudeA, at("2025-03-04T09:15:27Z"), "P1");
        // A copy to compare with afterwards: a call that returns false must leave the ledger
        // exactly as it was.
        const LoginFailureLedger before = ledger;
        QCOMPARE(ledger.clearIfRefreshed(claudeA, lastRefresh), removed);
        // The failure is still held only if it was recorded and the refresh did not remove it.
        QCOMPARE(ledger.isExpired(claudeA), recorded && !removed);
        QVERIFY(ledger.isExpired(codexB));
        QCOMPARE(ledger == before, !removed);
    }

    void keysAreTextWithoutNormalisation_data()
    {
        QTest::addColumn<LoginKey>("recorded");
        QTest::addColumn<LoginKey>("asked");
        QTest::addColumn<bool>("expired");
        QTest::newRow("same") << claudeA << LoginKey{AgentID::claudeCode, QStringLiteral("/a")} << true;
        // The directory is compared as text: no slash is stripped, no letter case folded and no
        // tilde expanded, even where two spellings could name one directory.
        QTest::newRow("trailing slash") << claudeA << LoginKey{AgentID::claudeCode, QStringLiteral("/a/")} << false;
        QTest::newRow("letter case") << claudeA << LoginKey{AgentID::claudeCode, QStringLiteral("/A")} << false;
        QTest::newRow("other agent") << claudeA << LoginKey{AgentID::codex, QStringLiteral("/a")} << false;
        // QString() placed in the optional makes it present, though the string is null and empty.
        QTest::newRow("absent versus empty") << claudeHome << LoginKey{AgentID::claudeCode, QString()} << false;
        QTest::newRow("empty versus absent") << LoginKey{AgentID::claudeCode, QString()} << claudeHome << false;
        QTest::newRow("tilde") << LoginKey{AgentID::codex, QStringLiteral("~/.codex")}
                               << LoginKey{AgentID::codex, QDir::homePath() + QStringLiteral("/.codex")} << false;
        // Canonically equivalent forms are one key.
        QTest::newRow("composed versus decomposed") << LoginKey{AgentID::codex, QStringLiteral("/homes/caf\u00e9")}
                                                    << LoginKey{AgentID::codex, QStringLiteral("/homes/cafe\u0301")} << true;
    }
    void keysAreTextWithoutNormalisation()
    {
        QFETCH(LoginKey, recorded);
        QFETCH(LoginKey, asked);
        QFETCH(bool, expired);
        LoginFailureLedger ledger;
        ledger.record(recorded, at("2025-03-04T09:15:27Z"), "P1");
        QCOMPARE(ledger.isExpired(asked), expired);
        QCOMPARE(recorded == asked, expired);
        // Equal keys need equal hashes, or a lookup in a hash table could miss the entry. This
        // matters for the composed and decomposed "é", which differ as stored text. Unequal keys
        // may share a hash, so nothing is checked for them.
        if (expired)
            QCOMPARE(qHash(recorded), qHash(asked));
        // Clearing uses the same equality: a key that only looks similar leaves the recorded
        // failure in place.
        ledger.clear(asked);
        QCOMPARE(ledger.isExpired(recorded), !expired);
    }

    void encodesTheDocument()
    {
        LoginFailureLedger ledger;
        // The entries are recorded out of their final order, so the comparison also checks the
        // sorting. The fraction .999 is there to catch rounding, which would move this time into
        // the next day; decodesTheWrittenFile expects 23:59:59.
        ledger.record(codexB, at("2025-03-05T23:59:59.999Z"), "0F0E0D0C-0B0A-4908-8706-050403020100");
        // Times are written in UTC, whatever zone they were recorded in.
        ledger.record(claudeHome, at("2025-03-04T11:15:27.500+02:00"), "6F1C2A9E-0D3B-4E8A-9C57-1B2D3E4F5A60");
        ledger.record(claudeA, at("2025-03-04T07:00:00Z"), "A1B2C3D4-E5F6-4789-8ABC-DEF012345678");

        // The whole text is compared, so indentation, member order and escaping are fixed as well.
        // A change to the layout needs a change to the data file.
        QCOMPARE(QString::fromUtf8(ledger.encodeDocument()), QString::fromUtf8(readTestData("login-failures.json")));
        const QList<LoginFailureLedger::Entry> entries = ledger.sortedEntries();
        QCOMPARE(entries.size(), 3);
        // Entries sort by agent first, and within one agent the absent directory comes before any
        // path.
        QCOMPARE(entries[0].key, claudeHome);
        QCOMPARE(entries[1].key, claudeA);
        QCOMPARE(entries[2].key, codexB);
        // Even without entries the array is opened and closed on separate lines, and the document
        // ends with a line feed.
        QCOMPARE(LoginFailureLedger().encodeDocument(), QByteArray("{\n  \"failures\": [\n  ]\n}\n"));
    }

    void directoriesSortByCodePoint()
    {
        LoginFailureLedger ledger;
        // One time for all entries, so only the directories can decide the order. The emoji's
        // first unit is 0xD83D, below 0xFF21, which is where a comparison by unit would go wrong.
        const QDateTime time = at("2025-03-04T09:15:27Z");
        // U+FF21 (a full-width A) is one UTF-16 unit, U+1F600 two surrogates that
        // sort lower by unit; by code point the emoji comes last.
        for (const QString& dir : {QStringLiteral("/\U0001F600"), QStringLiteral("/\uFF21"), QStringLiteral("/b"), QStringLiteral("/B"), QString()})
            ledger.record(LoginKey{AgentID::codex, dir}, time, dir);
        // Recorded last but expected first, so the order of recording cannot explain the result.
        ledger.record(LoginKey{AgentID::codex, std::nullopt}, time, "none");
        QStringList order;
        // The brackets keep the empty directory, shown as "[]", apart from the absent one.
        for (const LoginFailureLedger::Entry& entry : ledger.sortedEntries())
            order << (entry.key.configDir ? QLatin1Char('[') + *entry.key.configDir + QLatin1Char(']') : QStringLiteral("absent"));
        // "B" (0x42) comes before "b" (0x62), so letter case is not folded in sorting.
        QCOMPARE(order, (QStringList{"absent", "[]", "[/B]", "[/b]", "[/\uFF21]", "[/\U0001F600]"}));
    }

    void roundTripsToWholeSeconds()
    {
        LoginFailureLedger ledger;
        // The fraction is cut, not rounded: 27.750 comes back as 27, where rounding would give 28.
        ledger.record(claudeHome, at("2025-03-04T09:15:27.750Z"), "P1");
        // The double quotes must be escaped in the JSON text and come back unchanged.
        ledger.record(LoginKey{AgentID::codex, QStringLiteral("/Users/me/Agent Homes/it's \"quoted\"")},
                      at("2030-01-01T00:00:00Z"), "P2");
        const Result<LoginFailureLedger> decoded = LoginFailureLedger::decodeDocument(ledger.encodeDocument());
        // Stops here with the decoder's reason if the document was refused, before the result is
        // dereferenced.
        QVERIFY2(decoded.ok(), qPrintable(decoded.reason()));
        LoginFailureLedger expected;
        expected.record(claudeHome, at("2025-03-04T09:15:27Z"), "P1");
        expected.record(LoginKey{AgentID::codex, QStringLiteral("/Users/me/Agent Homes/it's \"quoted\"")}, at("2030-01-01T00:00:00Z"), "P2");
        QCOMPARE(*decoded, expected);
    }

    void decodes_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("count");
        QTest::newRow("empty array") << QByteArray(R"({"failures":[]})") << true << 0;
        // Unknown members are ignored at the top level, in the key and in the failure, and a
        // version number does not cause a refusal.
        QTest::newRow("compact, plain slashes, offset time, unknown members")
            << QByteArray(R"({"version":2,"failures":[{"key":{"agentId":"codex","configDir":"/b","x":1},"failure":{"failedAt":"2025-03-04T11:15:27+02:00","panelId":"P","y":null}}]})")
            << true << 1;
        // A null directory is accepted, while a number in its place is refused further down.
        QTest::newRow("null directory") << QByteArray(R"({"failures":[{"key":{"agentId":"codex","configDir":null},"failure":{"failedAt":"2025-03-04T09:15:27Z","panelId":"P"}}]})") << true << 1;
        QTest::newRow("fraction of a second") << QByteArray(R"({"failures":[{"key":{"agentId":"codex"},"failure":{"failedAt":"2025-03-04T09:15:27.5Z","panelId":"P"}}]})") << true << 1;
        // The member itself is required; a document without it is not read as an empty ledger.
        QTest::newRow("no failures member") << QByteArray(R"({})") << false << 0;
        QTest::newRow("failures null") << QByteArray(R"({"failures":null})") << false << 0;
        QTest::newRow("failures not an array") << QByteArray(R"({"failures":{}})") << false << 0;
        QTest::newRow("entry not an object") << QByteArray(R"({"failures":[1]})") << false << 0;
        QTest::newRow("unknown agent") << QByteArray(R"({"failures":[{"key":{"agentId":"gemini"},"failure":{"failedAt":"2025-03-04T09:15:27Z","panelId":"P"}}]})") << false << 0;
        // Agent ids are matched in exact letter case.
        QTest::newRow("agent capitalised") << QByteArray(R"({"failures":[{"key":{"agentId":"Codex"},"failure":{"failedAt":"2025-03-04T09:15:27Z","panelId":"P"}}]})") << false << 0;
        QTest::newRow("time not a date-time") << QByteArray(R"({"failures":[{"key":{"agentId":"codex"},"failure":{"failedAt":"yesterday","panelId":"P"}}]})") << false << 0;
        // Without a zone the time would not name one instant, so it is refused and not taken as
        // local time.
        QTest::newRow("time without zone") << QByteArray(R"({"failures":[{"key":{"agentId":"codex"},"failure":{"failedAt":"2025-03-04T09:15:27","panelId":"P"}}]})") << false << 0;
        QTest::newRow("time as a number") << QByteArray(R"({"failures":[{"key":{"agentId":"codex"},"failure":{"failedAt":762772527,"panelId":"P"}}]})") << false << 0;
        QTest::newRow("missing panel") << QByteArray(R"({"failures":[{"key":{"agentId":"codex"},"failure":{"failedAt":"2025-03-04T09:15:27Z"}}]})") << false << 0;
        QTest::newRow("missing key") << QByteArray(R"({"failures":[{"failure":{"failedAt":"2025-03-04T09:15:27Z","panelId":"P"}}]})") << false << 0;
        QTest::newRow("directory a number") << QByteArray(R"({"failures":[{"key":{"agentId":"codex","configDir":7},"failure":{"failedAt":"2025-03-04T09:15:27Z","panelId":"P"}}]})") << false << 0;
        // Decoding is all or nothing: the first entry is good, but the second makes the whole
        // document fail.
        QTest::newRow("one bad entry fails all") << QByteArray(R"({"failures":[{"key":{"agentId":"codex"},"failure":{"failedAt":"2025-03-04T09:15:27Z","panelId":"P"}},{"key":{"agentId":"nope"},"failure":{"failedAt":"2025-03-04T09:15:27Z","panelId":"P"}}]})") << false << 0;
        QTest::newRow("not JSON") << QByteArray("{\"failures\": [") << false << 0;
        QTest::newRow("top level array") << QByteArray("[]") << false << 0;
    }
    void decodes()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, ok);
        QFETCH(int, count);
        const Result<LoginFailureLedger> decoded = LoginFailureLedger::decodeDocument(document);
        // The count column matters only for documents that decode; the others must give a reason
        // that is not empty.
        QCOMPARE(decoded.ok(), ok);
        if (ok)
            QCOMPARE(decoded->failures().size(), count);
        else
            QVERIFY(!decoded.reason().isEmpty());
    }

    void decodesTheWrittenFile()
    {
        const Result<LoginFailureLedger> decoded = LoginFailureLedger::decodeDocument(readTestData("login-failures.json"));
        QVERIFY2(decoded.ok(), qPrintable(decoded.reason()));
        QCOMPARE(decoded->failures().size(), 3);
        QCOMPARE(decoded->failures().value(claudeA).panelId, QStringLiteral("A1B2C3D4-E5F6-4789-8ABC-DEF012345678"));
        // Recorded with .999 when the same document is built in encodesTheDocument; read back, the
        // fraction is gone.
        QCOMPARE(decoded->failures().value(codexB).failedAt, at("2025-03-05T23:59:59Z"));
        QVERIFY(decoded->isExpired(claudeHome));
    }

    void duplicateKeysKeepTheLatest_data()
    {
        QTest::addColumn<QString>("firstTime");
        QTest::addColumn<QString>("secondTime");
        QTest::addColumn<QString>("winner");
        QTest::newRow("second later") << "2025-03-04T09:00:00Z" << "2025-03-04T10:00:00Z" << "second";
        QTest::newRow("first later") << "2025-03-04T10:00:00Z" << "2025-03-04T09:00:00Z" << "first";
        // 12:00 at +02:00 is 10:00 UTC, so these are the same instant despite the different text,
        // and the first entry stays, as it does in record().
        QTest::newRow("equal times") << "2025-03-04T10:00:00Z" << "2025-03-04T12:00:00+02:00" << "first";
    }
    void duplicateKeysKeepTheLatest()
    {
        QFETCH(QString, firstTime);
        QFETCH(QString, secondTime);
        QFETCH(QString, winner);
        // The second entry lists the members of its key in the other order, which must still give
        // the same key. Both times are filled in by one arg() call over the joined literal.
        const QString document = QStringLiteral(
            R"({"failures":[{"key":{"agentId":"codex","configDir":"/b"},"failure":{"failedAt":"%1","panelId":"first"}},)"
            R"({"key":{"configDir":"/b","agentId":"codex"},"failure":{"failedAt":"%2","panelId":"second"}}]})").arg(firstTime, secondTime);
        const Result<LoginFailureLedger> decoded = LoginFailureLedger::decodeDocument(document.toUtf8());
        QVERIFY2(decoded.ok(), qPrintable(decoded.reason()));
        // The two entries merge into one instead of making the document invalid.
        QCOMPARE(decoded->failures().size(), 1);
        QCOMPARE(decoded->failures().value(codexB).panelId, winner);
    }
};

QTEST_GUILESS_MAIN(LoginFailureLedgerTest)
#include "tst_LoginFailureLedger.moc"
