/*
 * Checks the path from lsof's field output to the two lists of listening ports, those of a project
 * and those elsewhere. The parser and the grouping are pure functions, so their tests take rows
 * from a _data function and start no process. The detection tests run a whole pass, either with
 * the real lsof or with a shell script or missing path given in its place. They call the blocking
 * detect on a std::async thread and wait at once with get(), so the locals captured by reference
 * outlive the call.
 */
#include "OrloShell/Probes/ListeningPorts.h"
#include "OrloShell/Probes/ListeningPortsParser.h"
#include "OrloShell/Probes/PortGrouping.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <future>

using namespace orlo;

// QTest::addColumn and QFETCH carry values in a QVariant, so the list types used as columns are
// declared as metatypes.
Q_DECLARE_METATYPE(QList<orlo::ListeningPort>)
Q_DECLARE_METATYPE(QList<orlo::DetectedPort>)
using CwdMap = QMap<qint32, QString>;

namespace {

DetectedPort port(int number, qint32 pid, std::optional<QString> cwd)
{
    return DetectedPort{number, pid, QStringLiteral("node"), std::move(cwd)};
}

// Keeps the order of the list, so comparing the numbers also checks how the ports were sorted.
QList<int> portNumbers(const QList<DetectedPort>& ports)
{
    QList<int> numbers;
    for (const DetectedPort& p : ports)
        numbers.append(p.port);
    return numbers;
}

// Writes an executable shell script standing in for lsof.
QString writeScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + body);
    // Closing flushes the buffered text, so the script is complete before it is started.
    file.close();
    // Without the execute bit the script could not be started as a program.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

class ListeningPortsTest : public QObject {
    Q_OBJECT

private slots:
    void parsePorts_data();
    void parsePorts();
    void parseCwds_data();
    void parseCwds();
    void grouping_data();
    void grouping();
    void detectFindsARealListeningSocketInItsFolder();
    void noListeningSocketsRunsLsofOnce();
    void cwdRunTimingOutLeavesPortsElsewhere();
    void missingLsofGivesEmptyGroups();
};

void ListeningPortsTest::parsePorts_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QList<ListeningPort>>("expected");

    // A p line opens a process, c gives its command, f a descriptor and n an address. Both n lines
    // here give port 3000 for pid 100, so one entry is left.
    QTest::newRow("ipv4 and ipv6 of one process are one entry")
        << "p100\ncnode\nf20\nn*:3000\nf21\nn[::1]:3000\n"
        << QList<ListeningPort>{{100, 3000, "node"}};
    // The same port under another pid is a separate entry, and nothing is sorted at this stage:
    // 200 stays ahead of 100.
    QTest::newRow("two processes on the same port, in output order")
        << "p200\ncpython3\nn127.0.0.1:8000\np100\ncnode\nn127.0.0.1:8000\n"
        << QList<ListeningPort>{{200, 8000, "python3"}, {100, 8000, "node"}};
    // An address counts only once both pid and command are known: port 3000 comes too early, 3001
    // after the c line.
    QTest::newRow("name before the command line is skipped")
        << "p100\nn*:3000\ncnode\nn*:3001\n" << QList<ListeningPort>{{100, 3001, "node"}};
    // If the unreadable pid left 100 in force, port 2 would be credited to the wrong process.
    QTest::newRow("malformed pid clears the process")
        << "p100\ncnode\nn*:1\npabc\ncother\nn*:2\n" << QList<ListeningPort>{{100, 1, "node"}};
    QTest::newRow("empty pid clears the process") << "p\ncnode\nn*:1\n" << QList<ListeningPort>{};
    // The text after the colon must be a number as a whole, so 80x is dropped rather than read as
    // 80.
    QTest::newRow("asterisk port, missing colon and empty port are skipped")
        << "p100\ncnode\nn*:*\nnlocalhost\nn127.0.0.1:\nn127.0.0.1:80x\nn127.0.0.1:80\n"
        << QList<ListeningPort>{{100, 80, "node"}};
    QTest::newRow("other tags keep the current process")
        << "p100\ng100\nR1\ncnode\nu501\nLme\nf3\nau\ntIPv4\nPTCP\nn*:5173\nTST=LISTEN\n"
        << QList<ListeningPort>{{100, 5173, "node"}};
    // Process 101 has no c line of its own. Carrying node over from 100 would report port 4000
    // under a false command.
    QTest::newRow("new process forgets the old command")
        << "p100\ncnode\np101\nn*:4000\n" << QList<ListeningPort>{};
    QTest::newRow("empty output") << "" << QList<ListeningPort>{};
}

