/*
 * Tests the reading of findings written as one JSON record per line, the names of the files they
 * travel through, and the watcher that follows such a file. Parsing is tested on text alone: a
 * start record must come first, then findings and done records in any order, and a broken line is
 * counted rather than fatal. The watcher tests write real files and receive streams through a
 * callback on the watcher's thread, so results are kept under a mutex or in an atomic and polled
 * with a time limit.
 */
#include "OrloCore/Review/FindingStream.h"
#include "OrloCore/Review/FindingsWatcher.h"
#include "OrloCore/Review/ReviewFindingsPaths.h"
#include "Support/FifoRescue.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace orlo;

Q_DECLARE_METATYPE(std::optional<orlo::FindingStream>)

namespace {

// The noStream rows make their bad records by replacing pieces of this text, so its spelling
// matters: with a space after a colon, the replacement for the version would match nothing and the
// row would hold a valid start.
const QString start = R"({"kind":"start","version":2,"sha":"abc123","author":"codex","runId":"run-1"})";

// Builds a finding record with neither line nor suggestedFix. The extra text lands right before
// the closing brace and so must begin with a comma. Both arguments go in with one arg() call,
// which leaves any %1 inside them alone.
QString finding(const QString& id, const QString& extra = QString())
{
    return QStringLiteral(R"({"kind":"finding","id":"%1","path":"src/a.cpp","priority":"shouldFix","confidence":3,)"
                          R"("whatIFound":"leak","whyItMatters":"","triggerAndEffect":""%2})")
        .arg(id, extra);
}

QString lines(const QStringList& list)
{
    return list.join(u'\n');
}

} // namespace

class FindingStreamTest : public QObject {
    Q_OBJECT

private slots:
    void parsesTheDocumentedExample();
    void noStream_data();
    void noStream();
    void lineRules_data();
    void lineRules();
    void completionAndPriorities();
    void paths();
    void handoffFolderIsPrivate();
    void watcherFollowsAFileWrittenLineByLine();
    void watcherStartStopAndMissingFiles();
    void aFifoIsNeverWaitedOn();

private:
    QTemporaryDir m_dir;
};

void FindingStreamTest::parsesTheDocumentedExample()
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC);
    const QString text =
        lines({start,
               R"({"kind":"finding","id":"f1","path":"src/a.cpp","line":12,"priority":"mustFix","confidence":4,)"
               R"("whatIFound":"null dereference","whyItMatters":"crash","triggerAndEffect":"empty list",)"
               R"("suggestedFix":"check first","extra":[1,2]})",
               "this is not json }",
               R"({"kind":"done","covered":["src/a.cpp","src/b.cpp"]})"});
    const auto stream = FindingStream::parse(text, now);
    QVERIFY(stream);
    QCOMPARE(stream->completion, FindingStream::Completion::finished);
    QCOMPARE(stream->unreadableLines, 1);
    QCOMPARE(stream->covered, QStringList({"src/a.cpp", "src/b.cpp"}));
    QCOMPARE(stream->runId, QString("run-1"));
    // Author and sha come from the start record and the time from the caller; the finding's
    // unknown key "extra" does no harm.
    QCOMPARE(stream->findings,
             QList<ReviewFinding>({{"f1", "src/a.cpp", 12, FindingPriority::mustFix, 4, "null dereference", "crash",
                                    "empty list", QString("check first"), "codex", "abc123", now}}));
    // Trailing line feed or not: the same stream.
    QCOMPARE(FindingStream::parse(text + "\n", now), stream);
    // Two parses at different times are different values.
    QVERIFY(FindingStream::parse(text, now.addSecs(1)) != stream);
}

void FindingStreamTest::noStream_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blank lines") << " \n\t\n\u00a0\n";
    QTest::newRow("start still being written") << start.chopped(1);
    QTest::newRow("version 1") << QString(start).replace("\"version\":2", "\"version\":1");
    QTest::newRow("version 3") << QString(start).replace("\"version\":2", "\"version\":3");
    QTest::newRow("empty sha") << QString(start).replace("abc123", "") + "\n" + finding("f1");
    QTest::newRow("kind in another case") << QString(start).replace("\"start\"", "\"Start\"") + "\n" + finding("f1");
    QTest::newRow("version as text") << QString(start).replace("\"version\":2", "\"version\":\"2\"");
    QTest::newRow("finding first") << finding("f1") + "\n" + start;
}

