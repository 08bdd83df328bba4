/*
 * Feeds Markdown to the renderer's two entry points and compares the HTML they return character by
 * character, so a changed space or line break fails a row. Plain mode gives HTML alone; document
 * mode also gives headings their ids, puts a label on code blocks with a language and returns the
 * list of headings. Qt Test calls each function ending in _data first and then runs the function
 * of the same name once for each row. The rows pin down this renderer's own dialect, which departs
 * from CommonMark in several places, so an expected value can't be worked out from that standard.
 */
#include "OrloSessionUI/Pages/MarkdownRenderer.h"

#include <QTest>

using namespace orlo;

class MarkdownRendererTest : public QObject {
    Q_OBJECT

private slots:
    // Blocks are joined by one line break, with none after the last, as the row with three rules
    // shows.
    void plainMode_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("html");

        // Escaping comes first: nothing typed becomes a tag or an attribute.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("escaped text") << "a < b & c" << "<p>a &lt; b &amp; c</p>";
        QTest::newRow("script tag") << "<script>alert(1)</script>" << "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>";
        // The apostrophe becomes a numeric entity, and its digits turn up again in the heading ids
        // of document mode.
        QTest::newRow("quotes") << "say \"hi\" it's" << "<p>say &quot;hi&quot; it&#39;s</p>";
        QTest::newRow("closing style") << "</style><b>x</b>" << "<p>&lt;/style&gt;&lt;b&gt;x&lt;/b&gt;</p>";

        // Fenced code.
        QTest::newRow("fence with language") << "```YAML\na: 1\n```" << "<pre><code class=\"language-yaml\">a: 1</code></pre>";
        // These signs may all stand in a language name. The name goes into the class in lower
        // case, as YAML does in the row above.
        QTest::newRow("language characters") << "```a+b.c_d#e-f\nx\n```" << "<pre><code class=\"language-a+b.c_d#e-f\">x</code></pre>";
        // A space makes the name unusable: the class is dropped whole, not cut to "my", but the
        // fence still opens a code block.
        QTest::newRow("language with a space") << "```my lang\nx\n```" << "<pre><code>x</code></pre>";
        // Without a closing fence the code runs to the end of the text, and blank lines and
        // headings in it stay as typed.
        QTest::newRow("unclosed fence") << "```\nx\n\n# not a heading" << "<pre><code>x\n\n# not a heading</code></pre>";
        // The leading space keeps the fence from opening, so both lines join into the paragraph
        // "``` x". There the first two backticks pair up as an empty code span and the third is
        // left over.
        QTest::newRow("indented fence is text") << " ```\nx" << "<p><code></code>` x</p>";
        // No language is given, but both lines start with a minus, so the block counts as a diff;
        // inside a fence they are not list items.
        QTest::newRow("diff by its lines") << "```\n- a\n- b\n```"
                                           << "<pre><code><span class=\"diff-del\">- a</span>\n<span class=\"diff-del\">- b</span></code></pre>";
        // The language class stays, but an empty block gets no line span.
        QTest::newRow("diff language, no lines") << "```diff\n```" << "<pre><code class=\"language-diff\"></code></pre>";
        // The first characters choose the class: @@ for a hunk, + and - for added and removed,
        // anything else for context. The marker stays in the text.
        QTest::newRow("diff kinds") << "```diff\n@@ -1 +1 @@\n+a\n-b\n c\n```"
                                    << "<pre><code class=\"language-diff\"><span class=\"diff-hunk\">@@ -1 +1 @@</span>\n"
                                       "<span class=\"diff-add\">+a</span>\n<span class=\"diff-del\">-b</span>\n"
                                       "<span class=\"diff-ctx\"> c</span></code></pre>";
        // One marked line of two is enough, and the unmarked one becomes context. In the next row
        // one of three is too few, and no line gets a span.
        QTest::newRow("half the lines marked is a diff") << "```\n+a\nb\n```"
                                                         << "<pre><code><span class=\"diff-add\">+a</span>\n<span class=\"diff-ctx\">b</span></code></pre>";
        QTest::newRow("fewer than half is not") << "```\n+a\nb\nc\n```" << "<pre><code>+a\nb\nc</code></pre>";
        QTest::newRow("markup inside code") << "```html\n<div a=\"1\">\n```"
                                            << "<pre><code class=\"language-html\">&lt;div a=&quot;1&quot;&gt;</code></pre>";

