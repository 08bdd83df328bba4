/*
 * Compares the HTML built for notes, source files and transcripts with exact expected strings, and
 * checks how the diagram script is put together. No browser is involved: pages are plain strings,
 * cut into parts by two small helpers or matched at their start and end. Because whitespace,
 * attribute order and escaping are part of the comparison, a harmless-looking change to the
 * generated markup shows up here. The data-driven tests take their rows from the _data method of
 * the same name.
 */
#include "OrloSessionUI/Pages/DocumentHTML.h"
#include "OrloSessionUI/Pages/MermaidAsset.h"
#include "OrloSessionUI/Pages/PageStyles.h"
#include "OrloSessionUI/Pages/TranscriptHTML.h"

#include "Support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

namespace {

// The text between the first `open` and the `close` after it.
QString between(const QString& text, const QString& open, const QString& close)
{
    const qsizetype start = text.indexOf(open);
    // A missing marker gives a visible placeholder instead of an empty string, so it cannot pass
    // for an empty section and the failed comparison shows which marker was absent.
    if (start < 0)
        return QStringLiteral("<missing>");
    const qsizetype from = start + open.size();
    const qsizetype end = text.indexOf(close, from);
    return end < 0 ? QStringLiteral("<unclosed>") : text.mid(from, end - from);
}

// Leaves out the styles and the page shell, so the rows below spell out just what the markdown
// turned into.
QString mainOf(const QString& page)
{
    return between(page, QStringLiteral("<main class=\"document\">"), QStringLiteral("</main>"));
}

} // namespace

