/*
 * Checks the life of a panel process record: it is made for a started process, written to
 * runtime.json, read at the next start, compared with the process now holding that pid, and used
 * to signal the process group if both are the same. The decision is tested as a table against
 * scripted answers, while two tests start real children and read them through the system probe. A
 * process is identified by group, start time and boot id together, and a value that is missing or
 * unreadable means that nothing is signalled. After a sweep the runtime file is left with an empty
 * list.
 */
#include "LaunchTestHelpers.h"

#include "OrloShell/Launch/PanelProcessRecord.h"
#include "OrloShell/Launch/ProcessGroup.h"
#include "OrloShell/Launch/ProcessIdentity.h"
#include "OrloShell/Launch/ProcessProbe.h"
#include "OrloShell/Launch/ProcessReaper.h"
#include "OrloShell/Launch/RuntimeState.h"

#include "Support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace orlo;

namespace {

// Answers as scripted, for the decision table.
class ScriptedProbe final : public ProcessProbe {
public:
    // The probe defaults to a live process of which nothing else can be read; an empty optional
    // below means that the reading failed.
    bool alive = true;
    std::optional<qint32> group;
    std::optional<QString> path;
    std::optional<qint64> start;
    std::optional<QString> boot;
    bool isAlive(qint32) const override { return alive; }
    std::optional<qint32> processGroup(qint32) const override { return group; }
    std::optional<QString> executablePath(qint32) const override { return path; }
    std::optional<qint64> startTime(qint32) const override { return start; }
    std::optional<QString> bootId() const override { return boot; }
};

PanelProcessRecord record(const QString& panel, qint32 pid, qint32 group, const QString& exe, std::optional<qint64> start,
                          std::optional<QString> boot)
{
    return PanelProcessRecord{panel, pid, group, exe, start, boot};
}

// Starts a program as the leader of a process group of its own, as the
// terminal starts a panel's child.
void startInOwnGroup(QProcess& process, const QString& program, const QStringList& args)
{
    // The modifier runs in the child after the fork and before the program is loaded, so it must
    // be set before start(). With setpgid(0, 0) the group id equals the child's pid; without it
    // the child would stay in the test's own group, for which no signal target exists.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(program, args);
}

} // namespace

class ProcessReaperTest : public QObject {
    Q_OBJECT

private slots:
    void decodesRuntimeFile_data();
    void decodesRuntimeFile();
    void encodesAndDecodesRecords();
    void readsStartTimeAfterLastParenthesis_data();
    void readsStartTimeAfterLastParenthesis();
    void decidesWhatToReap_data();
    void decidesWhatToReap();
    void recordsARealChildAndReapsItsWholeGroup();
    void neverSignalsTheApplicationOrAReusedPid();
    void missingOrEmptyFileReapsNothingAndRewritesEmpty();
    void consoleLine();
};

