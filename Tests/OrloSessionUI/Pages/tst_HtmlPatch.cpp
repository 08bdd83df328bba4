// A page's body taken from one rendering to the next in place, in a real web
// engine: the page ends up as the new body parsed afresh, and only what
// changed is sent.

#include "OrloSessionUI/Pages/DocumentHTML.h"
#include "OrloSessionUI/Pages/HtmlPatch.h"
#include "OrloWebEngine/DocumentWebView.h"

#include "Support/WebPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace orlo;
using test::evaluate;

namespace {

// Milliseconds, so a page gets thirty seconds to load before load() gives up and fails the test.
constexpr int patience = 30000;

// Cuts out what stands between the body tags, so that it can be given to HtmlPatch and compared
// with the engine's innerHTML. The page must hold both markers exactly as spelt here, line break
// included; neither search is checked.
QString bodyOf(const QString& page)
{
    static const QString headEnd = QStringLiteral("</head>\n<body>");
    const qsizetype open = page.indexOf(headEnd) + headEnd.size();
    return page.mid(open, page.lastIndexOf(QStringLiteral("</body></html>")) - open);
}

// A JavaScript expression that yields the text. JSON escapes quotes, backslashes and line breaks,
// and since QJsonDocument holds an array or an object but no bare string, the text is wrapped in
// an array and taken out again: a"b becomes ["a\"b"][0].
QString literal(const QString& text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)) + QStringLiteral("[0]");
}

// The rows below edit this by text replacement, looking for "title: Plan" and "01:00:00". If
// either spelling changes here, the replacement finds nothing and its row compares two equal
// notes.
const QString front = QStringLiteral("---\ntitle: Plan\ncreated: 2026-12-17T01:00:00Z\n---\n");

// The range is half open: paragraphs(25, 26) is paragraph 25 alone with its blank line, which lets
// a row remove exactly that paragraph from a note.
QString paragraphs(int from, int to)
{
    QString text;
    for (int k = from; k < to; ++k)
        text += QStringLiteral("Paragraph %1 says *something* about the `parser`.\n\n").arg(k);
    return text;
}

// A note of some length: sections with paragraphs, a list, a code block.
QString note(const QString& middle = QString(), const QString& end = QStringLiteral("Last words"))
{
    // Paragraphs 0 to 19 stand before the middle and 20 to 39 after it, so a change in the middle
    // has long unchanged stretches on both sides.
    return front + QStringLiteral("## Setup\n\n") + paragraphs(0, 20) + middle + QStringLiteral("## Steps\n\n") + paragraphs(20, 40)
        + QStringLiteral("- one\n- two\n\n```\nmake all\n```\n\n") + end;
}

// Numbers run from 0, so -1 for `changed` matches no item and gives the unedited list.
QString items(int count, int changed)
{
    QString text;
    for (int k = 0; k < count; ++k)
        text += QStringLiteral("- item %1%2\n").arg(k).arg(k == changed ? QStringLiteral(" (edited)") : QString());
    return text;
}

// Works as items() does, -1 leaving each line unedited, but inside a closed fence, so that what
// follows is Markdown again.
QString codeLines(int count, int changed)
{
    QString text = QStringLiteral("```\n");
    for (int k = 0; k < count; ++k)
        text += QStringLiteral("line %1%2\n").arg(k).arg(k == changed ? QStringLiteral(" changed") : QString());
    return text + QStringLiteral("```\n");
}

} // namespace

class HtmlPatchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DocumentWebView> m_view;

    // Gives false when a page doesn't report in time or reports a failed load. Each of the two
    // pages is waited for before the next is rendered, so the signal seen last belongs to `html`.
    bool load(const QString& html)
    {
        // The view keeps a page it shows already: an empty one goes between.
        for (const QString& page : {QStringLiteral("<html><body></body></html>"), html}) {
            // Listens before render() is called, so a signal sent during that call is counted too.
            QSignalSpy loaded(m_view.get(), &DocumentWebView::pageLoaded);
            m_view->render({page, {}, {}, {}});
            // The order matters: the first signal's argument may be read only once wait() has seen
            // a signal arrive.
            if (!loaded.wait(patience) || !loaded.first().first().toBool())
                return false;
        }
        return true;
    }

    // The body as the page holds it, and as the engine parses `body` afresh.
    QString pageBody() { return evaluate(m_view->page(), QStringLiteral("document.body.innerHTML")).toString(); }
    QString parsed(const QString& body)
    {
        // Setting innerHTML and reading it back gives the engine's own spelling of the markup, the
        // same form pageBody() returns. Comparing with the raw string instead would fail on mere
        // differences of spelling, such as &quot; in text. The separate document leaves the shown
        // page untouched.
        return evaluate(m_view->page(), QStringLiteral("(function (html) { var d = document.implementation.createHTMLDocument('');"
                                                       " d.body.innerHTML = html; return d.body.innerHTML; })(%1)")
                                            .arg(literal(body)))
            .toString();
    }

