/*
 * Exercises the reading, staging, ordering and attribution of working tree changes. Two tests feed
 * plain values to ChangesOutline; the others build a repository through GitFixture, act through
 * GitStaging or ChangesFacts, and compare the result with what git reports or with literal lists.
 * ChangesFacts::load is checked with several worktrees and a SessionIndex at once, because it
 * joins git's state with recorded file edits. Order matters within a test: most steps start from
 * the index and commits that the previous step left behind.
 */
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloShell/Git/ChangesFacts.h"
#include "OrloShell/Git/ChangesOutline.h"
#include "OrloShell/Git/GitStaging.h"
#include "OrloShell/Git/WorkingTreeStatusReader.h"

#include "Support/GitFixture.h"

#include <QtTest>

using namespace orlo;
using orlo::test::GitFixture;

namespace {

// Flattens a status into ids such as "staged:README.md", the staged side first. A file changed on
// both sides therefore appears twice, once under each prefix. QCOMPARE on the result also checks
// the order in which the reader returned the entries.
QStringList ids(const WorkingTreeStatus& status)
{
    QStringList result;
    for (const QList<ChangeEntry>* side : {&status.staged, &status.unstaged})
        for (const ChangeEntry& change : *side)
            result.append(change.id());
    return result;
}

// git's own view of the index and working tree, the oracle after each write.
QStringList porcelain(const QString& repo)
{
    // With -z git ends names with a zero byte and leaves them unquoted, so they compare directly
    // with the real names. --untracked-files=all lists the files inside a new folder instead of
    // the folder. A rename would give two elements here, as git writes the old name as a field of
    // its own.
    const QString output = GitFixture::run(repo, {"status", "--porcelain=v1", "-z", "--untracked-files=all"}).output;
    QStringList lines = output.split(QChar(u'\0'), Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

// Leaving out the branch makes a detached checkout. Its display name is then the last folder of
// the path, so "/r/wt/loose" appears as "loose" in the tables below.
WorktreeEntry entry(const QString& path, const char* branch = nullptr)
{
    return WorktreeEntry{path, branch ? std::optional<QString>(QString::fromUtf8(branch)) : std::nullopt};
}

QStringList names(const QList<WorktreeEntry>& entries)
{
    QStringList result;
    for (const WorktreeEntry& e : entries)
        result.append(e.displayName());
    return result;
}

} // namespace

// Holds no members: tests that need a repository create their own GitFixture, so none depends on
// what another left on disk.
class ChangesFactsTest : public QObject {
    Q_OBJECT

private slots:
    // Rows name checkouts by display name. In the first row feature is dirty and leads with time
    // 10 although main has 900; the clean ones follow by time: main 900, loose 30, Zeta 20.
    void checkoutOrder_data()
    {
        QTest::addColumn<QStringList>("dirty");
        QTest::addColumn<QStringList>("activity"); // "<name>=<seconds>"
        QTest::addColumn<QStringList>("expected");

        // Checkouts: main (/r), /r/wt/feature (feature), /r/wt/Zeta (Zeta), detached /r/wt/loose.
        QTest::newRow("a dirty worktree with an old commit before a clean main with a new one")
            << QStringList{"feature"} << QStringList{"main=900", "feature=10", "Zeta=20", "loose=30"}
            << QStringList{"feature", "main", "loose", "Zeta"};
        // With nothing dirty only the times count, newest first: 40, 30, 20, 10.
        QTest::newRow("clean checkouts by their newest commit")
            << QStringList{} << QStringList{"main=10", "feature=30", "Zeta=20", "loose=40"}
            << QStringList{"loose", "feature", "Zeta", "main"};
        // All times are 5, so names decide. Upper case sorts before lower case, which puts Zeta
        // ahead of feature, and the detached checkout takes its place by its folder name between
        // feature and main.
        QTest::newRow("equal times fall to names, case-sensitively; detached by folder")
            << QStringList{} << QStringList{"main=5", "feature=5", "Zeta=5", "loose=5"}
            << QStringList{"Zeta", "feature", "loose", "main"};
        // Dirty still outranks time: Zeta has no commit time but precedes the clean feature.
        // Within each group the checkout without a time goes last, so main (5) is before Zeta and
        // feature (7) before loose.
        QTest::newRow("a checkout without commits after those with one")
            << QStringList{"main", "Zeta"} << QStringList{"main=5", "feature=7"}
            << QStringList{"main", "Zeta", "feature", "loose"};
    }

    void checkoutOrder()
    {
        QFETCH(QStringList, dirty);
        QFETCH(QStringList, activity);
        QFETCH(QStringList, expected);
        const QList<WorktreeEntry> checkouts = {entry("/r", "main"), entry("/r/wt/feature", "feature"),
                                                entry("/r/wt/Zeta", "Zeta"), entry("/r/wt/loose")};
        // Both maps are keyed by path, while the table uses display names. isDirty gets an entry
        // for each checkout; lastActivity gets one only where the row gives a time, so a missing
        // key stands for a checkout without commits.
        QHash<QString, bool> isDirty;
        QHash<QString, QDateTime> lastActivity;
        for (const WorktreeEntry& checkout : checkouts) {
            isDirty.insert(checkout.path, dirty.contains(checkout.displayName()));
            for (const QString& item : activity)
                if (item.section('=', 0, 0) == checkout.displayName())
                    lastActivity.insert(checkout.path, at(item.section('=', 1).toLongLong()));
        }
        QCOMPARE(names(ChangesOutline::ordered(checkouts, isDirty, lastActivity)), expected);
    }

    // Values keyed by change id must survive a refresh. "a" was unstaged and is now staged, so its
    // 1 moves to the new key. "b" is on both sides before and after, so 2 and 3 must not be mixed
    // up. "gone" has left the status and is dropped, and "new" had no value and gets none.
    void rekeyingFollowsAFileAcrossSides()
    {
        const QHash<QString, int> before = {{"unstaged:a", 1}, {"staged:b", 2}, {"unstaged:b", 3}, {"unstaged:gone", 4}};
        WorkingTreeStatus status;
        status.staged = {ChangeEntry{"a", ChangeKind::modified, true, {}}, ChangeEntry{"b", ChangeKind::modified, true, {}}};
        status.unstaged = {ChangeEntry{"b", ChangeKind::modified, false, {}}, ChangeEntry{"new", ChangeKind::untracked, false, {}}};
        const QHash<QString, int> expected = {{"staged:a", 1}, {"staged:b", 2}, {"unstaged:b", 3}};
        QCOMPARE(ChangesOutline::rekeyed(before, status), expected);
    }

    // Names git would C-quote in its plain status: each is read, staged,
    // diffed and unstaged by its real name.
    void unusualNamesAreReadAndStagedAsGitHoldsThem()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("names");
        // As a pathspec, "star*.md" would be a pattern and the backslash an escape. Staging has to
        // take these as literal names.
        const QStringList unusual = {"with space.md", QString::fromUtf8("résumé.md"), "tab\there.md", "quote\"d.md",
                                     "star*.md", "back\\slash.md"};
        for (const QString& name : unusual)
            QVERIFY(GitFixture::writeFile(repo, name, "x\n"));
        // The decoy: if the star were expanded, this file would be staged too and the checks after
        // stage would fail.
        QVERIFY(GitFixture::writeFile(repo, "star1.md", "not matched by the star\n"));

        WorkingTreeStatus status = WorkingTreeStatusReader::read(repo);
        QStringList untracked;
        for (const ChangeEntry& change : status.unstaged)
            untracked.append(change.path);
        // Compared as sets, since the order of the entries is not the point here.
        QCOMPARE(QSet<QString>(untracked.begin(), untracked.end()),
                 QSet<QString>(unusual.begin(), unusual.end()) | QSet<QString>{"star1.md"});

        // nullopt is the answer for success, here and in the other stage and unstage calls.
        QCOMPARE(GitStaging::stage(unusual, repo), std::nullopt);
        status = WorkingTreeStatusReader::read(repo);
        QCOMPARE(status.staged.size(), unusual.size());
        // filter matches substrings. "unstaged:" picks one side only, whereas "staged:" would
        // match the ids of both sides.
        QCOMPARE(ids(status).filter("unstaged:"), QStringList{"unstaged:star1.md"});

        // This file is in no commit yet, so taking it out of the index turns it back into an
        // untracked one.
        QCOMPARE(GitStaging::unstage({QString::fromUtf8("résumé.md")}, repo), std::nullopt);
        QVERIFY(porcelain(repo).contains(QString::fromUtf8("?? résumé.md")));

        // A rename keeps both names, unquoted.
        QVERIFY(GitFixture::commitAll(repo, "names"));
        // git mv updates the index itself, so the rename is staged without a call to stage. The
        // commit before it is needed: git finds a rename by comparing the index with HEAD.
        QVERIFY(GitFixture::git(repo, {"mv", "tab\there.md", QString::fromUtf8("ça va.md")}));
        status = WorkingTreeStatusReader::read(repo);
        QCOMPARE(status.staged.size(), 1);
        QCOMPARE(status.staged.first().path, QString::fromUtf8("ça va.md"));
        QCOMPARE(status.staged.first().originalPath, std::optional<QString>("tab\there.md"));
        QCOMPARE(status.staged.first().kind, ChangeKind::renamed);
        // Only the new name is passed in. HEAD does not hold it, so it must come back as
        // untracked.
        QCOMPARE(GitStaging::unstage({QString::fromUtf8("ça va.md")}, repo), std::nullopt);
        QVERIFY(porcelain(repo).contains(QString::fromUtf8("?? ça va.md")));
    }

    // The relative paths are about 64 characters long, so 40000 of them come to some 2.5 MB. That
    // is more than the 2 MB that Linux usually allows for the arguments of a process, so a command
    // line holding them all would fail to start.
    void checkingAllOfAHugeFolderPassesThePathsOnStandardInput()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("huge");
        QStringList paths;
        for (int i = 0; i < 40000; ++i) {
            // Puts 100 files into each of 400 packages: i = 12345 gives package-0123 and
            // index-file-12345.js. The paths stay relative to the repository, the form that stage
            // and unstage take.
            const QString relative = QStringLiteral("node_modules/package-%1/some/deeper/folder/index-file-%2.js")
                                         .arg(i / 100, 4, 10, QLatin1Char('0'))
                                         .arg(i);
            paths.append(relative);
        }
        for (const QString& relative : paths) {
            // Opening a file for writing does not create its folders, so they come first. Empty
            // files are enough, and the QFile closes itself at the end of the iteration.
            QDir().mkpath(QFileInfo(repo + "/" + relative).path());
            QFile file(repo + "/" + relative);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Holds only if the reader lists files one by one; a collapsed "node_modules/" would count
        // as a single entry.
        QCOMPARE(WorkingTreeStatusReader::read(repo).unstaged.size(), 40000);

        QCOMPARE(GitStaging::stage(paths, repo), std::nullopt);
        QCOMPARE(WorkingTreeStatusReader::read(repo).staged.size(), 40000);
        QCOMPARE(GitStaging::unstage(paths, repo), std::nullopt);
        const WorkingTreeStatus status = WorkingTreeStatusReader::read(repo);
        QCOMPARE(status.staged.size(), 0);
        QCOMPARE(status.unstaged.size(), 40000);
    }

    // Before the first commit HEAD points to nothing, so unstage cannot restore an entry from it
    // and has to remove the entry from the index.
    void aFirstCommitCanLeaveFilesOut()
    {
        GitFixture fixture;
        const QString repo = fixture.path("fresh");
        // A bare init instead of createRepository, whose repositories already contain a commit.
        QVERIFY(GitFixture::git(fixture.root(), {"init", "-q", "-b", "main", repo}));
        QVERIFY(GitFixture::writeFile(repo, "a.txt", "one\n"));
        QVERIFY(GitFixture::writeFile(repo, "b.txt", "b\n"));
        QCOMPARE(GitStaging::stage({"a.txt", "b.txt"}, repo), std::nullopt);
        // Now the index holds "one" and the file "two". This is the harder case for unstage: a
        // plain git rm --cached refuses when the staged content differs from both the file and
        // HEAD.
        QVERIFY(GitFixture::writeFile(repo, "a.txt", "two\n"));
        QCOMPARE(porcelain(repo), (QStringList{"A  b.txt", "AM a.txt"}));

        QCOMPARE(GitStaging::unstage({"a.txt"}, repo), std::nullopt);
        QCOMPARE(porcelain(repo), (QStringList{"?? a.txt", "A  b.txt"}));
        // No paths are given, so the commit takes the index as it stands, which is b.txt alone.
        QCOMPARE(GitStaging::commit("First", repo).message, std::nullopt);
        QCOMPARE(GitFixture::gitOutput(repo, {"show", "--name-only", "--format=%s", "HEAD"}),
                 QStringLiteral("First\n\nb.txt"));
        QCOMPARE(porcelain(repo), QStringList{"?? a.txt"});
    }

    // Builds four checkouts with different states: main with README.md changed on both sides,
    // ahead with two commits of its own, merged with none, and a detached one with an untracked
    // file.
    void loadReadsEveryCheckout()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("project");
        const QString ahead = fixture.path("ahead");
        const QString merged = fixture.path("merged");
        const QString detached = fixture.path("detached");
        QVERIFY(GitFixture::addWorktree(repo, ahead, "ahead"));
        QVERIFY(GitFixture::commitFile(ahead, "one.txt", "1\n", "One"));
        QVERIFY(GitFixture::commitFile(ahead, "two.txt", "2\n", "Two"));
        QVERIFY(GitFixture::addWorktree(repo, merged, "merged"));
        QVERIFY(GitFixture::addDetachedWorktree(repo, detached));
        // Staging between two writes leaves one change in the index and another in the file, so
        // README.md shows up on both sides.
        QVERIFY(GitFixture::writeFile(repo, "README.md", "changed\n"));
        QVERIFY(GitFixture::git(repo, {"add", "README.md"}));
        QVERIFY(GitFixture::writeFile(repo, "README.md", "changed again\n"));
        QVERIFY(GitFixture::writeFile(detached, "loose.txt", "x\n"));

        auto opened = SessionIndex::open(fixture.path("index.sqlite3"));
        QVERIFY(opened.ok());
        const std::shared_ptr<SessionIndex> index = *opened;
        // Taken after the commits above. The edits at now + 10 and now + 20 seconds thus lie
        // clearly past README.md's commit time, which git stores in whole seconds.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(index->upsertSession("first", repo, now, {}, repo, {}, {}).ok());
        // The text of this message is what the attribution carries next to the session id, as the
        // expected CheckoutAttribution shows.
        QVERIFY(index->insertMessage("first", QStringLiteral("user"), "Tidy the readme", now).ok());
        QVERIFY(index->upsertSession("second", repo, now, {}, repo, {}, {}).ok());
        QVERIFY(index->insertMessage("second", QStringLiteral("user"), "Rewrite the readme", now).ok());
        // Two sessions edited the readme since its commit, the second last;
        // one edited it long before the commit.
        QVERIFY(index->recordFileEdit(repo + "/README.md", "ancient", at(1000)).ok());
        QVERIFY(index->recordFileEdit(repo + "/README.md", "first", now.addSecs(10)).ok());
        QVERIFY(index->recordFileEdit(repo + "/README.md", "second", now.addSecs(20)).ok());
        QVERIFY(index->recordFileEdit(detached + "/loose.txt", "first", at(1000)).ok());

        const LoadedFacts facts = ChangesFacts::load(repo, index);
        // The main checkout leads and the others are alphabetical here. detached is dirty yet
        // follows the clean ahead, so load does not return the dirty-first order of
        // ChangesOutline::ordered.
        QCOMPARE(names(facts.checkouts), (QStringList{"main", "ahead", "detached", "merged"}));
        QCOMPARE(ids(facts.statuses.value(repo)), (QStringList{"staged:README.md", "unstaged:README.md"}));
        QCOMPARE(ids(facts.statuses.value(detached)), QStringList{"unstaged:loose.txt"});
        // QHash::value returns an empty status for a missing key as well, so this shows that
        // nothing is reported for ahead, not that an entry exists.
        QVERIFY(facts.statuses.value(ahead).isEmpty());
        // The two commits made above plus the one from createRepository, newest first.
        QCOMPARE(facts.commits.value(ahead).size(), 3);
        QCOMPARE(facts.commits.value(ahead).first().subject, QStringLiteral("Two"));
        // The main checkout has no entry, as it is the one the others are counted against. A count
        // of 0 is stored, not left out.
        const QHash<QString, qint64> expectedAhead = {{ahead, 2}, {merged, 0}, {detached, 0}};
        QCOMPARE(facts.aheadCounts, expectedAhead);
        // main counts as merged into itself. ahead is missing because of its two commits, and
        // detached has no branch to list.
        QCOMPARE(facts.mergedBranches, (QSet<QString>{"main", "merged"}));

        // Both sides of README.md go to the session with the latest edit, now + 20 over now + 10.
        const CheckoutAttribution second{"second", "Rewrite the readme"};
        const QHash<QString, CheckoutAttribution> mainAttributions = {{"staged:README.md", second},
                                                                     {"unstaged:README.md", second}};
        QCOMPARE(facts.attributions.value(repo), mainAttributions);
        // Never committed: any edit counts, however old.
        QCOMPARE(facts.attributions.value(detached).value("unstaged:loose.txt").sessionId, QStringLiteral("first"));
        // contains, not value: a clean checkout must still have an entry, even an empty one.
        QVERIFY(facts.attributions.contains(ahead));

        // Outside a repository: nothing, and no failure.
        const LoadedFacts none = ChangesFacts::load(fixture.path("nowhere"), index);
        QVERIFY(none.checkouts.isEmpty());
        QVERIFY(none.statuses.isEmpty());

        // The last argument is the base branch. The main checkout has nothing to be ahead of, so
        // its count is nullopt and not 0.
        const CheckoutHistory history = ChangesFacts::history(repo, ahead, repo, QStringLiteral("main"));
        QCOMPARE(history.ahead, std::optional<qint64>(2));
        QCOMPARE(ChangesFacts::history(repo, repo, repo, QStringLiteral("main")).ahead, std::nullopt);
    }