        // Tables.
        QTest::newRow("table with alignments and a long row")
            << "| a | b |\n|:--|--:|\n| 1 | 2 | 3 |"
            << "<table><thead><tr><th>a</th><th style=\"text-align:right\">b</th></tr></thead>"
               "<tbody><tr><td>1</td><td style=\"text-align:right\">2</td><td>3</td></tr></tbody></table>";
        // One separator cell serves a header of two; the column without one just gets no
        // alignment. Outer pipes may be left out, and tbody is written even when it has no rows.
        QTest::newRow("table without body") << "a | b\n---"
                                            << "<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody></tbody></table>";
        // A single dash is enough for a separator cell. The line "after" has no pipe, which ends
        // the table and starts a paragraph.
        QTest::newRow("centred column and trailing text")
            << "x|y\n:-:|-\n1|2\nafter"
            << "<table><thead><tr><th style=\"text-align:center\">x</th><th>y</th></tr></thead>"
               "<tbody><tr><td style=\"text-align:center\">1</td><td>2</td></tr></tbody></table>\n<p>after</p>";
        // The second line is taken as a list item whose text is "- -", and a list item ends the
        // paragraph before it.
        QTest::newRow("separator with spaces inside is no table") << "a | b\n- - -" << "<p>a | b</p>\n<ul><li>- -</li></ul>";
        QTest::newRow("inline rules in cells") << "| **a** | `b` |\n|---|---|"
                                               << "<table><thead><tr><th><strong>a</strong></th><th><code>b</code></th></tr></thead><tbody></tbody></table>";

        // Lists.
        QTest::newRow("nested list") << "- one\n  - two\n- three" << "<ul><li>one<ul><li>two</li></ul></li><li>three</li></ul>";
        // The first item picks ol or ul for its level; a different marker further down doesn't
        // start a new list.
        QTest::newRow("ordered first decides") << "1. first\n- second" << "<ol><li>first</li><li>second</li></ol>";
        // The box counts only with a space after it, so the last item keeps its brackets as text.
        // Either case of x marks a task as done.
        QTest::newRow("tasks") << "- [x] done\n- [ ] open\n- [X] also\n- [x]done"
                               << "<ul><li class=\"task done\">done</li><li class=\"task\">open</li>"
                                  "<li class=\"task done\">also</li><li>[x]done</li></ul>";
        QTest::newRow("blank line splits lists") << "- a\n\n- b" << "<ul><li>a</li></ul>\n<ul><li>b</li></ul>";
        // Any number with a dot and a space starts an item, even in the middle of a paragraph, and
        // the number itself is not carried into the ol.
        QTest::newRow("number ends a paragraph") << "text\n2024. was a year" << "<p>text</p>\n<ol><li>was a year</li></ol>";
        QTest::newRow("tab indents one level") << "- a\n\t- b" << "<ul><li>a<ul><li>b</li></ul></li></ul>";
        // An item indented less than the first one has no outer list to return to, so it joins the
        // list that is open.
        QTest::newRow("shallower item is a sibling") << "    - deep\n- top" << "<ul><li>deep</li><li>top</li></ul>";
        // Neither + nor a number with a parenthesis is a list marker here, so both lines join into
        // one paragraph.
        QTest::newRow("plus bullet is text") << "+ a\n1) b" << "<p>+ a 1) b</p>";
        // The first star and its space are read as a bullet. What remains, "* *", is a space
        // between two stars and becomes emphasis.
        QTest::newRow("star list item, not a rule") << "* * *" << "<ul><li><em> </em></li></ul>";

