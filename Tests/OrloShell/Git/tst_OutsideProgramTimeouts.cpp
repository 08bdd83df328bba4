// git, gh and editor tools that never finish: each run ends at its time-out
// with everything it started, and is a failure, never an empty answer.

#include "OrloShell/Git/EditorHandoff.h"
#include "OrloShell/Git/GitHub.h"
#include "OrloShell/Git/GitRunner.h"

#include "Support/GitFixture.h"
#include "Support/TestSupport.h"

#include <QElapsedTimer>
#include <QtTest>

#include <csignal>

using namespace orlo;
using orlo::test::GitFixture;

namespace {

// Short beside the 300 seconds the child sleeps, so a run that waited for the child instead of
// stopping would overshoot the 10 second check below.
constexpr std::chrono::milliseconds timeout{500};

// Starts a child that would outlive any patience, writes the child's pid to
// $HANG_PID and waits for it.
const QByteArray hanging = "#!/bin/sh\nsleep 300 &\necho $! > \"$HANG_PID\"\nwait\n";

// Alive and not merely waiting to be reaped.
bool running(pid_t pid)
{
    // Signal 0 delivers nothing and just tests that the pid exists. A zombie still passes, which
    // is why its state is read next.
    if (::kill(pid, 0) != 0)
        return false;
    const QByteArray stat = test::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The name in parentheses may itself hold a parenthesis, so the last one is sought. In "12
    // (sh) Z 1" it is at 6 and the state letter at 8.
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

// git passes over a hook that is not executable, and so does a PATH lookup, so without the execute
// bit nothing would hang.
bool writeScript(const QString& path)
{
    test::writeFile(path, hanging);
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class OutsideProgramTimeoutsTest : public QObject {
    Q_OBJECT

private:
    GitFixture m_fixture;
    QString m_repo;
    QString m_bin;
    QByteArray m_savedPath;

private slots:
    void initTestCase()
    {
        m_repo = m_fixture.createRepository("repo");
        QVERIFY(writeScript(m_repo + "/.git/hooks/pre-commit"));
        m_bin = m_fixture.path("bin");
        QVERIFY(QDir().mkpath(m_bin));
        QVERIFY(writeScript(m_bin + "/gh"));
        QVERIFY(writeScript(m_bin + "/slow-editor"));
        m_savedPath = qgetenv("PATH");
        // The scripts' folder comes first so that its gh wins over an installed one; the system
        // folders still supply git, sh and sleep.
        qputenv("PATH", (m_bin + ":/usr/bin:/bin").toLocal8Bit());
    }

    void cleanupTestCase() { qputenv("PATH", m_savedPath); }

    void runsEndAtTheirTimeOut_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("git (a hook that hangs)") << "git";
        QTest::newRow("gh") << "gh";
        QTest::newRow("an editor's tool") << "editor";
    }

    void runsEndAtTheirTimeOut()
    {
        QFETCH(QString, program);
        const QString pidFile = m_fixture.path(program + ".pid");
        // A pid left by an earlier run would otherwise be taken for this one's child.
        QFile::remove(pidFile);
        qputenv("HANG_PID", pidFile.toLocal8Bit());

        QElapsedTimer clock;
        clock.start();
        QString failure;
        if (program == "git") {
            const Git::RunResult result = Git::run(m_repo, {"commit", "--allow-empty", "-q", "-m", "x"}, timeout);
            QVERIFY(result.timedOut);
            QCOMPARE(result.status, -1);
            failure = result.output;
        } else if (program == "gh") {
            const Result<QList<PRStatus>> listed = GitHub::authoredPRs(m_repo, timeout);
            QVERIFY(!listed);
            failure = listed.reason();
        } else {
            // This call gives a bool and no reason, so the text the shared check looks for is
            // filled in here.
            QVERIFY(!EditorHandoff::runCommandWithin({"slow-editor", "/a"}, timeout));
            failure = "did not finish";
        }
        QVERIFY2(failure.contains("did not finish"), qPrintable(failure));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

        // What it started went with it.
        QTRY_VERIFY(QFileInfo::exists(pidFile));
        // Text that is no number gives 0, and kill() with pid 0 would address the test's own
        // process group, hence the check before polling.
        const pid_t child = test::readFile(pidFile).trimmed().toInt();
        QVERIFY(child > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!running(child), 10000);
    }
};

QTEST_GUILESS_MAIN(OutsideProgramTimeoutsTest)
#include "tst_OutsideProgramTimeouts.moc"
