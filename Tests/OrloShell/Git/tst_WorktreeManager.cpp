/*
 * Tests how worktrees are listed, read, created, excluded from status and retired, on two levels.
 * Table-driven tests feed fixed text to the parsers and compare the whole result, refusals
 * included. The others let a GitFixture make a real repository, act through WorktreeManager, then
 * check the outcome on disk and in git's own answers. The tests share no state: each one that
 * needs a repository builds its own fixture, so they can run alone or in any order. Helpers at the
 * top build expected entries and print values when a comparison fails.
 */
#include "OrloShell/Git/WorktreeManager.h"

#include "Support/GitFixture.h"
#include "Support/OrdinaryUser.h"

#include <QScopeGuard>

#include <QtTest>

#include <sys/stat.h>

using namespace orlo;
using orlo::test::GitFixture;

// The test table keeps each cell as a QVariant, so addColumn and QFETCH need this list type known
// to Qt's meta-type system.
Q_DECLARE_METATYPE(QList<orlo::WorktreeEntry>)

namespace orlo {
// QCOMPARE finds this overload by argument-dependent lookup, so it must live in the type's own
// namespace; in the unnamed namespace below it would not be found and a failure would show no
// values. The caller frees the returned string, which is why it comes from QTest::toString and not
// from a local buffer.
char* toString(const WorktreeContents& read)
{
    return QTest::toString(read.changed.join(", ") + " | " + read.ignored.join(", "));
}
// For a failed outcome description() already carries the message, so only the files have to be
// added.
char* toString(const RetireOutcome& outcome)
{
    return QTest::toString(outcome.description() + " " + outcome.files.join(", "));
}
} // namespace orlo

namespace orlo {
// "no branch" stands for an unset branch, which keeps it apart from a branch that is set but
// empty.
char* toString(const WorktreeEntry& entry)
{
    return QTest::toString(entry.path + " [" + entry.branch.value_or("no branch") + "]");
}
} // namespace orlo

