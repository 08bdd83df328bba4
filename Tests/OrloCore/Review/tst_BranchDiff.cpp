/*
 * Checks the path from the text of a git diff to what a review view shows. BranchDiff::parse()
 * turns a patch into files with hunks and lines, or refuses it with a reason; DiffPairing sets a
 * hunk's removed and added lines side by side; DiffZoom cuts a few rows around a line;
 * DiffDisclosure picks the files that start expanded. One test runs real git to get its patch, the
 * others use short patches or hunks written by hand. Results are turned into compact strings
 * first, so a table row can state a whole outcome.
 */
#include "OrloCore/Review/BranchDiff.h"
#include "Support/GitFixture.h"

#include <QFile>
#include <QTest>

using namespace orlo;
using Kind = DiffLine::Kind;
using Row = DiffPairing::Row;
using FileStatus = DiffFile::Status;

namespace {

DiffLine line(Kind kind, const QString& text)
{
    return DiffLine{kind, text};
}

// A compact view of a parsed file for table comparisons.
QString describe(const DiffFile& file)
{
    QString text = diffFileStatusText(file.status) + u' ' + file.path;
    if (file.oldPath)
        text += QStringLiteral(" from ") + *file.oldPath;
    // The added and removed totals are the file's own counters, not the number of lines kept, so a
    // truncated file can show "+25000" while holding far fewer lines.
    text += QStringLiteral(" +%1 -%2 hunks %3").arg(file.added).arg(file.removed).arg(file.hunks.size());
    if (file.truncated)
        text += QStringLiteral(" truncated");
    return text;
}

QStringList describeAll(const QList<DiffFile>& files)
{
    QStringList list;
    for (const auto& file : files)
        list << describe(file);
    return list;
}

// The files, or "refused: <the start of the reason>" when the patch was refused.
QStringList describeAll(const Result<QList<DiffFile>>& parsed)
{
    // Cutting at the first colon drops the rest of the reason, so the tables compare only its
    // general part.
    if (!parsed)
        return {QStringLiteral("refused: ") + parsed.reason().section(u':', 0, 0)};
    return describeAll(*parsed);
}

// The header promises one line whatever the count is. That does no harm here, because disclosure
// goes by the lines the file holds.
DiffFile fileWithLines(qint64 count)
{
    DiffFile file;
    file.hunks.append(DiffHunk{"@@ -1 +1 @@", QList<DiffLine>(count, line(Kind::context, "x"))});
    return file;
}

QString pairs(const QList<Row>& rows)
{
    QStringList list;
    for (const Row& row : rows) {
        const auto side = [](const std::optional<DiffLine>& l, const std::optional<qint64>& n) {
            return (l ? l->text : QStringLiteral("_")) + (n ? QString::number(*n) : QString());
        };
        list << side(row.base, row.baseNumber) + u'|' + side(row.branch, row.branchNumber);
    }
    return list.join(u' ');
}

} // namespace

class BranchDiffTest : public QObject {
    Q_OBJECT

private slots:
    void patchesFromRealGit();
    void sections_data();
    void sections();
    void lineCap();
    void hunkLines();
    void startLines_data();
    void startLines();
    void disclosure_data();
    void disclosure();
    void pairing_data();
    void pairing();
    void zoom();
};

