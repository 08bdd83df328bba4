// The settings file as Orlo opens and writes it: where QSettings keeps it,
// a write the file did not take, and anything but a regular file in its place.

#include "OrloCore/Foundation/SettingsFile.h"
#include "Support/TestSupport.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace orlo;

class SettingsFileTest : public QObject {
    Q_OBJECT

private slots:
    // The path worked out without opening is the one QSettings opens.
    void defaultPathIsQSettingsOwn()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orlo"), QStringLiteral("Orlo"));
        QCOMPARE(SettingsFile::defaultPath(), settings.fileName());
    }

    // A folder that is a regular file: the write fails and says so.
    void aWriteTheFileRefusesFails()
    {
        QTemporaryDir dir;
        test::writeFile(dir.filePath("blocker"), "not a folder");
        QSettings settings(dir.filePath("blocker/prefs.ini"), QSettings::IniFormat);
        settings.setValue("key", 1);
        const Status synced = SettingsFile::sync(settings);
        QVERIFY(!synced);
        QVERIFY2(synced.reason().contains(dir.filePath("blocker/prefs.ini")), qPrintable(synced.reason()));

        // Room again (the folder made): QSettings still reports its first
        // error, but the next write lands and says so, whatever its type;
        // one that fails again still fails.
        QVERIFY(QFile::remove(dir.filePath("blocker")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("blocker")));
        settings.setValue("flag", true);
        settings.setValue("size", 14.5);
        settings.setValue("bytes", QByteArray("{\"a\":1}"));
        settings.setValue("list", QStringList{"a", "b"});
        QVERIFY(SettingsFile::sync(settings));
        QCOMPARE(QSettings(dir.filePath("blocker/prefs.ini"), QSettings::IniFormat).value("size").toDouble(), 14.5);
        settings.remove("flag");
        QVERIFY(SettingsFile::sync(settings));
        QVERIFY(!QSettings(dir.filePath("blocker/prefs.ini"), QSettings::IniFormat).contains("flag"));
        QVERIFY(QDir(dir.filePath("blocker")).removeRecursively());
        test::writeFile(dir.filePath("blocker"), "not a folder again");
        settings.setValue("key", 2);
        QVERIFY(!SettingsFile::sync(settings));

        QSettings good(dir.filePath("prefs.ini"), QSettings::IniFormat);
        good.setValue("key", 1);
        QVERIFY(SettingsFile::sync(good));
        QVERIFY(QFileInfo(dir.filePath("prefs.ini")).isFile());
    }

    // A FIFO or a folder is moved aside, a regular file or a link to one stays.
    void onlyARegularFileStays()
    {
        QTemporaryDir dir;
        const QDateTime time(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
        const QString fifo = dir.filePath("fifo.ini");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString folder = dir.filePath("folder.ini");
        QVERIFY(QDir().mkpath(folder));
        const QString regular = dir.filePath("regular.ini");
        test::writeFile(regular, "[General]\nkey=1\n");
        const QString link = dir.filePath("link.ini");
        QVERIFY(QFile::link(regular, link));
        for (const QString& moved : {fifo, folder}) {
            const SettingsFile::Checked checked = SettingsFile::setAsideIfNotRegular(moved, time);
            QCOMPARE(checked.movedTo, std::optional(moved + QStringLiteral(".corrupt-2026-01-02T03-04-05Z")));
            QVERIFY(!QFileInfo::exists(moved));
            QVERIFY(checked.notice() && checked.notice()->contains(*checked.movedTo));
        }
        for (const QString& kept : {regular, link, dir.filePath("missing.ini")}) {
            const SettingsFile::Checked checked = SettingsFile::setAsideIfNotRegular(kept, time);
            QVERIFY(!checked.movedTo && !checked.unusable && !checked.notice());
        }
        QVERIFY(QFileInfo(link).isSymLink());
    }
};

QTEST_GUILESS_MAIN(SettingsFileTest)
#include "tst_SettingsFile.moc"
