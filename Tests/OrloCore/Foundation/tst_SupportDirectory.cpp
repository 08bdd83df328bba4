/*
 * Checks where the support folder is placed and that one holder at a time can lock it. The path
 * tests pass environment and home in as arguments, so the expected values don't depend on the
 * machine. The lock tests use temporary folders and go through acquire, refusal, release and
 * acquiring again, first within one process and then against a separate one that runs flock.
 */
#include "OrloCore/Foundation/SupportDirectory.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;

using Environment = QMap<QString, QString>;
// Qt Test needs a metatype to carry the map in a column. The alias is required because the comma
// in QMap<QString, QString> would split the macro's arguments.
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
        // A value of blanks counts as not set. Spaces around a real value are trimmed before the
        // tilde is resolved, while a line break is kept as part of the path.
        QTest::newRow("only spaces") << Environment{{key, QStringLiteral("  \t ")}} << QStringLiteral("/home/a") << QStringLiteral("/home/a/.local/share/Orlo");
        QTest::newRow("tilde with spaces") << Environment{{key, QStringLiteral(" ~/data ")}} << QStringLiteral("/home/a") << QStringLiteral("/home/a/data");
        QTest::newRow("trailing slash stays") << Environment{{key, QStringLiteral("/tmp/x/")}} << QStringLiteral("/home/a") << QStringLiteral("/tmp/x/");
        QTest::newRow("relative stays") << Environment{{key, QStringLiteral("data/here")}} << QStringLiteral("/home/a") << QStringLiteral("data/here");
        QTest::newRow("line break kept") << Environment{{key, QStringLiteral("/x\n")}} << QStringLiteral("/home/a") << QStringLiteral("/x\n");
        // Home is joined without tidying, so its trailing slash leads to a double one.
        QTest::newRow("home joined as given") << Environment() << QStringLiteral("/home/a/") << QStringLiteral("/home/a//.local/share/Orlo");
        QTest::newRow("xdg data home") << Environment{{QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/data")}} << QStringLiteral("/home/a") << QStringLiteral("/data/Orlo");
        // A relative XDG_DATA_HOME falls back to the default, unlike a relative ORLO_SUPPORT_DIR,
        // which is used as given.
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
        // The folder is not created beforehand, so acquire has to cope with one that does not
        // exist yet.
        const QString support = dir.filePath(QStringLiteral("support"));
        SingleInstanceLock first(support);
        QVERIFY(first.acquire().ok());
        QVERIFY(first.isHeld());
        QVERIFY(QFile::exists(first.lockPath()));

        SingleInstanceLock second(support);
        // Both locks belong to this process, so the refusal names our own pid. A lock type owned
        // by the process as a whole, such as a POSIX record lock, would let the second one
        // through.
        auto refused = second.acquire();
        QVERIFY(!refused.ok());
        QVERIFY2(refused.reason().contains(QStringLiteral("already running (process %1)").arg(QCoreApplication::applicationPid())),
                 qPrintable(refused.reason()));

        // Released: the file goes and the folder is free for the next.
        first.release();
        QVERIFY(!QFile::exists(first.lockPath()));
        QVERIFY(second.acquire().ok());
    }

    // What another process left or holds decides, not the file's text.
    void aLockIsHeldOnlyByALiveProcess()
    {
        QTemporaryDir dir;
        SingleInstanceLock lock(dir.path());
        // A file a process that died left behind, naming a process that may
        // be anything by now.
        QFile left(lock.lockPath());
        QVERIFY(left.open(QIODevice::WriteOnly));
        // Pid 1 exists on a running system, so judging by the text would refuse the folder.
        left.write("1\nOrlo\nsomewhere\n");
        left.close();
        QVERIFY(lock.acquire().ok());
        lock.release();

        // Held by another live process.
        QProcess holder;
        // flock(1) itself holds it (-o: not the command it runs).
        holder.start(QStringLiteral("flock"), {QStringLiteral("-o"), lock.lockPath(), QStringLiteral("sh"), QStringLiteral("-c"),
                                               QStringLiteral("echo held; exec sleep 5")});
        // "held" is printed by the command flock starts after taking the lock, so from here on the
        // lock is known to be taken.
        QVERIFY(holder.waitForReadyRead(10000));
        QVERIFY2(holder.readAllStandardOutput().contains("held"), holder.readAllStandardError().constData());
        const Status refused = lock.acquire();
        QVERIFY(!refused.ok());
        QVERIFY(refused.reason().contains(QStringLiteral("already running")));
        // Because of -o the sleep has no copy of the lock's descriptor. Otherwise it would keep
        // the folder locked after flock itself was killed.
        holder.kill();
        QVERIFY(holder.waitForFinished());
        // Its end frees the folder at once.
        QVERIFY(lock.acquire().ok());
    }
};

QTEST_GUILESS_MAIN(SupportDirectoryTest)
#include "tst_SupportDirectory.moc"