// Runs real git on two commits so that the parser meets git's own output, including quoted names,
// renames, mode changes and binary files. The same patch is parsed twice, with the default line
// cap and with one too high to matter.
void BranchDiffTest::patchesFromRealGit()
{
    test::GitFixture git;
    const QString repo = git.createRepository("repo");
    QVERIFY(!repo.isEmpty());
    QString big;
    for (int i = 0; i < 25000; ++i)
        big += QStringLiteral("line %1\n").arg(i);
    QVERIFY(test::GitFixture::writeFile(repo, "big.txt", big.toUtf8()));
    // Only "three" changes later. That leaves 18 of 24 bytes the same, or 75%, which is above
    // git's default 50% for calling it a rename.
    QVERIFY(test::GitFixture::writeFile(repo, "moved.txt", "one\ntwo\nthree\nfour\nfive\n"));
    QVERIFY(test::GitFixture::writeFile(repo, "tool.sh", "echo hi\n"));
    QVERIFY(test::GitFixture::writeFile(repo, "gone.txt", "bye\n"));
    // The size is given because the data starts with a zero byte, where a plain C string would
    // end. That zero byte is also what makes git treat the file as binary.
    QVERIFY(test::GitFixture::writeFile(repo, "image.bin", QByteArray("\x00\x01\x02PNG", 6)));
    QVERIFY(test::GitFixture::writeFile(repo, "with space.txt", "a\n"));
    QVERIFY(test::GitFixture::writeFile(repo, "caf\u00e9.txt", "same\n"));
    QVERIFY(test::GitFixture::commitAll(repo, "base"));
    // The hash is taken before the second commit, since HEAD moves on with it and the diff below
    // needs the old end.
    const QString base = test::GitFixture::gitOutput(repo, {"rev-parse", "HEAD"});

    // Every line of big.txt changes (25,000 removed and 25,000 added); a file
    // moves with one line changed; one loses its final line feed; one becomes
    // executable; one goes; a binary file changes; a file is added. Git ends
    // the name of a file with a space with a tab and quotes names with other
    // characters (a non-ASCII letter, a quote) with their bytes in octal.
    QString changed;
    for (int i = 0; i < 25000; ++i)
        changed += QStringLiteral("changed %1\n").arg(i);
    QVERIFY(test::GitFixture::writeFile(repo, "big.txt", changed.toUtf8()));
    QVERIFY(QFile::remove(repo + "/moved.txt"));
    QVERIFY(test::GitFixture::writeFile(repo, "renamed dir/moved.txt", "one\ntwo\nTHREE\nfour\nfive\n"));
    QVERIFY(test::GitFixture::writeFile(repo, "README.md", "# repo"));
    // Only the mode changes, so the file has to show up as modified with no hunks and no counted
    // lines.
    QVERIFY(QFile::setPermissions(repo + "/tool.sh", QFile::permissions(repo + "/tool.sh") | QFile::ExeOwner));
    QVERIFY(test::GitFixture::git(repo, {"rm", "-q", "gone.txt"}));
    QVERIFY(test::GitFixture::writeFile(repo, "image.bin", QByteArray("\x00\x01\x03PNG", 6)));
    QVERIFY(test::GitFixture::writeFile(repo, "new.txt", "fresh\n"));
    QVERIFY(test::GitFixture::writeFile(repo, "with space.txt", "b\n"));
    QVERIFY(test::GitFixture::writeFile(repo, "na\u00efve \"q\".txt", "quoted\n"));
    QVERIFY(test::GitFixture::git(repo, {"mv", "caf\u00e9.txt", "th\u00e9.txt"}));
    QVERIFY(test::GitFixture::commitAll(repo, "change"));

    QString patch;
    // "-M" turns on rename detection, without which the moved files would appear as a deletion and
    // an addition. The closing "--" tells git that the words before it are revisions, not paths.
    QVERIFY(test::GitFixture::git(repo, {"diff", "-M", base, "HEAD", "--"}, &patch));
    const auto parsed = BranchDiff::parse(patch, BranchDiff::defaultMaxLinesPerFile);
    QVERIFY2(parsed, qPrintable(parsed.reason()));
    const QList<DiffFile>& files = *parsed;
    QCOMPARE(describeAll(files), QStringList({
                                     "modified README.md +1 -1 hunks 1",
                                     "modified big.txt +25000 -25000 hunks 1 truncated",
                                     "deleted gone.txt +0 -1 hunks 1",
                                     "binary image.bin +0 -0 hunks 0",
                                     "added na\u00efve \"q\".txt +1 -0 hunks 1",
                                     "added new.txt +1 -0 hunks 1",
                                     "renamed renamed dir/moved.txt from moved.txt +1 -1 hunks 1",
                                     "renamed th\u00e9.txt from caf\u00e9.txt +0 -0 hunks 0",
                                     "modified tool.sh +0 -0 hunks 0",
                                     "modified with space.txt +1 -1 hunks 1",
                                 }));
    // The totals come from the full counts, not from the kept lines: big.txt adds 25,000 and five
    // other files one each, giving 25,005; on the removed side four others join it, giving 25,004.
    QCOMPARE(BranchDiff::summary(files), (BranchDiffSummary{10, 25005, 25004}));
    // The cap covers removed and added lines together, and the file is filled exactly up to it.
    QCOMPARE(files[1].lineCount(), BranchDiff::defaultMaxLinesPerFile);
    // The remark about the missing final line feed is not a line.
    QCOMPARE(files[0].hunks[0].lines, QList<DiffLine>({line(Kind::removed, "# repo"), line(Kind::added, "# repo")}));
    QCOMPARE(files[5].hunks[0].oldStartLine(), 0);
    QCOMPARE(files[5].hunks[0].newStartLine(), 1);
    const auto renamedRows = DiffPairing::rows(files[6].hunks[0]);
    QCOMPARE(pairs(renamedRows), QString("one1|one1 two2|two2 three3|THREE3 four4|four4 five5|five5"));
    QCOMPARE(pairs(*DiffZoom::excerpt(files[6], 3, 1)), QString("two2|two2 three3|THREE3 four4|four4"));
    // Parsed uncapped, the big file pairs line for line.
    const QList<DiffFile> whole = BranchDiff::parse(patch, 1'000'000).value();
    // The cap of 1,000,000 is well above the 25,000 removed and 25,000 added lines, so nothing is
    // cut.
    QCOMPARE(whole[1].lineCount(), 50000);
    const auto rows = DiffPairing::rows(whole[1].hunks[0]);
    QCOMPARE(rows.size(), 25000);
    QCOMPARE(rows.last(), (Row{line(Kind::removed, "line 24999"), line(Kind::added, "changed 24999"), 25000, 25000}));
}

