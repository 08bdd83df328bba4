/*
 * Builds a small process tree under a temporary folder and checks what SessionWriters concludes
 * from it: which agents are seen, which processes hang below a shell, and whether a session
 * belongs to one panel. FakeProc writes the tree, and its root goes to the probe in place of the
 * real /proc. The tests beganIn and workingIn take their rows from the matching _data slots and
 * build a fresh tree for each row. Processes have to be added before the probe reads, and a
 * failure inside a helper has to be checked for afterwards, because QVERIFY there leaves only the
 * helper.
 */
#include "OrloShell/Probes/SessionWriters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;

namespace orlo {

// What a failed comparison of seen agents prints.
char* toString(const SessionWriters::Seen& seen)
{
    // QCOMPARE finds this overload through the namespace of Seen and frees the returned text
    // itself. The last three texts go into one arg call, which fills them in a single pass, so a
    // percent sign in a folder's name is not taken for a placeholder.
    return QTest::toString(QStringLiteral("{pid %1, cwd %2%3%4}")
                               .arg(seen.pid)
                               .arg(seen.cwd, seen.holdsTranscript ? QStringLiteral(", holds the transcript") : QString(),
                                    seen.ours ? QStringLiteral(", ours") : QString()));
}

} // namespace orlo

namespace {

// Serves both as the base name of the transcript file and as the id inside the agent's records, so
// the two kinds of test speak of the same session.
const QString sessionId = QStringLiteral("5f1c2a9e-7d3b-4e60-9a1f-0c8d2b4e6a71");

// A folder laid out as /proc is for what the probe reads: each process's
// "stat" (its parent), "comm", "exe", "cwd" and open files under "fd".
class FakeProc {
public:
    FakeProc()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(root()));
        // Kept beside "proc" and not inside it, so that ordinary folders never turn up in the
        // listing of processes.
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("files"))));
    }

    QString root() const { return m_dir.filePath(QStringLiteral("proc")); }
    // A real folder outside the proc tree, made on first use.
    QString folder(const QString& name) const
    {
        const QString path = m_dir.filePath(QStringLiteral("files/") + name);
        QDir().mkpath(path);
        // Links in the temporary path itself are resolved here, so link targets and expected
        // values share one spelling.
        return QDir(path).canonicalPath();
    }
    // Only the folder is made; the transcript itself is never written. Links to it under "fd"
    // therefore dangle, and holding it has to be told from the link's target alone.
    QString transcript() const { return folder(QStringLiteral("sessions")) + QLatin1Char('/') + sessionId + ".jsonl"; }

    // `name` is what "comm" holds; `cwd` and every entry of `open` are link
    // targets. The process started `pid` × 10 ticks after boot.
    void add(qint32 pid, qint32 parent, const QString& name, const QString& cwd = {}, const QStringList& open = {},
             const QString& exe = {})
    {
        // Give each pid once per tree: making a link fails where one already exists. A name must
        // not contain %3 or %4, since the parent and start time are filled in after it and would
        // land there too.
        const QString dir = root() + QLatin1Char('/') + QString::number(pid);
        // The "fd" folder exists even for a process that opens nothing. In "stat" below, the start
        // time is field 22: pid 111 gets 1110, the value that the matching records in
        // workingIn_data carry.
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/fd")));
        // The name in parentheses may hold spaces and parentheses itself.
        write(dir + QStringLiteral("/stat"),
              QStringLiteral("%1 (%2) S %3 %1 %1 0 -1 4194560 0 0 0 0 3 1 0 0 20 0 1 0 %4 1000 200\n")
                  .arg(pid)
                  .arg(name)
                  .arg(parent)
                  .arg(pid * 10)
                  .toUtf8());
        write(dir + QStringLiteral("/comm"), name.toUtf8() + '\n');
        // Without a program given there is no "exe" link at all, so such a process can be known
        // only by its name.
        if (!exe.isEmpty())
            QVERIFY(QFile::link(exe, dir + QStringLiteral("/exe")));
        if (!cwd.isEmpty())
            QVERIFY(QFile::link(cwd, dir + QStringLiteral("/cwd")));
        // Descriptors are numbered from 0 in list order: for {log, transcript} the log is fd 0 and
        // the transcript fd 1.
        int fd = 0;
        for (const QString& target : open)
            QVERIFY(QFile::link(target, dir + QStringLiteral("/fd/") + QString::number(fd++)));
    }

    static void write(const QString& path, const QByteArray& text)
    {
        // The file closes when this goes out of scope, so its content can be read as soon as the
        // call returns.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private:
    // Removes the whole tree when the FakeProc ends, so paths taken from it are good only while it
    // lives.
    QTemporaryDir m_dir;
};

