/*
 * Runs ReviewLoad on real git repositories and checks which files a review shows, with which
 * label, counts and commit. Each test builds its own repository through GitFixture, describes what
 * to review as a ReviewTarget, and passes it to load, which uses the live git functions and a
 * renderer that gives short plain text. The resulting Output holds the files, the batch with its
 * sizes, and the page. A failed load puts its message into the page, which is why the checks for
 * failure print the html.
 */
#include "OrloShell/Git/DiffReader.h"
#include "OrloShell/Review/ReviewLoad.h"
#include "Support/GitFixture.h"

#include <QFile>
#include <QTest>

using namespace orlo;
using orlo::test::GitFixture;

namespace {

// Stands in for the real pages with one line of text each. The order of the three functions
// matters, as they fill the struct by position: the page with files, the empty page, the error
// page.
ReviewPageRenderer renderer()
{
    return {[](const QList<DiffFile>& files, const QString& label, const QString&, DiffLayout) {
                return QStringLiteral("page %1 %2").arg(label).arg(files.size());
            },
            [](const QString& label) { return QStringLiteral("empty ") + label; },
            [](const QString& message) { return QStringLiteral("error ") + message; }};
}

// The watermark is the commit the user saw last; without one the whole batch is loaded. One test
// calls ReviewLoad::run itself, because it has to replace one of the git functions that are fixed
// here.
ReviewLoad::Output load(const ReviewTarget& target, const std::optional<QString>& watermark = std::nullopt,
                        const std::optional<PRStatus>& pr = std::nullopt)
{
    return ReviewLoad::run({target, pr, watermark, false, DiffLayout::sideBySide}, ReviewGitFacts::live(), renderer());
}

// Keeps the order of the files, so comparing the result checks how they are sorted as well as
// which ones are there.
QStringList paths(const QList<DiffFile>& files)
{
    QStringList out;
    for (const DiffFile& file : files)
        out << file.path;
    return out;
}

// Points into the given list, so the result is good only while that list lives and is not changed.
// Null when no file has the path; a renamed file is found by its new path.
const DiffFile* find(const QList<DiffFile>& files, const QString& path)
{
    for (const DiffFile& file : files) {
        if (file.path == path)
            return &file;
    }
    return nullptr;
}

} // namespace

class ReviewLoadTest : public QObject {
    Q_OBJECT

private slots:
    // A worktree's review is its branch against the main checkout's branch
    // plus everything uncommitted: renames, binaries, deletions and untracked
    // files, the first 50 of these with content and the rest as placeholders.
    void aWorktreeShowsCommittedUncommittedAndUntrackedChanges()
    {
        GitFixture git;
        const QString repo = git.createRepository(QStringLiteral("repo"));
        // Both files are committed before the worktree is made, so that its branch starts out with
        // them and can rename one and delete the other.
        QVERIFY(GitFixture::commitFile(repo, "doomed.txt", "bye\n", "doomed") && GitFixture::commitFile(repo, "old.txt", "a\nb\nc\nd\n", "old"));
        const QString worktree = git.path(QStringLiteral("wt"));
        QVERIFY(GitFixture::addWorktree(repo, worktree, QStringLiteral("feat")));
        QVERIFY(GitFixture::commitFile(worktree, "feature.c", "int f;\n", "feature"));
        // The rename, the deletion and the binary below are staged but never committed, while
        // feature.c is committed: the review has to join both kinds.
        QVERIFY(GitFixture::git(worktree, {"mv", "old.txt", "new.txt"}));
        QVERIFY(GitFixture::git(worktree, {"rm", "-q", "doomed.txt"}));
        // The length is given because the content holds zero bytes, at which a plain string would
        // end. Those bytes also make git treat the file as binary.
        QVERIFY(GitFixture::writeFile(worktree, "image.bin", QByteArray("\x00\x01\xff\x00", 4)));
        QVERIFY(GitFixture::git(worktree, {"add", "image.bin"}));
        // One file more than is read with content. Two digits keep order by name and by number the
        // same, u00 to u50, so u49 is the fiftieth and u50 the one left over.
        for (int i = 0; i < 51; ++i)
            QVERIFY(GitFixture::writeFile(worktree, QStringLiteral("untracked/u%1.txt").arg(i, 2, 10, QChar(u'0')), "x\ny\n"));

        const ReviewLoad::Output out = load({repo, "feat", worktree});
        QVERIFY2(!out.failed, qPrintable(out.html));
        QCOMPARE(out.batch.label(), QStringLiteral("feat"));
        // The four tracked ones are feature.c, new.txt, doomed.txt and image.bin; the rename
        // counts once.
        QCOMPARE(out.files.size(), 4 + 51);
        QCOMPARE(find(out.files, "new.txt")->status, DiffFile::Status::renamed);
        QCOMPARE(find(out.files, "doomed.txt")->status, DiffFile::Status::deleted);
        QCOMPARE(find(out.files, "image.bin")->status, DiffFile::Status::binary);
        QCOMPARE(find(out.files, "feature.c")->added, 1);
        const DiffFile* fiftieth = find(out.files, "untracked/u49.txt");
        QVERIFY(fiftieth && fiftieth->status == DiffFile::Status::untracked && fiftieth->added == 2 && !fiftieth->truncated);
        const DiffFile* placeholder = find(out.files, "untracked/u50.txt");
        QVERIFY(placeholder && placeholder->truncated && placeholder->hunks.isEmpty());
        QCOMPARE(out.files.last().path, QStringLiteral("untracked/u50.txt"));
        QCOMPARE(out.batchSize->fileCount, 55); // the placeholder counts
        // One line from feature.c and two from each of the fifty files read, 101 in all. The
        // placeholder's two lines are not counted, though the file itself is.
        QCOMPARE(out.batchSize->added, 1 + 50 * 2);
        // Uncommitted changes have no commit of their own, so the commit noted is the worktree's
        // HEAD.
        QCOMPARE(out.loadedSha, std::optional(GitFixture::gitOutput(worktree, {"rev-parse", "HEAD"})));
    }

