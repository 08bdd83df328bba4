// The settings file as Orlo opens and writes it: where QSettings keeps it,
// a write the file did not take, and anything but a regular file in its place.

#include "OrloCore/Foundation/SettingsFile.h"
#include "Support/FifoRescue.h"
#include "Support/TestSupport.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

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

    // What QSettings would wait on for good when it next writes: a lock it
    // can neither take nor judge stale and clear, or a file it would read
    // whole on the main thread. Each is moved aside before a QSettings opens
    // the file, the user is told which and where, and a write then lands
    // (through the lock QSettings takes again). A lock QSettings can use
    // stays; a file over the cap is set aside as one that is not regular.
    void whatQSettingsWouldWaitOnIsSetAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("lock: FIFO") << "fifoLock" << true;
        QTest::newRow("lock: folder") << "folderLock" << true;
        QTest::newRow("lock: link to /dev/zero") << "zeroLock" << true;
        QTest::newRow("lock: mode 000") << "mode000Lock" << true;
        QTest::newRow("lock: another user's") << "otherUsersLock" << true;
        QTest::newRow("lock: an old one of ours") << "staleLock" << false;
        QTest::newRow("file over the cap") << "largeFile" << true;
    }

    void whatQSettingsWouldWaitOnIsSetAside()
    {
        QFETCH(QString, kind);
        QFETCH(bool, setAside);
        QTemporaryDir dir;
        const QString path = dir.filePath("Orlo.ini");
        const QString lock = SettingsFile::lockPath(path);
        const QByteArray native = QFile::encodeName(lock);
        test::writeFile(path, "[General]\nkept=1\n");
        if (kind == u"fifoLock") {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == u"folderLock") {
            QVERIFY(QDir().mkpath(lock));
        } else if (kind == u"zeroLock") {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), lock));
        } else if (kind == u"mode000Lock") {
            test::writeFile(lock, "4242\nhost\nOrlo\n");
            QCOMPARE(::chmod(native.constData(), 0), 0);
        } else if (kind == u"otherUsersLock") {
            // A run under sudo, killed: its lock, of its user.
            test::writeFile(lock, "1\nhost\nOrlo\n");
            if (::chown(native.constData(), ::geteuid() == 0 ? 65534 : 0, ::getegid()) != 0)
                QSKIP("cannot give the lock to another user here");
        } else if (kind == u"staleLock") {
            // Of a process gone, on this machine: QSettings clears it.
            test::writeFile(lock, "2147483000\nOrlo\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        } else {
            QCOMPARE(::truncate(QFile::encodeName(path).constData(), SettingsFile::maxFileBytes + 1), 0);
        }
        QCOMPARE(SettingsFile::isOpenable(path), !setAside);
        const QDateTime time(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
        const SettingsFile::Checked checked = SettingsFile::setAsideIfNotRegular(path, time);
        QVERIFY(!checked.unusable);
        const QString corrupt = QStringLiteral(".corrupt-2026-01-02T03-04-05Z");
        if (!setAside) {
            QVERIFY(!checked.notice());
            return;
        }
        const QString told = checked.notice().value_or(QString());
        if (kind == u"largeFile") {
            QCOMPARE(checked.movedTo, std::optional(path + corrupt));
            QVERIFY2(told.contains(path + corrupt) && told.contains(QStringLiteral("larger than")), qPrintable(told));
        } else {
            QCOMPARE(checked.lockMovedTo, std::optional(lock + corrupt));
            QVERIFY2(told.contains(lock) && told.contains(lock + corrupt), qPrintable(told));
            QVERIFY(!QFileInfo::exists(lock) && !QFileInfo(lock).isSymLink());
        }
        QVERIFY(SettingsFile::isOpenable(path));
        test::FifoRescue rescue(lock + corrupt, std::chrono::seconds(5), false);
        {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue("written", 2);
            QVERIFY(SettingsFile::sync(settings));
        }
        QVERIFY2(!rescue.finish(), "the write waited");
        QVERIFY(QSettings(path, QSettings::IniFormat).value("written").toInt() == 2);
    }

    // A lock that came while running, a FIFO, once held every write for
    // good, the one QSettings makes by itself once the event loop runs after
    // a change included (and the one at quit): it is moved aside, as one found
    // at start is, and the write goes on.
    void aLockThatCameLaterIsMovedAsideAndTheWriteGoesOn_data()
    {
        QTest::addColumn<bool>("deferred");
        QTest::newRow("a write asked for") << false;
        QTest::newRow("QSettings' own deferred write") << true;
    }

    void aLockThatCameLaterIsMovedAsideAndTheWriteGoesOn()
    {
        QFETCH(bool, deferred);
        QTemporaryDir dir;
        const QString path = dir.filePath("Orlo.ini");
        QSettings settings(path, QSettings::IniFormat);
        SettingsFile::guardDeferredWrites(settings);
        settings.setValue("first", 1);
        QVERIFY(SettingsFile::sync(settings));
        test::FifoRescue rescue(SettingsFile::lockPath(path), std::chrono::seconds(5));
        QVERIFY(rescue.isMade());
        settings.setValue("second", 2);
        if (deferred)
            QTest::qWait(200);
        else
            QVERIFY(SettingsFile::sync(settings));
        QVERIFY2(!rescue.finish(), "the write waited on the lock");
        QVERIFY(!QFileInfo::exists(SettingsFile::lockPath(path)));
        QCOMPARE(QDir(dir.path()).entryList({"Orlo.ini.lock.*"}, QDir::System | QDir::Files).size(), 1);
        QCOMPARE(QSettings(path, QSettings::IniFormat).value("second").toInt(), 2);
    }
};

QTEST_GUILESS_MAIN(SettingsFileTest)
#include "tst_SettingsFile.moc"