// Covers the reading page, the source page, the transcript and the diagram script, each through
// its public static functions.
class DocumentPagesTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a markdown text with the exact content of the main element. Together they fix
    // when a leading block between "---" lines counts as front matter and what its header shows.
    void readingPage_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("main");

        // The common start of the header; a row adds its title, its metadata if it has some, and
        // the closing tags.
        const QString lead = QStringLiteral("<header class=\"document-lead\"><div class=\"document-kicker\">Project note</div>");
        // The empty entry after the last comma in the tag list is dropped, so two chips come out
        // of "[a, b c, ]".
        QTest::newRow("full front matter")
            << "---\ntitle: \"Plan\"\ntags: [a, b c, ]\ncreated: 2026-01-02\nsource_session: abc\n---\n\nBody"
            << lead + "<div class=\"document-title\">Plan</div><div class=\"document-metadata\">"
                      "<span class=\"metadata-chip\">a</span><span class=\"metadata-chip\">b c</span>"
                      "<span class=\"metadata-detail\">2026-01-02</span><span class=\"metadata-detail\">Session abc</span>"
                      "</div></header><p>Body</p>";
        QTest::newRow("JSON escape decoded") << "---\ntitle: \"A\\u00e9 \\\"q\\\"\"\n---\nx"
                                             << lead + "<div class=\"document-title\">Aé &quot;q&quot;</div></header><p>x</p>";
        // The inner quote makes this invalid JSON, so the value is shown as it was typed, outer
        // quotes included.
        QTest::newRow("invalid JSON keeps its quotes") << "---\ntitle: \"a\"b\"\n---\nx"
                                                       << lead + "<div class=\"document-title\">&quot;a&quot;b&quot;</div></header><p>x</p>";
        // Without a title there is no header, even with tags and a date; the front matter is still
        // removed from the body.
        QTest::newRow("no title, no header") << "---\ntags: a\ncreated: 2026\n---\nx" << "<p>x</p>";
        QTest::newRow("empty title, no header") << "---\ntitle:\n---\nx" << "<p>x</p>";
        // A key that is present without a value still yields its element, unlike a key that is
        // absent.
        QTest::newRow("empty created is shown") << "---\ntitle: T\ncreated:\n---\nx"
                                                << lead + "<div class=\"document-title\">T</div><div class=\"document-metadata\">"
                                                          "<span class=\"metadata-detail\"></span></div></header><p>x</p>";
        // Double quotes around a tag are removed, while single quotes stay and are escaped. The
        // second title replaces the first.
        QTest::newRow("quoted tags, later key wins") << "---\ntitle: a\ntitle: T\ntags: \"x\", 'y',\n---\n"
                                                     << lead + "<div class=\"document-title\">T</div><div class=\"document-metadata\">"
                                                               "<span class=\"metadata-chip\">x</span><span class=\"metadata-chip\">&#39;y&#39;</span>"
                                                               "</div></header>";
        // With no key it knows, the block is treated as ordinary markdown: the markers become
        // rules and the line between them a paragraph.
        QTest::newRow("unknown keys only") << "---\nauthor: Ann\n---\nBody" << "<hr>\n<p>author: Ann</p>\n<hr>\n<p>Body</p>";
        // Without a closing marker nothing is taken as front matter, although title is a known
        // key.
        QTest::newRow("unclosed") << "---\ntitle: T\nBody" << "<hr>\n<p>title: T Body</p>";
        // The opening line must be exactly "---"; one trailing space is enough to make the block
        // ordinary text.
        QTest::newRow("marker with trailing space") << "--- \ntitle: T\n---\nx" << "<hr>\n<p>title: T</p>\n<hr>\n<p>x</p>";
        // A block list of tags shows as the notes store reads it.
        QTest::newRow("nested list value") << "---\ntitle: T\ntags:\n  - a\n---\nx"
                                           << lead + "<div class=\"document-title\">T</div><div class=\"document-metadata\">"
                                                     "<span class=\"metadata-chip\">a</span></div></header><p>x</p>";
        QTest::newRow("carriage-return line ends") << "---\r\ntitle: T\r\ntags: [a]\r\n---\r\nx\r\n"
                                               << lead + "<div class=\"document-title\">T</div><div class=\"document-metadata\">"
                                                         "<span class=\"metadata-chip\">a</span></div></header><p>x</p>";
        QTest::newRow("markup in the title") << "---\ntitle: <b>x</b>\n---\n"
                                             << lead + "<div class=\"document-title\">&lt;b&gt;x&lt;/b&gt;</div></header>";
    }

    void readingPage()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, main);
        QCOMPARE(mainOf(DocumentHTML::page(markdown)), main);
    }

    void contentsColumn()
    {
        // One heading is not enough for a contents column.
        QVERIFY(!DocumentHTML::page(QStringLiteral("# One\ntext")).contains(u"<nav"));
        const QString page = DocumentHTML::page(QStringLiteral("# One\n### Two & more\n## One"));
        // Links are made from the escaped heading, so "Two & more" gives "two-amp-more". The
        // second "One" gets the suffix -2 to keep the ids unique, and the jump from level 1 to
        // level 3 is kept as it is.
        QCOMPARE(between(page, QStringLiteral("</main>"), QStringLiteral("</body>")),
                 QStringLiteral("<nav class=\"contents\" aria-label=\"On this page\"><div class=\"contents-title\">On this page</div>"
                                "<a class=\"level-1\" href=\"#one\">One</a><a class=\"level-3\" href=\"#two-amp-more\">Two &amp; more</a>"
                                "<a class=\"level-2\" href=\"#one-2\">One</a></nav></div>"));
    }

    void shell()
    {
        const QString page = DocumentHTML::page(QStringLiteral("x"));
        // The policy stands ahead of the style block. It blocks network connections and, through
        // default-src, scripts, while inline styles and images from files or data addresses remain
        // allowed.
        QVERIFY(page.startsWith(QStringLiteral("<html><head><meta charset=\"utf-8\">\n<meta http-equiv=\"Content-Security-Policy\" "
                                               "content=\"default-src 'none'; connect-src 'none'; img-src file: data:; "
                                               "style-src 'unsafe-inline'; font-src data:\">\n<style>\n")));
        // The reader's rules follow the base ones, so they win where both set the same property
        // with equal weight.
        QVERIFY(page.contains(PageStyles::base() + u'\n' + PageStyles::reader() + QStringLiteral("\n</style></head>\n<body>")));
        QVERIFY(page.endsWith(QStringLiteral("<div class=\"reader-grid\"><main class=\"document\"><p>x</p></main></div></body></html>")));
        QVERIFY(!page.contains(u"<script"));
    }

    void sourcePage()
    {
        const QString page = DocumentHTML::sourcePage(QStringLiteral("a<b>\n  c"));
        // Source text is escaped but not read as markdown: the line break and the indentation
        // survive inside the pre element.
        QVERIFY(page.endsWith(QStringLiteral("<body><div class=\"document\"><pre class=\"source\"><code>a&lt;b&gt;\n  c</code></pre></div></body></html>")));
        QVERIFY(page.contains(QLatin1String(DocumentHTML::contentSecurityPolicy)));
    }

    void transcriptPage_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("omitted");
        QTest::addColumn<QString>("notice");
        QTest::newRow("none omitted") << 3 << 0 << "";
        // A negative count of omitted messages is treated like zero and gives no notice.
        QTest::newRow("negative") << 3 << -4 << "";
        QTest::newRow("some omitted") << 200 << 25
                                      << "<div class=\"omitted\">Showing the latest 200 messages; 25 earlier messages are available through Search.</div>";
        // The wording does not change for a count of one.
        QTest::newRow("one shown") << 1 << 1
                                   << "<div class=\"omitted\">Showing the latest 1 messages; 1 earlier messages are available through Search.</div>";
    }

    void transcriptPage()
    {
        QFETCH(int, shown);
        QFETCH(int, omitted);
        QFETCH(QString, notice);
        QList<TranscriptMessage> messages;
        // Roles alternate, beginning with the user, so the first message is the user's "m0".
        for (int k = 0; k < shown; ++k)
            messages.append({k % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), QStringLiteral("m%1").arg(k)});
        const QString page = TranscriptHTML::render(messages, omitted);
        const QString transcript = between(page, QStringLiteral("<div id=\"transcript\">"), QStringLiteral("\n<script>"));
        // The notice must stand directly before the first message; for rows with an empty notice,
        // nothing may come before that message.
        QVERIFY(transcript.startsWith(notice + QStringLiteral("<div class=\"message user\"><p>m0</p></div>")));
        // The space after "message" is part of the class attribute ahead of the role, so this
        // counts message blocks and not the omitted notice.
        QCOMPARE(transcript.count(u"class=\"message "), shown);
    }

    void transcriptBlocks()
    {
        // Plain mode: no heading ids and no language label; the role is a class.
        QCOMPARE(TranscriptHTML::messageHTML(QStringLiteral("system"), QStringLiteral("# Title\n```swift\nx\n```")),
                 QStringLiteral("<div class=\"message system\"><h1>Title</h1>\n<pre><code class=\"language-swift\">x</code></pre></div>"));
        // The role goes into an attribute, so a quote in it must be escaped or it would end the
        // attribute and start a new one.
        QCOMPARE(TranscriptHTML::messageHTML(QStringLiteral("a\" onclick=\"x"), QString()),
                 QStringLiteral("<div class=\"message a&quot; onclick=&quot;x\"></div>"));
        const QString empty = TranscriptHTML::render({}, 0);
        QVERIFY(empty.contains(QStringLiteral("<body><div id=\"transcript\"></div>\n<script>")));
        QVERIFY(empty.contains(QStringLiteral("function orloAppend(html)")));
        // With no messages there is nothing to run, hence no script instead of an empty call.
        QVERIFY(!TranscriptHTML::appendScript({}).has_value());
        // The message passes through two layers. Markdown rendering escapes the quotes and angle
        // brackets and turns the line break into a space; then the HTML is written as a JSON
        // string, which doubles the backslash. Each closing tag is written as <\/ so that it
        // cannot end a script element. The one-element array is indexed with [0] to hand over a
        // plain string.
        QCOMPARE(*TranscriptHTML::appendScript({{QStringLiteral("user"), QStringLiteral("a \"b\" \\ </script>\nc")}}),
                 QStringLiteral("orloAppend([\"<div class=\\\"message user\\\"><p>a &quot;b&quot; \\\\ &lt;/script&gt; c<\\/p><\\/div>\"][0]);"));
    }

    void diagramScript()
    {
        // The embedded library is the pinned one.
        QFile library(QLatin1String(MermaidAsset::resourceFolder) + QStringLiteral("/mermaid.min.js"));
        QVERIFY(library.open(QIODevice::ReadOnly));
        // Replacing the library file therefore means changing the recorded hash along with it.
        QCOMPARE(QCryptographicHash::hash(library.readAll(), QCryptographicHash::Sha256).toHex(), QByteArray(MermaidAsset::sha256));
        const auto source = MermaidAsset::userScriptSource();
        QVERIFY(source.has_value());
        // In its strict mode Mermaid encodes HTML tags found in a diagram's text and turns off
        // click actions.
        QVERIFY(source->contains(u"securityLevel: 'strict'"));
        QCOMPARE(MermaidAsset::userScriptSource(), source);

        // Either file missing, or not UTF-8: no script.
        QTemporaryDir folder;
        // The folder is filled step by step from here: empty, library alone, both with a bad
        // second file, then both good. The order matters, as each check relies on what the earlier
        // ones left behind.
        QVERIFY(!MermaidAsset::combinedSource(folder.path()).has_value());
        test::writeFile(folder.filePath(QStringLiteral("mermaid.min.js")), "lib");
        QVERIFY(!MermaidAsset::combinedSource(folder.path()).has_value());
        // The byte 0xff cannot occur in UTF-8, so this file exists but is refused.
        test::writeFile(folder.filePath(QStringLiteral("mermaid-init.js")), "init\xff");
        QVERIFY(!MermaidAsset::combinedSource(folder.path()).has_value());
        test::writeFile(folder.filePath(QStringLiteral("mermaid-init.js")), "init");
        // The library comes first and the start-up code after it on a new line, since that code
        // uses what the library defines.
        QCOMPARE(MermaidAsset::combinedSource(folder.path()), std::optional<QString>(QStringLiteral("lib\ninit")));
    }
};

// These tests need no windows, so a main function without a GUI application is enough.
QTEST_GUILESS_MAIN(DocumentPagesTest)
#include "tst_DocumentPages.moc"