void BranchDiffTest::sections_data()
{
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty") << "" << QStringList();
    // These three beginnings tell where the parser stood when it gave up: before a file, in a
    // file's header, or after a hunk had received all its promised lines.
    const QString before = QStringLiteral("refused: The diff holds a line Orlo does not understand (before the first file)");
    const QString header = QStringLiteral("refused: The diff holds a line Orlo does not understand (in a file's header)");
    const QString past = QStringLiteral("refused: The diff holds a line Orlo does not understand (past the lines its hunk promises)");
    QTest::newRow("no diff header: refused") << "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n" << QStringList{before};
    QTest::newRow("new file: path from the plus line")
        << "diff --git a/n.txt b/n.txt\nnew file mode 100644\n--- /dev/null\n+++ b/n.txt\n@@ -0,0 +1 @@\n+hi\n"
        << QStringList({"added n.txt +1 -0 hunks 1"});
    // The plus line names /dev/null here, which is no path, so the name has to come from elsewhere
    // in the header.
    QTest::newRow("deleted file: path from the first line")
        << "diff --git a/d.txt b/d.txt\ndeleted file mode 100644\n--- a/d.txt\n+++ /dev/null\n@@ -1 +0,0 @@\n-x\n"
        << QStringList({"deleted d.txt +0 -1 hunks 1"});
    QTest::newRow("pure rename")
        << "diff --git a/old.txt b/new.txt\nsimilarity index 100%\nrename from old.txt\nrename to new.txt\n"
        << QStringList({"renamed new.txt from old.txt +0 -0 hunks 0"});
    // The status can hold only one value and binary wins over renamed, but the old path is still
    // kept.
    QTest::newRow("binary rename keeps its source")
        << "diff --git a/a.png b/b.png\nrename from a.png\nrename to b.png\nBinary files a/a.png and b/b.png differ\n"
        << QStringList({"binary b.png from a.png +0 -0 hunks 0"});
    // The encoded lines after the marker are passed over; they neither count as content nor cause
    // a refusal.
    QTest::newRow("GIT binary patch") << "diff --git a/x b/x\nGIT binary patch\nliteral 3\nabc\n"
                                      << QStringList({"binary x +0 -0 hunks 0"});
    QTest::newRow("first line alone") << "diff --git a/m b/m" << QStringList({"modified m +0 -0 hunks 0"});
    QTest::newRow("header without paths: refused")
        << "diff --git nothing here\n@@ -1 +1 @@\n+x\n"
        << QStringList{"refused: The diff holds a line Orlo does not understand (a file without a path)"};
    // The first line has no " b/" to split at, so the path is taken from the minus line without
    // its "a/".
    QTest::newRow("header without b/ but a minus line")
        << "diff --git weird\n--- a/from-minus\n@@ -1 +1 @@\n-x\n" << QStringList({"modified from-minus +0 -1 hunks 1"});
    QTest::newRow("later mode line counts")
        << "diff --git a/x b/x\nnew file mode 100644\ndeleted file mode 100644\n" << QStringList({"deleted x +0 -0 hunks 0"});
    // Names with spaces make this line ambiguous. Splitting at the last " b/" gives "c".
    QTest::newRow("path with b/ inside: the last one splits")
        << "diff --git a/a b/c b/a b/c\n" << QStringList({"modified c +0 -0 hunks 0"});
    // The header promises 900 added lines and only two arrive before the text ends. The promised
    // count is reported and the file is marked truncated, so the view does not pass off two lines
    // as the whole file.
    QTest::newRow("a new file's patch cut short: shown cut, its lines counted")
        << "diff --git a/big b/big\nnew file mode 100644\n--- /dev/null\n+++ b/big\n@@ -0,0 +1,900 @@\n+1\n+2\n"
        << QStringList({"added big +900 -0 hunks 1 truncated"});
    QTest::newRow("lines before the first section: refused")
        << "From 123\nSubject: x\n\ndiff --git a/y b/y\n@@ -1 +1 @@\n-a\n+b\ndiff --git a/z b/z\n" << QStringList{before};
    QTest::newRow("a warning before the first section: refused")
        << "warning: could not open directory 'locked/': Permission denied\ndiff --git a/y b/y\n" << QStringList{before};
    // A submodule's log between two files: its lines follow the first
    // file's complete hunk.
    QTest::newRow("a foreign line between sections: refused")
        << "diff --git a/y b/y\n@@ -1 +1 @@\n-a\n+b\nSubmodule sub 0f0c30b..9b29b10:\n  > s2\ndiff --git a/z b/z\n"
        << QStringList{past};
    // The line " a" uses one line of each side, "-b" the second old one and "+c" the second new
    // one. The next line starts with a space and would look like context, so only the used-up
    // counts show that it does not belong to the hunk.
    QTest::newRow("a context line past the hunk's count: refused")
        << "diff --git a/y b/y\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n  > s2\n" << QStringList{past};
    // A count left out of a hunk header means 1, so "+b" already fills the new side and "+c" is
    // one too many.
    QTest::newRow("an added line past the hunk's count: refused")
        << "diff --git a/y b/y\n@@ -1 +1 @@\n-a\n+b\n+c\n" << QStringList{past};
    // The old side promises 0 lines, so even a single removed line is refused, although the new
    // side is complete.
    QTest::newRow("a removed line past the hunk's count: refused")
        << "diff --git a/y b/y\n@@ -1,0 +1 @@\n+b\n-c\n" << QStringList{past};
    QTest::newRow("a line in a file's header git never writes: refused")
        << "diff --git a/sub b/sub\nSubmodule sub 0f0c30b..9b29b10:\n" << QStringList{header};
    QTest::newRow("a hunk header without counts: refused")
        << "diff --git a/y b/y\n@@ -a +b @@\n-a\n"
        << QStringList{"refused: The diff holds a line Orlo does not understand (a hunk header without its line counts)"};
    // The source of a copy is not kept as an old path, which is why no "from" is expected.
    QTest::newRow("a copy reads as added")
        << "diff --git a/a.txt b/copy.txt\nsimilarity index 100%\ncopy from a.txt\ncopy to copy.txt\n"
        << QStringList({"added copy.txt +0 -0 hunks 0"});
    // The first hunk promises three lines on each side and brings one, then a new header starts.
    // That is accepted and not marked truncated, unlike a patch whose text ends in the middle of a
    // hunk.
    QTest::newRow("a hunk ending early, then the next: its lines as they came")
        << "diff --git a/y b/y\n@@ -1,3 +1,3 @@\n a\n@@ -9 +9 @@\n-x\n+y\n\\ No newline at end of file\n"
        << QStringList({"modified y +1 -1 hunks 2"});
}

