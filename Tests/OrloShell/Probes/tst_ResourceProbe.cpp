/*
 * Checks how memory and processor time are read from the system and shared out among panels.
 * Samples flow from SystemResourceProbe, which parses one stat file per process, into
 * ResourceAttribution, which walks the parent links and sums the use of each panel and of the
 * application as a whole. The attribution tests use small made-up process trees. The probe is
 * tried on a live child process and on a temporary folder of stat files whose contents change
 * between reads. A last test covers the facts that ShellDiagnostics reports.
 */
#include "OrloShell/Probes/ResourceAttribution.h"
#include "OrloShell/Probes/ResourceProbe.h"
#include "OrloShell/Probes/ShellDiagnostics.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace orlo;

Q_DECLARE_METATYPE(QList<orlo::ProcessSample>)
Q_DECLARE_METATYPE(QList<orlo::PanelProcessRecord>)
Q_DECLARE_METATYPE(QList<orlo::PanelUsage>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<orlo::ProcessSample>)

namespace {

// The application is process 10 and leads group 10; the process trees below are built around these
// two values.
constexpr qint32 hostPid = 10;
constexpr qint32 hostGroup = 10;

// Most rows use a different power of two for each process, so a sum shows exactly who was counted:
// 28 can only be 4 + 8 + 16. Process 1 has 1000000, which would stand out at once if it were
// included.
ProcessSample proc(qint32 pid, qint32 ppid, qint32 pgid, quint64 bytes)
{
    // cpu is ten times the footprint, so each check covers both sums.
    return ProcessSample{pid, ppid, pgid, bytes, bytes * 10};
}

PanelProcessRecord panel(const QString& id, qint32 pid, qint32 group)
{
    PanelProcessRecord record;
    record.panelId = id;
    record.pid = pid;
    record.processGroup = group;
    return record;
}

// Uses the same factor of ten as proc, so an expected entry needs just the bytes.
PanelUsage usage(const QString& id, quint64 bytes)
{
    return PanelUsage{id, bytes, bytes * 10};
}

} // namespace

class ResourceProbeTest : public QObject {
    Q_OBJECT

private slots:
    void attribution_data();
    void attribution();
    void nearestRootStopsOnCycles();
    void cpuPercent_data();
    void cpuPercent();
    void parseProcFiles_data();
    void parseProcFiles();
    void systemProbeSeesARealChild();
    void systemProbeOfAMissingProcFolder();
    void systemProbeReadsTheHostsReach();
    void shellDiagnosticsFacts();
};

void ResourceProbeTest::attribution_data()
{
    QTest::addColumn<QList<ProcessSample>>("samples");
    QTest::addColumn<QList<PanelProcessRecord>>("panels");
    QTest::addColumn<QList<PanelUsage>>("expectedPanels");
    QTest::addColumn<quint64>("expectedTotal");

    // host 10 -> panel A 20 (own group 20) -> child 21 -> grandchild 22
    //         -> panel B 30 (own group 30); nested panel C 40 under 21 -> 41
    //         helper 11 (the application's own child)
    const QList<ProcessSample> tree{proc(1, 0, 1, 1000000), proc(10, 1, 10, 1),        proc(11, 10, 10, 2),
                                    proc(20, 10, 20, 4),    proc(21, 20, 20, 8),       proc(22, 21, 20, 16),
                                    proc(30, 10, 30, 32),   proc(40, 21, 40, 64),      proc(41, 40, 40, 128)};
    // Process 40 descends from A's child 21 but is a panel itself, so 40 and 41 go to C and are
    // not counted again in A. The total is 255: it includes the host and helper 11, which belong
    // to no panel, but not process 1, the host's parent.
    QTest::newRow("descendants go to the nearest panel")
        << tree << QList<PanelProcessRecord>{panel("A", 20, 20), panel("B", 30, 30), panel("C", 40, 40)}
        << QList<PanelUsage>{usage("A", 4 + 8 + 16), usage("B", 32), usage("C", 64 + 128)}
        << quint64(1 + 2 + 4 + 8 + 16 + 32 + 64 + 128);
    // Pid 99 is not among the samples, so the panel is left out rather than shown with zero. The
    // total stays 255, because A's processes still descend from the host.
    QTest::newRow("a panel not sampled gets no entry")
        << tree << QList<PanelProcessRecord>{panel("gone", 99, 99), panel("B", 30, 30)}
        << QList<PanelUsage>{usage("B", 32)} << quint64(1 + 2 + 4 + 8 + 16 + 32 + 64 + 128);

    // 50 left panel A's tree (re-parented to 1) but stayed in A's group 20.
    QList<ProcessSample> orphaned = tree;
    // Walking up from 50 leads to process 1 and never meets 20, so only the group number ties it
    // to the panel. With C not listed as a panel here, 40 and 41 fall to A as well: 4 + 8 + 16 +
    // 64 + 128 + 256 = 476.
    orphaned.append(proc(50, 1, 20, 256));
    QTest::newRow("a re-parented process in the panel's own group counts")
        << orphaned << QList<PanelProcessRecord>{panel("A", 20, 20)}
        << QList<PanelUsage>{usage("A", 4 + 8 + 16 + 64 + 128 + 256)}
        << quint64(1 + 2 + 4 + 8 + 16 + 32 + 64 + 128 + 256);

    // The same when the panel shares the application's group: no group rule.
    const QList<ProcessSample> shared{proc(1, 0, 1, 1000000), proc(10, 1, 10, 1), proc(20, 10, 10, 4),
                                      proc(50, 1, 10, 256)};
    // Group 10 is the application's own, so it says nothing about which panel 50 came from. It is
    // left out of the panel and of the total, which is 1 + 4 = 5.
    QTest::newRow("no group rule when the panel shares the application's group")
        << shared << QList<PanelProcessRecord>{panel("A", 20, 10)} << QList<PanelUsage>{usage("A", 4)}
        << quint64(1 + 4);

    const QList<ProcessSample> noHost{proc(1, 0, 1, 1000000), proc(20, 1, 20, 4), proc(21, 20, 20, 8),
                                      proc(30, 1, 30, 32)};
    // With no process 10 to start from, the total is the sum of the panels, 4 + 8 = 12, and the
    // unrelated process 30 stays out.
    QTest::newRow("without the application's process the total is the panels'")
        << noHost << QList<PanelProcessRecord>{panel("A", 20, 20)} << QList<PanelUsage>{usage("A", 12)}
        << quint64(12);

    QList<ProcessSample> duplicated{proc(10, 1, 10, 1), proc(20, 10, 20, 4), proc(20, 10, 20, 999)};
    // The later 999 is neither added nor put in place of the 4, so the total is 1 + 4 = 5.
    QTest::newRow("the first sample of a pid wins")
        << duplicated << QList<PanelProcessRecord>{panel("A", 20, 20)} << QList<PanelUsage>{usage("A", 4)}
        << quint64(5);
}