namespace {

// Leaving the branch out gives an entry without one, the form expected for detached and bare
// worktrees.
WorktreeEntry entry(const QString& path, const std::optional<QString>& branch = std::nullopt)
{
    return WorktreeEntry{path, branch};
}

// The -z listing written with "|" for each NUL.
QString z(QString text)
{
    // The NUL is made as a QChar because one inside a plain literal would end the text when it is
    // converted to QString. Every bar is replaced, so no path or branch in these rows can contain
    // a real one.
    return text.replace(u'|', QChar(u'\0'));
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot named like another with _data added
// supplies that test's rows. The two names must stay in step, or the test runs without its table.
class WorktreeManagerTest : public QObject {
    Q_OBJECT

private slots:
    void parseList_data()
    {
        // Columns come before rows, and each value streamed into a row must have exactly its
        // column's type. The names are the ones QFETCH looks up.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<WorktreeEntry>>("expected");
        QTest::newRow("empty") << QString() << QList<WorktreeEntry>();
        // An empty field closes each entry. The HEAD field is passed over, "refs/heads/main" loses
        // its prefix to become "main", and a detached entry keeps no branch.
        QTest::newRow("branch then detached")
            << z("worktree /r|HEAD 1111|branch refs/heads/main||worktree /r/.claude/worktrees/x|HEAD 2222|detached||")
            << QList<WorktreeEntry>{entry("/r", "main"), entry("/r/.claude/worktrees/x")};
        // The last field counts even when no NUL follows it. Only "refs/heads/" is cut off, so
        // "feature/x" keeps its slash, and the blank in "/w y" stays in the path.
        QTest::newRow("no final terminator")
            << z("worktree /r|branch refs/heads/main||worktree /w y|branch refs/heads/feature/x")
            << QList<WorktreeEntry>{entry("/r", "main"), entry("/w y", "feature/x")};
        // A bare repository is still listed, without a branch. The locked and prunable fields
        // follow the branch here and must not disturb it.
        QTest::newRow("bare, locked and prunable markers ignored")
            << z("worktree /bare.git|bare||worktree /w|HEAD 1|branch refs/heads/w|locked reason|prunable gone|")
            << QList<WorktreeEntry>{entry("/bare.git"), entry("/w", "w")};
        // A branch needs an open entry to belong to. With none yet, "lost" must not be carried
        // over to "/r", which follows it without an empty field between.
        QTest::newRow("branch field before any worktree dropped")
            << z("branch refs/heads/lost|worktree /r|") << QList<WorktreeEntry>{entry("/r")};
        // Without the "refs/heads/" prefix the entry stays, but its branch is unset rather than
        // "origin/main".
        QTest::newRow("other refs are not branches")
            << z("worktree /r|branch refs/remotes/origin/main|") << QList<WorktreeEntry>{entry("/r")};
        // A line feed is part of a path, not the start of another field.
        QTest::newRow("line feeds inside a path")
            << z("worktree /a\nworktree /b\nbranch refs/heads/x|HEAD 1|branch refs/heads/main||")
            << QList<WorktreeEntry>{entry("/a\nworktree /b\nbranch refs/heads/x", "main")};
    }

    void parseList()
    {
        QFETCH(QString, text);
        QFETCH(QList<WorktreeEntry>, expected);
        // Compares order as well as content, so the entries must come out in the order of the
        // text.
        QCOMPARE(WorktreeManager::parseList(text), expected);
    }

    void entryNames()
    {
        // displayName() prefers the branch and falls back to the last part of the path, which is
        // what name() gives.
        QCOMPARE(entry("/r/.claude/worktrees/x", "feature/x").displayName(), QStringLiteral("feature/x"));
        QCOMPARE(entry("/r/.claude/worktrees/x").displayName(), QStringLiteral("x"));
        QCOMPARE(entry("/r/.claude/worktrees/x").name(), QStringLiteral("x"));
    }

    void slug_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("slug");
        QTest::newRow("path and space") << "Feature/Login Page" << "feature-login-page";
        QTest::newRow("digits") << "claude/3" << "claude-3";
        // Each character that is not kept becomes its own dash: ": " gives two, " (" gives two and
        // ")" gives one, hence "fix--crash--ios-". Collapsing them would change the names of
        // worktree folders.
        QTest::newRow("punctuation not collapsed") << "Fix: Crash (iOS)" << "fix--crash--ios-";
        // The accented letter is a single code point here, so it yields one dash; letters beyond
        // plain ASCII are not kept.
        QTest::newRow("precomposed accent") << QString::fromUtf8("caf\u00e9") << "caf-";
        // QString holds this emoji as two UTF-16 units. Replacing unit by unit would give "a--b",
        // so the replacement has to work on whole code points.
        QTest::newRow("emoji is one character") << QString::fromUtf8("a\U0001F600b") << "a-b";
        // Dots are replaced like the slash, so the result is one plain folder name and cannot
        // point to a parent folder.
        QTest::newRow("dots") << "../x" << "---x";
    }

    void slug()
    {
        QFETCH(QString, branch);
        QFETCH(QString, slug);
        QCOMPARE(WorktreeManager::slug(branch), slug);
    }

    void pathForBranch()
    {
        // "/d" has no branch, which lets the empty name below prove that unset and empty are not
        // treated as equal.
        const QList<WorktreeEntry> entries{entry("/r", "main"), entry("/d"), entry("/r/w", "w")};
        // This overload searches a list already read and takes the branch first; the one used in
        // createAndList takes the repository first and reads the list itself.
        QCOMPARE(WorktreeManager::path("w", entries), std::optional<QString>("/r/w"));
        QCOMPARE(WorktreeManager::path(QString(), entries), std::nullopt);
        QCOMPARE(WorktreeManager::path("x", entries), std::nullopt);
    }

    void parseStatus_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<qint64>("ahead");
        QTest::addColumn<bool>("dirty");
        // The name ends at "...", and only the ahead count is kept: "ahead 3, behind 1" gives 3.
        // The record after the header is what makes the worktree dirty. The LL suffix makes the
        // value a qint64, as the column requires.
        QTest::newRow("ahead and behind, modified")
            << "## main...origin/main [ahead 3, behind 1]\n M file.txt\n" << true << "main" << 3LL << true;
        QTest::newRow("clean, trailing break") << "## main\n" << true << "main" << 0LL << false;
        // The name is cut at the first blank, so "HEAD (no branch)" reads as "HEAD", and the next
        // row's "No commits yet on main" as "No".
        QTest::newRow("detached") << "## HEAD (no branch)\n" << true << "HEAD" << 0LL << false;
        QTest::newRow("no commits yet") << "## No commits yet on main\n?? a\n" << true << "No" << 0LL << true;
        // An ahead mark without a number counts as 0 and does not make the text invalid.
        QTest::newRow("ahead without digits") << "## main...o/main [ahead x]\n" << true << "main" << 0LL << false;
        // Empty lines are skipped and are not changes. The next row differs in that its line holds
        // blanks: that is no record either, but it makes the whole text refused.
        QTest::newRow("blank lines only") << "## w\n\n\n" << true << "w" << 0LL << false;
        QTest::newRow("a line of another form refused") << "## w\n \t\n" << false << "" << 0LL << false;
        // Counting the warning as a change, or skipping it, would both give an answer from an
        // incomplete read, so there is no status at all.
        QTest::newRow("a warning among the records refused")
            << "## w\nwarning: could not open directory 'x/': Permission denied\n" << false << "" << 0LL << false;
        // The "##" header is required: without it a valid record is not enough, and empty output
        // is a failure rather than a clean worktree.
        QTest::newRow("no header") << " M file\n" << false << "" << 0LL << false;
        QTest::newRow("empty") << "" << false << "" << 0LL << false;
    }