void BranchDiffTest::sections()
{
    QFETCH(QString, patch);
    QFETCH(QStringList, expected);
    QCOMPARE(describeAll(BranchDiff::parse(patch)), expected);
    // Removing the final line feed must not change the outcome, so each row that ends in one also
    // tests a patch whose last line is left open.
    if (patch.endsWith(u'\n'))
        QCOMPARE(describeAll(BranchDiff::parse(patch.chopped(1))), describeAll(BranchDiff::parse(patch)));
}

void BranchDiffTest::lineCap()
{
    // The cap of 3 is for the file as a whole. The first hunk uses it up with "1" to "3", so the
    // second keeps its header but no lines, while the totals still count all five added lines and
    // the removed one.
    const QString patch = "diff --git a/f b/f\n@@ -1 +1,5 @@\n+1\n+2\n+3\n+4\n+5\n@@ -9 +9 @@\n-x\n";
    const auto capped = BranchDiff::parse(patch, 3)->first();
    QCOMPARE(describe(capped), QString("modified f +5 -1 hunks 2 truncated"));
    QCOMPARE(capped.hunks[0].lines.size(), 3);
    QCOMPARE(capped.hunks[1], (DiffHunk{"@@ -9 +9 @@", {}}));
    // With a cap of 0 the hunks and totals remain and only the lines are gone.
    QCOMPARE(describe(BranchDiff::parse(patch, 0)->first()), QString("modified f +5 -1 hunks 2 truncated"));
    QCOMPARE(BranchDiff::parse(patch, 0)->first().lineCount(), 0);
    // with() returns a changed copy and leaves the original alone; only the status differs, the
    // hunks are carried over.
    QCOMPARE(capped.with(FileStatus::untracked).status, FileStatus::untracked);
    QCOMPARE(capped.with(FileStatus::untracked).hunks, capped.hunks);
}

