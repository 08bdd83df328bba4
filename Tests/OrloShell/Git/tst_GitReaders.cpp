/*
 * Runs the git readers and the staging calls against real repositories built by GitFixture, and
 * the text parsers against literal output. initTestCase builds one shared repository that the
 * read-only tests use, while tests that need other contents, or that change the index or the
 * history, create a fixture of their own, so the shared commits keep the shape that was set up.
 * Many expected values come from running git directly through the fixture and comparing. Failure
 * is mostly provoked in two ways, with a folder that does not exist and with a revision that does
 * not exist, and the tests check that it stays distinct from an empty result wherever the return
 * type allows that.
 */
#include "OrloCore/Review/BranchDiff.h"
#include "OrloShell/Git/DiffReader.h"
#include "OrloShell/Git/GitRunner.h"
#include "OrloShell/Git/GitStaging.h"
#include "OrloShell/Git/GitText.h"
#include "OrloShell/Git/RecentCommitsReader.h"
#include "OrloShell/Git/WorkingTreeStatusReader.h"

#include "Support/GitFixture.h"
#include "Support/PlantedFile.h"

#include <QtTest>

using namespace orlo;
using orlo::test::GitFixture;

class GitReadersTest : public QObject {
    Q_OBJECT

private:
    // Owned here: created in initTestCase and deleted in cleanupTestCase. The shared repository
    // lives inside it, so it has to outlast every test that uses m_repo.
    GitFixture* m_fixture = nullptr;
    QString m_repo; // main, with a second commit and a topic branch one commit ahead
    QString m_base; // the first commit
    // A path inside the fixture that nothing creates, so git fails as soon as it tries to change
    // to it.
    QString m_missing;

private slots:
    void initTestCase()
    {
        m_fixture = new GitFixture;
        QVERIFY(m_fixture->isValid());
        m_repo = m_fixture->createRepository(QStringLiteral("repo"));
        QVERIFY(!m_repo.isEmpty());
        // Read before lines.txt is committed, which puts m_base exactly one commit behind main.
        // commitsAhead and patches count on that distance.
        m_base = GitFixture::gitOutput(m_repo, {"rev-parse", "HEAD"});
        QVERIFY(GitFixture::commitFile(m_repo, "lines.txt", "a\nb\nc\n", "Add lines"));
        // The branch is cut after "Add lines", so the merge base of topic and main is main's own
        // tip, and the two differ by topic.txt alone.
        QVERIFY(GitFixture::git(m_repo, {"branch", "topic"}));
        QVERIFY(GitFixture::git(m_repo, {"checkout", "-q", "topic"}));
        QVERIFY(GitFixture::commitFile(m_repo, "topic.txt", "t\n", "Topic work"));
        // Back to main, because later tests take HEAD to mean main: commitIds compares the merge
        // base with HEAD, and commitsAhead counts up to it.
        QVERIFY(GitFixture::git(m_repo, {"checkout", "-q", "main"}));
        m_missing = m_fixture->path("does-not-exist");
    }

    void cleanupTestCase() { delete m_fixture; }

    void runnerMergesErrorsIntoOutput()
    {
        // git prints "cannot change to" on its error stream, so finding it in the output shows
        // that both streams end up in one text.
        const Git::RunResult result = Git::run(m_missing, {"status"});
        QVERIFY(result.status != 0);
        QVERIFY2(result.output.contains("cannot change to"), qPrintable(result.output));
    }

    void runnerReplacesInheritedLocale()
    {
        // A German locale stands for whatever the user's session has set. If it reached git,
        // messages could come back translated, and matches on English text such as "cannot change
        // to" would no longer hold.
        const QByteArray saved = qgetenv("LC_ALL");
        qputenv("LC_ALL", "de_DE.UTF-8");
        // An alias starting with "!" is run by the shell, so it prints the LC_ALL that git itself
        // was given. printf adds no line break, which lets the output be compared with exactly
        // "C".
        const Git::RunResult result
            = Git::run(m_repo, {"-c", "alias.showlocale=!printf '%s' \"$LC_ALL\"", "showlocale"});
        // Put back before the checks, since a failing QCOMPARE returns from the function at once
        // and would leave the German locale to the tests that follow.
        qputenv("LC_ALL", saved);
        QCOMPARE(result.status, 0);
        QCOMPARE(result.output, QStringLiteral("C"));
    }