    void parseStatus()
    {
        QFETCH(QString, output);
        QFETCH(bool, valid);
        QFETCH(QString, branch);
        QFETCH(qint64, ahead);
        QFETCH(bool, dirty);
        const auto status = WorktreeManager::parseStatus(output);
        QCOMPARE(status.has_value(), valid);
        // For refused text the other columns are only fillers and are not compared. The extra
        // parentheses around the braced value are needed because the macro would otherwise split
        // its arguments at the commas.
        if (status)
            QCOMPARE(*status, (WorktreeStatus{branch, dirty, ahead}));
    }

    // A worktree's new file makes it dirty whatever the user's settings hide
    // (untracked files not shown, submodules ignored), and a clean one reads
    // clean.
    void aNewFileMakesAWorktreeDirty_data()
    {
        QTest::addColumn<QString>("configuration");
        // One row for each configuration the fixture offers, so one added there is tried here
        // without a change.
        for (const QString& name : GitFixture::userConfigurations())
            QTest::newRow(qPrintable(name)) << name;
    }

    void aNewFileMakesAWorktreeDirty()
    {
        QFETCH(QString, configuration);
        GitFixture fixture;
        const QString repo = fixture.createRepository("repo");
        const QString worktree = fixture.path("wt");
        QVERIFY(GitFixture::addWorktree(repo, worktree, "feat"));
        // Applied after the worktree is made but before the first read, so that both the clean and
        // the dirty answer are given under these settings.
        QVERIFY(fixture.useUserConfiguration(configuration));
        QCOMPARE(WorktreeManager::status(worktree), (std::optional<WorktreeStatus>(WorktreeStatus{"feat", false, 0})));
        // The file lies in a new folder, so nothing that git already tracks has changed; only the
        // untracked file can make the status dirty.
        QVERIFY(GitFixture::writeFile(worktree, "notes/new.txt", "x\n"));
        QCOMPARE(WorktreeManager::status(worktree), (std::optional<WorktreeStatus>(WorktreeStatus{"feat", true, 0})));
    }

    void retireDescriptions()
    {
        // Only the failed kind is shown with its message in parentheses; the other description
        // below is the bare name of its kind.
        QCOMPARE((RetireOutcome{RetireOutcome::Kind::failed, "boom"}).description(), QStringLiteral("failed(boom)"));
        QCOMPARE((RetireOutcome{RetireOutcome::Kind::removedKeptBranch, {}}).description(),
                 QStringLiteral("removedKeptBranch"));
    }

    void createAndList()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("repo");
        QVERIFY(WorktreeManager::isGitRepo(repo));

        const auto created = WorktreeManager::create(repo, " topic ");
        // create() returns either the path or an error. The check comes first because std::get
        // throws when the other alternative is held.
        QVERIFY(std::holds_alternative<QString>(created));
        const QString path = std::get<QString>(created);
        // The blanks around " topic " are trimmed before both the folder and the branch are named.
        QCOMPARE(path, repo + "/.claude/worktrees/topic");
        QVERIFY(QFileInfo::exists(path + "/README.md"));
        QCOMPARE(WorktreeManager::currentBranch(path), std::optional<QString>("topic"));