void BranchDiffTest::hunkLines()
{
    // Inside a hunk the first character alone decides the kind, so "+++ added" is an added line
    // "++ added" and not a file header. The empty line counts as empty context and the backslash
    // remark does not count. That makes two context lines plus one added and one removed, exactly
    // the three promised per side.
    const QString patch = "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@\n ctx\n\n\\ No newline at end of file\n"
                          "+++ added\n--- removed\n";
    const auto file = BranchDiff::parse(patch)->first();
    QCOMPARE(file.hunks.first().lines,
             QList<DiffLine>({line(Kind::context, "ctx"), line(Kind::context, ""), line(Kind::added, "++ added"),
                              line(Kind::removed, "-- removed")}));
}

void BranchDiffTest::startLines_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<std::optional<qint64>>("oldStart");
    QTest::addColumn<std::optional<qint64>>("newStart");
    const std::optional<qint64> none;
    QTest::newRow("plain") << "@@ -12,7 +14,8 @@ func()" << std::optional<qint64>(12) << std::optional<qint64>(14);
    QTest::newRow("new file") << "@@ -0,0 +1,3 @@" << std::optional<qint64>(0) << std::optional<qint64>(1);
    QTest::newRow("no digits") << "@@ -a +b @@" << none << none;
    // The numbers are read only when the header begins with "@@ ", so this one and the combined
    // form with three marks give none, even though digits are present.
    QTest::newRow("no space after the marks") << "@@-1 +1 @@" << none << none;
    QTest::newRow("combined diff header") << "@@@ -1 +1 @@@" << none << none;
}

void BranchDiffTest::startLines()
{
    QFETCH(QString, header);
    QFETCH(std::optional<qint64>, oldStart);
    QFETCH(std::optional<qint64>, newStart);
    // The start lines come from the header text alone, so the hunk needs no lines.
    const DiffHunk hunk{header, {}};
    QCOMPARE(hunk.oldStartLine(), oldStart);
    QCOMPARE(hunk.newStartLine(), newStart);
}

void BranchDiffTest::disclosure_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<int>>("expanded");
    // The first file opens even when it is larger than the budget of 400, so the view does not
    // start with everything closed. Nothing after it opens.
    QTest::newRow("a large first file alone") << QList<int>{500, 10, 10} << QList<int>{0};
    QTest::newRow("exactly the budget") << QList<int>{100, 300, 1} << QList<int>{0, 1};
    // 100 + 350 = 450 is over 400, so expansion stops at the second file. The third would still
    // fit with 101 lines, but files after the stop are not tried.
    QTest::newRow("a small file after the stop stays collapsed") << QList<int>{100, 350, 1} << QList<int>{0};
    QTest::newRow("nothing") << QList<int>{} << QList<int>{};
}