// In beganIn, process 1 starts 100 and 200, and 100 starts the shells 110 and 120. Each shell's
// agent has the next pid. What makes 200 and 201 outside is that their line of parents never
// passes through 100.
constexpr qint32 applicationPid = 100;
constexpr qint32 panelShell = 110;
constexpr qint32 panelAgent = 111;
constexpr qint32 otherPanelShell = 120;
constexpr qint32 otherPanelAgent = 121;
constexpr qint32 outsideShell = 200;
constexpr qint32 outsideAgent = 201;

// Who holds the transcript open, and where the outside agent works.
enum class Holder { panel, otherPanel, outside, nobody, panelAndOutside };
enum class OutsideIn { project, elsewhere, none };

} // namespace

// Lets addColumn and QFETCH carry these enums. The macro specialises a template of Qt's own, so it
// stands outside the anonymous namespace.
Q_DECLARE_METATYPE(Holder)
Q_DECLARE_METATYPE(OutsideIn)

class SessionWritersTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its rows by name, so beganIn and beganIn_data have to be renamed
    // together.
    void beganIn_data();
    void beganIn();
    void readsAgentsOnly();
    void tree();
    void workingIn_data();
    void workingIn();
};

void SessionWritersTest::beganIn_data()
{
    QTest::addColumn<Holder>("holder");
    QTest::addColumn<OutsideIn>("outsideIn");
    // How the folder is spelt: as it is, "/" (the session's with a trailing
    // slash), "link" (the session's through a link to it) or "cwd link" (the
    // outside agent's working folder through that link).
    QTest::addColumn<QString>("spelling");
    QTest::addColumn<bool>("its");

    QTest::newRow("the panel's agent holds it") << Holder::panel << OutsideIn::project << "" << true;
    // The panel's own hold outweighs an outside agent that holds the transcript too and works in
    // the same folder.
    QTest::newRow("the panel's agent and an outside one hold it") << Holder::panelAndOutside << OutsideIn::project << "" << true;
    // The outside agent works elsewhere here, so only its hold on the transcript can make the
    // answer false.
    QTest::newRow("an outside agent holds it") << Holder::outside << OutsideIn::elsewhere << "" << false;
    QTest::newRow("another panel's agent holds it") << Holder::otherPanel << OutsideIn::none << "" << false;
    QTest::newRow("nobody holds it, an outside agent works in the folder") << Holder::nobody << OutsideIn::project << "" << false;
    // The other panel's agent still works in the project folder in this row, yet the answer is
    // true: only agents from outside the application count against the panel when nobody holds the
    // transcript.
    QTest::newRow("nobody holds it, the outside agent works elsewhere") << Holder::nobody << OutsideIn::elsewhere << "" << true;
    QTest::newRow("nobody holds it, no outside agent") << Holder::nobody << OutsideIn::none << "" << true;
    // In this and the next two rows, a plain comparison of text would take the folders for
    // different ones and answer true, as when the agent works elsewhere.
    QTest::newRow("folder with a trailing slash") << Holder::nobody << OutsideIn::project << "/" << false;
    QTest::newRow("folder through a link") << Holder::nobody << OutsideIn::project << "link" << false;
    QTest::newRow("outside agent's folder through a link") << Holder::nobody << OutsideIn::project << "cwd link" << false;
}

