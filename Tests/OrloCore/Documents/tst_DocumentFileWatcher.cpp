// The document watcher against real inotify and the ways files really get
// saved: appends, sed -i, vim's :w, deletion and return, bursts.

#include "OrloCore/Documents/DocumentFileWatcher.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orlo;
using namespace orlo::test;
using namespace std::chrono_literals;
using Watching = DocumentFileWatcher::Watching;

namespace {

// The burst test compares against a literal 150, so the two values must change together.
constexpr auto debounce = 150ms;

// A watcher of one path that counts its calls and when the last came.
struct Watched {
    // The callback captures this, so a Watched must stay at the address where it was built.
    explicit Watched(const QString& path)
        : watcher(std::make_unique<DocumentFileWatcher>(path, debounce, [this] {
              ++calls;
              lastCallAt = clock.elapsed();
          }))
    {
        // Tests read this same clock when they write, which makes their times comparable with
        // lastCallAt.
        clock.start();
    }

    // Waits until the watcher has been quiet (no settle due) for a while.
    void settleDown(int quietMs = 400)
    {
        // Samples every 20 ms and starts the quiet period again whenever a settle is pending. If
        // the last pending sample is at 140 ms, the wait ends at about 540 ms. The default of 400
        // ms is longer than the debounce, leaving room for an event that arrives late. qWait runs
        // the event loop, which a plain sleep would not.
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < quietMs) {
            QTest::qWait(20);
            if (watcher->isSettling())
                quiet.restart();
        }
    }

    QElapsedTimer clock;
    std::unique_ptr<DocumentFileWatcher> watcher;
    int calls = 0;
    // Stays -1 until the first call, a value the clock never gives.
    qint64 lastCallAt = -1;
};

// Writes into the existing file, so its inode stays the same. The bytes are flushed when the QFile
// is destroyed at the end of the function.
void append(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write(bytes);
}

void run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Blocks without running the event loop, for at most ten seconds. A program that can't be
    // started fails here too.
    QVERIFY2(process.waitForFinished(10000), qPrintable(program));
    QCOMPARE(process.exitCode(), 0);
}

} // namespace

