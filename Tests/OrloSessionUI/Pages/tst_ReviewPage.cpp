/*
 * Builds small diffs in memory and checks the HTML of the review page made from them: the summary
 * at the top, which file sections start open, the markup of each section in both layouts, and the
 * pages shown for no changes and for an error. The helpers at the top make the diffs and cut the
 * compared part out of a finished page, so most checks don't depend on the styles and the script
 * around it. Expected markup is compared as exact text, including the line breaks and spaces
 * between elements.
 */
#include "OrloSessionUI/Pages/PageStyles.h"
#include "OrloSessionUI/Pages/ReviewBridge.h"
#include "OrloSessionUI/Pages/ReviewHTML.h"

#include <QRegularExpression>
#include <QTest>

using namespace orlo;

// Lets a DiffFile be a column of test data, which is kept by meta type. The macro has to stand
// outside any namespace, hence the qualified name, and before the first use of the column.
Q_DECLARE_METATYPE(orlo::DiffFile)

namespace {

// The text carries no leading +, - or space; the kind alone says what the line is.
DiffLine context(const QString& text) { return {DiffLine::Kind::context, text}; }
DiffLine added(const QString& text) { return {DiffLine::Kind::added, text}; }
DiffLine removed(const QString& text) { return {DiffLine::Kind::removed, text}; }

// The totals are counted from the hunks, as the page shows them but the tests don't pass them in.
// A file without hunks thus shows +0 and −0 whatever its status.
DiffFile file(const QString& path, QList<DiffHunk> hunks = {}, DiffFile::Status status = DiffFile::Status::modified)
{
    DiffFile diff;
    diff.path = path;
    diff.status = status;
    diff.hunks = std::move(hunks);
    // Goes through diff.hunks, since the parameter has been moved from by now.
    for (const DiffHunk& hunk : diff.hunks) {
        for (const DiffLine& line : hunk.lines) {
            // A comparison adds 1 when it holds and 0 when it doesn't; a context line adds to
            // neither total.
            diff.added += line.kind == DiffLine::Kind::added;
            diff.removed += line.kind == DiffLine::Kind::removed;
        }
    }
    return diff;
}

// A file whose one hunk has `count` context lines.
DiffFile sized(const QString& path, int count)
{
    // The header agrees with the lines that follow: three context lines give "@@ -1,3 +1,3 @@".
    DiffHunk hunk{QStringLiteral("@@ -1,%1 +1,%1 @@").arg(count), {}};
    for (int k = 0; k < count; ++k)
        hunk.lines.append(context(QStringLiteral("line %1").arg(k)));
    return file(path, {hunk});
}

// The markup between the page's document element and the bridge script.
QString body(const QString& page)
{
    const QString open = QStringLiteral("<div class=\"document\">");
    const qsizetype start = page.indexOf(open) + open.size();
    // File sections close div elements of their own, so the end is searched from the back, for the
    // div directly before the script.
    const qsizetype end = page.lastIndexOf(QStringLiteral("</div><script>"));
    return page.mid(start, end - start);
}

// One entry for each file section in page order, such as "qf-0 open", so a single comparison
// covers both the order and the state.
QStringList openSections(const QString& page)
{
    QStringList ids;
    // The first group takes part only when the attribute is there; otherwise it captures an empty
    // string, which is read as closed.
    static const QRegularExpression section(QStringLiteral("<details( open)? class=\"file\" id=\"(qf-\\d+)\""));
    for (const auto& match : section.globalMatch(page))
        ids.append(match.captured(2) + (match.captured(1).isEmpty() ? QStringLiteral(" closed") : QStringLiteral(" open")));
    return ids;
}

} // namespace

class ReviewPageTest : public QObject {
    Q_OBJECT

private slots:
    // Raw values are matched exactly: "Inline" with a capital gives no layout rather than a
    // default.
    void layouts()
    {
        QCOMPARE(rawValue(DiffLayout::inlineLayout), QStringLiteral("inline"));
        QCOMPARE(diffLayoutFromRawValue(QStringLiteral("sideBySide")), std::optional(DiffLayout::sideBySide));
        QCOMPARE(diffLayoutFromRawValue(QStringLiteral("Inline")), std::nullopt);
    }