void SessionWritersTest::beganIn()
{
    QFETCH(Holder, holder);
    QFETCH(OutsideIn, outsideIn);
    QFETCH(QString, spelling);
    QFETCH(bool, its);

    FakeProc proc;
    const QString project = proc.folder(QStringLiteral("project"));
    const QString elsewhere = proc.folder(QStringLiteral("elsewhere"));
    const QString projectLink = QFileInfo(project).dir().filePath(QStringLiteral("project-link"));
    QVERIFY(QFile::link(project, projectLink));
    const QString transcript = proc.transcript();
    const QString log = proc.folder(QStringLiteral("logs")) + QStringLiteral("/agent.log");
    // Every agent has the log open, so having some file open is not enough to count as holding the
    // transcript.
    const auto opened = [&](bool holds) { return holds ? QStringList{log, transcript} : QStringList{log}; };

    proc.add(1, 0, QStringLiteral("systemd"));
    proc.add(applicationPid, 1, QStringLiteral("orlo"), project);
    proc.add(panelShell, applicationPid, QStringLiteral("bash"), project);
    proc.add(panelAgent, panelShell, QStringLiteral("claude"), project,
             opened(holder == Holder::panel || holder == Holder::panelAndOutside));
    proc.add(otherPanelShell, applicationPid, QStringLiteral("bash"), project);
    proc.add(otherPanelAgent, otherPanelShell, QStringLiteral("claude"), project, opened(holder == Holder::otherPanel));
    if (outsideIn != OutsideIn::none) {
        QString cwd = outsideIn == OutsideIn::project ? project : elsewhere;
        if (spelling == QStringLiteral("cwd link"))
            cwd = projectLink;
        proc.add(outsideShell, 1, QStringLiteral("bash"), cwd);
        proc.add(outsideAgent, outsideShell, QStringLiteral("claude"), cwd,
                 opened(holder == Holder::outside || holder == Holder::panelAndOutside));
    }
    // A QVERIFY that failed inside add or the constructor has returned only from there; without
    // this check the test would go on with half a tree.
    if (QTest::currentTestFailed())
        return;

    const SessionWriters writers =
        SessionWriters::read(sessionId, {QStringLiteral("claude")}, applicationPid, proc.root());
    // Starting from the shell and not from the application keeps the other panel's agent, 121, out
    // of the set.
    const QSet<qint32> panelTree = SessionWriters::tree(panelShell, proc.root());
    QCOMPARE(panelTree, (QSet<qint32>{panelShell, panelAgent}));

    QString folder = project;
    if (spelling == QStringLiteral("/"))
        folder += QLatin1Char('/');
    else if (spelling == QStringLiteral("link"))
        folder = projectLink;
    QCOMPARE(writers.beganIn(panelTree, folder), its);
    // The order processes are listed in decides nothing.
    SessionWriters reversed = writers;
    std::reverse(reversed.seen.begin(), reversed.seen.end());
    QCOMPARE(reversed.beganIn(panelTree, folder), its);
}

// Only agents are seen, each with what it holds, where it works and whether
// it is the application's; a transcript of another session or a file that
// only names the session is not held.
void SessionWritersTest::readsAgentsOnly()
{
    FakeProc proc;
    const QString project = proc.folder(QStringLiteral("project"));
    // Lies in the same folder as the session's transcript, so the folder alone cannot decide; the
    // note below has the right id but the wrong ending.
    const QString other = proc.folder(QStringLiteral("sessions")) + QStringLiteral("/0a0a0a0a-other.jsonl");
    const QString note = proc.folder(QStringLiteral("notes")) + QLatin1Char('/') + sessionId + QStringLiteral(".md");
    const QString bin = proc.folder(QStringLiteral("bin"));

    proc.add(1, 0, QStringLiteral("systemd"));
    // The application and the shell hold the transcript here and still must not be seen, since
    // neither is an agent.
    proc.add(applicationPid, 1, QStringLiteral("orlo"), project, {proc.transcript()});
    proc.add(panelShell, applicationPid, QStringLiteral("bash"), project, {proc.transcript()});
    // The link's target ends in a slash, while the expected folder below has none.
    proc.add(panelAgent, panelShell, QStringLiteral("claude"), project + QStringLiteral("/"), {other, note});
    // A name longer than the kernel keeps in "comm", known by its program.
    proc.add(outsideAgent, 1, QStringLiteral("node"), project, {proc.transcript()}, bin + QStringLiteral("/codex-linux-x64"));
    // A process whose name has spaces and a parenthesis: its parent is still read.
    proc.add(300, panelAgent, QStringLiteral("claude (helper) x"), project);
    if (QTest::currentTestFailed())
        return;

    SessionWriters writers =
        SessionWriters::read(sessionId, {QStringLiteral("claude"), QStringLiteral("codex")}, applicationPid, proc.root());
    // Sorted by pid because the probe's listing order is not part of what is checked.
    std::sort(writers.seen.begin(), writers.seen.end(),
              [](const SessionWriters::Seen& a, const SessionWriters::Seen& b) { return a.pid < b.pid; });
    // Process 300 counts as the application's through its ancestors: 111, then 110, then 100.
    // Process 201 hangs directly under 1, so it does not.
    const QList<SessionWriters::Seen> expected{
        {panelAgent, project, false, true},
        {outsideAgent, project, true, false},
        {300, project, false, true},
    };
    QCOMPARE(writers.seen, expected);

    // With no session or no agent names to look for the list stays empty, though the same tree
    // gave three entries above.
    QVERIFY(SessionWriters::read(QString(), {QStringLiteral("claude")}, applicationPid, proc.root()).seen.isEmpty());
    QVERIFY(SessionWriters::read(sessionId, {}, applicationPid, proc.root()).seen.isEmpty());
}

