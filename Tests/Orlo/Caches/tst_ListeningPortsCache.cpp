#include "Orlo/Caches/ListeningPortsCache.h"

#include <QDir>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QWaitCondition>
#include <QtTest>

#include <atomic>

using namespace orlo;

// The listening-ports cache over the real lsof, and its five-second floor.
class ListeningPortsCacheTest : public QObject {
    Q_OBJECT

private slots:
    // A socket a program listens on is found by lsof and counted in the
    // project that is its working directory.
    void findsARealListeningSocket()
    {
        if (!QFile::exists("/usr/bin/lsof"))
            QSKIP("lsof is not installed");
        const QString project = QDir::currentPath();
        QProcess listener;
        listener.setWorkingDirectory(project);
        listener.start("python3", {"-c", "import socket\ns = socket.socket()\ns.bind(('127.0.0.1', 0))\ns.listen()\n"
                                         "print(s.getsockname()[1], flush=True)\ninput()\n"});
        QVERIFY(listener.waitForStarted());
        // Patient: on a busy machine python can take seconds to start.
        QVERIFY2(listener.waitForReadyRead(60000), listener.readAllStandardError().constData());
        const quint16 port = quint16(listener.readLine().trimmed().toUInt());
        const auto stop = qScopeGuard([&listener] {
            listener.closeWriteChannel();
            listener.waitForFinished(5000);
        });

        ListeningPortsCache cache;
        QCOMPARE(cache.groups(project), std::nullopt);
        QSignalSpy changed(&cache, &ListeningPortsCache::changed);
        cache.refresh(project);
        QVERIFY(cache.isInFlight(project));
        QVERIFY(changed.wait(15000));
        const std::optional<PortGroups> groups = cache.groups(project);
        QVERIFY(groups);
        const auto ours = std::find_if(groups->inProject.cbegin(), groups->inProject.cend(),
                                       [&](const DetectedPort& found) { return found.port == port; });
        QVERIFY2(ours != groups->inProject.cend(), "the program's socket is not in its project");
        QCOMPARE(ours->pid, qint32(listener.processId()));
        QCOMPARE(cache.groups(project + "/"), std::nullopt); // keys compare exactly
    }

    // One scan per project within five seconds of the last, none while one
    // runs however old the entry, and an empty scan is kept as empty groups.
    void scansAtMostOncePerFiveSeconds()
    {
        struct State {
            std::atomic<int> scans{0};
            QMutex mutex;
            QWaitCondition opened;
            bool closed = false;
        };
        auto state = std::make_shared<State>();
        ManualClock clock(QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate));
        ListeningPortsCache cache(
            [state](const QString&) {
                ++state->scans;
                QMutexLocker lock(&state->mutex);
                while (state->closed)
                    state->opened.wait(&state->mutex);
                return PortGroups{};
            },
            clock.clock());

        cache.refresh("/p");
        QTRY_VERIFY(cache.groups("/p").has_value());
        QCOMPARE(*cache.groups("/p"), PortGroups{});
        clock.advance(4999);
        cache.refresh("/p");
        cache.refresh("/p");
        QCOMPARE(state->scans.load(), 1);

        clock.advance(1);
        {
            QMutexLocker lock(&state->mutex);
            state->closed = true;
        }
        cache.refresh("/p");
        QTRY_COMPARE(state->scans.load(), 2);
        clock.advance(60000);
        cache.refresh("/p"); // still running: none starts
        cache.refresh("/other"); // another project scans in parallel
        QTRY_COMPARE(state->scans.load(), 3);
        {
            QMutexLocker lock(&state->mutex);
            state->closed = false;
            state->opened.wakeAll();
        }
        QTRY_VERIFY(!cache.isInFlight("/p") && !cache.isInFlight("/other"));
        QCOMPARE(state->scans.load(), 3);
    }
};

QTEST_MAIN(ListeningPortsCacheTest)
#include "tst_ListeningPortsCache.moc"