void FindingStreamTest::noStream()
{
    QFETCH(QString, text);
    QCOMPARE(FindingStream::parse(text), std::nullopt);
}

void FindingStreamTest::lineRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("findings");
    QTest::addColumn<int>("unreadable");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QStringList>("covered");

    const QString done = R"({"kind":"done","covered":["x"]})";
    QTest::newRow("start alone") << start << 0 << 0 << false << QStringList();
    // Cutting the closing brace leaves f2 as broken JSON at the very end, as when a read falls
    // between two writes. The missing line feed alone isn't what excuses it: rows below with a
    // complete but wrong last record count 1 unreadable line.
    QTest::newRow("unfinished last line is left out, not counted")
        << lines({start, finding("f1"), finding("f2").chopped(1)}) << 1 << 0 << false << QStringList();
    QTest::newRow("blank lines anywhere") << lines({"", start, "  \t", finding("f1"), ""}) << 1 << 0 << false
                                          << QStringList();
    QTest::newRow("priority in another case")
        << lines({start, QString(finding("f1")).replace("shouldFix", "ShouldFix")}) << 0 << 1 << false << QStringList();
    // whatIFound may not be empty, though finding() leaves whyItMatters and triggerAndEffect empty
    // and is accepted.
    QTest::newRow("empty whatIFound") << lines({start, QString(finding("f1")).replace("leak", "")}) << 0 << 1 << false
                                      << QStringList();
    QTest::newRow("unknown kind") << lines({start, QString(finding("f1")).replace("finding", "note")}) << 0 << 1
                                  << false << QStringList();
    // Works because the confidence is the only 3 in the text; an id such as f3 would be changed
    // too.
    QTest::newRow("confidence as text") << lines({start, QString(finding("f1")).replace("3", "\"3\"")}) << 0 << 1
                                        << false << QStringList();
    QTest::newRow("line as text") << lines({start, finding("f1", R"(,"line":"12")")}) << 0 << 1 << false
                                  << QStringList();
    QTest::newRow("null line and fix") << lines({start, finding("f1", R"(,"line":null,"suggestedFix":null)")}) << 1
                                       << 0 << false << QStringList();
    QTest::newRow("second start record") << lines({start, start}) << 0 << 1 << false << QStringList();
    QTest::newRow("done without covered") << lines({start, R"({"kind":"done"})"}) << 0 << 0 << true << QStringList();
    QTest::newRow("done with null covered") << lines({start, R"({"kind":"done","covered":null})"}) << 0 << 0 << true
                                            << QStringList();
    // A done record with a wrong list is rejected whole, so the stream doesn't count as finished
    // either.
    QTest::newRow("done with covered not strings")
        << lines({start, R"({"kind":"done","covered":[1]})"}) << 0 << 1 << false << QStringList();
    // done doesn't close the stream: f1 after it is still taken, and the later covered list
    // replaces [x] instead of adding to it.
    QTest::newRow("finding after done, second done wins")
        << lines({start, done, finding("f1"), R"({"kind":"done","covered":["y","z"]})"}) << 1 << 0 << true
        << QStringList({"y", "z"});
    QTest::newRow("repeated ids kept") << lines({start, finding("f1"), finding("f1")}) << 2 << 0 << false
                                       << QStringList();
}

void FindingStreamTest::lineRules()
{
    QFETCH(QString, text);
    QFETCH(int, findings);
    QFETCH(int, unreadable);
    QFETCH(bool, finished);
    QFETCH(QStringList, covered);
    const auto stream = FindingStream::parse(text);
    QVERIFY(stream);
    QCOMPARE(stream->findings.size(), findings);
    QCOMPARE(stream->unreadableLines, unreadable);
    QCOMPARE(stream->completion == FindingStream::Completion::finished, finished);
    QCOMPARE(stream->covered, covered);
    for (const ReviewFinding& f : stream->findings) {
        QCOMPARE(f.author, QString("codex"));
        // One parse gives all its findings the same time. first() can be called because the loop
        // body runs only for a list that isn't empty.
        QCOMPARE(f.createdAt, stream->findings.first().createdAt);
    }
}