void ResourceProbeTest::attribution()
{
    QFETCH(QList<ProcessSample>, samples);
    QFETCH(QList<PanelProcessRecord>, panels);
    QFETCH(QList<PanelUsage>, expectedPanels);
    QFETCH(quint64, expectedTotal);

    const ResourceSnapshot snapshot = ResourceAttribution::snapshot(panels, hostPid, hostGroup, samples, 4096);
    // The installed memory is handed through unchanged; 4096 plays no part in the sums.
    QCOMPARE(snapshot.installedBytes, quint64(4096));
    QCOMPARE(snapshot.panels, expectedPanels);
    QCOMPARE(snapshot.orloFootprintBytes, expectedTotal);
    QCOMPARE(snapshot.orloCpuNanos, expectedTotal * 10);
}

void ResourceProbeTest::nearestRootStopsOnCycles()
{
    QHash<qint32, ProcessSample> table;
    // Processes 5 and 6 name each other as parent, so a walk that did not notice the repeat would
    // never end. With root 6 it stops after one step; with root 7, or no roots, it must give up
    // without a result.
    table.insert(5, proc(5, 6, 5, 1));
    table.insert(6, proc(6, 5, 5, 1));
    QCOMPARE(ResourceAttribution::nearestRoot(table[5], table, {7}), std::nullopt);
    QCOMPARE(ResourceAttribution::nearestRoot(table[5], table, {6}), std::optional<qint32>(6));
    QCOMPARE(ResourceAttribution::nearestRoot(table[5], table, {}), std::nullopt);
}

void ResourceProbeTest::cpuPercent_data()
{
    QTest::addColumn<quint64>("previous");
    QTest::addColumn<quint64>("current");
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<std::optional<double>>("expected");

    // One fully used processor is 100 percent, so 2000000000 ns in one second give 200.
    QTest::newRow("two processors busy") << quint64(1000) << quint64(1000 + 2000000000ULL) << 1.0
                                         << std::optional<double>(200.0);
    QTest::newRow("half a processor over two seconds")
        << quint64(0) << quint64(1000000000ULL) << 2.0 << std::optional<double>(50.0);
    // Dividing by zero seconds has no meaning, so there is no value at all.
    QTest::newRow("no time elapsed") << quint64(0) << quint64(5) << 0.0 << std::optional<double>();
    // The counters are unsigned: 5 - 10 would wrap to a huge number, so a drop has to be caught
    // before subtracting.
    QTest::newRow("counter went backwards") << quint64(10) << quint64(5) << 1.0 << std::optional<double>();
    // No use is a real reading of 0.0, which differs from the missing value of the two rows above.
    QTest::newRow("idle") << quint64(7) << quint64(7) << 1.0 << std::optional<double>(0.0);
}

