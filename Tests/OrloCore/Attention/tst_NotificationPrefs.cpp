/*
 * Checks how notification preferences are read from stored JSON, written back and saved through a
 * store. The decoding test is table driven: a row pairs stored bytes with a function that edits a
 * default value into the expected one. The other tests build their values in code and pass them
 * through encode and decode, or through a store on top of QSettings. Every test opens its own ini
 * file in the temporary directory, so what one writes cannot reach another.
 */
#include "OrloCore/Attention/NotificationPrefs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;
using K = InboxRow::Kind;

class NotificationPrefsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Each stored document and what loads from it: a change of the defaults
    // made by the row, or none when the whole value falls back to them.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<std::function<void(NotificationPrefs&)>>("expected");
        using Change = std::function<void(NotificationPrefs&)>;
        // Typed as Change and not auto: a row's operator<< takes the type of its argument, and a
        // bare lambda would not match the column's type.
        const Change defaults = [](NotificationPrefs&) {};

        QTest::newRow("empty object") << QByteArray("{}") << defaults;
        QTest::newRow("only muted") << QByteArray(R"({"muted":true,"unknown":[1]})")
                                    << Change([](auto& p) { p.muted = true; });
        // Widths are held to -40 to 80 and heights to -8 to 12, so an out-of-range number is moved
        // to the nearest limit and does not reject the document.
        QTest::newRow("nudges clamped high")
            << QByteArray(R"({"notchWidthNudge":200,"notchHeightNudge":20})")
            << Change([](auto& p) { p.storedWidthNudge = 80; p.storedHeightNudge = 12; });
        QTest::newRow("nudges clamped low")
            << QByteArray(R"({"notchWidthNudge":-100,"notchHeightNudge":-9})")
            << Change([](auto& p) { p.storedWidthNudge = -40; p.storedHeightNudge = -8; });
        QTest::newRow("blank screen name") << QByteArray(R"({"notchScreenName":"   "})") << defaults;
        // The doubled backslash leaves a JSON escape in the bytes, which decodes to a line feed,
        // so the row covers trimming of more than spaces.
        QTest::newRow("screen name trimmed") << QByteArray("{\"notchScreenName\":\"  DELL U2720Q\\n\"}")
                                             << Change([](auto& p) { p.storedScreenName = "DELL U2720Q"; });
        // A kind map is stored as a flat array that alternates kind name and value. It loads as
        // written: kinds left out are not filled in, and an empty array gives an empty map.
        QTest::newRow("partial kind map")
            << QByteArray(R"({"notify":["errored",false],"sound":[],"notchDetail":"clean"})")
            << Change([](auto& p) {
                   p.notify = {{K::errored, false}};
                   p.sound = {};
                   p.notchDetail = NotchDetail::clean;
               });
        // A null counts as an absent field, whereas a value of the wrong type resets the whole
        // document, as the rows below show.
        QTest::newRow("null keeps the default") << QByteArray(R"({"muted":null})") << defaults;
        // Any of these resets every field, the valid "muted" included.
        for (const char* bad : {R"({"muted":true,"notify":{"blocked":true}})",
                                R"({"muted":true,"notify":["stuck",true]})", R"({"muted":true,"sound":["blocked"]})",
                                R"({"muted":true,"notchDetail":"full"})", R"({"muted":true,"attentionEnabled":1})",
                                R"({"muted":true,"notchWidthNudge":"3"})", R"({"muted":true,"notchScreenName":3})",
                                "not json"})
            QTest::newRow(bad) << QByteArray(bad) << defaults;
    }

    void decoding()
    {
        QFETCH(QByteArray, stored);
        QFETCH(std::function<void(NotificationPrefs&)>, expected);
        QSettings settings(m_dir.filePath("decoding.ini"), QSettings::IniFormat);
        // Each row overwrites the same key, which is why all rows can share one file.
        settings.setValue(NotificationPrefs::settingsKey, stored);
        NotificationPrefs want;
        expected(want);
        const NotificationPrefs loaded = NotificationPrefs::load(settings);
        QCOMPARE(loaded, want);
        // A kind missing from the map counts as enabled: with only "errored" stored, blocked still
        // notifies.
        QCOMPARE(loaded.notifies(K::blocked), want.notify.value(K::blocked, true));
    }

    void defaultsAndRoundTrip()
    {
        // Nothing was ever written to this file, so load() finds no value and has to return the
        // defaults.
        QSettings empty(m_dir.filePath("empty.ini"), QSettings::IniFormat);
        const NotificationPrefs defaults = NotificationPrefs::load(empty);
        QCOMPARE(defaults, NotificationPrefs{});
        QVERIFY(defaults.attentionEnabled && !defaults.muted && defaults.agentExitedSound);
        QVERIFY(!defaults.turnFinishedSound && !defaults.agentReadySound);
        QCOMPARE(defaults.notchDetail, NotchDetail::detailed);
        for (K kind : InboxRow::allKinds())
            QVERIFY(defaults.notifies(kind) && defaults.sounds(kind));

        NotificationPrefs prefs;
        prefs.muted = true;
        prefs.sound = {{K::awaitingReview, false}};
        prefs.setNotchScreenName(QStringLiteral(" Built-in "));
        // The setters apply the same limits as decoding does: 100 becomes 80 here, and 12.5
        // becomes 12 below.
        prefs.setNotchWidthNudge(100);
        prefs.setNotchHeightNudge(12.5);
        QCOMPARE(prefs.notchWidthNudge(), 80.0);
        QCOMPARE(prefs.notchHeightNudge(), 12.0);
        QCOMPARE(NotificationPrefs::decode(prefs.encode()), prefs);
        // Reads the JSON without decode(), because a round trip would still pass if encode and
        // decode both changed their format.
        const QJsonObject stored = QJsonDocument::fromJson(prefs.encode()).object();
        QCOMPARE(stored["sound"].toArray(), (QJsonArray{"awaitingReview", false}));
        QCOMPARE(stored["notchScreenName"].toString(), QStringLiteral("Built-in"));
        // Without a chosen screen the key is left out altogether, not stored as an empty name.
        QVERIFY(!QJsonDocument::fromJson(NotificationPrefs{}.encode()).object().contains("notchScreenName"));
    }

    void storeSavesChangesOnly()
    {
        const QString path = m_dir.filePath("store.ini");
        {
            // The inner block ends this QSettings, whose destructor writes pending changes, before
            // the path is opened again. The store is declared after the settings it points to, so
            // it is destroyed first.
            QSettings settings(path, QSettings::IniFormat);
            NotificationPrefsStore store(&settings);
            QSignalSpy changed(&store, &NotificationPrefsStore::prefsChanged);
            // The store already holds the defaults, so an equal value neither emits the signal nor
            // creates the key.
            store.setPrefs(NotificationPrefs{});
            QCOMPARE(changed.count(), 0);
            QVERIFY(!settings.contains(NotificationPrefs::settingsKey));
            NotificationPrefs muted;
            muted.muted = true;
            store.setPrefs(muted);
            // The second call passes an equal value, so the two calls give one signal.
            store.setPrefs(muted);
            QCOMPARE(changed.count(), 1);
        }
        QSettings again(path, QSettings::IniFormat);
        QVERIFY(NotificationPrefsStore(&again).prefs().muted);
    }
};

QTEST_GUILESS_MAIN(NotificationPrefsTest)
#include "tst_NotificationPrefs.moc"