void ListeningPortsTest::parsePorts()
{
    QFETCH(QString, output);
    QFETCH(QList<ListeningPort>, expected);
    QCOMPARE(ListeningPortsParser::parsePorts(output), expected);
}

void ListeningPortsTest::parseCwds_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<CwdMap>("expected");

    // The path runs to the end of the line, so the space in "/b c" is kept.
    QTest::newRow("two processes") << "p1\nfcwd\nn/a\np2\nfcwd\nn/b c\n"
                                   << QMap<qint32, QString>{{1, "/a"}, {2, "/b c"}};
    // An n line gives a working directory only under an fcwd descriptor; /bin/x belongs to ftxt.
    QTest::newRow("name without cwd descriptor is ignored") << "p1\nn/a\nftxt\nn/bin/x\n" << QMap<qint32, QString>{};
    // The fcwd seen for process 1 must not make /b the directory of process 2.
    QTest::newRow("descriptor is reset by a new process") << "p1\nfcwd\np2\nn/b\n" << QMap<qint32, QString>{};
    QTest::newRow("later line for the same pid wins") << "p1\nfcwd\nn/a\nfcwd\nn/b\n"
                                                      << QMap<qint32, QString>{{1, "/b"}};
    QTest::newRow("malformed pid") << "px\nfcwd\nn/a\n" << QMap<qint32, QString>{};
}

void ListeningPortsTest::parseCwds()
{
    QFETCH(QString, output);
    // The CwdMap alias keeps the comma of QMap<qint32, QString> out of the macro, which would
    // otherwise see three arguments.
    QFETCH(CwdMap, expected);
    QCOMPARE(ListeningPortsParser::parseCwds(output), expected);
}

void ListeningPortsTest::grouping_data()
{
    QTest::addColumn<QString>("projectPath");
    QTest::addColumn<QList<DetectedPort>>("ports");
    QTest::addColumn<QList<int>>("inProject");
    QTest::addColumn<QList<int>>("elsewhere");

    // A slash at the end makes no difference on either side, so 2, 3 and 4 are in the project.
    // Port 1 is not: project2 merely starts with the same letters as proj, which a plain prefix
    // test would accept.
    QTest::newRow("trailing slash, subfolder, sibling with a common prefix")
        << "/Users/a/proj/"
        << QList<DetectedPort>{port(3, 1, "/Users/a/proj"), port(2, 2, "/Users/a/proj/web"),
                               port(1, 3, "/Users/a/project2"), port(4, 4, "/Users/a/proj/web/")}
        << QList<int>{2, 3, 4} << QList<int>{1};
    QTest::newRow("no working directory is elsewhere")
        << "/p" << QList<DetectedPort>{port(80, 1, std::nullopt)} << QList<int>{} << QList<int>{80};
    // Port 22 runs in "/", a parent of the project folder, and a parent does not count as inside.
    QTest::newRow("sorted by port whatever the input order")
        << "/p"
        << QList<DetectedPort>{port(9000, 1, "/p"), port(22, 2, "/"), port(3000, 3, "/p/x"), port(5, 4, "/q")}
        << QList<int>{3000, 9000} << QList<int>{5, 22};
    QTest::newRow("case-sensitive") << "/P" << QList<DetectedPort>{port(1, 1, "/p")} << QList<int>{} << QList<int>{1};
}

void ListeningPortsTest::grouping()
{
    QFETCH(QString, projectPath);
    QFETCH(QList<DetectedPort>, ports);
    QFETCH(QList<int>, inProject);
    QFETCH(QList<int>, elsewhere);

    const PortGroups groups = PortGrouping::group(ports, projectPath);
    QCOMPARE(portNumbers(groups.inProject), inProject);
    QCOMPARE(portNumbers(groups.elsewhere), elsewhere);
}