        const QString detached = fixture.path("detached");
        QVERIFY(GitFixture::addDetachedWorktree(repo, detached));
        // git lists the main checkout first and the linked ones in its own order.
        const QList<WorktreeEntry> listed = WorktreeManager::list(repo);
        QCOMPARE(listed.size(), 3);
        QCOMPARE(listed.at(0), entry(repo, "main"));
        QVERIFY(listed.contains(entry(path, "topic")));
        QVERIFY(listed.contains(entry(detached)));
        QCOMPARE(WorktreeManager::path(repo, "topic"), std::optional<QString>(path));
        // A detached worktree has no current branch, so the answer is unset and not "HEAD", the
        // name parseStatus gives.
        QCOMPARE(WorktreeManager::currentBranch(detached), std::nullopt);
        // A folder that does not exist gives an empty list, so a caller cannot tell it from other
        // empty results here.
        QCOMPARE(WorktreeManager::list(fixture.path("missing")), QList<WorktreeEntry>());
    }

    // A repository whose path holds a line feed lists as it is: the main
    // checkout first with its branch, the worktree with its own.
    void listWithALineFeedInThePath()
    {
        GitFixture fixture;
        // The name imitates fields of the listing. A reader that split at line feeds would report
        // a worktree "/elsewhere" on a branch "lost".
        const QString repo = fixture.createRepository("re\nworktree /elsewhere\nbranch refs/heads/lost");
        QVERIFY(!repo.isEmpty());
        const auto created = WorktreeManager::create(repo, "topic");
        QVERIFY(std::holds_alternative<QString>(created));
        QCOMPARE(WorktreeManager::list(repo),
                 (QList<WorktreeEntry>{entry(repo, "main"), entry(std::get<QString>(created), "topic")}));
    }

    void createFailures_data()
    {
        QTest::addColumn<QString>("branch");
        // The kind is stored as an int so that the enum needs no meta-type declaration; both sides
        // are cast when compared.
        QTest::addColumn<int>("kind");
        QTest::newRow("two spaces") << "  " << int(WorktreeError::Kind::invalidBranch);
        // A name that begins with a dash would be taken by git as an option, so it is refused as a
        // branch name.
        QTest::newRow("an option") << "--orphan" << int(WorktreeError::Kind::invalidBranch);
        QTest::newRow("short option") << "-f" << int(WorktreeError::Kind::invalidBranch);
        QTest::newRow("refused by git") << "a..b" << int(WorktreeError::Kind::invalidBranch);
        // slug() turns this same text into a folder name, but a git branch cannot contain a blank,
        // and create() refuses it instead of renaming it.
        QTest::newRow("space inside") << "Feature/Login Page" << int(WorktreeError::Kind::invalidBranch);
        QTest::newRow("previous branch syntax") << "@{-1}" << int(WorktreeError::Kind::invalidBranch);
        // The name itself is valid, so this passes the name check and fails only when git is asked
        // to make the branch. That is why its kind differs from the rows above.
        QTest::newRow("existing branch") << "main" << int(WorktreeError::Kind::gitFailed);
    }

    void createFailures()
    {
        QFETCH(QString, branch);
        QFETCH(int, kind);
        GitFixture fixture;
        const QString repo = fixture.createRepository("repo");
        // An earlier branch, so that git would expand "@{-1}" to "other".
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "-b", "other"}));
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "main"}));
        const auto created = WorktreeManager::create(repo, branch);
        QVERIFY(std::holds_alternative<WorktreeError>(created));
        const WorktreeError error = std::get<WorktreeError>(created);
        QCOMPARE(int(error.kind), kind);
        // An invalid name comes back exactly as it was given, the two blanks included. After a git
        // failure the text is git's message, of which only a stable part is checked.
        if (error.kind == WorktreeError::Kind::invalidBranch)
            QCOMPARE(error.text, branch);
        else
            QVERIFY2(error.text.contains("already exists"), qPrintable(error.text));
        // A refused creation must leave nothing behind: no folder, no further worktree in the list
        // and no new branch.
        QVERIFY(!QFileInfo::exists(repo + "/.claude"));
        QCOMPARE(WorktreeManager::list(repo).size(), 1);
        QCOMPARE(WorktreeManager::localBranches(repo), (QStringList{"main", "other"}));
    }

    void createOutsideARepository()
    {
        GitFixture fixture;
        const QString folder = fixture.path("plain");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(!WorktreeManager::isGitRepo(folder));
        // The error carries the folder as its text, so the whole value can be compared and not
        // just the kind.
        QCOMPARE(WorktreeManager::create(folder, "topic"),
                 (std::variant<QString, WorktreeError>(WorktreeError{WorktreeError::Kind::notAGitRepo, folder})));
    }

    void createKeepsTheRepositoryPathAsGiven()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("repo");
        const auto created = WorktreeManager::create(repo + "/", "x");
        // The path is joined and not normalised: "repo/" plus "/.claude/worktrees/x" keeps both
        // slashes. On disk this is the same folder, as the next check shows with a single slash.
        QCOMPARE(created, (std::variant<QString, WorktreeError>(repo + "//.claude/worktrees/x")));
        QVERIFY(QFileInfo(repo + "/.claude/worktrees/x").isDir());
    }

    void retire()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("repo");

        // Dirty: nothing is deleted.
        const QString dirty = std::get<QString>(WorktreeManager::create(repo, "dirty"));
        // An untracked file is enough to count as dirty; no tracked file has to change.
        QVERIFY(GitFixture::writeFile(dirty, "scratch.txt", "x\n"));
        QCOMPARE(WorktreeManager::retire(repo, dirty, "dirty").kind, RetireOutcome::Kind::keptDirty);
        QVERIFY(QFileInfo::exists(dirty + "/scratch.txt"));
        QVERIFY(WorktreeManager::localBranches(repo).contains("dirty"));

        // Unmerged commits: the folder goes, the branch stays.
        const QString ahead = std::get<QString>(WorktreeManager::create(repo, "ahead"));
        // The commit is only on "ahead", not on main, so deleting that branch would lose it. The
        // worktree itself is clean, so its folder may go.
        QVERIFY(GitFixture::commitFile(ahead, "work.txt", "w\n", "Work"));
        QCOMPARE(WorktreeManager::retire(repo, ahead, "ahead").kind, RetireOutcome::Kind::removedKeptBranch);
        QVERIFY(!QFileInfo::exists(ahead));
        QVERIFY(WorktreeManager::localBranches(repo).contains("ahead"));

        // Clean and merged: both go.
        const QString merged = std::get<QString>(WorktreeManager::create(repo, "merged"));
        // A new branch still points at main's commit, so it counts as merged and is deleted along
        // with the folder.
        QCOMPARE(WorktreeManager::retire(repo, merged, "merged"), (RetireOutcome{RetireOutcome::Kind::removed, {}}));
        QVERIFY(!QFileInfo::exists(merged));
        QVERIFY(!WorktreeManager::localBranches(repo).contains("merged"));

        // Unknown path: git's message.
        const RetireOutcome unknown = WorktreeManager::retire(repo, fixture.path("nowhere"), "x");
        QCOMPARE(unknown.kind, RetireOutcome::Kind::failed);
        // Only part of the message is compared, since the rest contains a path that differs
        // between runs.
        QVERIFY2(unknown.message.contains("is not a working tree"), qPrintable(unknown.message));
    }


    // What a folder holds, read in one form: each kind of record, a rename's
    // second path, and refusals of what git does not write there.
    void parseContents_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QStringList>("ignored");
        QTest::addColumn<bool>("read");
        // Empty output is a valid read of a folder without changes, unlike in parseStatus, where
        // the header is required.
        QTest::newRow("nothing") << QString() << QStringList() << QStringList() << true;
        // Modified, added, untracked and conflicting files all go to the changed list in the order
        // of the records; only "!!" goes to the ignored one. An ignored folder keeps its closing
        // slash.
        QTest::newRow("each kind") << z(" M a.txt|A  b.txt|?? new dir/c.txt|!! .env|!! build/|UU d.txt|")
                                   << QStringList{"a.txt", "b.txt", "new dir/c.txt", "d.txt"}
                                   << QStringList{".env", "build/"} << true;
        // With -z a rename is followed by a second field, the old path. It must be consumed with
        // the first, or "old.txt" would be read as a record of its own. Only the new name is
        // reported.
        QTest::newRow("a rename names where it came from")
            << z("R  new.txt|old.txt|!! .env|") << QStringList{"new.txt"} << QStringList{".env"} << true;
        QTest::newRow("a line feed in a name") << z("?? a\nb|") << QStringList{"a\nb"} << QStringList() << true;
        QTest::newRow("a warning ahead of the records")
            << z("warning: could not open directory 'x/': Permission denied\n?? a.txt|") << QStringList() << QStringList()
            << false;
        // The text ends where the old path should be, so it is incomplete and is refused as a
        // whole.
        QTest::newRow("a rename without its source") << z("R  new.txt|") << QStringList() << QStringList() << false;
        QTest::newRow("an unknown code") << z("XY a.txt|") << QStringList() << QStringList() << false;
        QTest::newRow("no blank after the code") << z("??a.txt|") << QStringList() << QStringList() << false;
    }

    void parseContents()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, ignored);
        QFETCH(bool, read);
        const Result<WorktreeContents> parsed = WorktreeManager::parseContents(output);
        QCOMPARE(parsed.ok(), read);
        // A failed result holds no contents, so it is dereferenced only when a successful read was
        // expected and confirmed above.
        if (read)
            QCOMPARE(*parsed, (WorktreeContents{changed, ignored}));
    }

    // Orlo's own read decides, whatever the user's settings: untracked files
    // keep the worktree even where git would not list them, ignored files
    // keep it unless the removal was told it may take them.
    void retireReadsTheFolderItself()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("repo");
        // With this setting a plain git status leaves untracked files out, so scratch/a.txt would
        // go unseen unless the read asks for them itself.
        QVERIFY(GitFixture::git(repo, {"config", "--global", "status.showUntrackedFiles", "no"}));
        QVERIFY(GitFixture::git(repo, {"config", "--global", "diff.ignoreSubmodules", "all"}));
        const QString worktree = std::get<QString>(WorktreeManager::create(repo, "w"));
        // Committing the ignore file keeps it out of the changed list. The commit also puts "w"
        // ahead of main, which is why the last retire keeps the branch.
        QVERIFY(GitFixture::commitFile(worktree, ".gitignore", ".env\nbuild/\n", "Ignore"));
        QVERIFY(GitFixture::writeFile(worktree, "scratch/a.txt", "x\n"));
        QVERIFY(GitFixture::writeFile(worktree, ".env", "TOKEN=1\n"));
        QVERIFY(GitFixture::writeFile(worktree, "build/out.o", "o\n"));

        // Untracked files are named one by one, while an ignored folder is given as "build/". A
        // failed read becomes empty contents through valueOr and so fails the comparison.
        QCOMPARE(WorktreeManager::contents(worktree).valueOr({}),
                 (WorktreeContents{{"scratch/a.txt"}, {".env", "build/"}}));
        // Every ignored entry is permitted here, and the untracked file alone keeps the worktree.
        // The outcome names only what stood in the way.
        QCOMPARE(WorktreeManager::retire(repo, worktree, "w", {".env", "build/"}),
                 (RetireOutcome{RetireOutcome::Kind::keptDirty, {}, {"scratch/a.txt"}}));
        QVERIFY(QFileInfo::exists(worktree + "/scratch/a.txt"));

        QVERIFY(QFile::remove(worktree + "/scratch/a.txt"));
        // Permission is given entry by entry: ".env" is covered, so only "build/" is reported as
        // the reason for keeping.
        QCOMPARE(WorktreeManager::retire(repo, worktree, "w", {".env"}),
                 (RetireOutcome{RetireOutcome::Kind::keptIgnored, {}, {"build/"}}));
        // Even the permitted file is still there, because nothing is deleted unless the whole
        // folder may go.
        QVERIFY(QFileInfo::exists(worktree + "/.env"));
        QCOMPARE(WorktreeManager::retire(repo, worktree, "w", {".env", "build/"}).kind,
                 RetireOutcome::Kind::removedKeptBranch);
        QVERIFY(!QFileInfo::exists(worktree));
    }

    // An unreadable folder in the worktree: git warns on its standard error
    // and lists the rest, and the read fails rather than passing what it
    // could not see as clean. Root opens every folder: this runs as an
    // ordinary user.
    void anUnreadableFolderKeepsTheWorktree()
    {
        if (test::isRoot()) {
            // Only the current test function is run again, found by its name, and its output is
            // shown if that run fails.
            const test::OrdinaryUserRun run = test::rerunAsOrdinaryUser(QString::fromLatin1(QTest::currentTestFunction()));
            QVERIFY2(run.passed, qPrintable(run.output));
            return;
        }
        GitFixture fixture;
        const QString repo = fixture.createRepository("repo");
        const QString worktree = std::get<QString>(WorktreeManager::create(repo, "w"));
        QVERIFY(GitFixture::writeFile(worktree, "locked/a.txt", "x\n"));
        // Without any permission the folder can be neither listed nor entered, which makes git
        // warn and carry on.
        QVERIFY(QFile::setPermissions(worktree + "/locked", QFileDevice::Permissions()));
        const auto unlockFolder = [&] {
            QFile::setPermissions(worktree + "/locked", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        // A failing check returns from the function at once, so the guard restores the permissions
        // on every way out. It is declared after the fixture and therefore runs before the fixture
        // is destroyed.
        auto unlock = qScopeGuard(unlockFolder);
        // First proves that git really gives the warning here; otherwise the test could pass
        // without the case ever arising.
        const QString warned = GitFixture::run(worktree, {"status", "--porcelain", "-z"}).output;
        QVERIFY2(warned.contains("could not open directory 'locked/'"), qPrintable(warned));
        const Result<WorktreeContents> read = WorktreeManager::contents(worktree);
        // reason() is asked for only when the read failed, both in the check and in the text for a
        // failure.
        QVERIFY2(!read && read.reason().contains("could not open directory 'locked/'"),
                 qPrintable(read ? QStringLiteral("read as clean") : read.reason()));
        const RetireOutcome outcome = WorktreeManager::retire(repo, worktree, "w");
        QCOMPARE(outcome.kind, RetireOutcome::Kind::failed);
        // Must come before the next check: without search permission on the folder, the file
        // inside would seem not to exist. The guard repeats the same call later without effect.
        unlockFolder();
        QVERIFY(QFileInfo::exists(worktree + "/locked/a.txt"));
    }

    // What git warns of on its standard error is never read as a branch: a
    // ref file left broken (a write cut short) makes "git branch" warn.
    void aWarningIsNoBranch()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("repo");
        QVERIFY(std::holds_alternative<QString>(WorktreeManager::create(repo, "w")));
        QVERIFY(GitFixture::writeFile(repo, ".git/refs/heads/broken", "not a commit\n"));
        // Shows that the broken ref does cause a warning, so the lists below have something to
        // leave out.
        const QString warned = GitFixture::run(repo, {"branch", "--list"}).output;
        QVERIFY2(warned.contains("ignoring broken ref"), qPrintable(warned));
        QCOMPARE(WorktreeManager::localBranches(repo), (QStringList{"main", "w"}));
        // "w" was made from main and has no commits of its own, so it counts as merged.
        QCOMPARE(WorktreeManager::mergedBranches(repo), (QSet<QString>{"main", "w"}));
        QCOMPARE(WorktreeManager::branchFacts(repo).branches, (QSet<QString>{"main", "w"}));
    }

    // Making a worktree keeps the worktrees' folder out of the checkout's
    // status, once, and leaves the rest of .claude/ to the user.
    void createExcludesTheWorktreesOnce()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("repo");
        // The text has no line break at its end, so one must be added before the new entry;
        // otherwise both would join into "*.log/.claude/worktrees/" and neither pattern would
        // work.
        QVERIFY(GitFixture::writeFile(repo, ".git/info/exclude", "*.log"));
        QVERIFY(std::holds_alternative<QString>(WorktreeManager::create(repo, "one")));
        // The second creation, with a slash after the repository path, must recognise the entry
        // that is already there and not add another.
        QVERIFY(std::holds_alternative<QString>(WorktreeManager::create(repo + "/", "two")));
        // Asking for all untracked files makes git name each one, so a stray file under .claude/
        // would show up here.
        QCOMPARE(GitFixture::gitOutput(repo, {"status", "--porcelain", "--untracked-files=all"}), QString());
        QFile exclude(repo + "/.git/info/exclude");
        QVERIFY(exclude.open(QIODevice::ReadOnly));
        QCOMPARE(exclude.readAll(), QByteArray("*.log\n/.claude/worktrees/\n"));
        QVERIFY(GitFixture::writeFile(repo, ".claude/settings.json", "{}\n"));
        QCOMPARE(GitFixture::gitOutput(repo, {"status", "--porcelain", "--untracked-files=all"}),
                 QStringLiteral("?? .claude/settings.json"));
        // From a worktree, the common folder's file is the one written.
        QVERIFY(WorktreeManager::excludeWorktrees(repo + "/.claude/worktrees/one"));
        // The earlier readAll left the position at the end, so without going back this read would
        // be empty. The call above succeeds although there was nothing to add.
        QVERIFY(exclude.seek(0));
        QCOMPARE(exclude.readAll(), QByteArray("*.log\n/.claude/worktrees/\n"));
    }

    // A project in a folder below its checkout's top keeps its worktrees out
    // of the checkout's status too; the folder's name is matched as it stands.
    void aProjectBelowTheCheckoutsTopExcludesItsWorktrees()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("repo");
        // The folder name holds a blank, brackets and a star, and the last two are special in
        // ignore patterns.
        QVERIFY(GitFixture::commitFile(repo, "apps/web [x]*/a.txt", "a\n", "App"));
        const QString project = repo + "/apps/web [x]*";
        QVERIFY(std::holds_alternative<QString>(WorktreeManager::create(project, "one")));
        // The worktree lies below the project, not at the checkout's top, yet it holds the whole
        // checkout. The project's own file is therefore found under its full path again.
        QVERIFY(QFileInfo::exists(project + "/.claude/worktrees/one/apps/web [x]*/a.txt"));
        QCOMPARE(GitFixture::gitOutput(repo, {"status", "--porcelain", "--untracked-files=all"}), QString());
        QVERIFY(GitFixture::writeFile(project, ".claude/settings.json", "{}\n"));
        // A folder the pattern would match, were its brackets and star read as
        // wildcards, stays listed.
        QVERIFY(GitFixture::writeFile(repo, "apps/web xy/.claude/worktrees/kept.txt", "k\n"));
        // Read as a pattern, "web [x]*" would match "web xy" and hide the second file, so its
        // presence shows that the characters are escaped. Git puts paths containing a blank in
        // quotes.
        QCOMPARE(GitFixture::gitOutput(repo, {"status", "--porcelain", "--untracked-files=all"}),
                 QStringLiteral("?? \"apps/web [x]*/.claude/settings.json\"\n?? \"apps/web xy/.claude/worktrees/kept.txt\""));
    }

    // An exclude file that is not a regular file (a FIFO nobody writes to)
    // holds nothing up and is left as it is.
    void anExcludeFileThatIsNoFileIsLeftAlone()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("repo");
        QVERIFY(std::holds_alternative<QString>(WorktreeManager::create(repo, "one")));
        const QString exclude = repo + "/.git/info/exclude";
        // mkfifo fails when the name is already taken, so the regular file has to go first.
        QVERIFY(QFile::remove(exclude));
        QCOMPARE(::mkfifo(QFile::encodeName(exclude).constData(), 0644), 0);
        // Opening a FIFO for reading normally waits until someone writes to it, so a plain open
        // would hang here. The call has to return, and reports failure.
        QVERIFY(!WorktreeManager::excludeWorktrees(repo));
        QVERIFY2(!QFileInfo(exclude).isFile() && QFileInfo::exists(exclude), "the FIFO stays");
    }

    // Worktree paths and branch names from data stay operands.
    void retireNeverPassesDataAsOptions()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("repo");
        const QString worktree = std::get<QString>(WorktreeManager::create(repo, "w"));
        QVERIFY(GitFixture::writeFile(worktree, "scratch.txt", "x\n"));
        // "--force" is a path (a worktree of that name beside the repository's
        // files): that worktree is retired, and nothing is forced.
        QVERIFY(GitFixture::git(repo, {"worktree", "add", "-q", "-b", "f", "--", "--force"}));
        // The path is relative and is resolved against the repository. Taken as an option it would
        // leave git without a path to remove.
        QCOMPARE(WorktreeManager::retire(repo, "--force", "f"), (RetireOutcome{RetireOutcome::Kind::removed, {}}));
        QVERIFY(!QFileInfo::exists(repo + "/--force"));
        // The other worktree is dirty and was not named, so it has to be untouched.
        QVERIFY(QFileInfo::exists(worktree + "/scratch.txt"));

        QVERIFY(GitFixture::git(repo, {"branch", "keep"}));
        // Removes the untracked file, so that the next retire gets past the dirty check and
        // reaches the deletion of the branch.
        QVERIFY(GitFixture::git(worktree, {"clean", "-fq"}));
        // "-D" is looked for as a branch of that name. There is none, so the folder goes and no
        // branch is deleted: "keep" and "w" both remain.
        QCOMPARE(WorktreeManager::retire(repo, worktree, "-D").kind, RetireOutcome::Kind::removedKeptBranch);
        QCOMPARE(WorktreeManager::localBranches(repo), (QStringList{"keep", "main", "w"}));
    }

    void branchFactsThroughASymbolicLink()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("repo");
        QVERIFY(GitFixture::git(repo, {"branch", "merged"}));
        QVERIFY(GitFixture::git(repo, {"branch", "unmerged"}));
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "unmerged"}));
        // This commit is what makes "unmerged" differ from main; "merged" stays at the commit that
        // main is on.
        QVERIFY(GitFixture::commitFile(repo, "u.txt", "u\n", "Unmerged work"));
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "main"}));
        const QString worktree = std::get<QString>(WorktreeManager::create(repo, "wt"));
        const QString link = fixture.path("link");
        QVERIFY(QFile::link(repo, link));

        // The repository is given through a link with a closing slash, while the expected entries
        // hold the real paths that git reports.
        const RepoBranchFacts facts = WorktreeManager::branchFacts(link + "/");
        QCOMPARE(facts.currentBranch, std::optional<QString>("main"));
        QCOMPARE(facts.branches, (QSet<QString>{"main", "merged", "unmerged", "wt"}));
        QCOMPARE(facts.mergedBranches, (QSet<QString>{"main", "merged", "wt"}));
        QCOMPARE(facts.worktrees, (QList<WorktreeEntry>{entry(repo, "main"), entry(worktree, "wt")}));

        // From the worktree, its own branch is the current one.
        QCOMPARE(WorktreeManager::branchFacts(worktree).currentBranch, std::optional<QString>("wt"));
        // A folder that does not exist gives default facts: no current branch and empty
        // collections.
        QCOMPARE(WorktreeManager::branchFacts(fixture.path("missing")), RepoBranchFacts());
    }

    void statusOfARealWorktree()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("repo");
        // The ahead count needs an upstream to compare with. The two commits made after it give
        // the 2 expected below.
        QVERIFY(!fixture.createBareUpstream(repo, "upstream").isEmpty());
        QVERIFY(GitFixture::commitFile(repo, "a.txt", "a\n", "One"));
        QVERIFY(GitFixture::commitFile(repo, "b.txt", "b\n", "Two"));
        QCOMPARE(WorktreeManager::status(repo), std::optional<WorktreeStatus>({"main", false, 2}));
        // Changes a tracked file without committing, so the worktree turns dirty while the ahead
        // count stays at 2.
        QVERIFY(GitFixture::writeFile(repo, "a.txt", "changed\n"));
        QCOMPARE(WorktreeManager::status(repo), std::optional<WorktreeStatus>({"main", true, 2}));
        QCOMPARE(WorktreeManager::status(fixture.path("missing")), std::nullopt);
    }
};

// Supplies a main() with a QCoreApplication, so the tests need no display. The class with Q_OBJECT
// is defined in a source file, so the generated moc code has to be included after it.
QTEST_GUILESS_MAIN(WorktreeManagerTest)
#include "tst_WorktreeManager.moc"
