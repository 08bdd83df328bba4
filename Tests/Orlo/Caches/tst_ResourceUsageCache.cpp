#include "Orlo/Caches/ResourceUsageCache.h"

#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QWaitCondition>
#include <QtTest>

#include <atomic>
#include <unistd.h>

using namespace orlo;

Q_DECLARE_METATYPE(std::optional<double>)

namespace {

PanelProcessRecord record(const QString& panelId, qint32 pid)
{
    PanelProcessRecord r;
    r.panelId = panelId;
    r.pid = pid;
    r.processGroup = pid;
    return r;
}

// A probe that answers scripted process lists (the last repeats), counts its
// samples and, while closed, holds them.
class ScriptedProbe : public ResourceProbe {
public:
    QList<ProcessSample> snapshot() const override
    {
        ++samples;
        QMutexLocker lock(&mutex);
        while (closed)
            opened.wait(&mutex);
        return script.size() > 1 ? script.takeFirst() : script.value(0);
    }
    quint64 installedBytes() const override { return 16ull << 30; }

    void push(QList<ProcessSample> processes)
    {
        QMutexLocker lock(&mutex);
        script.append(std::move(processes));
    }
    void setClosed(bool value)
    {
        QMutexLocker lock(&mutex);
        closed = value;
        opened.wakeAll();
    }

    mutable std::atomic<int> samples{0};

private:
    mutable QMutex mutex;
    mutable QWaitCondition opened;
    mutable QList<QList<ProcessSample>> script;
    bool closed = false;
};

// One panel process (pid 500) with the given processor time.
QList<ProcessSample> panelAt(quint64 cpuNanos, qint32 pid = 500)
{
    return {ProcessSample{pid, 1, pid, 1 << 20, cpuNanos}};
}

} // namespace

// The resource usage cache: rates between landed samples on a manual clock,
// what hiding does, and a real sample of real busy and idle processes.
class ResourceUsageCacheTest : public QObject {
    Q_OBJECT

private slots:
    void ratesBetweenTwoSamples();
    void ratesNeedAComparableBase_data();
    void ratesNeedAComparableBase();
    void hidingSuspendsSampling();
    void aReleasedCacheDropsItsSample();
    void realBusyAndIdleProcesses();
};