void ListeningPortsTest::detectFindsARealListeningSocketInItsFolder()
{
    if (!QFile::exists(QString::fromLatin1(ListeningPorts::defaultLsofPath)))
        QSKIP("lsof is not installed");
    // A project's server: another program listening in the project's folder.
    const QString here = QDir::currentPath();
    QProcess server;
    server.setWorkingDirectory(here);
    // Binding to port 0 lets the system pick a free port, which the script prints. Its input()
    // call then keeps the socket open until standard input is closed.
    server.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                             QStringLiteral("import socket\ns = socket.socket()\ns.bind(('127.0.0.1', 0))\ns.listen()\n"
                                                            "print(s.getsockname()[1], flush=True)\ninput()\n")});
    QVERIFY(server.waitForStarted());
    // The number is printed after s.listen(), so once it can be read the socket is already
    // listening.
    QVERIFY(server.waitForReadyRead(10000));
    // toInt gives 0 for text that is no number, which the next check catches.
    const int number = server.readLine().trimmed().toInt();
    QVERIFY(number > 0);
    // Orlo's own, in the same folder.
    QTcpServer own;
    // This socket belongs to the test process, which has the same working directory as the server,
    // so the folder alone cannot keep it out of the project group.
    QVERIFY(own.listen(QHostAddress::LocalHost, 0));

    // lsof has 2 seconds per run: on a very busy machine a run may miss them,
    // so a few attempts are allowed.
    PortGroups groups;
    // The loop ends with the first non-empty project group. The slash added to the path checks
    // again that it does not disturb the match.
    for (int attempt = 0; attempt < 3 && groups.inProject.isEmpty(); ++attempt)
        groups = std::async(std::launch::async, [&] { return ListeningPorts::detect(here + "/"); }).get();

    bool found = false;
    for (const DetectedPort& p : groups.inProject) {
        // Port and pid must both match, since other programs may be listening in the same folder.
        if (p.port == number && p.pid == qint32(server.processId())) {
            QCOMPARE(p.cwd, std::optional<QString>(here));
            QVERIFY(!p.command.isEmpty());
            found = true;
        }
    }
    QVERIFY2(found, "the program's listening socket is in the project group");
    // Looks through both groups, because a port of the test process must be left out altogether
    // and not just moved elsewhere.
    for (const QList<DetectedPort>& group : {groups.inProject, groups.elsewhere})
        for (const DetectedPort& p : group)
            QVERIFY2(p.port != own.serverPort() && p.pid != qint32(QCoreApplication::applicationPid()), "Orlo's own port is listed");
    // End of input makes input() raise an error, so python exits. The exit code is not checked.
    server.closeWriteChannel();
    QVERIFY(server.waitForFinished(5000));
}

void ListeningPortsTest::noListeningSocketsRunsLsofOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath("calls");
    // Appends its arguments to the log, one line per call, and prints nothing, which detect has to
    // take as no listening sockets.
    const QString lsof = writeScript(dir, "lsof", "echo \"$@\" >> '" + log.toUtf8() + "'\n");

    const PortGroups groups = std::async(std::launch::async, [&] { return ListeningPorts::detect("/p", lsof); }).get();
    QCOMPARE(groups, PortGroups{});
    QFile calls(log);
    QVERIFY(calls.open(QIODevice::ReadOnly));
    // A second run to look up working directories would add a second line here.
    QCOMPARE(calls.readAll(), QByteArray("-nP -iTCP -sTCP:LISTEN -F\n"));
}

void ListeningPortsTest::cwdRunTimingOutLeavesPortsElsewhere()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The first argument tells the two runs apart: -a marks the one for working directories. That
    // run prints a valid folder for pid 7 and then hangs; exec puts sleep in the shell's own
    // process, so no child of the shell is left behind when it is stopped.
    const QString lsof = writeScript(dir, "lsof",
                                     "if [ \"$1\" = \"-a\" ]; then\n"
                                     "  echo p7; echo fcwd; echo n/p; exec sleep 30\n"
                                     "fi\n"
                                     "printf 'p9\\ncnode\\nn*:9\\np7\\ncvite\\nn*:5173\\n'\n");

    const PortGroups groups = std::async(std::launch::async, [&] { return ListeningPorts::detect("/p", lsof); }).get();
    // The folder printed before the time-out is discarded. Had it been used, pid 7 in /p would
    // have put port 5173 here.
    QCOMPARE(groups.inProject, QList<DetectedPort>{});
    QCOMPARE(groups.elsewhere,
             (QList<DetectedPort>{{9, 9, "node", std::nullopt}, {5173, 7, "vite", std::nullopt}}));
}

void ListeningPortsTest::missingLsofGivesEmptyGroups()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath("no-such-lsof");
    // A program that cannot be started gives an empty string, and detect turns that into empty
    // groups instead of an error.
    QCOMPARE(std::async(std::launch::async, [&] { return ListeningPorts::spawnWithTimeout(missing, {}, 2); }).get(),
             QString());
    QCOMPARE(std::async(std::launch::async, [&] { return ListeningPorts::detect("/p", missing); }).get(), PortGroups{});
}

QTEST_GUILESS_MAIN(ListeningPortsTest)
#include "tst_ListeningPorts.moc"