void ResourceProbeTest::cpuPercent()
{
    QFETCH(quint64, previous);
    QFETCH(quint64, current);
    QFETCH(double, elapsed);
    QFETCH(std::optional<double>, expected);
    QCOMPARE(ResourceAttribution::cpuPercent(previous, current, elapsed), expected);
}

void ResourceProbeTest::parseProcFiles_data()
{
    QTest::addColumn<QByteArray>("stat");
    QTest::addColumn<std::optional<ProcessSample>>("expected");

    // The part of a stat line after the flags, shared by several rows. The huge last number comes
    // after the fields that are used and must not upset the parsing.
    const QByteArray tail = " 0 0 0 0 250 50 0 0 20 0 1 0 123 4096 100 18446744073709551615\n";
    // utime 250 + stime 50 ticks at 100 per second = 3 s; 100 resident pages of 4096 bytes.
    QTest::newRow("plain") << QByteArray("42 (node) S 7 42 42 0 -1 4194304") + tail
                           << std::optional<ProcessSample>(ProcessSample{42, 7, 42, 409600, 3000000000ULL});
    // A command may itself hold spaces and parentheses, so fields are counted from the last
    // closing one: R is the state, 7 the parent and 9 the group. Splitting the whole line at
    // spaces would shift them all.
    QTest::newRow("command with spaces and parentheses")
        << QByteArray("42 (a) b) (c d) R 7 9 9 0 -1 4194304") + tail
        << std::optional<ProcessSample>(ProcessSample{42, 7, 9, 409600, 3000000000ULL});
    QTest::newRow("truncated stat") << QByteArray("42 (x) S 7 42") << std::optional<ProcessSample>();
    // Everything but the resident pages is present, yet the sample is refused instead of being
    // given a footprint of zero.
    QTest::newRow("ends before the resident pages")
        << QByteArray("42 (node) S 7 42 42 0 -1 4194304 0 0 0 0 250 50 0 0 20 0 1 0 123 4096")
        << std::optional<ProcessSample>();
    QTest::newRow("no parenthesis") << QByteArray("garbage") << std::optional<ProcessSample>();
    // The broken field is the group; one bad number discards the whole sample.
    QTest::newRow("a field that is no number")
        << QByteArray("42 (node) S 7 4x2 42 0 -1 4194304") + tail << std::optional<ProcessSample>();
}

void ResourceProbeTest::parseProcFiles()
{
    QFETCH(QByteArray, stat);
    QFETCH(std::optional<ProcessSample>, expected);
    QCOMPARE(SystemResourceProbe::parse(42, stat, 100, 4096), expected);
}

void ResourceProbeTest::systemProbeSeesARealChild()
{
    // A child that spins the processor, in a group of its own.
    QProcess child;
    child.setProgram("/bin/sh");
    // The loop uses shell built-ins only, so the processor time is charged to this process and not
    // to children.
    child.setArguments({"-c", "while :; do :; done"});
    // Runs in the child between fork and exec, where only simple system calls are allowed. With
    // both arguments zero the child leads a new group whose number is its own pid, which the pgid
    // check below relies on.
    child.setChildProcessModifier([] { ::setpgid(0, 0); });
    child.start();
    QVERIFY(child.waitForStarted());
    const qint32 pid = static_cast<qint32>(child.processId());

    const SystemResourceProbe probe;
    // Takes a fresh snapshot on every call, so repeated calls can see the processor time grow.
    auto find = [&]() -> std::optional<ProcessSample> {
        for (const ProcessSample& sample : probe.snapshot()) {
            if (sample.pid == pid)
                return sample;
        }
        return std::nullopt;
    };
    // Time is counted in whole clock ticks, so a child that has just started can still read zero.
    QTRY_VERIFY_WITH_TIMEOUT(find() && find()->cpuNanos > 0, 20000);
    const ProcessSample sample = *find();
    QCOMPARE(sample.ppid, static_cast<qint32>(::getpid()));
    QCOMPARE(sample.pgid, pid);
    QVERIFY(sample.footprintBytes > 0);

    // The test process plays the application here, with the child as its one panel.
    const ResourceSnapshot snapshot =
        ResourceAttribution::snapshot({panel("spinner", pid, pid)}, ::getpid(), ::getpgrp(), probe.snapshot(), 0);
    QCOMPARE(snapshot.panels.size(), 1);
    // Strictly greater, because the total also holds the test process itself.
    QVERIFY(snapshot.orloFootprintBytes > snapshot.panels[0].footprintBytes);

    // The loop never ends by itself, so the child is killed and waited for before its QProcess
    // goes away.
    child.kill();
    child.waitForFinished();

    const quint64 installed = probe.installedBytes();
    QVERIFY(installed > sample.footprintBytes);
}