    void emptyAndErrorPages()
    {
        const QString empty = ReviewHTML::page({}, QStringLiteral("main"), QStringLiteral("/repo"), DiffLayout::sideBySide);
        // emptyPage() is given the base alone, so being equal to it shows that neither the
        // repository path nor the layout affects a page without files.
        QCOMPARE(empty, ReviewHTML::emptyPage(QStringLiteral("main")));
        QCOMPARE(body(empty), QStringLiteral("<div class=\"review-empty\">No changes on this branch (main).</div>"));
        QVERIFY(empty.startsWith(QStringLiteral("<html><head><meta charset=\"utf-8\"><style>\n") + PageStyles::base() + PageStyles::review()
                                 + QStringLiteral("inline\"><div class=\"document\">")));
        QVERIFY(empty.endsWith(ReviewBridge::script() + QStringLiteral("</body></html>")));
        // The message is escaped, quotes included, so a revision name in angle brackets shows as
        // text and can't become a tag.
        QCOMPARE(body(ReviewHTML::errorPage(QStringLiteral("fatal: bad revision '<x>'"))),
                 QStringLiteral("<div class=\"review-error\">Couldn't read the diff.</div>\n"
                                "<pre class=\"source\"><code>fatal: bad revision &#39;&lt;x&gt;&#39;</code></pre>"));
    }