    void lastCommitTimesComeFromOneRun()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("times");
        QVERIFY(GitFixture::commitFile(repo, "a b.txt", "1\n", "a"));
        // An empty commit on top names no files, so the times must be found past a newest commit
        // that lists nothing.
        QVERIFY(GitFixture::git(repo, {"commit", "-q", "--allow-empty", "-m", "later"}));
        // A separate log for each file gives the expected times, as Unix seconds.
        const QString readmeTime = GitFixture::gitOutput(repo, {"log", "-1", "--format=%ct", "--", "README.md"});
        const QString spaceTime = GitFixture::gitOutput(repo, {"log", "-1", "--format=%ct", "--", "a b.txt"});
        const QHash<QString, QDateTime> times = ChangesFacts::lastCommitTimes(repo, {"README.md", "a b.txt", "never.txt"});
        // never.txt is in no commit and gets no entry, rather than an invalid time.
        QCOMPARE(times.size(), 2);
        QCOMPARE(times.value("README.md").toSecsSinceEpoch(), readmeTime.toLongLong());
        QCOMPARE(times.value("a b.txt").toSecsSinceEpoch(), spaceTime.toLongLong());
    }
};

// No GUI application is created, so the tests run without a display. The moc output is included
// after the class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(ChangesFactsTest)
#include "tst_ChangesFacts.moc"
