#include "OrloCore/Foundation/SupportDirectory.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;

using Environment = QMap<QString, QString>;
Q_DECLARE_METATYPE(Environment)

class SupportDirectoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void path_data()
    {
        QTest::addColumn<Environment>("environment");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("expected");

        const QString key = QStringLiteral("ORLO_SUPPORT_DIR");
        QTest::newRow("not set") << Environment() << QStringLiteral("/home/a") << QStringLiteral("/home/a/.local/share/Orlo");
        QTest::newRow("only spaces") << Environment{{key, QStringLiteral("  \t ")}} << QStringLiteral("/home/a") << QStringLiteral("/home/a/.local/share/Orlo");
        QTest::newRow("tilde with spaces") << Environment{{key, QStringLiteral(" ~/data ")}} << QStringLiteral("/home/a") << QStringLiteral("/home/a/data");
        QTest::newRow("trailing slash stays") << Environment{{key, QStringLiteral("/tmp/x/")}} << QStringLiteral("/home/a") << QStringLiteral("/tmp/x/");
        QTest::newRow("relative stays") << Environment{{key, QStringLiteral("data/here")}} << QStringLiteral("/home/a") << QStringLiteral("data/here");
        QTest::newRow("line break kept") << Environment{{key, QStringLiteral("/x\n")}} << QStringLiteral("/home/a") << QStringLiteral("/x\n");
        QTest::newRow("home joined as given") << Environment() << QStringLiteral("/home/a/") << QStringLiteral("/home/a//.local/share/Orlo");
        QTest::newRow("xdg data home") << Environment{{QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/data")}} << QStringLiteral("/home/a") << QStringLiteral("/data/Orlo");
        QTest::newRow("relative xdg data home ignored") << Environment{{QStringLiteral("XDG_DATA_HOME"), QStringLiteral("data")}} << QStringLiteral("/home/a") << QStringLiteral("/home/a/.local/share/Orlo");
    }

    void path()
    {
        QFETCH(Environment, environment);
        QFETCH(QString, home);
        QFETCH(QString, expected);
        QCOMPARE(SupportDirectory::path(environment, home), expected);
    }

    void oneLockPerFolder()
    {
        QTemporaryDir dir;
        const QString support = dir.filePath(QStringLiteral("support"));
        SingleInstanceLock first(support);
        QVERIFY(first.acquire().ok());
        QVERIFY(first.isHeld());

        SingleInstanceLock second(support);
        auto refused = second.acquire();
        QVERIFY(!refused.ok());
        QVERIFY(refused.reason().contains(QStringLiteral("already running")));
    }
};

QTEST_GUILESS_MAIN(SupportDirectoryTest)
#include "tst_SupportDirectory.moc"