        // Quotes, rules, headings, paragraphs.
        QTest::newRow("quote") << "> a\n> b" << "<blockquote><p>a b</p></blockquote>";
        // One > is taken off each line and the rest is read as Markdown again: "a" and then "> b",
        // a quote of its own that ends the paragraph.
        QTest::newRow("nested quote") << "> a\n>> b" << "<blockquote><p>a</p>\n<blockquote><p>b</p></blockquote></blockquote>";
        QTest::newRow("quote with empty line") << "> a\n>\n> - b" << "<blockquote><p>a</p>\n<ul><li>b</li></ul></blockquote>";
        QTest::newRow("rules") << "***\n___\n---" << "<hr>\n<hr>\n<hr>";
        // Too short for a rule, it falls through to the inline rules, where the two stars pair up
        // around nothing.
        QTest::newRow("two stars are no rule") << "**" << "<p><em></em></p>";
        // A line of dashes under text is a rule, not the mark of a heading as in CommonMark.
        QTest::newRow("rule ends a paragraph") << "text\n---" << "<p>text</p>\n<hr>";
        QTest::newRow("heading in plain mode") << "## Title" << "<h2>Title</h2>";
        // A heading needs a space after its hashes and has at most six of them; each line here
        // fails one of the two conditions.
        QTest::newRow("no heading without space") << "#title\n####### x" << "<p>#title ####### x</p>";
        // Just one space is taken as the separator; the second belongs to the title.
        QTest::newRow("extra space kept") << "#  Two spaces" << "<h1> Two spaces</h1>";
        QTest::newRow("paragraph lines joined") << "  one  \ntwo\n\nthree" << "<p>one two</p>\n<p>three</p>";

