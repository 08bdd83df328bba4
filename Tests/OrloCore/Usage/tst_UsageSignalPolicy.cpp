/*
 * Checks the rules that decide whether a usage signal is configured, switched on and due. config()
 * runs once per row of config_data() and looks only at whether a configuration comes back, while
 * days() holds one moment near midnight against several last-sent days.
 */
#include "OrloCore/Usage/UsageSignalPolicy.h"

#include <QTimeZone>
#include <QtTest>

using namespace orlo;

class UsageSignalPolicyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void config_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("configured");
        const QVariantMap good{{"OrloSupabaseURL", "https://usage.example"}, {"OrloSupabaseKey", "key"}};
        QTest::newRow("shipping build") << good << "com.tovin.orlo" << true;
        // The settings are the good ones, so the longer identifier alone must rule this build out;
        // matching on the start of the identifier would let it through.
        QTest::newRow("development build") << good << "com.tovin.orlo.dev" << false;
        QTest::newRow("no identifier") << good << "" << false;
        QTest::newRow("empty key") << QVariantMap{{"OrloSupabaseURL", "https://usage.example"}, {"OrloSupabaseKey", ""}}
                                   << "com.tovin.orlo" << false;
        // QVariant would turn the number 3 into the text "3", so this row guards against an
        // address accepted through that conversion.
        QTest::newRow("address not text") << QVariantMap{{"OrloSupabaseURL", 3}, {"OrloSupabaseKey", "key"}}
                                           << "com.tovin.orlo" << false;
        QTest::newRow("no address") << QVariantMap{{"OrloSupabaseKey", "key"}} << "com.tovin.orlo" << false;
    }
    void config()
    {
        QFETCH(QString, identifier);
        QFETCH(QVariantMap, info);
        QFETCH(bool, configured);
        // The column holds a plain QString, so an empty cell stands for having no identifier at
        // all.
        const auto config =
            UsageSignalConfig::from(info, identifier.isEmpty() ? std::nullopt : std::optional<QString>(identifier));
        QCOMPARE(config.has_value(), configured);
    }

    void days()
    {
        // 00:30 on 1 March, five hours east of Greenwich, is still 29 February in UTC.
        const QDateTime east(QDate(2024, 3, 1), QTime(0, 30), QTimeZone(5 * 3600));
        QCOMPARE(UsageSignalPolicy::utcDay(east), QStringLiteral("2024-02-29"));
        // A signal is due when none was sent before or the last day differs from the UTC day: 28
        // February is due, 29 February is not.
        QVERIFY(UsageSignalPolicy::shouldSendActive(std::nullopt, east));
        QVERIFY(!UsageSignalPolicy::shouldSendActive(QStringLiteral("2024-02-29"), east));
        QVERIFY(UsageSignalPolicy::shouldSendActive(QStringLiteral("2024-02-28"), east));
        // A choice never made counts as off, just like false.
        QVERIFY(!UsageSignalPolicy::isEnabled(std::nullopt));
        QVERIFY(!UsageSignalPolicy::isEnabled(false));
        QVERIFY(UsageSignalPolicy::isEnabled(true));
    }
};

QTEST_GUILESS_MAIN(UsageSignalPolicyTest)
#include "tst_UsageSignalPolicy.moc"
