/*
 * Checks how release notes are parsed, ordered, selected and announced. Version strings become
 * lists of numbers through ordinal(), isOlder() compares such lists, and spanning() picks the
 * notes between two versions. decodeList() turns JSON into notes or an empty list, and
 * ReleaseNotesStore remembers the last version in QSettings, so the order of its calls matters.
 */
#include "OrloCore/Releases/ReleaseNote.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;

namespace {

ReleaseNote note(const QString& version, QList<ReleaseNote::Category> categories = {{QStringLiteral("Fixes"), {QStringLiteral("x")}}})
{
    return {version, 1, QStringLiteral("2026-01-01"), std::move(categories)};
}

QStringList versions(const QList<ReleaseNote>& notes)
{
    QStringList result;
    for (const ReleaseNote& n : notes)
        result.append(n.version);
    return result;
}

} // namespace

class ReleaseNotesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ordinals_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QList<qint64>>("components"); // empty: none
        QTest::newRow("plain") << "1.4.2" << QList<qint64>{1, 4, 2};
        QTest::newRow("v prefix") << "v2.0" << QList<qint64>{2, 0};
        // The parts are numbers, not digits, so "10" is one component with the value ten.
        QTest::newRow("ten") << "1.10" << QList<qint64>{1, 10};
        QTest::newRow("empty") << "" << QList<qint64>{};
        QTest::newRow("bare v") << "v" << QList<qint64>{};
        QTest::newRow("double dot") << "1..2" << QList<qint64>{};
        QTest::newRow("trailing dot") << "1.2." << QList<qint64>{};
        QTest::newRow("suffix") << "1.2-beta" << QList<qint64>{};
        QTest::newRow("space") << "1.2 " << QList<qint64>{};
        QTest::newRow("capital V") << "V1.2" << QList<qint64>{};
    }
    void ordinals()
    {
        QFETCH(QString, version);
        QFETCH(QList<qint64>, components);
        const auto parsed = ReleaseNote::ordinal(version);
        // An empty list in the table stands for no result, so such rows check that parsing was
        // refused.
        if (components.isEmpty())
            QVERIFY(!parsed);
        else
            QCOMPARE(parsed, std::optional<QList<qint64>>(components));
        // Missing trailing parts count as zero, so 1.2 is not older than 1.2.0. The next check
        // fails if parts are compared as text, where "9" sorts after "10".
        QVERIFY(!ReleaseNote::isOlder({1, 2}, {1, 2, 0}));
        QVERIFY(ReleaseNote::isOlder({1, 9}, {1, 10}));
    }

    void spans()
    {
        // The list runs from old to new, with one entry that is no version and 1.3 twice. Going
        // from 1.2.0 to v1.4 leaves out the starting version, includes the target, skips "broken",
        // keeps both 1.3 entries and returns the newest first.
        const QList<ReleaseNote> notes{note("1.2.0"), note("1.3"), note("v1.4"), note("broken"), note("1.3"), note("1.5")};
        QCOMPARE(versions(ReleaseNote::spanning(QStringLiteral("1.2.0"), QStringLiteral("v1.4"), notes)),
                 (QStringList{"v1.4", "1.3", "1.3"}));
        // No usable previous version, or a downgrade: the current note alone.
        QCOMPARE(versions(ReleaseNote::spanning(std::nullopt, QStringLiteral("1.3"), notes)), QStringList{"1.3"});
        // When only the current note is wanted, a single entry comes back although 1.3 is listed
        // twice.
        QCOMPARE(versions(ReleaseNote::spanning(QStringLiteral("1.5"), QStringLiteral("1.3"), notes)), QStringList{"1.3"});
        QCOMPARE(versions(ReleaseNote::spanning(QStringLiteral("nope"), QStringLiteral("1.3"), notes)), QStringList{"1.3"});
        // The current version must be listed exactly.
        QVERIFY(ReleaseNote::spanning(QStringLiteral("1.0"), QStringLiteral("1.4"), notes).isEmpty());
    }

    void fileDecodesWholeOrNothing()
    {
        // An unknown key such as "extra" and an empty category list are both accepted.
        const QByteArray good = R"([{"version":"1.0","build":3,"date":"today","categories":[{"name":"Fixes","items":["a","b"]}]},
                                    {"version":"v1.1","build":4,"date":"later","categories":[], "extra": 1}])";
        const QList<ReleaseNote> notes = ReleaseNote::decodeList(good);
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes[0].categories[0].items, (QStringList{"a", "b"}));
        QVERIFY(ReleaseNote::decodeList(R"([{"version":"1.0","date":"x","categories":[]}])").isEmpty()); // no build
        // The build must be a whole number; 1.5 is refused, not rounded. One bad entry empties the
        // whole result.
        QVERIFY(ReleaseNote::decodeList(R"([{"version":"1.0","build":1.5,"date":"x","categories":[]}])").isEmpty());
        // The top level must be an array, so a lone object gives no notes.
        QVERIFY(ReleaseNote::decodeList(R"({"version":"1.0"})").isEmpty());
    }

    void announcesOnceAfterAChange()
    {
        QTemporaryDir dir;
        // A file in the temporary folder keeps the test away from the user's settings and makes
        // the first call see an empty store. The store is given a pointer to the settings, so they
        // are declared first and outlive it.
        QSettings settings(dir.filePath(QStringLiteral("orlo.ini")), QSettings::IniFormat);
        ReleaseNotesStore store(&settings);
        // Each call also records the version it is given. The first has nothing to compare with
        // and stays silent, but its 0.1.0 is what the later announcement reports as the previous
        // version.
        QVERIFY(!store.versionToAnnounce(QStringLiteral("0.1.0"))); // first start
        QVERIFY(!store.versionToAnnounce(QStringLiteral("0.1.0"))); // same version
        QCOMPARE(store.versionToAnnounce(QStringLiteral("0.2.0")),
                 std::optional<ReleaseNotesStore::Announcement>({QStringLiteral("0.1.0"), QStringLiteral("0.2.0")}));
        // The call before this one stored 0.2.0, so the same change is not announced again.
        QVERIFY(!store.versionToAnnounce(QStringLiteral("0.2.0")));
    }
};

QTEST_GUILESS_MAIN(ReleaseNotesTest)
#include "tst_ReleaseNotes.moc"