class DocumentFileWatcherTest : public QObject {
    Q_OBJECT

private slots:
    void appendingCallsOnceAndKeepsTheWatch()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.md"));
        writeFile(path, "# one\n");
        Watched w(path);
        QCOMPARE(w.watcher->watching(), Watching::file);
        // Taken before the append, so that the comparison below shows the watch is still on the
        // same file and wasn't set up anew.
        const std::optional<quint64> inode = w.watcher->watchedInode();
        append(path, "more\n");
        w.settleDown();
        QCOMPARE(w.calls, 1);
        QCOMPARE(w.watcher->watchedInode(), inode);
        QCOMPARE(w.watcher->watching(), Watching::file);
    }

    // Each editor replaces or rewrites the file its own way; the watcher
    // follows to the file now at the path and calls once.
    void saves_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments"); // "%1" stands for the path
        QTest::newRow("sed -i") << "sed" << QStringList{"-i", "s/one/two/", "%1"};
        // The two NONE arguments keep the user's own vim settings and history out of the run, and
        // -es runs the commands without a screen.
        QTest::newRow("vim :w") << "vim.tiny"
                                << QStringList{"-u", "NONE", "-i", "NONE", "-N", "-es", "-c", "%s/one/two/", "-c", "wq", "%1"};
    }

    void saves()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        // QSKIP ends just this data row; the row for the other editor still runs.
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("the editor is not installed (scripts/setup installs it)");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.md"));
        writeFile(path, "# one\n");
        Watched w(path);
        for (QString& argument : arguments)
            argument.replace(QStringLiteral("%1"), path);
        run(program, arguments);
        w.settleDown();
        QCOMPARE(w.calls, 1);
        QCOMPARE(readFile(path), QByteArray("# two\n"));
        // Watching whatever is at the path now: a later append is seen too.
        append(path, "x\n");
        w.settleDown();
        QCOMPARE(w.calls, 2);
    }

    // Follows one path through removal, unrelated traffic in its folder, and return. The removal
    // is one call and the return another.
    void deletedThenRecreated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.md"));
        writeFile(path, "# one\n");
        Watched w(path);
        QVERIFY(QFile::remove(path));
        w.settleDown();
        QCOMPARE(w.calls, 1);
        QCOMPARE(w.watcher->watching(), Watching::folder);

        // While the folder is being watched, a file created or renamed under another name must not
        // count as a change of the document.
        writeFile(dir.filePath(QStringLiteral("other.md")), "x");
        QVERIFY(QFile::rename(dir.filePath(QStringLiteral("other.md")), dir.filePath(QStringLiteral("moved.md"))));
        w.settleDown();
        QCOMPARE(w.calls, 1);

        writeFile(path, "# back\n");
        w.settleDown();
        QCOMPARE(w.calls, 2);
        QCOMPARE(w.watcher->watching(), Watching::file);
        append(path, "x\n");
        w.settleDown();
        QCOMPARE(w.calls, 3);
    }

    void absentFileWatchesItsFolderUntilItComes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("later.md"));
        Watched w(path);
        QCOMPARE(w.watcher->watching(), Watching::folder);
        // With no file at the path there is no inode to report, so the optional is empty.
        QVERIFY(!w.watcher->watchedInode());
        writeFile(path, "# now\n");
        w.settleDown();
        QCOMPARE(w.calls, 1);
        QCOMPARE(w.watcher->watching(), Watching::file);
    }

    // With its folder gone too, the nearest folder above is watched, and the
    // watch steps back down as the folders return.
    void missingFolderIsWaitedForFromAbove()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("no/such/doc.md"));
        Watched w(path);
        QCOMPARE(w.watcher->watching(), Watching::folder);
        // Creating the folders moves the watch closer but is no change to the document, so the
        // count must still be 0 afterwards.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("no/such")));
        w.settleDown();
        QCOMPARE(w.calls, 0);
        writeFile(path, "# x\n");
        w.settleDown();
        QCOMPARE(w.calls, 1);
        QCOMPARE(w.watcher->watching(), Watching::file);
    }

    // A branch without docs/ removes the file and its folders; switching back
    // brings them, and the watcher follows the file again.
    void folderDroppedByABranchSwitchAndBack()
    {
        QTemporaryDir dir;
        const QString repo = dir.path();
        const QString path = repo + QStringLiteral("/docs/notes/plan.md");
        // Passed with -c on each commit, so the test doesn't depend on a git identity being
        // configured on the machine.
        const QStringList identity{"-c", "user.name=T", "-c", "user.email=t@example.com"};
        run("git", {"init", "-q", "-b", "main", repo});
        writeFile(path, "# plan\n");
        run("git", {"-C", repo, "add", "-A"});
        run("git", QStringList{"-C", repo} + identity + QStringList{"commit", "-q", "-m", "plan"});
        // The orphan branch starts with no tracked files. It needs the empty commit that follows
        // to exist as a branch, since otherwise the later switch back to "bare" would have nothing
        // to go to.
        run("git", {"-C", repo, "switch", "-q", "--orphan", "bare"});
        run("git", QStringList{"-C", repo} + identity + QStringList{"commit", "-q", "--allow-empty", "-m", "empty"});
        run("git", {"-C", repo, "switch", "-q", "main"});
        Watched w(path);
        QCOMPARE(w.watcher->watching(), Watching::file);

        run("git", {"-C", repo, "switch", "-q", "bare"});
        // Confirms that git removed the folders too; with docs/ left in place the test would cover
        // a plain deletion only.
        QVERIFY(!QFileInfo::exists(repo + QStringLiteral("/docs")));
        w.settleDown();
        QCOMPARE(w.calls, 1);
        QCOMPARE(w.watcher->watching(), Watching::folder);

        run("git", {"-C", repo, "switch", "-q", "main"});
        // Git brings back docs, then notes, then the file, so the watch may need several steps to
        // get down there. Waiting for the state first keeps settleDown from ending between two of
        // them.
        QTRY_COMPARE_WITH_TIMEOUT(w.watcher->watching(), Watching::file, 5000);
        w.settleDown();
        QCOMPARE(w.calls, 2);
        append(path, "more\n");
        w.settleDown();
        QCOMPARE(w.calls, 3);
    }

    void burstOfWritesIsOneCallAfterTheLast()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.md"));
        writeFile(path, "# one\n");
        Watched w(path);
        qint64 lastWriteAt = 0;
        // The pauses of 50 ms are shorter than the 150 ms debounce, so each write arrives while
        // the previous one is still settling and pushes the call back. The loop lasts about 500 ms
        // in all, long enough for a timer that wasn't restarted to fire early and raise the count.
        for (int i = 0; i < 10; ++i) {
            append(path, "line\n");
            lastWriteAt = w.clock.elapsed();
            QTest::qWait(50);
        }
        w.settleDown();
        QCOMPARE(w.calls, 1);
        // A last write at 450 ms allows the call at 600 ms at the earliest. On failure the message
        // shows the gap measured.
        QVERIFY2(w.lastCallAt >= lastWriteAt + 150, qPrintable(QString::number(w.lastCallAt - lastWriteAt)));
    }

    void stopWhileASettleWaits()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.md"));
        writeFile(path, "# one\n");
        Watched w(path);
        append(path, "x\n");
        // stop() must come while a settle is pending, so the test first waits for one to begin.
        QTRY_VERIFY(w.watcher->isSettling());
        w.watcher->stop();
        // Well beyond the 150 ms debounce, so a timer that survived stop() would have fired by now
        // and raised the count.
        QTest::qWait(400);
        QCOMPARE(w.calls, 0);
        QCOMPARE(w.watcher->watching(), Watching::stopped);
    }

    // Two readers of one file share the kernel's one watch of its inode:
    // stopping one leaves the other watching.
    void twoWatchersOfOneFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.md"));
        writeFile(path, "# one\n");
        Watched first(path);
        Watched second(path);
        // Destroys the first watcher instead of calling stop(), so its cleanup on destruction is
        // covered while the second still relies on the same inode.
        first.watcher.reset();
        append(path, "x\n");
        second.settleDown();
        QCOMPARE(second.calls, 1);
    }
};

QTEST_GUILESS_MAIN(DocumentFileWatcherTest)
#include "tst_DocumentFileWatcher.moc"