    // Since the last look: only the new commit, with the whole batch measured
    // beside it; with nothing new, the whole batch itself.
    void anIncrementShowsWhatArrivedSince()
    {
        GitFixture git;
        const QString repo = git.createRepository(QStringLiteral("repo"));
        QVERIFY(GitFixture::git(repo, {"branch", "feat"}));
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "feat"}));
        QVERIFY(GitFixture::commitFile(repo, "a.txt", "1\n", "a"));
        const QString seen = GitFixture::gitOutput(repo, {"rev-parse", "HEAD"});
        // The main checkout goes back to main, so that feat is compared with another branch and
        // not with itself.
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "main"}));
        const ReviewTarget target{repo, "feat", std::nullopt};

        // The commit seen last is still the tip of feat, so nothing is new.
        const ReviewLoad::Output unchanged = load(target, seen);
        QCOMPARE(paths(unchanged.files), QStringList{"a.txt"});
        QVERIFY(!unchanged.batch.provenance.isIncrement());
        QCOMPARE(unchanged.batch.label(), QStringLiteral("feat"));
        // Unset because the batch shown is already the whole one.
        QCOMPARE(unchanged.wholeBatchSize, std::nullopt);

        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "feat"}));
        QVERIFY(GitFixture::commitFile(repo, "b.txt", "1\n2\n", "b"));
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "main"}));
        const ReviewLoad::Output later = load(target, seen);
        QCOMPARE(paths(later.files), QStringList{"b.txt"});
        QCOMPARE(later.batch.label(), QStringLiteral("feat \u00b7 since you last looked"));
        // Lines added, lines removed, files: one line of a.txt and two of b.txt make 3 in 2 files,
        // although only b.txt is shown.
        QCOMPARE(later.wholeBatchSize, (std::optional(BranchDiffStat{3, 0, 2})));
    }

    // A worktree of a repository whose main checkout is detached: the
    // worktree's newest commit plus its working tree.
    void aDetachedMainCheckoutReviewsTheNewestCommit()
    {
        GitFixture git;
        const QString repo = git.createRepository(QStringLiteral("repo"));
        const QString worktree = git.path(QStringLiteral("wt"));
        QVERIFY(GitFixture::addWorktree(repo, worktree, QStringLiteral("feat")));
        QVERIFY(GitFixture::commitFile(worktree, "one.txt", "1\n", "one"));
        QVERIFY(GitFixture::commitFile(worktree, "two.txt", "2\n", "two"));
        // Changes the file of the newest commit again without committing, so one file has both a
        // committed and an uncommitted line.
        QVERIFY(GitFixture::writeFile(worktree, "two.txt", "2\nmore\n"));
        // With a detached HEAD the main checkout has no branch to compare feat with.
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "--detach"}));

        const ReviewLoad::Output out = load({repo, "feat", worktree});
        QVERIFY2(!out.failed, qPrintable(out.html));
        QCOMPARE(out.batch.label(), QStringLiteral("HEAD"));
        // The older commit's one.txt is left out, as the comparison starts at the parent of the
        // newest commit.
        QCOMPARE(paths(out.files), QStringList{"two.txt"});
        // One line from the commit "two" and the line "more" from the working tree.
        QCOMPARE(out.files.first().added, 2);
    }

    // A branch of a single commit reviewed in the main checkout: its newest
    // commit is all of it, compared with the empty tree.
    void aRootCommitIsComparedWithNothing()
    {
        GitFixture git;
        // The new repository has one commit, holding README.md. That commit has no parent to be
        // compared with.
        const QString repo = git.createRepository(QStringLiteral("repo"));
        const ReviewLoad::Output out = load({repo, "main", std::nullopt});
        QVERIFY2(!out.failed, qPrintable(out.html));
        QCOMPARE(out.batch.label(), QStringLiteral("main"));
        QCOMPARE(paths(out.files), QStringList{"README.md"});
        QCOMPARE(out.files.first().status, DiffFile::Status::added);
    }

    // A pull request starts where its head left its base: commits the base
    // gained later never show (reversed); a head that only the remote has is
    // read from its remote-tracking branch.
    void aPullRequestStartsAtTheMergeBase()
    {
        GitFixture git;
        const QString repo = git.createRepository(QStringLiteral("repo"));
        QVERIFY(!git.createBareUpstream(repo, QStringLiteral("upstream")).isEmpty());
        const QString other = git.path(QStringLiteral("other"));
        QVERIFY(GitFixture::git(git.root(), {"clone", "-q", git.path("upstream.git"), other}));
        // The head is made in a second clone and pushed from there, so the first repository never
        // gets a local branch of that name.
        QVERIFY(GitFixture::git(other, {"checkout", "-q", "-b", "pr-head"}));
        QVERIFY(GitFixture::commitFile(other, "pr.txt", "pr\n", "pr change"));
        QVERIFY(GitFixture::git(other, {"push", "-q", "origin", "pr-head"}));
        // Commits to the base after the head has left it. Comparing the two tips directly would
        // show later.txt as deleted.
        QVERIFY(GitFixture::commitFile(repo, "later.txt", "later\n", "base moved on"));
        QVERIFY(GitFixture::git(repo, {"fetch", "-q", "origin"}));
        // Makes sure of the setup: were there a local pr-head, the test would pass without reading
        // the remote-tracking branch.
        QVERIFY(GitFixture::run(repo, {"rev-parse", "--verify", "-q", "refs/heads/pr-head"}).status != 0);

        PRStatus pr;
        pr.number = 7;
        pr.title = QStringLiteral("Add pr.txt");
        pr.state = QStringLiteral("OPEN");
        pr.baseRefName = QStringLiteral("main");
        pr.headRefName = QStringLiteral("pr-head");
        const ReviewLoad::Output out = load({repo, "pr-head", std::nullopt}, std::nullopt, pr);
        QVERIFY2(!out.failed, qPrintable(out.html));
        // The label is made of the pull request's number and title, not of the branch name.
        QCOMPARE(out.batch.label(), QStringLiteral("#7 Add pr.txt"));
        QCOMPARE(paths(out.files), QStringList{"pr.txt"});
        // The commit is the one pushed from the other clone, known to this repository only through
        // the fetch.
        QCOMPARE(out.loadedSha, std::optional(GitFixture::gitOutput(other, {"rev-parse", "HEAD"})));
    }

    // The user's own git configuration never changes what the review reads:
    // other path prefixes, colours, an outside diff program, a submodule's
    // log or content or its hiding, copies found leave the same files and
    // counts (a submodule's bump one line each way, a copy a new file), and a
    // name git would quote is found.
    void everyUserConfigurationShowsTheSameFiles_data()
    {
        QTest::addColumn<QString>("configuration");
        // One row per configuration, so a failure names the setting that caused it.
        for (const QString& name : GitFixture::userConfigurations())
            QTest::newRow(qPrintable(name)) << name;
    }

    void everyUserConfigurationShowsTheSameFiles()
    {
        QFETCH(QString, configuration);
        GitFixture git;
        const QString repo = git.createRepository(QStringLiteral("repo"));
        QVERIFY(GitFixture::commitFile(repo, "doomed.txt", "bye\n", "doomed")
                && GitFixture::commitFile(repo, "old.txt", "a\nb\nc\nd\n", "old")
                && GitFixture::commitFile(repo, "a.txt", "1\n2\n3\n4\n5\n", "a"));
        QVERIFY(git.addSubmodule(repo, QStringLiteral("sub")));
        const QString worktree = git.path(QStringLiteral("wt"));
        QVERIFY(GitFixture::addWorktree(repo, worktree, QStringLiteral("feat")));
        QVERIFY(GitFixture::moveSubmodule(worktree, QStringLiteral("sub")));
        // Has the old content of a.txt, which changes in the same commit. Git's plain copy
        // detection looks for sources only among changed files, so without the change to a.txt no
        // configuration would bring up a copy.
        QVERIFY(GitFixture::writeFile(worktree, "copy.txt", "1\n2\n3\n4\n5\n"));
        QVERIFY(GitFixture::writeFile(worktree, "a.txt", "1\n2\n3\n4\n5\n6\n"));
        QVERIFY(GitFixture::git(worktree, {"mv", "old.txt", "new.txt"}));
        QVERIFY(GitFixture::git(worktree, {"rm", "-q", "doomed.txt"}));
        QVERIFY(GitFixture::writeFile(worktree, "image.bin", QByteArray("\x00\x01\xff\x00", 4)));
        QVERIFY(GitFixture::writeFile(worktree, "feature.c", "int f;\nint g;\n"));
        QVERIFY(GitFixture::commitAll(worktree, "feature"));
        // Written after the commit, so it stays untracked. The é in its name is what git writes as
        // an escape in quotes by default.
        QVERIFY(GitFixture::writeFile(worktree, QString::fromUtf8("caf\u00e9 notes.txt"), "one\ntwo\nthree\n"));
        // Comes last, so that the steps above run the same way for every row and only the review
        // meets the configuration.
        QVERIFY(git.useUserConfiguration(configuration));

        const ReviewLoad::Output out = load({repo, "feat", worktree});
        QVERIFY2(!out.failed, qPrintable(out.html));
        QStringList shown;
        for (const DiffFile& file : out.files)
            shown << QStringLiteral("%1 %2 +%3 -%4").arg(file.oldPath ? *file.oldPath + " > " + file.path : file.path,
                                                         diffFileStatusText(file.status))
                         .arg(file.added)
                         .arg(file.removed);
        QCOMPARE(shown, (QStringList{"a.txt modified +1 -0", "copy.txt added +5 -0", "doomed.txt deleted +0 -1",
                                     "feature.c added +2 -0", "image.bin binary +0 -0", "old.txt > new.txt renamed +0 -0",
                                     "sub modified +1 -1", QString::fromUtf8("caf\u00e9 notes.txt untracked +3 -0")}));
        // The third line of the untracked file. value() gives an empty default when a hunk or line
        // is not there, so a short result fails the comparison instead of crashing.
        QCOMPARE(out.files.last().hunks.value(0).lines.value(2).text, QStringLiteral("three"));
        // Added lines are 1 + 5 + 2 + 1 + 3 = 12, with the submodule giving the second 1. The 2
        // removed are doomed.txt's line and the submodule's, over 8 files.
        QCOMPARE(out.batchSize, (BranchDiffStat{12, 2, 8}));
        const QString base = GitFixture::gitOutput(worktree, {"merge-base", "main", "feat"});
        // Counts only what git tracks: without the untracked file's 3 lines, 12 becomes 9 and 8
        // files become 7.
        QCOMPARE(DiffReader::numstat(worktree, base), (BranchDiffStat{9, 2, 7}));
    }

    // A file that cannot be read (here: gone between the listing and its
    // read) still shows, by its name.
    void anUnreadableUntrackedFileShowsByItsName()
    {
        GitFixture git;
        const QString repo = git.createRepository(QStringLiteral("repo"));
        const QString worktree = git.path(QStringLiteral("wt"));
        QVERIFY(GitFixture::addWorktree(repo, worktree, QStringLiteral("feat")));
        QVERIFY(GitFixture::writeFile(worktree, "kept.txt", "k\n"));
        QVERIFY(GitFixture::writeFile(worktree, "gone.txt", "g\n"));
        ReviewGitFacts facts = ReviewGitFacts::live();
        // Deletes gone.txt at the moment its content is asked for, when it is already listed, and
        // then lets the real reader meet the missing file. Other paths go straight through.
        facts.untrackedPatch = [](const QString& checkout, const QString& path) {
            if (path == QLatin1String("gone.txt"))
                QFile::remove(checkout + "/gone.txt");
            return DiffReader::untrackedPatch(checkout, path);
        };
        const ReviewLoad::Output out =
            ReviewLoad::run({{repo, "feat", worktree}, std::nullopt, std::nullopt, false, DiffLayout::sideBySide}, facts, renderer());
        QVERIFY2(!out.failed, qPrintable(out.html));
        QCOMPARE(paths(out.files), (QStringList{"gone.txt", "kept.txt"}));
        QVERIFY(out.files.first().unreadable && out.files.first().hunks.isEmpty());
        // One file failing does not stop the others: kept.txt is read as usual with its single
        // line.
        QVERIFY(!out.files.last().unreadable && out.files.last().added == 1);
    }

    // A large untracked file is read only in part: its first lines shown,
    // marked cut, every line counted.
    void aLargeUntrackedFileIsReadInPart()
    {
        GitFixture git;
        const QString repo = git.createRepository(QStringLiteral("repo"));
        const QString worktree = git.path(QStringLiteral("wt"));
        QVERIFY(GitFixture::addWorktree(repo, worktree, QStringLiteral("feat")));
        QByteArray big;
        for (int i = 0; i < 600000; ++i)
            big += "line " + QByteArray::number(i) + " of a large log\n";
        // Guards the test itself: should the limit be raised so far that this file is no longer
        // much larger, this fails first.
        QVERIFY(big.size() > 3 * DiffReader::untrackedPatchLimit);
        QVERIFY(GitFixture::writeFile(worktree, "big.log", big));

        const std::optional<QString> patch = DiffReader::untrackedPatch(worktree, "big.log");
        QVERIFY(patch);
        // The size counts characters and the limit is compared with bytes above; for this plain
        // ASCII text the two are the same.
        QVERIFY(patch->size() <= DiffReader::untrackedPatchLimit);
        // The cut falls at the end of a line, so no half line is shown as if it were whole.
        QVERIFY(patch->endsWith(u'\n'));
        const ReviewLoad::Output out = load({repo, "feat", worktree});
        QVERIFY2(!out.failed, qPrintable(out.html));
        QCOMPARE(paths(out.files), QStringList{"big.log"});
        const DiffFile& file = out.files.first();
        QVERIFY(file.truncated);
        // The count covers the whole file, while the lines kept below stop at the limit per file.
        QCOMPARE(file.added, 600000);
        QCOMPARE(file.lineCount(), ReviewLoad::maxLinesPerFile);
        QCOMPARE(file.hunks.first().lines.first().text, QStringLiteral("line 0 of a large log"));
    }

    void unreadableRangesGiveTheErrorPage()
    {
        GitFixture git;
        const QString repo = git.createRepository(QStringLiteral("repo"));
        // An orphan branch begins with a commit that has no parent, so lonely and main share no
        // history and there is no merge base to start from.
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "--orphan", "lonely"}));
        QVERIFY(GitFixture::commitFile(repo, "x.txt", "x\n", "unrelated"));
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "main"}));
        const ReviewLoad::Output out = load({repo, "lonely", std::nullopt});
        QVERIFY(out.failed);
        // The word "error" in front comes from the renderer above, which shows that the message
        // went through the error page and not the empty one.
        QCOMPARE(out.html, QStringLiteral("error No common ancestor with the main checkout \u2014 nothing to diff against."));
        // No commit is reported for a failed load, so there is nothing to take for a commit the
        // user has seen.
        QCOMPARE(out.loadedSha, std::nullopt);
        QVERIFY(out.files.isEmpty());
    }
};

QTEST_GUILESS_MAIN(ReviewLoadTest)
#include "tst_ReviewLoad.moc"
