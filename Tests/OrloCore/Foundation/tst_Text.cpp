/*
 * Checks the text helpers for grapheme clusters, lower-casing, code point order, whitespace and
 * ISO 8601 times. Where Qt has a slower or more general answer, the tests use it as the reference:
 * the boundary finder, toLower and the UCS-4 form are compared with the helpers over all code
 * points or over a list of awkward strings. The remaining tests pin single values, among them the
 * cases where UTF-16 units, code points and visible characters differ.
 */
#include "OrloCore/Foundation/Text.h"

#include <QtTest>

using namespace orlo;

class TextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void graphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("firstTwo");
        QTest::newRow("ascii") << QStringLiteral("abc") << 3 << QStringLiteral("ab");
        // The accent joins the e before it, so three code points make two clusters and the first
        // two are the whole string.
        QTest::newRow("combining accent") << QStringLiteral("e\u0301x") << 2 << QStringLiteral("e\u0301x");
        // Zero-width joiners tie three emoji into one cluster of eight UTF-16 units. The
        // exclamation mark is the second.
        QTest::newRow("family emoji") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467!") << 2
                                     << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467!");
        // Two regional indicators pair up into one flag.
        QTest::newRow("flag") << QStringLiteral("\U0001F1EB\U0001F1F7a") << 2 << QStringLiteral("\U0001F1EB\U0001F1F7a");
        QTest::newRow("empty") << QString() << 0 << QString();
    }

    void graphemes()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, firstTwo);
        QCOMPARE(text::graphemeCount(text), qsizetype(count));
        QCOMPARE(text::graphemePrefix(text, 2), firstTwo);
    }

    // Whenever the walk takes every code point as a cluster of its own, the
    // Unicode boundary rules agree, for every character beside itself and others.
    void simpleGraphemesAgreeWithTheBoundaryRules()
    {
        int simple = 0;
        for (char32_t c = 1; c <= 0x10FFFF; ++c) {
            // Surrogates are halves of UTF-16 pairs, not characters, so they are left out.
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const QString one = QString::fromUcs4(&c, 1);
            // Puts the character after and before a plain letter, beside itself, and before a
            // non-ASCII letter, since joining can depend on either neighbour.
            const QString sample = QStringLiteral("x") + one + QStringLiteral("y") + one + one + QStringLiteral("\u00e9");
            if (!text::hasOnlySimpleGraphemes(sample))
                continue;
            ++simple;
            QList<qsizetype> walked;
            text::forEachGrapheme(sample, [&](qsizetype, qsizetype end) { walked.append(end); });
            QList<qsizetype> expected;
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, sample);
            for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary())
                expected.append(end);
            if (walked != expected)
                QFAIL(qPrintable(QStringLiteral("U+%1 joins a neighbour").arg(quint32(c), 4, 16, QLatin1Char('0'))));
        }
        // Samples the shortcut declines are skipped above, so a check that declined nearly
        // everything would pass without comparing anything. This floor prevents that.
        QVERIFY(simple > 200000);
    }

    void loweredMatchesTheFullMapping()
    {
        for (char32_t c = 1; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            // Capitals on both sides make sure the text around the character is lowered too,
            // whichever way the character itself is handled.
            const QString one = QStringLiteral("Ab") + QString::fromUcs4(&c, 1) + QStringLiteral("Z");
            if (text::lowered(one) != one.toLower())
                QFAIL(qPrintable(QStringLiteral("U+%1 is lowered otherwise").arg(quint32(c), 4, 16, QLatin1Char('0'))));
        }
        // U+0130 lowers to two code points, so the result can be longer than the input. U+10400
        // takes a surrogate pair, which has to be mapped as one character.
        QCOMPARE(text::lowered(QStringLiteral("\u0130STANBUL \U00010400")), QStringLiteral("i\u0307stanbul \U00010428"));
    }

    void truncationNeverSplitsACharacter()
    {
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        // The ellipsis counts towards the limit: three families cut to 2 leave one family and the
        // ellipsis. Text within the limit comes back unchanged.
        QCOMPARE(text::truncatedGraphemes(family + family + family, 2), family + QStringLiteral("…"));
        QCOMPARE(text::truncatedGraphemes(QStringLiteral("short"), 10), QStringLiteral("short"));
    }

    void codePointOrder()
    {
        // U+1F600 is above U+FF5E, although its first UTF-16 unit (0xD83D) is below.
        const QString emoji = QStringLiteral("\U0001F600");
        const QString fullwidth = QStringLiteral("\uFF5E");
        // QString's own order goes by UTF-16 units and gives the opposite answer, so it cannot
        // stand in for compareCodePoints.
        QVERIFY(emoji < fullwidth);
        QCOMPARE(text::compareCodePoints(emoji, fullwidth), 1);
        QCOMPARE(text::compareCodePoints(QStringLiteral("ab"), QStringLiteral("abc")), -1);
        QCOMPARE(text::compareCodePoints(QStringLiteral("x"), QStringLiteral("x")), 0);

        // Every pair agrees with comparing the strings' UCS-4 forms, where half
        // of a pair alone reads as U+FFFD: pairs sharing their first half, a
        // lone half at the end or before a pair, and one string the other's start.
        const QChar high(0xD83D), low(0xDE00), otherLow(0xDE01);
        const QList<QString> strings{
            QString(),
            QStringLiteral("a"),
            QStringLiteral("ab"),
            QString(high) + low,
            QString(high) + otherLow,
            QString(high),
            QString(high) + high + low,
            QString(low),
            QStringLiteral("a") + high,
            QStringLiteral("a") + high + low,
            QStringLiteral("a\uFFFD"),
            QStringLiteral("a\uFFFDb"),
            QStringLiteral("a\uFF5E"),
            QStringLiteral("a\uD7FF"),
        };
        // Shows the raw units in hex, since a lone half cannot be printed as readable text in a
        // failure message.
        const auto units = [](const QString& text) {
            return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2).toHex();
        };
        // Pairs are tried in both orders and against themselves, so a result that is not mirrored
        // when the arguments swap is caught.
        for (const QString& a : strings) {
            for (const QString& b : strings) {
                const QList<uint> left = a.toUcs4(), right = b.toUcs4();
                const bool less = std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
                const int expected = less ? -1 : (left == right ? 0 : 1);
                QVERIFY2(text::compareCodePoints(a, b) == expected, units(a) + " against " + units(b));
            }
        }
    }

    void whitespaceSets()
    {
        const QString padded = QStringLiteral("\u00A0\t x \u3000\n");
        // Without newlines in the set, trimming at the back stops at once at the final line break,
        // which also shields the spaces before it.
        QCOMPARE(text::trimmedWhitespace(padded), QStringLiteral("x \u3000\n"));
        QCOMPARE(text::trimmedWhitespaceAndNewlines(padded), QStringLiteral("x"));
        QVERIFY(!text::isWhitespace(U'\n'));
        QVERIFY(text::isWhitespaceOrNewline(U'\u2028'));
    }

    void iso8601_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<qint64>("msecs"); // -1: no value
        const qint64 base = QDateTime(QDate(2026, 12, 14), QTime(8, 25, 5), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("zulu") << QStringLiteral("2026-12-14T08:25:05Z") << base;
        QTest::newRow("fraction") << QStringLiteral("2026-12-14T08:25:05.123Z") << base + 123;
        // Digits past the milliseconds add nothing: .123456 gives 123 ms.
        QTest::newRow("long fraction") << QStringLiteral("2026-12-14T08:25:05.123456Z") << base + 123;
        // 10:25:05 at two hours ahead of UTC is 08:25:05 UTC, the same instant as base.
        QTest::newRow("offset") << QStringLiteral("2026-12-14T10:25:05+02:00") << base;
        QTest::newRow("no zone") << QStringLiteral("2026-12-14T08:25:05") << qint64(-1);
        QTest::newRow("trailing text") << QStringLiteral("2026-12-14T08:25:05Zx") << qint64(-1);
        // A day the month lacks is rejected, not rolled over into March.
        QTest::newRow("invalid date") << QStringLiteral("2026-02-30T08:25:05Z") << qint64(-1);
    }

    void iso8601()
    {
        QFETCH(QString, input);
        QFETCH(qint64, msecs);
        auto parsed = text::parseIso8601(input);
        if (msecs < 0) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(parsed->toMSecsSinceEpoch(), msecs);
    }

    void iso8601Formatting()
    {
        const QDateTime time = QDateTime(QDate(2026, 12, 14), QTime(8, 25, 5, 42), Qt::UTC);
        QCOMPARE(text::formatIso8601(time), QStringLiteral("2026-12-14T08:25:05Z"));
        // Milliseconds appear on request, padded to three digits, so 42 becomes .042. By default
        // they are dropped.
        QCOMPARE(text::formatIso8601(time, true), QStringLiteral("2026-12-14T08:25:05.042Z"));
        // The time reads 09:25:05 at this offset, but the output is converted back to UTC.
        QCOMPARE(text::formatIso8601(time.toOffsetFromUtc(3600)), QStringLiteral("2026-12-14T08:25:05Z"));
    }
};

QTEST_GUILESS_MAIN(TextTest)
#include "tst_Text.moc"