void BranchDiffTest::disclosure()
{
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, expanded);
    QList<DiffFile> files;
    for (int size : sizes)
        files << fileWithLines(size);
    QSet<qsizetype> expected;
    for (int i : expanded)
        expected.insert(i);
    // The budget of 400 is passed in here, and the sizes in the table are chosen around it.
    QCOMPARE(DiffDisclosure::expanded(files, 400), expected);
}

void BranchDiffTest::pairing_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("lines"); // one character per line: - + or space, then its text
    QTest::addColumn<QString>("expected");
    // The removed lines a and b wait for the added run after them and pair in order with c and d.
    // Then e starts a new run and pairs with f. Each side counts on its own, from 10 and from 20.
    QTest::newRow("removed runs pair with the added lines after them")
        << "@@ -10 +20 @@" << "-a -b +c +d -e +f" << "a10|c20 b11|d21 e12|f22";
    // Pairing looks only forward from removed to added lines, so an added line that comes first
    // stays alone.
    QTest::newRow("an added line before a removed one") << "@@ -1 +1 @@" << "+c -a" << "_|c1 a1|_";
    QTest::newRow("context in between") << "@@ -5 +7 @@" << "-a  x +b" << "a5|_ x6|x7 _|b8";
    QTest::newRow("only added") << "@@ -0,0 +1 @@" << "+a +b" << "_|a1 _|b2";
    QTest::newRow("only removed") << "@@ -3 +0,0 @@" << "-a -b" << "a3|_ b4|_";
    // An unreadable header costs only the numbers; the lines are still paired.
    QTest::newRow("no start lines, no numbers") << "@@ x @@" << "-a +b  c" << "a|b c|c";
}

void BranchDiffTest::pairing()
{
    QFETCH(QString, header);
    QFETCH(QString, lines);
    QFETCH(QString, expected);
    DiffHunk hunk{header, {}};
    // Empty parts are skipped, so the double space before a context line is only there for the
    // reader. A context token therefore carries no marker and is kept whole, while the others lose
    // their first character.
    for (const QString& token : lines.split(u' ', Qt::SkipEmptyParts)) {
        const Kind kind = token[0] == u'+' ? Kind::added : token[0] == u'-' ? Kind::removed : Kind::context;
        hunk.lines << line(kind, kind == Kind::context ? token : token.mid(1));
    }
    QCOMPARE(pairs(DiffPairing::rows(hunk)), expected);
}

void BranchDiffTest::zoom()
{
    DiffFile file;
    DiffHunk first{"@@ -1 +1 @@", {}};
    // Each text equals its line number, so a wrong offset shows up at once in the strings below.
    for (int i = 0; i < 20; ++i)
        first.lines << line(Kind::context, QString::number(i + 1));
    const DiffHunk removedOnly{"@@ -50 +50,0 @@", {line(Kind::removed, "gone")}};
    const DiffHunk later{"@@ -100 +100 @@", {line(Kind::removed, "old"), line(Kind::added, "new")}};
    // The hunk with only a removed line comes first on purpose, so that choosing a default focus
    // has to step over it.
    file.hunks = {removedOnly, first, later};

    QCOMPARE(pairs(*DiffZoom::excerpt(file, std::nullopt, 2)), QString("11|11 22|22 33|33"));
    QCOMPARE(DiffZoom::excerpt(file, 10, 6)->size(), 13);
    QCOMPARE(DiffZoom::excerpt(file, 10, 6)->first().branchNumber, 4);
    QCOMPARE(pairs(*DiffZoom::excerpt(file, 20, 1)), QString("1919|1919 2020|2020"));
    QCOMPARE(pairs(*DiffZoom::excerpt(file, 100, 6)), QString("old100|new100"));
    // A number only on the base side is no focus.
    QCOMPARE(DiffZoom::excerpt(file, 50, 6), std::nullopt);
    // A file with only removed lines has no branch number to focus on, so it gives no excerpt even
    // when no line is asked for.
    QCOMPARE(DiffZoom::excerpt(DiffFile{"f", {}, FileStatus::deleted, 0, 1, {removedOnly}, false}, std::nullopt),
             std::nullopt);
}

QTEST_GUILESS_MAIN(BranchDiffTest)
#include "tst_BranchDiff.moc"