        // Inline rules.
        QTest::newRow("strong, em, del") << "**bold** and *em* and ~~gone~~"
                                         << "<p><strong>bold</strong> and <em>em</em> and <del>gone</del></p>";
        QTest::newRow("single star stays") << "a*b" << "<p>a*b</p>";
        // Stars pair from the left: the first two enclose b, and the third has no partner.
        QTest::newRow("odd delimiter stays") << "a*b*c*d" << "<p>a<em>b</em>c*d</p>";
        // A code span doesn't shield its text from the emphasis rule, unlike a link target, whose
        // stars are turned into entities.
        QTest::newRow("emphasis inside code span") << "`x*y*z`" << "<p><code>x<em>y</em>z</code></p>";
        QTest::newRow("web link") << "[site](https://example.com/a?b=1&c=2)"
                                  << "<p><a href=\"https://example.com/a?b=1&amp;c=2\">site</a></p>";
        // The scheme is compared without regard to case, and the address keeps the spelling typed.
        QTest::newRow("mail link") << "[me](MAILTO:a@b.c)" << "<p><a href=\"MAILTO:a@b.c\">me</a></p>";
        // A scheme that isn't allowed costs the link but not its label.
        QTest::newRow("file link is text") << "[x](file:///etc)" << "<p>x</p>";
        // The target ends at the first closing parenthesis, so it is "javascript:alert(1". It is
        // refused, leaving the label x and the second parenthesis as text.
        QTest::newRow("javascript link is text") << "[x](javascript:alert(1))" << "<p>x)</p>";
        QTest::newRow("data link ends at first parenthesis") << "[x](data:a(1))" << "<p>x)</p>";
        QTest::newRow("relative and fragment links") << "[doc](notes/a.md) [top](#intro)"
                                                     << "<p><a href=\"notes/a.md\">doc</a> <a href=\"#intro\">top</a></p>";
        QTest::newRow("target with white space is no link") << "[a](b c)" << "<p>[a](b c)</p>";
        // Quotes are entities by the time the link is built, so they stay inside href. The target
        // again stops at the first closing parenthesis.
        QTest::newRow("quote cannot leave the attribute") << "[x](https://a\"onmouseover=\"alert(1))"
                                                          << "<p><a href=\"https://a&quot;onmouseover=&quot;alert(1\">x</a>)</p>";
        // There is no image syntax: the bang stays as text before an ordinary link.
        QTest::newRow("image is a bang and a link") << "![alt](x.png)" << "<p>!<a href=\"x.png\">alt</a></p>";
        QTest::newRow("no autolinks") << "<https://a.b> _a_" << "<p>&lt;https://a.b&gt; _a_</p>";
        // A star or tilde in a target stays part of the address and cannot
        // pair with emphasis outside the link.
        QTest::newRow("star in a link target")
            << "[a](https://x.org/*y) and *z*"
            << "<p><a href=\"https://x.org/&#42;y\">a</a> and <em>z</em></p>";
        QTest::newRow("tildes in a link target")
            << "[a](https://x.org/~~y~~) ~~gone~~"
            << "<p><a href=\"https://x.org/&#126;&#126;y&#126;&#126;\">a</a> <del>gone</del></p>";
        // Lines are split at the line feed alone, and trimming a line leaves the carriage return
        // in place.
        QTest::newRow("carriage return kept") << "a\r\nb" << "<p>a\r b</p>";
    }

    void plainMode()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, html);
        QCOMPARE(MarkdownRenderer::html(markdown), html);
    }

    void documentMode_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("headings"); // "level|title|id"

        QTest::newRow("empty") << "" << "" << QStringList();
        // The number counts headings with the same base id: the second and third Setup get -2 and
        // -3. "Setup 2" has the base setup-2 and is the first with it, so it gets no number of its
        // own.
        QTest::newRow("repeated headings") << "# Setup\n## Setup\n# Setup 2\n### Setup"
                                           << "<h1 id=\"setup\">Setup</h1>\n<h2 id=\"setup-2\">Setup</h2>\n"
                                              "<h1 id=\"setup-2\">Setup 2</h1>\n<h3 id=\"setup-3\">Setup</h3>"
                                           << QStringList{"1|Setup|setup", "2|Setup|setup-2", "1|Setup 2|setup-2", "3|Setup|setup-3"};
        // With no letter or digit left to build an id from, a fixed word stands in.
        QTest::newRow("punctuation only") << "# ..." << "<h1 id=\"section\">...</h1>" << QStringList{"1|...|section"};
        // The id is made from the escaped title: é is folded to e, and &amp; leaves its letters,
        // amp, between the hyphens.
        QTest::newRow("accents and ampersand") << "## Café & Co" << "<h2 id=\"cafe-amp-co\">Café &amp; Co</h2>"
                                               << QStringList{"2|Café &amp; Co|cafe-amp-co"};
        // Folding comes before counting, so both titles share the base uber and the second gets a
        // number.
        QTest::newRow("folded case") << "# Über\n# uber" << "<h1 id=\"uber\">Über</h1>\n<h1 id=\"uber-2\">uber</h1>"
                                     << QStringList{"1|Über|uber", "1|uber|uber-2"};
        QTest::newRow("apostrophe") << "# It's" << "<h1 id=\"it-39-s\">It&#39;s</h1>" << QStringList{"1|It&#39;s|it-39-s"};
        // The listed title drops the tags and the link's address but keeps their words, and the id
        // is built from those; the HTML keeps the markup.
        QTest::newRow("title without markup")
            << "## Use `make` and [docs](https://x.y) **now**"
            << "<h2 id=\"use-make-and-docs-now\">Use <code>make</code> and <a href=\"https://x.y\">docs</a> <strong>now</strong></h2>"
            << QStringList{"2|Use make and docs now|use-make-and-docs-now"};
        QTest::newRow("non-latin letters") << "# 日本語 テスト" << "<h1 id=\"日本語-テスト\">日本語 テスト</h1>"
                                           << QStringList{"1|日本語 テスト|日本語-テスト"};
        // Headings inside a quote are listed like those outside it.
        QTest::newRow("heading inside a quote") << ">\n> # Title" << "<blockquote><h1 id=\"title\">Title</h1></blockquote>"
                                                << QStringList{"1|Title|title"};
        QTest::newRow("code block label") << "```Swift\nlet a = 1\n```"
                                          << "<div class=\"code-block\"><span class=\"code-language\">swift</span>"
                                             "<pre><code class=\"language-swift\">let a = 1</code></pre></div>"
                                          << QStringList();
        QTest::newRow("no label without language") << "```\nx\n```" << "<pre><code>x</code></pre>" << QStringList();
        // A diagram's source gets the same label and escaping as other code; nothing is drawn at
        // this stage.
        QTest::newRow("diagram block") << "```mermaid\ngraph TD\nA --> B\n```"
                                       << "<div class=\"code-block\"><span class=\"code-language\">mermaid</span>"
                                          "<pre><code class=\"language-mermaid\">graph TD\nA --&gt; B</code></pre></div>"
                                       << QStringList();
    }

    void documentMode()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, html);
        QFETCH(QStringList, headings);
        const MarkdownRenderer::Document document = MarkdownRenderer::document(markdown);
        QCOMPARE(document.html, html);
        QStringList got;
        // Flattening each heading into one string lets a single list comparison check number,
        // order and all three fields, and keeps a failure readable.
        for (const auto& heading : document.headings)
            got.append(QString::number(heading.level) + u'|' + heading.title + u'|' + heading.id);
        QCOMPARE(got, headings);
    }
};

// The renderer only turns strings into strings, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(MarkdownRendererTest)
#include "tst_MarkdownRenderer.moc"
