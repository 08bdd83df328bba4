// Generated pages loaded in a real web engine: hostile text stays text,
// diagrams draw and run nothing, transcripts grow by appended messages.

#include "OrloSessionUI/Pages/DocumentHTML.h"
#include "OrloSessionUI/Pages/ReviewHTML.h"
#include "OrloSessionUI/Pages/TranscriptHTML.h"
#include "OrloWebEngine/DocumentWebView.h"

#include "Support/WebPage.h"

#include "OrloCore/Review/EditorLink.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace orlo;
using test::evaluate;

namespace {

// What a page needs on a busy machine to load, lay out or report.
constexpr int patience = 30000;

bool load(DocumentWebView& view, const QString& html)
{
    QSignalSpy loaded(&view, &DocumentWebView::pageLoaded);
    view.render({html, {}, {}, {}});
    return loaded.wait(patience) && loaded.first().first().toBool();
}

// Everything in the page that could run or navigate somewhere unasked: an
// element the renderers never write, an event handler attribute, a script
// address. Elements inside drawn diagrams are the diagram library's.
const QString activeContent = QStringLiteral(R"JS((function () {
  var allowed = ['html','head','meta','style','body','div','main','nav','header','a','p','h1','h2','h3','h4','h5','h6',
                 'ul','ol','li','table','thead','tbody','tr','th','td','pre','code','span','blockquote','hr','strong',
                 'em','del','script','details','summary','button'];
  var found = [];
  document.querySelectorAll('*').forEach(function (e) {
    if (e.closest('.mermaid-diagram')) return;
    var tag = e.tagName.toLowerCase();
    if (allowed.indexOf(tag) < 0) found.push('<' + tag + '>');
    for (var i = 0; i < e.attributes.length; i++) {
      var a = e.attributes[i];
      if (/^on/i.test(a.name)) found.push(tag + ' ' + a.name);
      if (/^(href|src|action|formaction|xlink:href)$/i.test(a.name) && /^\s*(javascript|vbscript|data):/i.test(a.value))
        found.push(tag + ' ' + a.name + '=' + a.value);
    }
  });
  found.push('scripts=' + document.scripts.length);
  if (document.title) found.push('title=' + document.title);
  return found.join(' ');
})())JS");

const QString hostileMarkdown = QStringLiteral(
    "<script>document.title='pwned'</script>\n\n"
    "[x](javascript:document.title='pwned')\n\n"
    "[x](JaVaScRiPt:document.title='pwned')\n\n"
    "\"><img src=x onerror=\"document.title='pwned'\">\n\n"
    "</style><script>document.title='pwned'</script>\n\n"
    "[a](https://x.org/\"onmouseover=\"document.title='pwned')\n\n"
    "[<img src=x onerror=document.title='pwned'>](https://x.org)\n\n"
    "# <svg onload=document.title='pwned'>\n\n"
    "| <b onclick=x>a</b> | b |\n|---|---|\n| <iframe src=javascript:x> | c |\n\n"
    "```\"><svg onload=document.title='pwned'>\nx\n```\n\n"
    "- [x] <img src=x onerror=document.title='pwned'>\n"
    "> <a href=javascript:x>q</a>\n\n"
    "`<script>`*<img src=x onerror=document.title='pwned'>*~~</textarea>~~\n");

// A modified file whose one hunk holds `count` lines from line 1 on.
DiffFile reviewFile(const QString& path, int count)
{
    DiffFile file;
    file.path = path;
    DiffHunk hunk{QStringLiteral("@@ -1,%1 +1,%1 @@").arg(count), {}};
    for (int k = 0; k < count; ++k)
        hunk.lines.append({k % 3 ? DiffLine::Kind::context : DiffLine::Kind::added, QStringLiteral("%1 line %2").arg(path).arg(k)});
    file.hunks = {hunk};
    file.added = (count + 2) / 3;
    return file;
}

} // namespace

class PagesInEngineTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DocumentWebView> m_view;
    std::unique_ptr<DocumentWebView> m_diagrams;

    void checkNoActiveContent(DocumentWebView& view, const QString& html, int scripts)
    {
        QVERIFY(load(view, html));
        QTest::qWait(100); // a handler would have run by now
        QCOMPARE(evaluate(view.page(), activeContent).toString(), QStringLiteral("scripts=%1").arg(scripts));
        QCOMPARE(evaluate(view.page(), QStringLiteral("document.title")).toString(), QString());
    }

private slots:
    void initTestCase()
    {
        m_view = std::make_unique<DocumentWebView>();
        m_view->resize(800, 600);
        m_view->show();
        m_diagrams = std::make_unique<DocumentWebView>(DocumentWebView::Callbacks{}, true);
        m_diagrams->resize(800, 600);
        m_diagrams->show();
    }

    void checkerSeesActiveContent()
    {
        // The check below finds what it looks for (and a handler in a page
        // without a content security policy does run).
        QVERIFY(load(*m_view, QStringLiteral("<body><img src=x onerror=\"document.title='pwned'\"><a href=' javascript:x'>a</a></body>")));
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(m_view->page(), activeContent).toString(),
                     QStringLiteral("<title> <img> img onerror a href= javascript:x scripts=0 title=pwned"), patience);
    }

    void hostileTextStaysText()
    {
        checkNoActiveContent(*m_diagrams, DocumentHTML::page(hostileMarkdown), 0);
        QVERIFY(evaluate(m_diagrams->page(), QStringLiteral("document.body.textContent")).toString().contains(
            u"<script>document.title='pwned'</script>"));
        checkNoActiveContent(*m_view, DocumentHTML::page(QStringLiteral("---\ntitle: <script>x</script>\ntags: [\"<b onclick=x>\"]\n---\n") + hostileMarkdown), 0);
        checkNoActiveContent(*m_view, DocumentHTML::sourcePage(hostileMarkdown), 0);
        // The transcript page runs its own script and nothing else.
        checkNoActiveContent(*m_view, TranscriptHTML::render({{QStringLiteral("\"><script>x</script>"), hostileMarkdown},
                                                              {QStringLiteral("assistant"), hostileMarkdown}},
                                                             0),
                             1);
    }

    void diagramsDrawAndRunNothing()
    {
        const QString markdown = QStringLiteral(
            "# Flow\n\n```mermaid\ngraph TD\n"
            "  A[\"<img src=x onerror=document.title='pwned'>\"] --> B[\"<script>document.title='pwned'</script>\"]\n"
            "  B --> C{Done}\n"
            "  click A call alert(1)\n"
            "  click B href \"javascript:document.title='pwned'\"\n```\n\n"
            "```mermaid\nthis is not a diagram (\n```\n");
        QVERIFY(load(*m_diagrams, DocumentHTML::page(markdown)));
        QVERIFY(test::waitForScript(m_diagrams->page(),
                                    QStringLiteral("document.querySelectorAll('.mermaid-diagram svg').length == 1 && "
                                                   "document.querySelectorAll('.mermaid-error').length == 1")));
        // At its natural width, not stretched across its block.
        const double drawn = evaluate(m_diagrams->page(), QStringLiteral(
                                 "document.querySelector('.mermaid-diagram svg').getBoundingClientRect().width")).toDouble();
        const double natural = evaluate(m_diagrams->page(), QStringLiteral(
                                   "document.querySelector('.mermaid-diagram svg').viewBox.baseVal.width")).toDouble();
        const double block = evaluate(m_diagrams->page(), QStringLiteral(
                                 "document.querySelector('.mermaid-diagram').clientWidth")).toDouble();
        QVERIFY2(natural > 0 && qAbs(drawn - natural) <= 1 && drawn < block,
                 qPrintable(QStringLiteral("drawn %1, natural %2, block %3").arg(drawn).arg(natural).arg(block)));
        const QString svg = evaluate(m_diagrams->page(), QStringLiteral("document.querySelector('.mermaid-diagram svg').outerHTML")).toString();
        QVERIFY(svg.contains(u"Done"));
        QVERIFY(!svg.contains(QStringLiteral("onerror"), Qt::CaseInsensitive));
        QVERIFY(!svg.contains(QStringLiteral("javascript:"), Qt::CaseInsensitive));
        QVERIFY(!svg.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
        QCOMPARE(evaluate(m_diagrams->page(), QStringLiteral(
                     "(function(){var n=[];document.querySelectorAll('.mermaid-diagram svg *').forEach(function(e){"
                     "for(var i=0;i<e.attributes.length;i++){if(/^on/i.test(e.attributes[i].name))n.push(e.attributes[i].name);}});"
                     "return n.join(',');})()")).toString(),
                 QString());
        // The drawn diagram's source is hidden behind its toggle; the one that
        // failed stays visible under its error.
        QCOMPARE(evaluate(m_diagrams->page(), QStringLiteral("Array.prototype.map.call(document.querySelectorAll('.code-block'),"
                                                             "function(e){return e.hidden;}).join(',')")).toString(),
                 QStringLiteral("true,false"));
        QVERIFY(test::click(m_diagrams.get(), QStringLiteral(".mermaid-source-toggle")));
        QVERIFY(test::waitForScript(m_diagrams->page(), QStringLiteral("!document.querySelector('.code-block').hidden")));
        // Clicking the drawn nodes runs nothing either.
        QVERIFY(test::click(m_diagrams.get(), QStringLiteral(".mermaid-diagram .node")));
        QTest::qWait(200);
        QCOMPARE(evaluate(m_diagrams->page(), QStringLiteral("document.title")).toString(), QString());

        // Without diagrams the block stays code.
        QVERIFY(load(*m_view, DocumentHTML::page(markdown)));
        QTest::qWait(200);
        QCOMPARE(evaluate(m_view->page(), QStringLiteral("document.querySelectorAll('.mermaid-diagram').length")).toInt(), 0);
    }

    void transcriptGrowsAndFollowsTheEnd()
    {
        QList<TranscriptMessage> messages;
        for (int k = 0; k < 60; ++k)
            messages.append({k % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), QStringLiteral("message %1\n\nsecond paragraph").arg(k)});
        QVERIFY(load(*m_view, TranscriptHTML::render(messages, 0)));
        QWebEnginePage* page = m_view->page();
        const auto atBottom = [page] {
            return evaluate(page, QStringLiteral("window.innerHeight + window.scrollY >= document.body.scrollHeight - 2")).toBool();
        };
        const auto append = [page](const QString& text) {
            evaluate(page, *TranscriptHTML::appendScript({{QStringLiteral("assistant"), text}}), QWebEngineScript::MainWorld);
        };
        QTRY_VERIFY_WITH_TIMEOUT(atBottom(), patience);

        // Text that would end the statement or the script arrives as it was.
        const QString tricky = QStringLiteral("quote \" apostrophe ' backslash \\ </script> line\nbreak \u2028 end");
        append(tricky);
        QCOMPARE(evaluate(page, QStringLiteral("document.querySelector('#transcript').lastElementChild.textContent")).toString(),
                 QStringLiteral("quote \" apostrophe ' backslash \\ </script> line break \u2028 end"));
        QTRY_VERIFY_WITH_TIMEOUT(atBottom(), patience);

        // The page learns where the reader is from its scroll events, which
        // come a frame or more after the scroll (much later on a busy machine).
        const auto pinned = [page] { return evaluate(page, QStringLiteral("pinned"), QWebEngineScript::MainWorld).toBool(); };

        // Scrolled up by more than 40 pixels, appends leave the view alone.
        evaluate(page, QStringLiteral("window.scrollBy(0, -200); 0"));
        QTRY_VERIFY_WITH_TIMEOUT(!atBottom() && !pinned(), patience);
        const double reading = evaluate(page, QStringLiteral("window.scrollY")).toDouble();
        append(QStringLiteral("while reading"));
        QTest::qWait(100);
        QCOMPARE(evaluate(page, QStringLiteral("window.scrollY")).toDouble(), reading);

        // Back within 40 pixels of the end: the next append follows.
        evaluate(page, QStringLiteral("window.scrollTo(0, document.body.scrollHeight - window.innerHeight - 30); 0"));
        QTRY_VERIFY_WITH_TIMEOUT(pinned(), patience);
        append(QStringLiteral("followed"));
        QTRY_VERIFY_WITH_TIMEOUT(atBottom(), patience);
        QCOMPARE(evaluate(page, QStringLiteral("document.querySelectorAll('.message').length")).toInt(), 63);
    }

    void reviewPageReportsAndReveals()
    {
        QList<ReviewBridgeEvent> events;
        QList<EditorLink> links;
        DocumentWebView::Callbacks callbacks;
        callbacks.onEvent = [&events](const ReviewBridgeEvent& event) { events.append(event); };
        callbacks.onEditorLink = [&links](const EditorLink& link) { links.append(link); };
        DocumentWebView view(callbacks);
        view.resize(800, 600);
        view.show();
        DiffFile binary;
        binary.path = QStringLiteral("logo.png");
        binary.status = DiffFile::Status::binary;
        // The first file fits the budget and is open; the second passes it and
        // starts closed; the binary file has no line to see.
        const QList<DiffFile> files{reviewFile(QStringLiteral("a & b.txt"), 12), reviewFile(QStringLiteral("big.txt"), 390), binary};
        const QString html = ReviewHTML::page(files, QStringLiteral("main"), QStringLiteral("/repo"), DiffLayout::inlineLayout);
        QVERIFY(load(view, html));
        const auto paths = [&events] {
            QStringList list;
            for (const ReviewBridgeEvent& event : events)
                list.append(event.fileVisiblePath);
            return list;
        };
        QTRY_COMPARE_WITH_TIMEOUT(paths(), QStringList{QStringLiteral("a & b.txt")}, patience);
        const auto scrollToEnd = [&view] { evaluate(view.page(), QStringLiteral("window.scrollTo(0, document.body.scrollHeight); 0")); };
        scrollToEnd();
        QTest::qWait(300);
        QCOMPARE(paths(), QStringList{QStringLiteral("a & b.txt")});

        // Revealing a line of the closed file opens it and brings the line up.
        view.render({html, {}, DocumentFocus{QStringLiteral("ql-1-200"), 1}, {}});
        QVERIFY(test::waitForScript(view.page(), QStringLiteral("document.getElementById('qf-1').open")));
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(evaluate(view.page(), QStringLiteral("document.getElementById('ql-1-200').getBoundingClientRect().top")).toDouble()) < 2, patience);
        QCOMPARE(paths().size(), 1);
        scrollToEnd();
        QTRY_COMPARE_WITH_TIMEOUT(paths(), (QStringList{QStringLiteral("a & b.txt"), QStringLiteral("big.txt")}), patience);
        evaluate(view.page(), QStringLiteral("window.scrollTo(0, 0); 0"));
        QTest::qWait(200);
        scrollToEnd();
        QTest::qWait(300);
        QCOMPARE(paths().size(), 2);

        // The file's open link and a hunk's link reach the owner.
        QVERIFY(test::click(&view, QStringLiteral("#qf-0 a.open")));
        QTRY_COMPARE_WITH_TIMEOUT(links.size(), 1, patience);
        QVERIFY(test::click(&view, QStringLiteral("#qf-0 a.hunk-head")));
        QTRY_COMPARE_WITH_TIMEOUT(links.size(), 2, patience);
        QCOMPARE(links, (QList<EditorLink>{{QStringLiteral("/repo/a & b.txt"), std::nullopt}, {QStringLiteral("/repo/a & b.txt"), 1}}));

        // Files shown side by side are reported as well.
        events.clear();
        QVERIFY(load(view, ReviewHTML::page(files, QStringLiteral("main"), QStringLiteral("/repo"), DiffLayout::sideBySide)));
        QTRY_COMPARE_WITH_TIMEOUT(paths(), QStringList{QStringLiteral("a & b.txt")}, patience);
    }

    void largePagesLoadWhole()
    {
        // Past the 2 MB that inline HTML is limited to.
        QList<TranscriptMessage> messages;
        const QString text = QString(1000, u'x') + QStringLiteral(" **bold** and `code`");
        for (int k = 0; k < 2000; ++k)
            messages.append({QStringLiteral("assistant"), text});
        const QString html = TranscriptHTML::render(messages, 0);
        QVERIFY(html.toUtf8().size() > 2 * 1024 * 1024);
        QVERIFY(load(*m_view, html));
        QCOMPARE(evaluate(m_view->page(), QStringLiteral("document.querySelectorAll('.message strong').length")).toInt(), 2000);
        // Kept out of layout while it streams in, then shown whole, and
        // followed to its end.
        QCOMPARE(evaluate(m_view->page(), QStringLiteral("getComputedStyle(document.body).contentVisibility")).toString(),
                 QStringLiteral("visible"));
        QTRY_VERIFY(evaluate(m_view->page(), QStringLiteral("window.innerHeight + window.scrollY >= document.body.scrollHeight - 2")).toBool());

        // A long document: its sections off screen are laid out when reached,
        // so the last one is found from the top.
        QString markdown;
        for (int k = 0; k < 300; ++k)
            markdown += QStringLiteral("## Part %1\n\n%2\n\n- one\n- two\n\n").arg(k).arg(QStringLiteral("Some words here. ").repeated(500));
        const QString page = DocumentHTML::page(markdown);
        QVERIFY(page.toUtf8().size() > 2 * 1024 * 1024);
        QVERIFY(load(*m_view, page));
        QCOMPARE(evaluate(m_view->page(), QStringLiteral("getComputedStyle(document.body).contentVisibility")).toString(),
                 QStringLiteral("visible"));
        const int height = evaluate(m_view->page(), QStringLiteral("document.documentElement.scrollHeight")).toInt();
        QVERIFY2(height > 20 * m_view->height(), qPrintable(QString::number(height)));
        const QString last = evaluate(m_view->page(), QStringLiteral("document.querySelectorAll('.document h2')[299].id")).toString();
        QVERIFY(!last.isEmpty());
        // Its 300 entries scroll in a column no taller than the window, down
        // to the last one.
        QVERIFY(evaluate(m_view->page(), QStringLiteral("(function(){var c=document.querySelector('.contents');"
                                                        "if (c.getBoundingClientRect().height > window.innerHeight || c.scrollHeight <= c.clientHeight) return false;"
                                                        "c.scrollTop=c.scrollHeight;var r=c.lastElementChild.getBoundingClientRect();"
                                                        "return r.top >= 0 && r.bottom <= window.innerHeight;})()"))
                    .toBool());
        // As its link in the contents column does.
        evaluate(m_view->page(), QStringLiteral("document.querySelector('.contents a[href=\"#%1\"]').click(); 0").arg(last));
        QTRY_VERIFY(evaluate(m_view->page(), QStringLiteral("(function(){var r=document.getElementById(%1).getBoundingClientRect();"
                                                            "return r.top >= 0 && r.bottom <= window.innerHeight;})()")
                                                 .arg(QLatin1Char('\'') + last + QLatin1Char('\'')))
                        .toBool());
        QCOMPARE(evaluate(m_view->page(), QStringLiteral("document.getElementById(%1).textContent").arg(QLatin1Char('\'') + last + QLatin1Char('\''))).toString(),
                 QStringLiteral("Part 299"));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    PagesInEngineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PagesInEngine.moc"