void ResourceProbeTest::systemProbeOfAMissingProcFolder()
{
    const SystemResourceProbe probe(QStringLiteral("/nonexistent-proc"), qint32(::getpid()));
    // A folder that cannot be read gives an empty list and no failure.
    QVERIFY(probe.snapshot().isEmpty());
}

// A proc folder of stat files: the host, its helper, a panel with a child and
// an orphan still in its session, and strangers (one in the host's session).
void ResourceProbeTest::systemProbeReadsTheHostsReach()
{
    // This local name hides the proc helper above for the rest of the function.
    QTemporaryDir proc;
    // Writes the stat file of one process. Writing the same pid again replaces the old contents,
    // which is how later steps change a process between two reads.
    const auto write = [&](qint32 pid, qint32 ppid, qint32 group, qint32 session, int pages) {
        QDir().mkpath(proc.filePath(QString::number(pid)));
        QFile file(proc.filePath(QStringLiteral("%1/stat").arg(pid)));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("%1 (p) S %2 %3 %4 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 5 4096 %5 0\n")
                       .arg(pid).arg(ppid).arg(group).arg(session).arg(pages).toUtf8());
    };
    for (const auto& [pid, ppid, group, session] : QList<std::array<qint32, 4>>{
             {1, 0, 1, 1}, {10, 1, 10, 5}, {11, 10, 10, 5}, {20, 10, 20, 20}, {21, 20, 20, 20},
             {50, 1, 20, 20}, {60, 1, 60, 60}, {61, 1, 61, 5}})
        write(pid, ppid, group, session, 1);
    const SystemResourceProbe probe(proc.path(), 10);
    const auto pids = [&] {
        QSet<qint32> seen;
        for (const ProcessSample& sample : probe.snapshot())
            seen.insert(sample.pid);
        return seen;
    };
    // Process 50 has parent 1 but is kept through session and group 20, those of the panel.
    // Process 61 shares session 5 with the host, yet that is not enough to count it, as it neither
    // descends from the host nor belongs to a panel.
    QCOMPARE(pids(), (QSet<qint32>{10, 11, 20, 21, 50}));

    // The host's reach is read every time, a new process at once; a stranger
    // is not read again until the whole machine is.
    write(21, 20, 20, 20, 7);
    write(22, 21, 20, 20, 1);
    // Process 60 is now a child of the host, but the probe has it down as a stranger and will not
    // notice before its next full read.
    write(60, 10, 60, 60, 1);
    // The folder named 50 stays but has no stat file, so the process counts as ended. It is also
    // missing from the eight processes counted at the end.
    QFile::remove(proc.filePath(QStringLiteral("50/stat")));
    const QList<ProcessSample> second = probe.snapshot();
    // The five are 10, 11, 20, 21 and the new 22.
    QCOMPARE(second.size(), 5);
    for (const ProcessSample& sample : second) {
        QVERIFY(sample.pid != 60 && sample.pid != 50);
        if (sample.pid == 21)
            QCOMPARE(sample.footprintBytes, quint64(7 * 4096));
    }
    // Two reads are done by now, so this loop brings the number to fullReadEvery, and none of them
    // may show 60.
    for (int i = 2; i < SystemResourceProbe::fullReadEvery; ++i)
        QVERIFY(!pids().contains(60));
    // This next read covers the whole folder again and finds 60 under its new parent, while 1 and
    // 61 remain strangers.
    QCOMPARE(pids(), (QSet<qint32>{10, 11, 20, 21, 22, 60}));

    // Without the host in the folder every process counts.
    QCOMPARE(SystemResourceProbe(proc.path(), 99).snapshot().size(), 8);
}

void ResourceProbeTest::shellDiagnosticsFacts()
{
    // The four counts all differ, so two values that were swapped would show up in the comparison.
    const ShellDiagnostics diagnostics(3, 1, 2, 4, {{"claude", "1.2"}});
    // Reads the facts through the base type, the way code that knows only the contributor
    // interface would.
    const DiagnosticContributor& contributor = diagnostics;
    QCOMPARE(contributor.section(), QStringLiteral("Shell"));
    const auto facts = contributor.redactedFacts();
    // Checked first because the result is dereferenced further down.
    QVERIFY(facts.ok());
    // The whole map is compared, so an extra fact fails the test as surely as a missing one. Each
    // agent becomes a key of its own, with "agent." in front of its name.
    const QMap<QString, QString> expected{{"panels", "3"}, {"panels.resumable", "1"}, {"worktrees", "2"},
                                          {"identities", "4"}, {"agent.claude", "1.2"}};
    QCOMPARE(*facts, expected);
}

QTEST_GUILESS_MAIN(ResourceProbeTest)
#include "tst_ResourceProbe.moc"