void FindingStreamTest::completionAndPriorities()
{
    // A start record alone is a running stream. marking(true) turns it into an abandoned one,
    // whereas a finished stream stays as it is, since its done record has been read.
    const auto running = *FindingStream::parse(start);
    QCOMPARE(running.marking(true).completion, FindingStream::Completion::abandoned);
    QCOMPARE(running.marking(false), running);
    const auto finished = *FindingStream::parse(lines({start, R"({"kind":"done"})"}));
    QCOMPARE(finished.marking(true), finished);

    QList<FindingPriority> sorted{FindingPriority::couldFix, FindingPriority::mustFix, FindingPriority::shouldFix};
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(sorted, allFindingPriorities());
    for (FindingPriority p : allFindingPriorities())
        QCOMPARE(findingPriorityFromText(findingPriorityText(p)), p);
    QCOMPARE(findingPriorityFromText("mustfix"), std::nullopt);
}

void FindingStreamTest::paths()
{
    using namespace ReviewFindingsPaths;
    // The folder and file names carry the repository's and the branch's hashes.
    const QString repo = repositoryKey("/r/app");
    const QString branch = branchKey("main");
    QCOMPARE(repo.size(), 32);
    QCOMPARE(file("/s", "/r/app", "main"), "/s/review/" + repo + "/" + branch + ".json");
    // A slash at the end of either folder makes no difference; otherwise one repository could end
    // up with two files.
    QCOMPARE(file("/s/", "/r/app/", "main"), file("/s", "/r/app", "main"));
    QCOMPARE(synthesis("/s", "/r/app", "main"), "/s/review/" + repo + "/" + branch + "-synthesis.md");
    QCOMPARE(handoffDirectory("/t/", "/r/app", "main"), "/t/orlo-review-" + repo + "-" + branch);
    QCOMPARE(handoff("/t", "/r/app", "main"), "/t/orlo-review-" + repo + "-" + branch + "/findings.json");
    QCOMPARE(synthesisHandoff("/t/", "/r/app", "main"), "/t/orlo-synthesis-" + repo + "-" + branch + ".md");

    // Names that a slug or the agents' folder key would have merged stay apart.
    QVERIFY(file("/s", "/r/app", "Feature/X") != file("/s", "/r/app", "feature-x"));
    QVERIFY(file("/s", "/src/my_app", "main") != file("/s", "/src/my.app", "main"));
    QVERIFY(handoff("/t", "/src/my_app", "main") != handoff("/t", "/src/my.app", "main"));
    QVERIFY(synthesisHandoff("/t", "/r", "a/b") != synthesisHandoff("/t", "/r", "a-b"));
    QVERIFY(!branchKey("").isEmpty());
}