void ResourceUsageCacheTest::ratesBetweenTwoSamples()
{
    ManualClock clock(QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate));
    auto probe = std::make_shared<ScriptedProbe>();
    probe->push(panelAt(1'000'000'000));
    probe->push(panelAt(3'000'000'000)); // two cores busy for one second
    ResourceUsageCache cache(probe, clock.clock());
    QSignalSpy changed(&cache, &ResourceUsageCache::changed);
    const QList<PanelProcessRecord> records{record("p", 500)};

    cache.refresh(records);
    QVERIFY(changed.wait(5000));
    QCOMPARE(cache.cpuPercent("p"), std::nullopt); // the first sample has no base
    QCOMPARE(cache.footprint("p"), quint64(1 << 20));
    QCOMPARE(cache.footprint("nobody"), std::nullopt);
    QCOMPARE(cache.snapshot()->installedBytes, 16ull << 30);

    clock.advance(1000);
    cache.refresh(records);
    QVERIFY(changed.wait(5000));
    QCOMPARE(cache.cpuPercent("p"), 200.0);
}

void ResourceUsageCacheTest::ratesNeedAComparableBase_data()
{
    QTest::addColumn<quint64>("secondNanos");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<qint32>("secondPid");
    QTest::addColumn<bool>("inFirst");
    QTest::addColumn<std::optional<double>>("rate");
    QTest::newRow("half a core") << quint64(1'500'000'000) << qint64(1000) << 500 << true << std::optional<double>(50.0);
    QTest::newRow("process replaced, counter lower") << quint64(10) << qint64(1000) << 600 << true << std::optional<double>();
    QTest::newRow("no time passed") << quint64(2'000'000'000) << qint64(0) << 500 << true << std::optional<double>();
    QTest::newRow("clock went back") << quint64(2'000'000'000) << qint64(-1000) << 500 << true << std::optional<double>();
    QTest::newRow("panel new in this sample") << quint64(2'000'000'000) << qint64(1000) << 500 << false << std::optional<double>();
}

void ResourceUsageCacheTest::ratesNeedAComparableBase()
{
    QFETCH(quint64, secondNanos);
    QFETCH(qint64, elapsedMs);
    QFETCH(qint32, secondPid);
    QFETCH(bool, inFirst);
    QFETCH(std::optional<double>, rate);
    ManualClock clock(QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate));
    auto probe = std::make_shared<ScriptedProbe>();
    probe->push(panelAt(1'000'000'000) + panelAt(1'000'000'000, 700));
    probe->push(panelAt(secondNanos, secondPid) + panelAt(1'000'000'000, 700));
    ResourceUsageCache cache(probe, clock.clock());
    QSignalSpy changed(&cache, &ResourceUsageCache::changed);
    // The first sample knows "p" as pid 500 (or not at all); the second as secondPid.
    cache.refresh(inFirst ? QList<PanelProcessRecord>{record("p", 500), record("q", 700)}
                          : QList<PanelProcessRecord>{record("q", 700)});
    QVERIFY(changed.wait(5000));
    clock.advance(elapsedMs);
    cache.refresh({record("p", secondPid), record("q", 700)});
    QVERIFY(changed.wait(5000));
    QCOMPARE(cache.cpuPercent("p"), rate);
    if (elapsedMs > 0)
        QCOMPARE(cache.cpuPercent("q"), 0.0);
    else
        QCOMPARE(cache.cpuPercent("q"), std::nullopt);
}

void ResourceUsageCacheTest::hidingSuspendsSampling()
{
    ManualClock clock(QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate));
    auto probe = std::make_shared<ScriptedProbe>();
    probe->push(panelAt(1'000'000'000));
    probe->push(panelAt(2'000'000'000));
    probe->push(panelAt(3'000'000'000));
    probe->push(panelAt(5'000'000'000));
    ResourceUsageCache cache(probe, clock.clock());
    QSignalSpy changed(&cache, &ResourceUsageCache::changed);
    const ProcessRecordSource source = [] { return QList<PanelProcessRecord>{record("p", 500)}; };

    cache.tick(false, source);
    QVERIFY(changed.wait(5000));
    clock.advance(1000);
    cache.tick(false, source);
    QVERIFY(changed.wait(5000));
    QCOMPARE(cache.cpuPercent("p"), 100.0);

    cache.tick(true, source); // hidden: the rates go, the snapshot stays
    cache.tick(true, source);
    QVERIFY(!cache.isInFlight());
    QCOMPARE(probe->samples.load(), 2);
    QCOMPARE(cache.cpuPercent("p"), std::nullopt);
    QVERIFY(cache.snapshot());

    // Visible again: the first sample after hiding has no base either.
    clock.advance(1000);
    cache.tick(false, source);
    QVERIFY(changed.wait(5000));
    QCOMPARE(cache.cpuPercent("p"), std::nullopt);

    // A sample running when the application hides still lands and becomes the base.
    probe->setClosed(true);
    clock.advance(1000);
    cache.tick(false, source);
    QTRY_COMPARE(probe->samples.load(), 4);
    cache.setOccluded(true);
    probe->setClosed(false);
    QVERIFY(changed.wait(5000));
    QCOMPARE(cache.snapshot()->panels.first().cpuNanos, 5'000'000'000ull);
    cache.setOccluded(false);
    clock.advance(1000);
    cache.tick(false, source);
    QVERIFY(changed.wait(5000));
    QCOMPARE(cache.cpuPercent("p"), 0.0);
}

void ResourceUsageCacheTest::aReleasedCacheDropsItsSample()
{
    auto probe = std::make_shared<ScriptedProbe>();
    probe->push(panelAt(1));
    probe->setClosed(true);
    auto* cache = new ResourceUsageCache(probe);
    cache->refresh({record("p", 500)});
    QTRY_COMPARE(probe->samples.load(), 1);
    delete cache;
    probe->setClosed(false);
    QTest::qWait(50); // the finished sample finds no cache and is dropped
}

// A busy loop reads as a large share of a core, a sleeping shell as none, and
// both have their resident memory.
void ResourceUsageCacheTest::realBusyAndIdleProcesses()
{
    QProcess busy;
    busy.start("/bin/sh", {"-c", "while :; do :; done"});
    QProcess idle;
    idle.start("/bin/sh", {"-c", "sleep 30"});
    QVERIFY(busy.waitForStarted() && idle.waitForStarted());
    QTest::qWait(300); // past the shells' own start-up
    const QList<PanelProcessRecord> records{record("busy", qint32(busy.processId())),
                                            record("idle", qint32(idle.processId()))};
    ResourceUsageCache cache(std::make_shared<SystemResourceProbe>());
    QSignalSpy changed(&cache, &ResourceUsageCache::changed);
    cache.refresh(records);
    QVERIFY(changed.wait(5000));
    QTest::qWait(400);
    cache.refresh(records);
    QVERIFY(changed.wait(5000));
    const std::optional<double> busyRate = cache.cpuPercent("busy");
    const std::optional<double> idleRate = cache.cpuPercent("idle");
    QVERIFY(busyRate && idleRate);
    // A loaded machine gives the loop only a few per cent of a core.
    QVERIFY2(*busyRate > 2 && *busyRate > *idleRate, qPrintable(QString("%1 %2").arg(*busyRate).arg(*idleRate)));
    QVERIFY2(*idleRate < 5, qPrintable(QString::number(*idleRate)));
    QVERIFY(cache.footprint("busy").value_or(0) > 0);
    QVERIFY(cache.snapshot()->orloFootprintBytes >= *cache.footprint("busy") + *cache.footprint("idle"));
    busy.kill();
    idle.kill();
    busy.waitForFinished();
    idle.waitForFinished();
}

QTEST_MAIN(ResourceUsageCacheTest)
#include "tst_ResourceUsageCache.moc"