    // git takes "-C ''" as the current folder: an empty path must not read or
    // change whatever repository the application happens to run in.
    void emptyRepositoryPathRunsNothing()
    {
        const QString saved = QDir::currentPath();
        // Standing inside a real repository is what gives the test its force: from here a git call
        // with an empty "-C" would succeed and print m_repo.
        QVERIFY(QDir::setCurrent(m_repo));
        const Git::RunResult result = Git::run(QString(), {"rev-parse", "--show-toplevel"});
        const auto head = DiffReader::head(QString());
        const auto staged = GitStaging::stage({"lines.txt"}, QString());
        // The folder is restored before any check on the results, because a failed check returns
        // early and would leave the process in m_repo.
        QVERIFY(QDir::setCurrent(saved));
        // No exit code of git is negative, so -1 tells a command that was not run from one that
        // git refused.
        QCOMPARE(result.status, -1);
        QVERIFY(!result.output.contains(m_repo));
        QCOMPARE(head, std::nullopt);
        // stage returns an error text and uses nullopt for success, so a value here means that the
        // call was refused.
        QVERIFY(staged.has_value());
    }

    void commitIds()
    {
        const QString head = GitFixture::gitOutput(m_repo, {"rev-parse", "HEAD"});
        const QString topic = GitFixture::gitOutput(m_repo, {"rev-parse", "topic"});
        QCOMPARE(DiffReader::head(m_repo), std::optional<QString>(head));
        QCOMPARE(DiffReader::revParse(m_repo, "topic"), std::optional<QString>(topic));
        // An unknown name gives no value, rather than git's error text taken for a commit id.
        QCOMPARE(DiffReader::revParse(m_repo, "no-such-branch"), std::nullopt);
        QCOMPARE(DiffReader::mergeBase(m_repo, "topic", "main"), std::optional<QString>(head));
        QCOMPARE(DiffReader::head(m_missing), std::nullopt);
    }