void FindingStreamTest::handoffFolderIsPrivate()
{
    const QString tmp = m_dir.filePath("tmp");
    auto made = ReviewFindingsPaths::prepareHandoffDirectory(tmp, "/r/app", "main");
    QVERIFY2(made, qPrintable(made.reason()));
    struct stat info {};
    QCOMPARE(::lstat(QFile::encodeName(*made).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0700u);
    // A link planted in its place is refused, not followed.
    const QString elsewhere = m_dir.filePath("elsewhere");
    QDir().mkpath(elsewhere);
    // Opened to group and others first, so that the last check can tell whether the target was
    // changed through the link; under a strict umask the bit might be missing from the start.
    QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                         | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // Another branch than above, since its folder must not exist yet: QFile::link fails when the
    // name is taken.
    const QString planted = ReviewFindingsPaths::handoffDirectory(tmp, "/r/app", "dev");
    QVERIFY(QFile::link(elsewhere, planted));
    QVERIFY(!ReviewFindingsPaths::prepareHandoffDirectory(tmp, "/r/app", "dev"));
    QVERIFY(QFileInfo(elsewhere).permissions().testFlag(QFile::ExeOther)); // not made private through the link
}

void FindingStreamTest::watcherFollowsAFileWrittenLineByLine()
{
    const QString path = ReviewFindingsPaths::file(m_dir.filePath("support"), "/r/app", "main");
    // Both outlive the watcher because they're declared before it; its callback uses them from
    // another thread.
    QMutex lock;
    QList<std::optional<FindingStream>> seen;
    FindingsWatcher watcher(
        path,
        [&](const std::optional<FindingStream>& stream) {
            QMutexLocker locker(&lock);
            seen.append(stream);
        },
        std::chrono::milliseconds(50));
    // The first read comes from the watcher's thread: the file does not
    // exist yet (nor its folder, made by start()).
    watcher.start();
    QVERIFY(watcher.isWatching());
    QVERIFY(QFileInfo(path).absoluteDir().exists());
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            QMutexLocker locker(&lock);
            return seen;
        }(),
        QList<std::optional<FindingStream>>({std::nullopt}), 5000);

    // Returns a copy, as a reference into the list could go stale when the other thread appends.
    // Needs at least one entry, which the wait above has ensured.
    const auto latest = [&] {
        QMutexLocker locker(&lock);
        return seen.last();
    };
    // -1 sets no stream apart from a stream with no findings, which is what the start record alone
    // gives.
    const auto findingsNow = [&] {
        const auto stream = latest();
        return stream ? int(stream->findings.size()) : -1;
    };
    // The writer appends one line at a time, the last one in two pieces.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write((start + "\n").toUtf8());
    file.flush();
    QTRY_COMPARE_WITH_TIMEOUT(findingsNow(), 0, 5000);
    for (int i = 1; i <= 3; ++i) {
        file.write((finding(QString("f%1").arg(i)) + "\n").toUtf8());
        file.flush();
        QTRY_COMPARE_WITH_TIMEOUT(findingsNow(), i, 5000);
    }
    const QByteArray done = R"({"kind":"done","covered":["src/a.cpp"]})";
    // Ten bytes end inside the word done, so the watcher finds {"kind":"d as the last line.
    file.write(done.left(10));
    file.flush();
    // No change is expected here, so there is nothing to poll for; 200 ms leaves room for a read,
    // given the 50 ms passed to the watcher.
    QTest::qWait(200);
    QCOMPARE(latest()->completion, FindingStream::Completion::running);
    // Both lines go out in one write so that a read that sees the stream finished also sees the
    // bad line counted just below.
    file.write(done.mid(10) + "\n\xff\n");
    file.flush();
    QTRY_COMPARE_WITH_TIMEOUT(latest()->completion, FindingStream::Completion::finished, 5000);
    QCOMPARE(latest()->unreadableLines, 1); // the invalid bytes, read as a replacement character
    // Another branch's file in the same folder leads to a re-read of this one.
    const qsizetype before = [&] {
        QMutexLocker locker(&lock);
        return seen.size();
    }();
    test::writeFile(ReviewFindingsPaths::file(m_dir.filePath("support"), "/r/app", "dev"), "x");
    // The re-read yields an equal stream, so only the number of results can show that it took
    // place.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QMutexLocker locker(&lock);
            return seen.size() > before;
        }(),
        5000);
    QCOMPARE(latest()->findings.size(), 3);
    watcher.stop();
}

