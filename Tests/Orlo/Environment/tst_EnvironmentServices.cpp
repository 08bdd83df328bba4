/*
 * These tests run each service against real inputs in place of mocks: scripts in a temporary
 * folder, a private D-Bus daemon, FIFOs and live timers. The test functions share no state, so
 * each builds its own folder, processes or signal and can run alone. Work that finishes elsewhere,
 * such as a spawned script, a delayed refresh or a bus message, is polled with a time limit while
 * the event loop keeps running.
 */
#include "Orlo/Environment/DevTools.h"
#include "Orlo/Environment/DockBadge.h"
#include "Orlo/Environment/MachineIdentity.h"
#include "Orlo/Environment/SessionRefreshSignal.h"
#include "Support/PlantedFile.h"
#include "Support/TestSupport.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace orlo;

// Lets the optional be used as a column type by addColumn and QFETCH.
Q_DECLARE_METATYPE(std::optional<orlo::DevTools>)

namespace {

// Sets the owner's execute bit so the file can be started through its #! line. The file lives only
// as long as the caller's temporary folder.
QString script(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.filePath(name);
    test::writeFile(path, body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

class EnvironmentServicesTest : public QObject {
    Q_OBJECT

private slots:
    void devToolsFromTheBuildsFacts_data()
    {
        QTest::addColumn<QVariant>("switch_");
        QTest::addColumn<QVariant>("root");
        QTest::addColumn<std::optional<DevTools>>("expected");
        const auto on = std::optional<DevTools>(DevTools{QStringLiteral("/src/orlo")});
        // Letter case in the switch does not matter, and spaces and tabs around the root are
        // dropped: " /src/orlo\t" gives "/src/orlo".
        QTest::newRow("YES in capitals") << QVariant("YES") << QVariant(" /src/orlo\t") << on;
        QTest::newRow("boolean") << QVariant(true) << QVariant("/src/orlo") << on;
        QTest::newRow("no") << QVariant("no") << QVariant("/src/orlo") << std::optional<DevTools>();
        QTest::newRow("0") << QVariant("0") << QVariant("/src/orlo") << std::optional<DevTools>();
        QTest::newRow("missing") << QVariant() << QVariant("/src/orlo") << std::optional<DevTools>();
        QTest::newRow("blank root") << QVariant("1") << QVariant("   ") << std::optional<DevTools>();
        // Only spaces and tabs are trimmed. QString::trimmed() would also remove the line break
        // and fail this row.
        QTest::newRow("line break kept") << QVariant("1") << QVariant("/src/orlo\n")
                                         << std::optional<DevTools>(DevTools{QStringLiteral("/src/orlo\n")});
    }

    void devToolsFromTheBuildsFacts()
    {
        QFETCH(QVariant, switch_);
        QFETCH(QVariant, root);
        QFETCH(std::optional<DevTools>, expected);
        QVariantMap info;
        // An invalid variant leaves the key out altogether, so the "missing" row covers an absent
        // key and not an empty value.
        if (switch_.isValid())
            info.insert(QStringLiteral("OrloDevTools"), switch_);
        info.insert(QStringLiteral("OrloRepoRoot"), root);
        QCOMPARE(DevTools::from(info), expected);
    }

    void theRebuildScriptRunsByItsOwnInterpreter()
    {
        QTemporaryDir dir;
        // Writes to stdout, then stderr, then stdout again, so the expected text holds only if
        // both streams are merged in the order written.
        const QString failing = script(dir, QStringLiteral("dev-run.sh"),
                                       "#!/bin/sh\necho \"args:$*\"\necho oops >&2\necho after\nexit 2\n");
        DevTools::BuildResult result = DevTools::runScript(failing, QStringLiteral("wt-a"), true);
        QCOMPARE(result.status, 2);
        QCOMPARE(result.output, QStringLiteral("args:wt-a --build-only\noops\nafter\n"));
        // With no name, no empty argument may be passed either: "$*" would then give "args:
        // --build-only", with an extra space.
        QCOMPARE(DevTools::runScript(failing, std::nullopt, true).output.section('\n', 0, 0),
                 QStringLiteral("args:--build-only"));

        // Octal 377 and 376 are bytes that never occur in UTF-8. Undecodable output comes back
        // empty, while the exit status is still reported.
        const QString binary = script(dir, QStringLiteral("binary.sh"), "#!/bin/sh\nprintf '\\377\\376'\nexit 1\n");
        QCOMPARE(DevTools::runScript(binary, std::nullopt, true), (DevTools::BuildResult{1, QString()}));

        // A script that cannot be started has no exit status of its own, so runScript reports 1
        // with a message naming the path, and spawnScript returns false.
        const QString missing = dir.filePath(QStringLiteral("absent.sh"));
        result = DevTools::runScript(missing, std::nullopt, true);
        QCOMPARE(result.status, 1);
        QVERIFY(result.output.startsWith(QStringLiteral("Couldn't run ") + missing + QStringLiteral(": ")));
        QVERIFY(!DevTools::spawnScript(missing, std::nullopt));

        const QString marker = dir.filePath(QStringLiteral("spawned"));
        const QString spawned = script(dir, QStringLiteral("spawn.sh"),
                                       QStringLiteral("#!/bin/sh\necho \"$*\" > '%1'\n").arg(marker).toUtf8());
        QVERIFY(DevTools::spawnScript(spawned, QStringLiteral("wt-b")));
        // Polled because the script runs on its own after spawnScript returns. The exact match
        // also shows that no --build-only was added.
        QTRY_COMPARE(test::readFile(marker), QByteArray("wt-b\n"));
    }

    void refreshRequestsAreCoalesced()
    {
        SessionRefreshSignal signal;
        QList<qint64> calls;
        QElapsedTimer clock;
        clock.start();
        signal.setHandler([&] { calls.append(clock.elapsed()); });
        signal.request();
        QTest::qWait(50);
        // Joining at once keeps the three requests in order, about 50 ms apart.
        std::thread([&] { signal.request(); }).join(); // from another thread
        QTest::qWait(50);
        signal.request();
        // Taken after the third request, since the quiet time must restart with the latest one. If
        // this reads 100, the handler may not run before 240.
        const qint64 last = clock.elapsed();
        QTRY_COMPARE(calls.size(), 1);
        // Long enough for a second, uncoalesced call to show itself.
        QTest::qWait(250);
        QCOMPARE(calls.size(), 1);
        QVERIFY(calls.first() - last >= 140);

        // An agent writing steadily: the list is still refreshed within the
        // ceiling of the first request.
        calls.clear();
        const qint64 streamStart = clock.elapsed();
        // Requests come about every 40 ms, well inside the quiet time checked above, so waiting
        // for silence alone would give no call during the loop.
        while (clock.elapsed() - streamStart < 1600) {
            signal.request();
            QTest::qWait(40);
        }
        QVERIFY(!calls.isEmpty());
        QVERIFY(calls.first() - streamStart < 1400);

        TickDivider divider;
        QList<bool> due;
        for (int tick = 0; tick < 7; ++tick)
            due.append(divider.advance());
        // The first tick is due at once, then every fifth: ticks 0 and 5 of the seven.
        QCOMPARE(due, (QList<bool>{true, false, false, false, false, true, false}));
    }

    // The badge reaches the session bus as the launcher-entry signal; a
    // private bus and dbus-monitor see it.
    void theDockBadgeIsALauncherEntrySignal()
    {
        QProcess daemon;
        // Without forking, the daemon stays this process's child and can be killed below. Its
        // first output line is the address that both the monitor and the badge connect to.
        daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
        QVERIFY(daemon.waitForStarted());
        QVERIFY(daemon.waitForReadyRead(5000));
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        QProcess monitor;
        monitor.start(QStringLiteral("dbus-monitor"),
                      {"--address", address, "type='signal',interface='com.canonical.Unity.LauncherEntry'"});
        QVERIFY(monitor.waitForStarted());
        // Gives the monitor time to subscribe; D-Bus does not keep signals for late listeners.
        QTest::qWait(300);
        {
            // The inner scope drops the badge and this connection object before the disconnect by
            // name, because Qt keeps a connection open while any object still refers to it.
            QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("badge-test"));
            QVERIFY(bus.isConnected());
            DockBadge badge(bus);
            badge.setCount(2);
            badge.setCount(2); // unchanged: nothing sent
            badge.setCount(0);
            QByteArray seen;
            // Output arrives in pieces, so each poll appends to what was already read. Three
            // setCount calls must give two signals, one for 2 and one for 0.
            QTRY_VERIFY_WITH_TIMEOUT((seen += monitor.readAll()).count("member=Update") == 2, 5000);
            QVERIFY(seen.contains("application://orlo.desktop"));
            QVERIFY(seen.contains("int64 2"));
            QVERIFY(seen.contains("boolean true"));
            QVERIFY(seen.contains("int64 0"));
            QVERIFY(seen.contains("boolean false"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("badge-test"));
        monitor.kill();
        monitor.waitForFinished();
        daemon.kill();
        daemon.waitForFinished();
    }

    void machineIdIsStableAndOpaque()
    {
        QTemporaryDir dir;
        const QString idFile = dir.filePath(QStringLiteral("machine-id"));
        test::writeFile(idFile, "0123456789abcdef0123456789abcdef\n");
        const auto first = MachineIdentity::machineId({idFile});
        QVERIFY(first);
        QCOMPARE(MachineIdentity::machineId({idFile}), first);
        // The id has 64 characters although the source has 32, and the next check makes sure the
        // source text does not show through.
        QCOMPARE(first->size(), 64);
        QVERIFY(!first->contains(QStringLiteral("0123456789abcdef")));
        QVERIFY(!MachineIdentity::machineId({dir.filePath(QStringLiteral("absent"))}));
    }

    // A machine-id that is a FIFO or a link to /dev/zero is passed over at
    // once for the next source: the FIFO held the reading thread for good,
    // the device grew memory without end (and its zeros are no id).
    void machineIdPassesOverASourceThatIsNoFile_data()
    {
        test::addPlantedKinds();
    }

    void machineIdPassesOverASourceThatIsNoFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString planted = dir.filePath(QStringLiteral("etc-machine-id"));
        const QString idFile = dir.filePath(QStringLiteral("dbus-machine-id"));
        test::writeFile(idFile, "0123456789abcdef0123456789abcdef\n");
        QVERIFY(test::plant(kind, planted));
        // Two layers of result: the outer one is empty if the read did not end, the inner one if
        // it ended without an id.
        const auto id = test::resultIfItEnds(planted, [planted, idFile] { return MachineIdentity::machineId({planted, idFile}); });
        QVERIFY2(id, "the machine id's reader waited on the FIFO or read the device without end");
        QVERIFY(*id);
        // Equal to the id from the good file alone, so the planted source adds nothing to it.
        QCOMPARE(*id, MachineIdentity::machineId({idFile}));
    }
};

QTEST_GUILESS_MAIN(EnvironmentServicesTest)
#include "tst_EnvironmentServices.moc"