void ProcessReaperTest::decodesRuntimeFile_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("records"); // -1: the document fails to decode
    // Covers start time and boot id together, as the rows hold either both or neither.
    QTest::addColumn<bool>("hasIdentity");

    QTest::newRow("empty list") << QByteArray(R"({"panels":[]})") << 0 << false;
    QTest::newRow("record of an earlier version, without identity")
        << QByteArray(R"({"panels":[{"panelId":"A","pid":12,"processGroup":12,"executable":"/bin/zsh"}]})") << 1 << false;
    QTest::newRow("record with identity")
        << QByteArray(R"({"panels":[{"panelId":"A","pid":12,"processGroup":12,"executable":"/bin/zsh","startTime":4711,"bootId":"b"}]})")
        << 1 << true;
    QTest::newRow("unknown keys are ignored")
        << QByteArray(R"({"v":1,"panels":[{"panelId":"A","pid":12,"processGroup":12,"executable":"/x","extra":true}]})") << 1 << false;
    // One bad record rejects the whole document instead of being skipped, here and in the rows
    // that follow.
    QTest::newRow("missing executable fails the file")
        << QByteArray(R"({"panels":[{"panelId":"A","pid":12,"processGroup":12}]})") << -1 << false;
    QTest::newRow("pid as text fails the file")
        << QByteArray(R"({"panels":[{"panelId":"A","pid":"12","processGroup":12,"executable":"/x"}]})") << -1 << false;
    // 4294967296 is 2 to the power of 32; cut down to 32 bits it would turn into pid 0, so the
    // range has to be checked before the conversion.
    QTest::newRow("pid beyond 32 bits fails the file")
        << QByteArray(R"({"panels":[{"panelId":"A","pid":4294967296,"processGroup":12,"executable":"/x"}]})") << -1 << false;
    // Rounding down would make this pid 1, a real process that has nothing to do with the record.
    QTest::newRow("fractional pid fails the file")
        << QByteArray(R"({"panels":[{"panelId":"A","pid":1.5,"processGroup":12,"executable":"/x"}]})") << -1 << false;
    QTest::newRow("no panels key") << QByteArray(R"({"records":[]})") << -1 << false;
    QTest::newRow("not JSON") << QByteArray("panels") << -1 << false;
    QTest::newRow("a record that is not an object") << QByteArray(R"({"panels":[3]})") << -1 << false;
}

