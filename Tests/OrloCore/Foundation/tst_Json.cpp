/*
 * Fixes the rules for reading and writing JSON: what counts as a valid field, how an error names
 * its place, and which bytes come out. A document is parsed first, then an ObjectReader goes over
 * the object and remembers failure, so callers read their fields in a row and ask once at the end.
 * The writing tests compare against the encoder itself, which makes it the reference for the
 * separate string writer.
 */
#include "OrloCore/Foundation/Json.h"

#include <QtTest>

using namespace orlo;

class JsonTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each failing row has a single fault, so the expected message does not depend on the order in
    // which fields are read. Messages begin with the field name and a colon, and only that start
    // is compared.
    void fieldRules_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("errorStart");

        QTest::newRow("all present") << QByteArray(R"({"name":"a","count":3,"flag":true,"nick":"b"})") << true << QString();
        QTest::newRow("optional missing") << QByteArray(R"({"name":"a","count":3,"flag":true})") << true << QString();
        QTest::newRow("optional null") << QByteArray(R"({"name":"a","count":3,"flag":true,"nick":null})") << true << QString();
        // An optional field may be missing or null, but a value of the wrong type is an error and
        // is not treated as absent.
        QTest::newRow("optional wrong type fails the document") << QByteArray(R"({"name":"a","count":3,"flag":true,"nick":5})") << false << QStringLiteral("nick: expected string");
        QTest::newRow("required missing") << QByteArray(R"({"count":3,"flag":true})") << false << QStringLiteral("name: required");
        QTest::newRow("required null") << QByteArray(R"({"name":null,"count":3,"flag":true})") << false << QStringLiteral("name: required");
        QTest::newRow("integer with fraction") << QByteArray(R"({"name":"a","count":3.5,"flag":true})") << false << QStringLiteral("count: expected integer");
        // The value decides, not the spelling: 3.0 is a whole number and passes, 3.5 does not, and
        // the string "3" is not converted.
        QTest::newRow("integer written as float") << QByteArray(R"({"name":"a","count":3.0,"flag":true})") << true << QString();
        QTest::newRow("integer as string") << QByteArray(R"({"name":"a","count":"3","flag":true})") << false << QStringLiteral("count: expected integer");
        QTest::newRow("bool as number") << QByteArray(R"({"name":"a","count":3,"flag":1})") << false << QStringLiteral("flag: expected boolean");
    }

    void fieldRules()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, ok);
        QFETCH(QString, errorStart);

        auto object = json::parseObject(document);
        QVERIFY(object.ok());
        json::ObjectReader reader(*object);
        // The returned values are ignored because this test is about the error the reader keeps.
        // Reading goes on after a failure, and ok() is asked once at the end.
        reader.requiredString(QStringLiteral("name"));
        reader.requiredInteger(QStringLiteral("count"));
        reader.requiredBool(QStringLiteral("flag"));
        reader.optionalString(QStringLiteral("nick"));
        QCOMPARE(reader.ok(), ok);
        if (!ok)
            QVERIFY2(reader.error().startsWith(errorStart), qPrintable(reader.error()));
    }

    void nestedErrorsReachTheTop()
    {
        auto object = json::parseObject(R"({"items":[{"id":"a"},{"id":7}]})");
        QVERIFY(object.ok());
        json::ObjectReader reader(*object);
        QStringList ids;
        // Each element gets a reader of its own, and its error reaches the outer reader with the
        // path put in front. The second element has a number as its id, and indexes start at 0,
        // hence "items[1].id".
        reader.forEach(QStringLiteral("items"), true, [&](json::ObjectReader& item) { ids << item.requiredString(QStringLiteral("id")); });
        QVERIFY(!reader.ok());
        QCOMPARE(reader.error(), QStringLiteral("items[1].id: expected string"));
    }

    void stringCollections()
    {
        auto object = json::parseObject(R"({"list":["a","b"],"bad":["a",1],"env":{"A":"1"},"badEnv":{"A":2}})");
        QVERIFY(object.ok());
        json::ObjectReader good(*object);
        QCOMPARE(good.requiredStringArray(QStringLiteral("list")), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(good.optionalStringMap(QStringLiteral("env"))->value(QStringLiteral("A")), QStringLiteral("1"));
        QVERIFY(good.ok());

        // Every failing case gets a fresh reader, since an error stays with the reader that met it
        // and would blur the next check.
        json::ObjectReader badList(*object);
        badList.optionalStringArray(QStringLiteral("bad"));
        QVERIFY(!badList.ok());
        json::ObjectReader badMap(*object);
        badMap.optionalStringMap(QStringLiteral("badEnv"));
        QCOMPARE(badMap.error(), QStringLiteral("badEnv.A: expected string"));
    }

    void exactIntegers_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("exact");
        QTest::newRow("small") << QJsonValue(42) << true;
        // This is 2^53 + 1, which a double cannot hold: passing through one would round it to
        // 9007199254740992. It counts as exact only while the value is kept as a 64-bit integer.
        QTest::newRow("large 64-bit") << QJsonValue(qint64(9007199254740993)) << true;
        QTest::newRow("fraction") << QJsonValue(0.5) << false;
        // 1e20 is a whole number, but the largest signed 64-bit integer is about 9.2e18.
        QTest::newRow("beyond 64 bits") << QJsonValue(1e20) << false;
        QTest::newRow("string") << QJsonValue(QStringLiteral("1")) << false;
    }

    void exactIntegers()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, exact);
        QCOMPARE(json::exactInteger(value).has_value(), exact);
    }

    void documentsOfTheWrongKind()
    {
        // Valid JSON with the wrong kind of top level fails just as broken JSON does, so a caller
        // that gets a result can rely on its kind.
        QVERIFY(!json::parseObject("[1]").ok());
        QVERIFY(!json::parseArray("{}").ok());
        QVERIFY(!json::parseObject("{").ok());
    }

    void encodingSortsKeys()
    {
        QJsonObject object{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 2}};
        QCOMPARE(json::encodeCompact(object), QByteArray(R"({"a":2,"b":1})"));
        // Only the order of the keys is compared here, which leaves the indentation free to
        // change.
        QVERIFY(json::encodePretty(object).indexOf("\"a\"") < json::encodePretty(object).indexOf("\"b\""));
    }

    // The string writer gives the encoder's bytes: every single UTF-16 unit
    // (controls, quote, backslash, DEL, each surrogate alone, non-characters)
    // and the sequences where units interact.
    void stringsWrittenAsTheEncoderWrites()
    {
        // The encoder takes whole documents, so the string is wrapped in an array and the brackets
        // are cut off again: ["a"] is 5 bytes, and the 3 from index 1 are the quoted string.
        auto encoded = [](const QString& text) {
            const QByteArray wrapped = json::encodeCompact(QJsonArray{text});
            return wrapped.mid(1, wrapped.size() - 2);
        };
        // The buffer starts with one byte already in it, to show that the writer appends. Had it
        // replaced the content, dropping the first byte would remove the opening quote and the
        // comparison would fail.
        auto written = [](const QString& text) {
            QByteArray out("x");
            json::appendString(out, text);
            return out.mid(1);
        };
        // The counter is wider than 16 bits on purpose: a 16-bit one would wrap from 0xffff to 0
        // and the loop would never end.
        for (uint unit = 0; unit <= 0xffff; ++unit) {
            // A string of one unit may be half a surrogate pair, which is not valid text. Such
            // units are kept in the loop because the writer must match the encoder on them too.
            const QString text{QChar(char16_t(unit))};
            if (written(text) != encoded(text))
                QFAIL(qPrintable(QStringLiteral("U+%1: %2 instead of %3").arg(unit, 4, 16, QLatin1Char('0'))
                                     .arg(QString::fromUtf8(written(text)), QString::fromUtf8(encoded(text)))));
        }
        const QString sequences[] = {
            QString(),
            QStringLiteral("plain ascii text, long enough to be one run"),
            QString::fromUtf8("a \"quoted\" \\ path\n\ttab \u2014 \U0001F600 end"),
            QString::fromUtf16(u"\xD83D\xDE00\xD83D"), // a pair, then a high surrogate at the end
            QString::fromUtf16(u"\xDE00\xD83Dx"), // low before high: neither is a pair
            QString::fromUtf16(u"\xD83D\xD83D\xDE00"), // a lone high, then a pair
            QString::fromUtf16(u"\xDBFF\xDFFF\x0001\x007F\x0080"),
        };
        // These cover what single units cannot: whether two neighbouring surrogates form a pair
        // depends on their order and on what stands before them.
        for (const QString& text : sequences)
            QCOMPARE(written(text), encoded(text));
    }
};

QTEST_GUILESS_MAIN(JsonTest)
#include "tst_Json.moc"