void FindingStreamTest::watcherStartStopAndMissingFiles()
{
    const QString path = m_dir.filePath("quiet/findings.json");
    std::atomic<int> calls = 0;
    FindingsWatcher watcher(path, [&](const std::optional<FindingStream>&) { ++calls; }, std::chrono::milliseconds(20));
    watcher.stop(); // before start: nothing
    watcher.start();
    watcher.start();
    QVERIFY(watcher.isWatching());
    watcher.stop();
    watcher.stop();
    QVERIFY(!watcher.isWatching());
    // Stopped: nothing more is delivered (the first read, when it came before
    // the stop, at most); started again, the file is read at once and then
    // followed.
    const int first = calls.load();
    QVERIFY(first <= 1);
    // The file now changes while the watcher is stopped; 150 ms without a call, against its 20 ms,
    // shows that it really rests.
    test::writeFile(path, start.toUtf8());
    QTest::qWait(150);
    QCOMPARE(calls.load(), first);
    watcher.start();
    QTRY_COMPARE_WITH_TIMEOUT(calls.load(), first + 1, 5000);
    test::writeFile(path, (start + "\n" + finding("f1")).toUtf8());
    QTRY_VERIFY_WITH_TIMEOUT(calls.load() > first + 1, 5000);

    // A link in the findings file's place is read as nothing.
    QMutex lock;
    // The outer optional tells whether a result has arrived, the inner one is that result.
    // Assigning an empty stream fills the outer one, which a single optional couldn't show.
    std::optional<std::optional<FindingStream>> read;
    FindingsWatcher linked(m_dir.filePath("quiet/linked.json"), [&](const auto& stream) {
        QMutexLocker locker(&lock);
        read = stream;
    });
    // The target holds a start and one finding, so following the link would deliver a stream and
    // fail the last check.
    QVERIFY(QFile::link(path, m_dir.filePath("quiet/linked.json")));
    linked.start();
    const auto linkedRead = [&] {
        QMutexLocker locker(&lock);
        return read;
    };
    QTRY_VERIFY_WITH_TIMEOUT(linkedRead().has_value(), 5000);
    QCOMPARE(*linkedRead(), std::nullopt);
}

// A FIFO an agent leaves at the findings path reads as nothing at once, read
// first or watched, and stopping never waits on it. A read stuck on it would
// deliver nothing until the rescue freed it, once this thread stood still.
void FindingStreamTest::aFifoIsNeverWaitedOn()
{
    const QString path = m_dir.filePath("fifo/findings.json");
    QVERIFY(QDir().mkpath(m_dir.filePath("fifo")));
    struct Seen {
        QMutex lock;
        QList<std::optional<FindingStream>> reads;
        QList<std::optional<FindingStream>> now()
        {
            QMutexLocker locker(&lock);
            return reads;
        }
    };
    // Made on the heap so that the test can destroy one at a moment it chooses. The Seen is held
    // by reference and has to outlive the watcher.
    const auto watcher = [](const QString& at, Seen& seen) {
        return std::make_unique<FindingsWatcher>(
            at,
            [&seen](const std::optional<FindingStream>& stream) {
                QMutexLocker locker(&seen.lock);
                seen.reads.append(stream);
            },
            std::chrono::milliseconds(20));
    };
    const QList<std::optional<FindingStream>> none{std::nullopt};
    const QList<std::optional<FindingStream>> twice{std::nullopt, std::nullopt};
    // Watched while the FIFO is made: the missing file, then the FIFO.
    Seen before;
    auto watching = watcher(path, before);
    watching->start();
    // Must be seen before the FIFO is made; otherwise the two empty results couldn't be told apart
    // as missing file and FIFO.
    QTRY_COMPARE_WITH_TIMEOUT(before.now(), none, 5000);
    test::FifoRescue fifo(path, std::chrono::seconds(5));
    QVERIFY(fifo.isMade());
    // Further reads may follow, so only the first two are compared. The 10 seconds exceed the
    // rescue's 5, so a read that it had to free still arrives and the failure is reported by
    // finish() below.
    QTRY_COMPARE_WITH_TIMEOUT(before.now().mid(0, 2), twice, 10000);
    // Started on the FIFO: the first read.
    Seen after;
    auto started = watcher(path, after);
    started->start();
    QTRY_COMPARE_WITH_TIMEOUT(after.now(), none, 10000);
    // The two ways to end a watcher, stop() and destruction, are both tried before the rescue is
    // finished.
    watching->stop();
    started.reset();
    QVERIFY2(!fifo.finish(), "a read waited on the FIFO");
}

QTEST_GUILESS_MAIN(FindingStreamTest)
#include "tst_FindingStream.moc"