    void summaryLine_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("count");
        QTest::newRow("one") << 1 << "1 file";
        QTest::newRow("two") << 2 << "2 files";
    }

    // Each file adds two lines and removes one, so n files must show +2n and −n: two files give +4
    // and −2.
    void summaryLine()
    {
        QFETCH(int, files);
        QFETCH(QString, count);
        QList<DiffFile> list;
        for (int k = 0; k < files; ++k)
            list.append(file(QStringLiteral("f%1").arg(k), {{QStringLiteral("@@ -1 +1,2 @@"), {added(QStringLiteral("a")), added(QStringLiteral("b")), removed(QStringLiteral("c"))}}}));
        const QString page = ReviewHTML::page(list, QStringLiteral("origin/main & co"), QStringLiteral("/r"), DiffLayout::inlineLayout);
        // Both arg() calls apply to the second literal only, not to `count`. The text ends in
        // "<details" to show that the first file section follows the summary directly. The minus
        // is the sign U+2212, not a hyphen, and the base name is escaped.
        QVERIFY(body(page).startsWith(QStringLiteral("<div class=\"review-head\">\n  <span class=\"count\">") + count
                                      + QStringLiteral("</span>\n  <span class=\"plus\">+%1</span>\n  <span class=\"minus\">\u2212%2</span>\n"
                                                       "  <span class=\"base\">origin/main &amp; co</span>\n</div><details")
                                            .arg(2 * files)
                                            .arg(files)));
    }

    // Sizes are numbers of context lines, one file for each.
    void disclosure_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QStringList>("sections");
        // 300 lines fit, but 200 more would make 500. The third file stays closed as well,
        // although 300 and 50 together are no more than the 350 that fit in the next row.
        QTest::newRow("budget passed by the second") << QList<int>{300, 200, 50} << QStringList{"qf-0 open", "qf-1 closed", "qf-2 closed"};
        // 100 and 250 make 350 and both open; another 100 would make 450, so the third stays
        // closed.
        QTest::newRow("first two fit") << QList<int>{100, 250, 100} << QStringList{"qf-0 open", "qf-1 open", "qf-2 closed"};
        // The first file is open however long it is, so a page never starts with every section
        // closed.
        QTest::newRow("one large file") << QList<int>{5000} << QStringList{"qf-0 open"};
    }

    void disclosure()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(QStringList, sections);
        QList<DiffFile> files;
        for (int size : sizes)
            files.append(sized(QStringLiteral("f%1").arg(files.size()), size));
        QCOMPARE(openSections(ReviewHTML::page(files, QStringLiteral("main"), QStringLiteral("/r"), DiffLayout::inlineLayout)), sections);
    }

    // The layout is a plain number here, 0 for inline and 1 for side by side; sections() turns it
    // into the enum.
    void sections_data()
    {
        QTest::addColumn<DiffFile>("diff");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QString>("section");

        // The heading shows both names, while data-path and the link use the new one, the file
        // that exists now. Without hunks the section keeps an empty, indented line before its end
        // tag.
        DiffFile renamed = file(QStringLiteral("b.txt"), {}, DiffFile::Status::renamed);
        renamed.oldPath = QStringLiteral("a.txt");
        QTest::newRow("renamed, no hunks") << renamed << 0
            << "<details open class=\"file\" id=\"qf-0\" data-path=\"b.txt\">\n  <summary><span class=\"path\">a.txt \u2192 b.txt</span>"
               "<span class=\"status renamed\">renamed</span><span class=\"plus\">+0</span><span class=\"minus\">\u22120</span>"
               "<a class=\"open\" href=\"orlo://open?path=%2Frepo%2Fb.txt\">open</a></summary>\n  \n</details>";
        // The flag is set by hand, since file() fills in only path, status, hunks and totals. It
        // brings the notice, here with no hunks beside it.
        DiffFile binary = file(QStringLiteral("img.png"), {}, DiffFile::Status::binary);
        binary.truncated = true;
        QTest::newRow("binary, truncated") << binary << 0
            << "<details open class=\"file\" id=\"qf-0\" data-path=\"img.png\">\n  <summary><span class=\"path\">img.png</span>"
               "<span class=\"status binary\">binary</span><span class=\"plus\">+0</span><span class=\"minus\">\u22120</span>"
               "<a class=\"open\" href=\"orlo://open?path=%2Frepo%2Fimg.png\">open</a></summary>\n  "
               "<div class=\"truncated\">Truncated \u2014 this file is too large to render in full.</div>\n</details>";
        // Numbers follow the new side, which starts at 10: the context line is 10, the removed
        // line gets neither number nor id and doesn't advance the count, and the added line is 11.
        // The path is escaped as HTML in the text but percent-encoded in the links, where the
        // hunk's link adds the starting line.
        const DiffHunk numbered{QStringLiteral("@@ -7,2 +10,2 @@ fn"), {context(QStringLiteral("a")), removed(QStringLiteral("b")), added(QStringLiteral("<div>"))}};
        QTest::newRow("inline numbers and ids") << file(QStringLiteral("x & y/z.c"), {numbered}) << 0
            << "<details open class=\"file\" id=\"qf-0\" data-path=\"x &amp; y/z.c\">\n  <summary><span class=\"path\">x &amp; y/z.c</span>"
               "<span class=\"status modified\">modified</span><span class=\"plus\">+1</span><span class=\"minus\">\u22121</span>"
               "<a class=\"open\" href=\"orlo://open?path=%2Frepo%2Fx%20%26%20y%2Fz.c\">open</a></summary>\n  "
               "<div class=\"hunk\"><a class=\"hunk-head\" href=\"orlo://open?path=%2Frepo%2Fx%20%26%20y%2Fz.c&amp;line=10\">@@ -7,2 +10,2 @@ fn</a>"
               "<div class=\"line ctx\" id=\"ql-0-10\"><span class=\"ln\">10</span><span class=\"code\">a</span></div>"
               "<div class=\"line del\"><span class=\"ln\"></span><span class=\"code\">b</span></div>"
               "<div class=\"line add\" id=\"ql-0-11\"><span class=\"ln\">11</span><span class=\"code\">&lt;div&gt;</span></div></div>\n</details>";
        // With "+x" no starting line can be read, so the lines have no numbers or ids, and the
        // hunk's heading is a plain div instead of a link.
        const DiffHunk plain{QStringLiteral("@@@ -1 +x @@@"), {context(QStringLiteral("a")), added(QStringLiteral("b"))}};
        QTest::newRow("header without numbers") << file(QStringLiteral("p"), {plain}) << 0
            << "<details open class=\"file\" id=\"qf-0\" data-path=\"p\">\n  <summary><span class=\"path\">p</span>"
               "<span class=\"status modified\">modified</span><span class=\"plus\">+1</span><span class=\"minus\">\u22120</span>"
               "<a class=\"open\" href=\"orlo://open?path=%2Frepo%2Fp\">open</a></summary>\n  "
               "<div class=\"hunk\"><div class=\"hunk-head\">@@@ -1 +x @@@</div>"
               "<div class=\"line ctx\"><span class=\"ln\"></span><span class=\"code\">a</span></div>"
               "<div class=\"line add\"><span class=\"ln\"></span><span class=\"code\">b</span></div></div>\n</details>";
        // Removed and added lines are paired by position: r1 with a1, r2 with a2, and the third
        // added line with an empty cell. Each side counts from its own start in the header, and a
        // row's id takes the number of the new side, as in ql-0-3.
        const DiffHunk paired{QStringLiteral("@@ -1,2 +1,3 @@"),
                              {removed(QStringLiteral("r1")), removed(QStringLiteral("r2")), added(QStringLiteral("a1")), added(QStringLiteral("a2")), added(QStringLiteral("<div>"))}};
        QTest::newRow("side by side") << file(QStringLiteral("s"), {paired}) << 1
            << "<details open class=\"file\" id=\"qf-0\" data-path=\"s\">\n  <summary><span class=\"path\">s</span>"
               "<span class=\"status modified\">modified</span><span class=\"plus\">+3</span><span class=\"minus\">\u22122</span>"
               "<a class=\"open\" href=\"orlo://open?path=%2Frepo%2Fs\">open</a></summary>\n  "
               "<div class=\"hunk\"><a class=\"hunk-head\" href=\"orlo://open?path=%2Frepo%2Fs&amp;line=1\">@@ -1,2 +1,3 @@</a>"
               "<div class=\"pair\" id=\"ql-0-1\"><span class=\"ln\">1</span><span class=\"code cell del base\">r1</span>"
               "<span class=\"ln\">1</span><span class=\"code cell add branch\">a1</span></div>"
               "<div class=\"pair\" id=\"ql-0-2\"><span class=\"ln\">2</span><span class=\"code cell del base\">r2</span>"
               "<span class=\"ln\">2</span><span class=\"code cell add branch\">a2</span></div>"
               "<div class=\"pair\" id=\"ql-0-3\"><span class=\"ln\"></span><span class=\"code cell empty base\"></span>"
               "<span class=\"ln\">3</span><span class=\"code cell add branch\">&lt;div&gt;</span></div></div>\n</details>";
    }

    void sections()
    {
        QFETCH(DiffFile, diff);
        QFETCH(int, layout);
        QFETCH(QString, section);
        // The repository path ends in a slash here, yet the expected links hold just one between
        // it and the file: %2Frepo%2Fb.txt.
        const QString page = ReviewHTML::page({diff}, QStringLiteral("main"), QStringLiteral("/repo/"),
                                              layout ? DiffLayout::sideBySide : DiffLayout::inlineLayout);
        const QString shown = body(page);
        // Skips the summary, which has its own test. With a single file, everything from the first
        // section to the end is that file's markup.
        QCOMPARE(shown.mid(shown.indexOf(QStringLiteral("<details"))), section);
        // The layout also shows in the class of the body element, which lies outside the part
        // compared above.
        QVERIFY(page.contains(layout ? QStringLiteral("<body class=\"side-by-side\">") : QStringLiteral("<body class=\"inline\">")));
    }
};

// Pages are only built and compared as strings, so no GUI application is needed.
QTEST_GUILESS_MAIN(ReviewPageTest)
#include "tst_ReviewPage.moc"