    // A revision taken from data must never reach git as an option: "--output="
    // would make diff (and rev-list) write a file anywhere, and "--fork-point"
    // would make merge-base answer another question. (rev-parse --verify
    // refuses every option, so no row can show its guard.)
    void revisionsAreNeverOptions_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("option"); // "<file>" stands for a file in the fixture
        QTest::newRow("mergeBase branch") << "mergeBaseBranch" << "--fork-point";
        QTest::newRow("mergeBase against") << "mergeBaseAgainst" << "--fork-point";
        QTest::newRow("patch base") << "patchBase" << "--output=<file>";
        QTest::newRow("patch tip") << "patchTip" << "--output=<file>";
        QTest::newRow("numstat base") << "numstatBase" << "--output=<file>";
        QTest::newRow("numstat tip") << "numstatTip" << "--output=<file>";
        QTest::newRow("commitsAhead") << "commitsAhead" << "--output=<file>";
    }

    void revisionsAreNeverOptions()
    {
        QFETCH(QString, operation);
        QFETCH(QString, option);
        // The operation is part of the file name, so each row has its own target and a file
        // written by one row cannot fail another.
        const QString target = m_fixture->path("written-by-git-" + operation);
        const QString hostile = QString(option).replace("<file>", target);
        // Starts as true so that a row whose operation matches none of the branches below fails at
        // the check, instead of passing without having called anything.
        bool gaveValue = true;
        if (operation == "mergeBaseBranch")
            gaveValue = DiffReader::mergeBase(m_repo, hostile, "main").has_value();
        else if (operation == "mergeBaseAgainst")
            gaveValue = DiffReader::mergeBase(m_repo, "topic", hostile).has_value();
        else if (operation == "patchBase")
            gaveValue = DiffReader::patch(m_repo, hostile).has_value();
        else if (operation == "patchTip")
            gaveValue = DiffReader::patch(m_repo, m_base, hostile).has_value();
        else if (operation == "numstatBase")
            gaveValue = DiffReader::numstat(m_repo, hostile).has_value();
        else if (operation == "numstatTip")
            gaveValue = DiffReader::numstat(m_repo, m_base, hostile).has_value();
        else if (operation == "commitsAhead")
            gaveValue = RecentCommitsReader::commitsAhead(m_repo, hostile).has_value();
        QVERIFY(!gaveValue);
        QVERIFY(!QFileInfo::exists(target));
        // A range is formed by adding "..HEAD" to the base. If that text were read as an option,
        // the suffix would become part of the file name, so "written-by-git-commitsAhead..HEAD"
        // has to be looked for as well.
        QVERIFY(!QFileInfo::exists(target + "..HEAD"));
    }

    void patches()
    {
        // Without a tip the base is compared with the working tree, as the plain "git diff <base>
        // --" does. The shared tree is clean on main, so the patch holds just the added lines.txt.
        const auto withoutTip = DiffReader::patch(m_repo, m_base);
        QVERIFY(withoutTip);
        QCOMPARE(*withoutTip, GitFixture::run(m_repo, {"diff", m_base, "--"}).output);
        QVERIFY(withoutTip->contains("+++ b/lines.txt"));
        const auto withTip = DiffReader::patch(m_repo, "main", QStringLiteral("topic"));
        QVERIFY(withTip);
        QVERIFY(withTip->contains("+++ b/topic.txt"));
        // lines.txt is the same on both branches, so its presence would mean that the diff was
        // taken from an older base than main.
        QVERIFY(!withTip->contains("lines.txt"));
        QCOMPARE(DiffReader::patch(m_repo, "no-such-rev"), std::nullopt);
    }

    void numstatCountsBinaryFilesWithoutLines()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("numstat");
        QVERIFY(GitFixture::commitFile(repo, "text.txt", "keep\nold\n", "Text"));
        const QString base = GitFixture::gitOutput(repo, {"rev-parse", "HEAD"});
        // Base and working tree are equal here. That is a successful read of nothing, so the
        // result is three zeros and not nullopt, which is kept for failure as with "no-such-rev"
        // below.
        QCOMPARE(DiffReader::numstat(repo, base), std::optional<BranchDiffStat>(BranchDiffStat{0, 0, 0}));

        QVERIFY(GitFixture::writeFile(repo, "text.txt", "keep\nnew 1\nnew 2\nnew 3\n"));
        // The length is given because the data starts with a zero byte, at which a C string would
        // end. Zero bytes are also what makes git treat the file as binary and print "-" for its
        // counts.
        QVERIFY(GitFixture::writeFile(repo, "image.bin", QByteArray("\x00\x01\x02\x03", 4)));
        QVERIFY(GitFixture::commitAll(repo, "Change"));
        // In text.txt "old" goes and three new lines come, which gives 3 added and 1 removed.
        // image.bin adds no lines but is still a changed file, so the third number is 2.
        QCOMPARE(DiffReader::numstat(repo, base, QStringLiteral("HEAD")),
                 std::optional<BranchDiffStat>(BranchDiffStat{3, 1, 2}));
        QCOMPARE(DiffReader::numstat(repo, "no-such-rev"), std::nullopt);
    }

    void parseNumstat_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<qint64>("added");
        QTest::addColumn<qint64>("removed");
        QTest::addColumn<qint64>("files");
        QTest::newRow("empty") << "" << 0LL << 0LL << 0LL;
        QTest::newRow("binary and text") << "-\t-\timage.bin\n3\t1\ttext.txt\n" << 3LL << 1LL << 2LL;
        // Only the first two tabs separate fields; the path keeps the rest. The line is thus one
        // file named "a<tab>b" with 2 lines added.
        QTest::newRow("path with tabs") << "2\t0\ta\tb\n" << 2LL << 0LL << 1LL;
        // Neither line has a third field, so neither counts as a file, and the 2 is not added
        // either.
        QTest::newRow("too few fields") << "2\t0\n\n" << 0LL << 0LL << 0LL;
        // One unreadable number voids the pair: the 4 removed lines are not counted, but the line
        // has its three fields and so still counts as one file.
        QTest::newRow("one number unreadable") << "x\t4\tf\n" << 0LL << 0LL << 1LL;
    }

    void parseNumstat()
    {
        QFETCH(QString, output);
        QFETCH(qint64, added);
        QFETCH(qint64, removed);
        QFETCH(qint64, files);
        QCOMPARE(DiffReader::parseNumstat(output), (BranchDiffStat{added, removed, files}));
    }

    void parseDecimal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("value");
        QTest::newRow("zero") << "0" << true << 0LL;
        QTest::newRow("plus") << "+12" << true << 12LL;
        QTest::newRow("minus") << "-7" << true << -7LL;
        QTest::newRow("largest") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
        // The smallest value has no positive counterpart in 64 bits, so a parser that reads the
        // digits first and then negates would fail on this row alone.
        QTest::newRow("smallest") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
        // One above the largest value has to give nullopt and not a number that has wrapped round
        // to negative.
        QTest::newRow("overflow") << "9223372036854775808" << false << 0LL;
        QTest::newRow("sign only") << "-" << false << 0LL;
        QTest::newRow("empty") << "" << false << 0LL;
        QTest::newRow("letter") << "1a" << false << 0LL;
        QTest::newRow("space") << "1 2" << false << 0LL;
    }

    void parseDecimal()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, value);
        // For invalid rows the value column is ignored; its 0 is just a filler.
        QCOMPARE(gittext::parseDecimal(text), valid ? std::optional<qint64>(value) : std::nullopt);
    }

    void workingTreeReadsAndPatches()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("changes");
        QVERIFY(GitFixture::makeWorkingTreeChanges(repo));

        // Files are listed one by one, so a new folder appears as "notes/untracked.txt" and not as
        // "notes/".
        QCOMPARE(DiffReader::untrackedPaths(repo), (QStringList{"image.bin", "notes/untracked.txt"}));
        // This reader returns a plain list, so a failed call looks the same as a repository
        // without untracked files.
        QCOMPARE(DiffReader::untrackedPaths(m_missing), QStringList());

        const auto untracked = DiffReader::untrackedPatch(repo, "notes/untracked.txt");
        QVERIFY(untracked);
        QVERIFY2(untracked->contains("+draft"), qPrintable(*untracked));
        QCOMPARE(DiffReader::untrackedPatch(m_missing, "x"), std::nullopt);

        const auto staged = DiffReader::stagedPatch(repo, "staged.txt");
        QVERIFY(staged && staged->contains("+new"));
        const auto unstaged = DiffReader::unstagedPatch(repo, "tracked.txt");
        QVERIFY(unstaged && unstaged->contains("+two changed"));
        // staged.txt has no edits beyond what is in the index. git succeeds and prints nothing, so
        // the result is an empty text, which callers can tell from the nullopt of a failed call.
        QCOMPARE(DiffReader::unstagedPatch(repo, "staged.txt"), std::optional<QString>(QString()));

        const WorkingTreeStatus status = WorkingTreeStatusReader::read(repo);
        // A rename is one entry under its new name, with the old name in the last field, and not a
        // deletion plus an addition.
        QList<ChangeEntry> expectedStaged{
            {"new name.txt", ChangeKind::renamed, true, QStringLiteral("old name.txt")},
            {"staged.txt", ChangeKind::added, true, std::nullopt},
        };
        // The order matters to the comparison: changed tracked files come first and untracked ones
        // after them, which is why "tracked.txt" stands before "image.bin".
        QList<ChangeEntry> expectedUnstaged{
            {"tracked.txt", ChangeKind::modified, false, std::nullopt},
            {"image.bin", ChangeKind::untracked, false, std::nullopt},
            {"notes/untracked.txt", ChangeKind::untracked, false, std::nullopt},
        };
        QCOMPARE(status.staged, expectedStaged);
        QCOMPARE(status.unstaged, expectedUnstaged);
        QCOMPARE(WorkingTreeStatusReader::read(m_missing), WorkingTreeStatus::empty());
    }

    // A file's name is never a pattern: the diff of "*" is that file's alone.
    void fileNamesAreLiteralPaths()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("patterns");
        // The first three names mean something to git when read as patterns: "*" matches
        // everything, ":(exclude)a" leaves out a, and "[ab]" matches a or b. The plain files a and
        // b are there to be caught by mistake.
        const QStringList names{"*", ":(exclude)a", "[ab]", "a", "b"};
        for (const QString& name : names)
            QVERIFY(GitFixture::writeFile(repo, name, "old\n"));
        QVERIFY(GitFixture::commitAll(repo, "Patterns"));
        // Each file ends up with three contents: "old" in the commit, "staged" in the index and
        // "unstaged" on disk. Every file therefore has both a staged and an unstaged diff, and any
        // file matched by mistake would show up in either one.
        for (const QString& name : names)
            QVERIFY(GitFixture::writeFile(repo, name, "staged\n"));
        QVERIFY(GitFixture::git(repo, {"add", "-A"}));
        for (const QString& name : names)
            QVERIFY(GitFixture::writeFile(repo, name, "unstaged\n"));

        // A missing or unreadable patch becomes an empty list, so the comparison fails with a
        // readable difference.
        const auto pathsOf = [](const std::optional<QString>& patch) {
            QStringList paths;
            for (const DiffFile& file : BranchDiff::parse(patch.value_or(QString())).valueOr({}))
                paths << file.path;
            return paths;
        };
        // Just the three pattern-like names are asked for. Read as a pattern, "*" would return all
        // five paths instead of one.
        for (const QString& name : names.mid(0, 3)) {
            QCOMPARE(pathsOf(DiffReader::stagedPatch(repo, name)), QStringList{name});
            QCOMPARE(pathsOf(DiffReader::unstagedPatch(repo, name)), QStringList{name});
        }
    }

    // Untracked names come unquoted; a file git cannot read gives no patch,
    // though git says 1 as for a file it read.
    void untrackedFilesByTheirNames()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("untracked");
        // An accent, quotes and a tab each make git put a name in quotes with escapes in its
        // ordinary output. The untracked list must return the name as it is on disk.
        const QString odd = QString::fromUtf8("caf\u00e9 \"notes\"\t.txt");
        QVERIFY(GitFixture::writeFile(repo, odd, "x\n"));
        QCOMPARE(DiffReader::untrackedPaths(repo), QStringList{odd});
        const auto patch = DiffReader::untrackedPatch(repo, odd);
        QVERIFY(patch);
        const QList<DiffFile> files = BranchDiff::parse(*patch).value();
        QCOMPARE(files.size(), 1);
        // In the patch the name may be quoted, so this also checks that parsing the patch leads
        // back to the real name.
        QCOMPARE(files.first().path, odd);
        // Pins down the behaviour of git that untrackedPatch has to cope with: "diff --no-index"
        // exits with 1 for a file it cannot find, the same status as for two files that differ.
        // The status alone cannot decide whether there is a patch.
        QCOMPARE(GitFixture::run(repo, {"diff", "--no-index", "--", "/dev/null", "missing.txt"}).status, 1);
        QCOMPARE(DiffReader::untrackedPatch(repo, "missing.txt"), std::nullopt);
    }

    void recentCommits()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("log");
        // This commit is older than the five that follow, and its tab is the character that also
        // separates the fields of the log lines.
        QVERIFY(GitFixture::commitFile(repo, "a", "1", "Subject\twith a tab"));
        for (int i = 0; i < 5; ++i)
            QVERIFY(GitFixture::commitFile(repo, "b", QByteArray::number(i), QString("Commit %1").arg(i)));
        // Newest first and cut at five, so the list runs from "Commit 4" down to "Commit 0" and
        // leaves out the older ones.
        const QList<RecentCommit> commits = RecentCommitsReader::read(repo, 5);
        QCOMPARE(commits.size(), 5);
        QCOMPARE(commits.first().subject, QStringLiteral("Commit 4"));
        QCOMPARE(commits.first().hash, GitFixture::gitOutput(repo, {"log", "-1", "--format=%h"}));
        QCOMPARE(commits.first().date.toSecsSinceEpoch(),
                 GitFixture::gitOutput(repo, {"log", "-1", "--format=%ct"}).toLongLong());
        // Places 0 to 4 hold "Commit 4" to "Commit 0", so place 5 is the commit made just before
        // them. Its subject comes back with the tab intact.
        QCOMPARE(RecentCommitsReader::read(repo, 7).at(5).subject, QStringLiteral("Subject\twith a tab"));
        QCOMPARE(RecentCommitsReader::read(m_missing, 5), QList<RecentCommit>());
    }

    void parseRecentCommits()
    {
        // Two of the five lines survive. The others are dropped one by one for an unreadable time,
        // for being empty and for having two fields instead of three, and none of them stops the
        // reading of the lines after it.
        const QList<RecentCommit> commits = RecentCommitsReader::parse(
            "abc1234\t1700000000\tFirst\n"
            "bad0000\tnot-a-time\tSkipped\n"
            "\n"
            "def5678\t1700000001.5\tTabs\tinside\n"
            "short\t1700000002\n");
        QCOMPARE(commits.size(), 2);
        QCOMPARE(commits.at(0), (RecentCommit{"abc1234", "First", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)}));
        QCOMPARE(commits.at(1).subject, QStringLiteral("Tabs\tinside"));
        // Fractions of a second are kept: 1700000001.5 seconds are 1700000001500 milliseconds.
        QCOMPARE(commits.at(1).date.toMSecsSinceEpoch(), 1700000001500LL);
    }

    void commitsAhead()
    {
        // main is HEAD itself, hence 0, while m_base lies one commit back, hence 1. An unknown
        // base gives nullopt, so it cannot be mistaken for being level.
        QCOMPARE(RecentCommitsReader::commitsAhead(m_repo, "main"), std::optional<qint64>(0));
        QCOMPARE(RecentCommitsReader::commitsAhead(m_repo, m_base), std::optional<qint64>(1));
        QCOMPARE(RecentCommitsReader::commitsAhead(m_repo, "no-such-base"), std::nullopt);
    }

    void stagingAndCommitting()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("staging");
        QVERIFY(GitFixture::makeWorkingTreeChanges(repo));

        // An empty list is a success that does nothing. For stage and unstage alike nullopt means
        // "no error".
        QCOMPARE(GitStaging::stage({}, repo), std::nullopt);
        QCOMPARE(GitStaging::stage({"tracked.txt", "notes/untracked.txt"}, repo), std::nullopt);
        QCOMPARE(GitStaging::unstage({"staged.txt"}, repo), std::nullopt);
        WorkingTreeStatus status = WorkingTreeStatusReader::read(repo);
        QStringList stagedPaths;
        for (const ChangeEntry& entry : status.staged)
            stagedPaths.append(entry.path);
        // The rename was staged from the start and stays. The two paths just staged have joined
        // it, and staged.txt has left the index.
        QCOMPARE(stagedPaths, (QStringList{"new name.txt", "notes/untracked.txt", "tracked.txt"}));

        // A path that looks like an option is still a path: "--all" names no
        // file, so nothing more is staged.
        QCOMPARE(GitStaging::stage({"--all"}, repo), std::nullopt);
        // image.bin and staged.txt are still untracked at this point, so an "--all" taken as an
        // option would stage them and change this status.
        QCOMPARE(WorkingTreeStatusReader::read(repo), status);

        const QString before = GitFixture::gitOutput(repo, {"rev-parse", "HEAD"});
        QCOMPARE(GitStaging::commit(" \n\t \n", repo).message, std::optional<QString>("Enter a commit message."));
        // The blank message is turned down without a commit being made: HEAD is where it was.
        QCOMPARE(GitFixture::gitOutput(repo, {"rev-parse", "HEAD"}), before);

        QCOMPARE(GitStaging::commit("  Ship it  \n", repo).message, std::nullopt);
        // The message was trimmed before the commit. "%B" prints it with its own line end and log
        // adds another, hence two line breaks.
        QCOMPARE(GitFixture::run(repo, {"log", "-1", "--format=%B"}).output, QStringLiteral("Ship it\n\n"));

        const auto failed = GitStaging::stage({"x"}, m_missing);
        QVERIFY(failed);
        QVERIFY(failed->startsWith("fatal: cannot change to"));
        QVERIFY(!failed->endsWith('\n'));
        // An empty list is answered before the folder matters, so even a missing repository gives
        // no error.
        QCOMPARE(GitStaging::unstage({}, m_missing), std::nullopt);
    }

    // Only a regular file is looked into for conflict markers: a FIFO at the
    // path, a link to /dev/zero or a link to a file with markers holds none,
    // and is answered at once with nothing read from it.
    void conflictMarkersOnlyInRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("holds");
        QTest::newRow("file with a marker") << "file" << true;
        QTest::newRow("FIFO") << "fifo" << false;
        QTest::newRow("link to /dev/zero") << "zero" << false;
        QTest::newRow("link to a file with a marker") << "link" << false;
    }

    void conflictMarkersOnlyInRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, holds);
        QTemporaryDir dir;
        const QByteArray conflicted = "a\n<<<<<<< HEAD\nb\n=======\nc\n>>>>>>> topic\n";
        // The target of the "link" row really holds markers, so a check that followed the link
        // would answer true and fail the row.
        QVERIFY(GitFixture::writeFile(dir.path(), "elsewhere.txt", conflicted));
        const QString path = dir.filePath("c.txt");
        if (kind == u"file")
            QVERIFY(GitFixture::writeFile(dir.path(), "c.txt", conflicted));
        else if (kind == u"link")
            QVERIFY(QFile::link(dir.filePath("elsewhere.txt"), path));
        else
            QVERIFY(test::plant(kind, path));
        bool found = false;
        const bool ended = test::endsByItself(path, [&] { found = GitStaging::holdsConflictMarkers(path); });
        // Comes before the comparison because found says something only if the check ended on its
        // own.
        QVERIFY2(ended, "the check waited on the FIFO or read the device without end");
        QCOMPARE(found, holds);
    }

    // Reading the status never writes the index, so it never holds the
    // index's lock while the user stages or commits: git refuses those at
    // once while another process holds it.
    void readingTheStatusLeavesTheIndexAlone()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("reading");
        QVERIFY(GitFixture::commitFile(repo, "kept.txt", "kept\n", "Add kept"));
        // Its time changed and its text not: a status that refreshes the
        // index writes it again.
        QFile kept(repo + "/kept.txt");
        QVERIFY(kept.open(QIODevice::ReadWrite));
        // The index stores each file's time, so moving it back an hour makes git's stored record
        // disagree with the disk, though the text is the same.
        QVERIFY(kept.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        kept.close();
        QFile index(repo + "/.git/index");
        QVERIFY(index.open(QIODevice::ReadOnly));
        const QByteArray before = index.readAll();
        index.close();

        // The content is unchanged, so the file must not be listed despite its new time.
        QCOMPARE(WorkingTreeStatusReader::read(repo), WorkingTreeStatus::empty());
        QVERIFY(index.open(QIODevice::ReadOnly));
        QVERIFY(index.readAll() == before);
    }

    void silentFailureHasAFallbackMessage()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("hook");
        const QString hook = repo + "/.git/hooks/pre-commit";
        // The hook refuses the commit without printing a word, so there is no text of git's to
        // pass on as the error.
        QVERIFY(GitFixture::writeFile(repo, ".git/hooks/pre-commit", "#!/bin/sh\nexit 1\n"));
        // git runs a hook only when it is executable. Without this the commit would go through.
        QVERIFY(QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(GitFixture::writeFile(repo, "a.txt", "a\n"));
        QCOMPARE(GitStaging::stage({"a.txt"}, repo), std::nullopt);
        // The error must not be empty, because the caller tells failure from success by whether
        // there is a message.
        QCOMPARE(GitStaging::commit("Blocked by the hook", repo).message, std::optional<QString>("git command failed"));
    }
};

QTEST_GUILESS_MAIN(GitReadersTest)
#include "tst_GitReaders.moc"