private slots:
    // Runs once, before the first test function; the tests that need an engine then share this
    // view and replace its page through load().
    void initTestCase()
    {
        m_view = std::make_unique<DocumentWebView>();
        m_view->resize(800, 600);
        m_view->show();
    }

    void outline_data()
    {
        QTest::addColumn<QString>("body");
        // Elements found, -1 for no outline.
        QTest::addColumn<int>("elements");
        // Elements count in document order: div 0, p 1, strong 2, hr 3, p 4. The checks in
        // outline() use these indexes.
        QTest::newRow("nested, with a void element") << "<div class=\"a\"><p>x <strong>y</strong></p><hr><p>z</p></div>" << 5;
        // Neither kind of quote lets the > inside it end the tag.
        QTest::newRow("\">\" in a quoted value") << "<a href=\"x>y\" title='a>b'>t</a> and text" << 1;
        // Zero is an outline with nothing in it, which is a different answer from -1, no outline
        // at all.
        QTest::newRow("text only") << "plain &lt;text&gt;" << 0;
        QTest::newRow("a stray <") << "<p>a < b</p>" << -1;
        QTest::newRow("an end tag of another element") << "<p>x</div>" << -1;
        QTest::newRow("an element left open") << "<div><p>x</p>" << -1;
        QTest::newRow("an end tag closing nothing") << "x</p>" << -1;
        QTest::newRow("a comment") << "<p>x</p><!-- c -->" << -1;
        QTest::newRow("a tag never ended") << "<p>x</p><p class=\"a" << -1;
    }

    void outline()
    {
        QFETCH(QString, body);
        QFETCH(int, elements);
        const std::optional<HtmlPatch::Outline> outline = HtmlPatch::outline(body);
        // QCOMPARE leaves the function on a mismatch, so past this line the nested row surely has
        // an outline with five entries and can be indexed.
        QCOMPARE(outline ? int(outline->size()) : -1, elements);
        if (QTest::currentDataTag() == QLatin1String("nested, with a void element")) {
            const HtmlPatch::Outline& o = *outline;
            // The div holds everything; <hr> has no content; the second <p> is the div's third element.
            QCOMPARE(o[0].next, 5);
            QCOMPARE(o[0].end, body.size());
            // A void element has no end tag, so its content would start where the element itself
            // ends.
            QCOMPARE(o[3].contentStart, o[3].end);
            QCOMPARE(o[4].parent, 0);
            // Counted from 0 among the parent's elements: p is 0, hr is 1, this p is 2. The strong
            // inside the first p doesn't count.
            QCOMPARE(o[4].ordinal, 2);
            QCOMPARE(body.mid(o[2].contentStart, o[2].closeStart - o[2].contentStart), QStringLiteral("y"));
        }
    }

    // Both texts are Markdown, while the bound counts characters of HTML in the changes.
    void changesInTheEngine_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // The most markup the changes may carry; -1 for no bound.
        QTest::addColumn<int>("mostSent");
        QTest::newRow("a key at the end") << note() << note({}, QStringLiteral("Last words!")) << 200;
        QTest::newRow("a paragraph added at the end") << note() << note() + QStringLiteral("\n\nA new one.") << 200;
        QTest::newRow("a word changed in the middle")
            << note() << note().replace(QStringLiteral("Paragraph 25 says"), QStringLiteral("Paragraph 25 tells")) << 200;
        // A removal has hardly any markup to carry, hence a bound far below the length of a
        // paragraph.
        QTest::newRow("a paragraph removed") << note() << note().remove(paragraphs(25, 26)) << 10;
        QTest::newRow("a section added in the middle") << note() << note(QStringLiteral("## Middle\n\nBetween.\n\n")) << 1500;
        QTest::newRow("the title changed") << note() << QString(note()).replace(QStringLiteral("title: Plan"), QStringLiteral("title: Plan B"))
                                           << 500;
        // Two places far apart change at once, the front matter and the last paragraph, and the
        // bound leaves no room for resending the text between them.
        QTest::newRow("the time and the end changed")
            << note() << note({}, QStringLiteral("Last word")).replace(QStringLiteral("01:00:00"), QStringLiteral("01:00:01")) << 700;
        QTest::newRow("an item of a long list") << note(items(80, -1)) << note(items(80, 40)) << 200;
        QTest::newRow("an item added to a long list") << note(items(80, -1)) << note(items(80, -1) + QStringLiteral("- item 80\n"))
                                                      << 200;
        QTest::newRow("a line of a long code block") << note(codeLines(100, -1)) << note(codeLines(100, 50)) << -1;
        // The new Steps heading comes ahead of the old one, so a heading whose own text is
        // unchanged can still need another id.
        QTest::newRow("a heading's id taken by a new one")
            << note() << note(QStringLiteral("## Steps\n\nFirst.\n\n")) << -1;
        QTest::newRow("a table row added") << note(QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n"))
                                           << note(QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\n")) << -1;
        QTest::newRow("a quote edited") << note(QStringLiteral("> quoted\n> text\n\n")) << note(QStringLiteral("> quoted\n> text, more\n\n"))
                                        << -1;
        QTest::newRow("everything removed") << note() << front << -1;
        QTest::newRow("from nothing") << QString() << note() << -1;
        // A bound of 0 is checked, unlike -1: no change may carry markup.
        QTest::newRow("the same") << note() << note() << 0;
    }

    // The page shows the new body as the engine would parse it; the changes
    // carry no more than what changed.
    void changesInTheEngine()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, mostSent);
        const QString oldBody = bodyOf(DocumentHTML::page(before));
        const QString newBody = bodyOf(DocumentHTML::page(after));
        const std::optional<HtmlPatch::Outline> oldOutline = HtmlPatch::outline(oldBody);
        const std::optional<HtmlPatch::Outline> newOutline = HtmlPatch::outline(newBody);
        // Guards the dereferences below; both rendered bodies must have an outline.
        QVERIFY(oldOutline && newOutline);
        QVERIFY(load(DocumentHTML::page(before)));
        // Makes sure the page starts from the old body, so that a mismatch at the end can be put
        // down to the changes.
        QCOMPARE(pageBody(), parsed(oldBody));

        const QList<HtmlPatch::Change> changes = HtmlPatch::between(oldBody, *oldOutline, newBody, *newOutline);
        // Adds up the markup alone; the code script() puts around it is not counted.
        qsizetype sent = 0;
        for (const HtmlPatch::Change& change : changes)
            sent += change.html.size();
        if (mostSent >= 0)
            QVERIFY2(sent <= mostSent, qPrintable(QStringLiteral("%1 characters sent").arg(sent)));
        // The script's value is its report: true when the changes were applied, false when the
        // page was left alone, as the next test expects.
        QCOMPARE(evaluate(m_view->page(), HtmlPatch::script(changes)), QVariant(true));
        QCOMPARE(pageBody(), parsed(newBody));
    }

    // A page whose body is not the one the changes were made for is left as
    // it is, and says so.
    void aPageHoldingAnotherBodyIsLeftAlone()
    {
        // The shown page has three list items that oldBody lacks, though its last paragraph, the
        // one being edited, reads the same in both.
        const QString shown = DocumentHTML::page(note(items(3, -1)));
        const QString oldBody = bodyOf(DocumentHTML::page(note()));
        const QString newBody = bodyOf(DocumentHTML::page(note({}, QStringLiteral("Last words!"))));
        QVERIFY(load(shown));
        const QString before = pageBody();
        const QList<HtmlPatch::Change> changes = HtmlPatch::between(oldBody, *HtmlPatch::outline(oldBody), newBody, *HtmlPatch::outline(newBody));
        // With an empty list the page would stay as it is anyway; one real change makes the
        // refusal mean something.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(evaluate(m_view->page(), HtmlPatch::script(changes)), QVariant(false));
        QCOMPARE(pageBody(), before);
    }
};

// Sets up a GUI application, which showing the web view needs; the string-only tests do without
// one.
QTEST_MAIN(HtmlPatchTest)
#include "tst_HtmlPatch.moc"