void SessionWritersTest::tree()
{
    FakeProc proc;
    // 1 ─ 10 ─ 11 ─ 13
    //        └ 12
    //   └ 20 ─ 21
    proc.add(1, 0, QStringLiteral("init"));
    proc.add(10, 1, QStringLiteral("orlo"));
    proc.add(11, 10, QStringLiteral("bash"));
    // Splitting "12 (a (b) c) S 10" at spaces would give "c)" as the fourth field; the parent, 10,
    // is found only by counting from the last closing parenthesis.
    proc.add(12, 10, QStringLiteral("a (b) c"));
    proc.add(13, 11, QStringLiteral("claude"));
    proc.add(20, 1, QStringLiteral("bash"));
    proc.add(21, 20, QStringLiteral("claude"));
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(SessionWriters::tree(10, proc.root()), (QSet<qint32>{10, 11, 12, 13}));
    QCOMPARE(SessionWriters::tree(11, proc.root()), (QSet<qint32>{11, 13}));
    QCOMPARE(SessionWriters::tree(21, proc.root()), (QSet<qint32>{21}));
    QCOMPARE(SessionWriters::tree(1, proc.root()), (QSet<qint32>{1, 10, 11, 12, 13, 20, 21}));
    // A process gone: itself only.
    QCOMPARE(SessionWriters::tree(99, proc.root()), (QSet<qint32>{99}));
}

void SessionWritersTest::workingIn_data()
{
    // The record the agent keeps of one process, and whether it shows the
    // panel's agent at work in the session.
    QTest::addColumn<qint32>("pid");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("its");

    const QByteArray id = sessionId.toLatin1();
    // A null start time leaves the "procStart" key out altogether, which is how the row without a
    // start time is made.
    const auto record = [](qint32 pid, const QByteArray& session, const QByteArray& started) {
        return QByteArray(R"({"pid":)" + QByteArray::number(pid) + R"(,"sessionId":")" + session + R"(","cwd":"/p",)"
                          + (started.isNull() ? QByteArray() : R"("procStart":")" + started + R"(",)")
                          + R"("kind":"interactive"})");
    };
    QTest::newRow("the panel's agent works in it") << panelAgent << record(panelAgent, id, "1110") << true;
    QTest::newRow("the panel's agent works in another")
        << panelAgent << record(panelAgent, "0a0a0a0a-other", "1110") << false;
    // Pid 111 started at tick 1110 in the fake tree, so a record saying 900 belongs to an earlier
    // process with the same pid.
    QTest::newRow("left by a gone process, its pid in use again") << panelAgent << record(panelAgent, id, "900") << false;
    QTest::newRow("no start time") << panelAgent << record(panelAgent, id, QByteArray()) << false;
    // The first 60 bytes end right after the session's id, before its closing quote: the id is all
    // there, but the JSON is not complete.
    QTest::newRow("cut short while rewritten") << panelAgent << record(panelAgent, id, "1110").left(60) << false;
    // Id and start time both fit, 201 × 10 being 2010; the answer is false because 201 is not in
    // the panel's tree.
    QTest::newRow("the outside agent works in it") << outsideAgent << record(outsideAgent, id, "2010") << false;
}

void SessionWritersTest::workingIn()
{
    QFETCH(qint32, pid);
    QFETCH(QByteArray, record);
    QFETCH(bool, its);

    FakeProc proc;
    const QString project = proc.folder(QStringLiteral("project"));
    const QString records = proc.folder(QStringLiteral("records"));
    proc.add(1, 0, QStringLiteral("systemd"));
    proc.add(applicationPid, 1, QStringLiteral("orlo"), project);
    proc.add(panelShell, applicationPid, QStringLiteral("bash"), project);
    // No agent in this tree has the transcript open, so the answer can come only from the record.
    proc.add(panelAgent, panelShell, QStringLiteral("claude"), project);
    proc.add(outsideShell, 1, QStringLiteral("bash"), project);
    proc.add(outsideAgent, outsideShell, QStringLiteral("claude"), project);
    // The record's file is named after the process, 111.json for the panel's agent.
    FakeProc::write(records + QStringLiteral("/%1.json").arg(pid), record);
    if (QTest::currentTestFailed())
        return;

    const QSet<qint32> panelTree = SessionWriters::tree(panelShell, proc.root());
    QCOMPARE(SessionWriters::workingIn(sessionId, panelTree, records, proc.root()), its);
}

QTEST_GUILESS_MAIN(SessionWritersTest)
#include "tst_SessionWriters.moc"