void ProcessReaperTest::decodesRuntimeFile()
{
    QFETCH(QByteArray, json);
    QFETCH(int, records);
    QFETCH(bool, hasIdentity);

    const auto state = RuntimeState::decode(json);
    // decode() reports the failure, while load() turns the same bytes into an empty state, so a
    // damaged file leaves the sweep with no records instead of stopping the start.
    if (records < 0) {
        QVERIFY(!state.ok());
        QTemporaryDir dir;
        const QString path = dir.filePath("runtime.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(json);
        file.close();
        QCOMPARE(RuntimeState::load(path), RuntimeState{});
        return;
    }
    QVERIFY2(state.ok(), qPrintable(state.reason()));
    QCOMPARE(state->panels.size(), records);
    if (records > 0) {
        QCOMPARE(state->panels.first().startTime.has_value(), hasIdentity);
        QCOMPARE(state->panels.first().bootId.has_value(), hasIdentity);
    }
}

void ProcessReaperTest::encodesAndDecodesRecords()
{
    RuntimeState state;
    state.panels.append(record("P1", 100, 100, "/usr/bin/claude", 123456, QStringLiteral("boot-1")));
    state.panels.append(record("P2", 200, 200, "/bin/bash", std::nullopt, std::nullopt));
    const QByteArray encoded = state.encode();
    // The document is compact JSON on a single line, which the later tests rely on when they
    // compare the file byte for byte.
    QVERIFY(!encoded.contains('\n'));
    const QJsonObject first = QJsonDocument::fromJson(encoded).object()["panels"].toArray().first().toObject();
    // QJsonObject keeps its keys sorted, so this order is alphabetical and says nothing about the
    // order of writing.
    QCOMPARE(first.keys(), (QStringList{"bootId", "executable", "panelId", "pid", "processGroup", "startTime"}));
    const QJsonObject second = QJsonDocument::fromJson(encoded).object()["panels"].toArray().at(1).toObject();
    // Missing start time and boot id leave their keys out altogether; no null is written.
    QCOMPARE(second.keys(), (QStringList{"executable", "panelId", "pid", "processGroup"}));
    QCOMPARE(RuntimeState::decode(encoded).value(), state);

    QTemporaryDir dir;
    // Neither folder exists yet, so save() has to create the whole path first.
    const QString path = dir.filePath("nested/folder/runtime.json");
    QVERIFY(state.save(path).ok());
    QCOMPARE(RuntimeState::load(path), state);
}

void ProcessReaperTest::readsStartTimeAfterLastParenthesis_data()
{
    QTest::addColumn<QByteArray>("stat");
    QTest::addColumn<qint64>("start"); // -1: no value

    // The start time is field 22 of a Linux stat line. Counting from zero after the closing
    // parenthesis, S is 0, the numbers 1 to 18 keep their own positions, and 987654 is at 19.
    const QByteArray tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 20 21 22\n";
    QTest::newRow("plain name") << QByteArray("42 (sleep)") + tail << qint64(987654);
    // The program name may itself hold blanks and parentheses, so only the last closing one ends
    // it. Cut at the first one, the rest would begin with "(b", "c)" and "d)", every field would
    // move by three, and position 19 would give 16.
    QTest::newRow("name with blanks and parentheses") << QByteArray("42 (a) (b c) d)") + tail << qint64(987654);
    QTest::newRow("too few fields") << QByteArray("42 (sleep) S 1 2 3") << qint64(-1);
    QTest::newRow("no closing parenthesis") << QByteArray("42 sleep S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19") << qint64(-1);
    // The text abc stands exactly in the place of the start time, so the line is long enough and
    // only the number conversion fails.
    QTest::newRow("not a number") << QByteArray("42 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 abc 20") << qint64(-1);
}

void ProcessReaperTest::readsStartTimeAfterLastParenthesis()
{
    QFETCH(QByteArray, stat);
    QFETCH(qint64, start);
    const auto parsed = ProcessIdentity::startTimeFromStat(stat);
    if (start < 0)
        QVERIFY(!parsed);
    else
        QCOMPARE(parsed, std::optional<qint64>(start));
}

void ProcessReaperTest::decidesWhatToReap_data()
{
    QTest::addColumn<bool>("alive");
    QTest::addColumn<int>("probeGroup"); // -1: unreadable
    QTest::addColumn<qint64>("probeStart"); // -1: unreadable
    QTest::addColumn<QString>("probeBoot");
    QTest::addColumn<bool>("recordHasIdentity");
    QTest::addColumn<QString>("probePath");
    QTest::addColumn<bool>("reap");

    // The record: pid 500, group 500, started at tick 777 in boot "B", program /usr/bin/claude.
    QTest::newRow("the same process") << true << 500 << qint64(777) << "B" << true << "/usr/bin/claude" << true;
    QTest::newRow("an npm agent runs as node: the program is not compared")
        << true << 500 << qint64(777) << "B" << true << "/usr/bin/node" << true;
    QTest::newRow("gone") << false << 500 << qint64(777) << "B" << true << "/usr/bin/claude" << false;
    QTest::newRow("another group") << true << 501 << qint64(777) << "B" << true << "/usr/bin/claude" << false;
    // An unreadable group counts as a mismatch, and so does an unreadable start time below: doubt
    // keeps the process alive.
    QTest::newRow("group unreadable") << true << -1 << qint64(777) << "B" << true << "/usr/bin/claude" << false;
    // A single tick of difference, 778 against 777, already means another process, because start
    // times are compared exactly.
    QTest::newRow("pid reused: another start time") << true << 500 << qint64(778) << "B" << true << "/usr/bin/claude" << false;
    QTest::newRow("start time unreadable") << true << 500 << qint64(-1) << "B" << true << "/usr/bin/claude" << false;
    // Start ticks count from boot, so another process could get the same pid and tick 777 after a
    // restart. The boot id tells the two apart.
    QTest::newRow("after a reboot") << true << 500 << qint64(777) << "C" << true << "/usr/bin/claude" << false;
    // Pid and group alone could belong to a later process, so they are not enough to justify a
    // kill.
    QTest::newRow("a record without identity is never reaped")
        << true << 500 << qint64(777) << "B" << false << "/usr/bin/claude" << false;
}

void ProcessReaperTest::decidesWhatToReap()
{
    QFETCH(bool, alive);
    QFETCH(int, probeGroup);
    QFETCH(qint64, probeStart);
    QFETCH(QString, probeBoot);
    QFETCH(bool, recordHasIdentity);
    QFETCH(QString, probePath);
    QFETCH(bool, reap);

    // The -1 values of the table leave the optionals empty, which is how a probe reports something
    // it cannot read.
    ScriptedProbe probe;
    probe.alive = alive;
    if (probeGroup >= 0)
        probe.group = probeGroup;
    if (probeStart >= 0)
        probe.start = probeStart;
    probe.boot = probeBoot;
    probe.path = probePath;
    const PanelProcessRecord r = recordHasIdentity ? record("P", 500, 500, "/usr/bin/claude", 777, QStringLiteral("B"))
                                                   : record("P", 500, 500, "/usr/bin/claude", std::nullopt, std::nullopt);
    QCOMPARE(ProcessReaper::shouldReap(r, probe), reap);

    // Two records of the same process are both found.
    RuntimeState state{{r, r}};
    QCOMPARE(ProcessReaper::orphans(state, probe).size(), reap ? 2 : 0);
}

void ProcessReaperTest::recordsARealChildAndReapsItsWholeGroup()
{
    QTemporaryDir dir;
    const QString childPidFile = dir.filePath("child.pid");
    QProcess leader;
    startInOwnGroup(leader, "/bin/sh", {test::dataPath("Launch/group-leader.sh"), childPidFile});
    QVERIFY(leader.waitForStarted());
    // The file can exist before its content is written, so the size is checked as well; otherwise
    // an empty pid could be read.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(childPidFile) && QFile(childPidFile).size() > 0, 10000);
    QFile pidFile(childPidFile);
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const qint32 grandchild = pidFile.readAll().trimmed().toInt();
    // toInt() gives 0 for text that is not a number, so this also catches a broken pid file.
    QVERIFY(grandchild > 0);

    const qint32 pid = static_cast<qint32>(leader.processId());
    const PanelProcessRecord started = PanelProcessRecord::forStartedProcess("PANEL", pid, "/usr/local/bin/claude");
    // Holds because the child leads its own group, as startInOwnGroup() arranged.
    QCOMPARE(started.processGroup, pid);
    QVERIFY(started.startTime.has_value());
    QCOMPARE(started.bootId, ProcessIdentity::currentBootId());
    // A negative target makes kill() address a whole group: for pid 4321 the target is -4321.
    QCOMPARE(ProcessGroup::signalTarget(pid), std::optional<qint32>(-pid));

    // The record survives a crash of the previous run in runtime.json; a second
    // record names a process that has gone since.
    QProcess finished;
    finished.start("/bin/true");
    QVERIFY(finished.waitForFinished());
    const PanelProcessRecord gone = record("GONE", static_cast<qint32>(finished.processId()), 1, "/bin/true", 1, started.bootId);
    const QString runtimePath = dir.filePath("runtime.json");
    QVERIFY((RuntimeState{{started, gone}}.save(runtimePath).ok()));

    const SystemProcessProbe probe;
    QVERIFY(probe.isAlive(pid));
    QVERIFY(probe.executablePath(pid).has_value());
    // Confirms the decision with the system probe first, so that a failure further down points to
    // the signalling and not to the match.
    QVERIFY(ProcessReaper::shouldReap(started, probe));

    const int count = ProcessReaper::reapAtStartup(runtimePath, probe, ProcessReaper::systemSignalSender());
    // Records are counted, not processes: the leader and its child both die, yet they stand for
    // one record.
    QCOMPARE(count, 1);
    // SIGKILL reached the leader, which ignores the polite signals, and the
    // child in its group.
    QVERIFY(leader.waitForFinished(10000));
    // QProcess reports an end by signal as CrashExit, which rules out that the script simply ran
    // to its end.
    QCOMPARE(leader.exitStatus(), QProcess::CrashExit);
    // The grandchild is no child of this test and cannot be waited for, so its end is polled.
    QTRY_VERIFY_WITH_TIMEOUT(launchtest::isGone(grandchild), 10000);
    QFile rewritten(runtimePath);
    QVERIFY(rewritten.open(QIODevice::ReadOnly));
    // The list is emptied after the sweep, so the next start does not look at the same records
    // again.
    QCOMPARE(rewritten.readAll(), QByteArray(R"({"panels":[]})"));
}

void ProcessReaperTest::neverSignalsTheApplicationOrAReusedPid()
{
    // A record that matches this test process itself: it shares the
    // application's group, so no signal target exists for it.
    const qint32 self = static_cast<qint32>(::getpid());
    QVERIFY(!(ProcessGroup::ownedGroup(self).has_value()));
    QVERIFY(!ProcessGroup::signalTarget(self).has_value());
    // Neither value may pass as a pid: kill() takes 0 as the caller's own group and -1 as every
    // process the caller may signal.
    QVERIFY(!ProcessGroup::signalTarget(0).has_value());
    QVERIFY(!ProcessGroup::signalTarget(-1).has_value());

    // A live child in its own group whose record carries another start time: a
    // reused pid. It is not reaped and survives.
    QProcess child;
    startInOwnGroup(child, "/bin/sleep", {"300"});
    QVERIFY(child.waitForStarted());
    const qint32 pid = static_cast<qint32>(child.processId());
    PanelProcessRecord reused = PanelProcessRecord::forStartedProcess("P", pid, "/bin/sleep");
    QVERIFY(reused.startTime);
    // Everything else in the record still fits the live child, so only this one tick can prevent
    // the kill.
    reused.startTime = *reused.startTime - 1;
    // Names the same live child but lacks start time and boot id, so it has to be spared for want
    // of proof.
    PanelProcessRecord legacy = PanelProcessRecord::forStartedProcess("Q", pid, "/bin/sleep");
    legacy.startTime.reset();
    legacy.bootId.reset();

    QList<std::pair<qint32, int>> sent;
    QTemporaryDir dir;
    const QString runtimePath = dir.filePath("runtime.json");
    QVERIFY((RuntimeState{{reused, legacy}}.save(runtimePath).ok()));
    // The sender only notes what it is given, so a wrong decision would show up in the list
    // without hitting a process.
    const int count = ProcessReaper::reapAtStartup(runtimePath, SystemProcessProbe(),
                                                   [&](qint32 target, int signal) { sent.append({target, signal}); });
    QCOMPARE(count, 0);
    QVERIFY(sent.isEmpty());
    QVERIFY(!launchtest::isGone(pid));

    // Killing a record of our own process is refused even when listed.
    QList<std::pair<qint32, int>> none;
    const QList<PanelProcessRecord> selfRecords{record("SELF", self, self, "x", 1, QStringLiteral("b"))};
    // Calls kill() directly, past shouldReap(), so the refusal has to come from kill() itself. The
    // caller's own group must be spared whatever the list contains.
    ProcessReaper::kill(selfRecords, [&](qint32 t, int s) { none.append({t, s}); });
    QVERIFY(none.isEmpty());

    child.kill();
    QVERIFY(child.waitForFinished());
}

void ProcessReaperTest::missingOrEmptyFileReapsNothingAndRewritesEmpty()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("support/runtime.json");
    // Neither the file nor its folder exists, which is the state at a first start. The sweep must
    // accept that, send nothing, and still create both.
    QCOMPARE(ProcessReaper::reapAtStartup(path, SystemProcessProbe(), [](qint32, int) { QFAIL("no signal expected"); }), 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(R"({"panels":[]})"));
}

void ProcessReaperTest::consoleLine()
{
    // The wording is compared in full, and "process(es)" serves for one as well as for several.
    QCOMPARE(ProcessReaper::consoleLine(2), QString("Orlo: reaped 2 orphaned panel process(es) from a previous run"));
}

QTEST_GUILESS_MAIN(ProcessReaperTest)
#include "tst_ProcessReaper.moc"
