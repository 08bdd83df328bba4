#include "OrloSessionUI/Pages/DocumentHTML.h"
#include "OrloSessionUI/Pages/ReviewBridge.h"
#include "OrloSessionUI/Pages/TranscriptHTML.h"
#include "OrloWebEngine/DocumentWebView.h"
#include "OrloWebEngine/LocalPage.h"
#include "OrloSessionUI/WebView/PageAddress.h"

#include "OrloCore/Review/EditorLink.h"

#include "Support/WebPage.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;
using test::evaluate;

namespace {

struct Seen {
    QList<QUrl> external;
    QStringList editorLinks;
    QList<QUrl> fileLinks;
    QList<ReviewBridgeEvent> events;
};

// A view as a user has it: shown, 800 by 600.
std::unique_ptr<DocumentWebView> makeView(Seen& seen, DocumentWebView::Callbacks callbacks = {}, bool diagrams = false)
{
    auto view = std::make_unique<DocumentWebView>(std::move(callbacks), diagrams);
    view->openExternally = [&seen](const QUrl& url) { seen.external.append(url); };
    view->resize(800, 600);
    view->show();
    return view;
}

bool load(DocumentWebView& view, const DocumentWebView::Content& content)
{
    QSignalSpy loaded(&view, &DocumentWebView::pageLoaded);
    view.render(content);
    return loaded.wait(15000) && loaded.first().first().toBool();
}

QString tallPage(const QString& marker)
{
    QString body;
    for (int k = 0; k < 200; ++k)
        body += QStringLiteral("<p id=\"p%1\">%2 paragraph %1</p>").arg(k).arg(marker);
    return QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>");
}

double scrollY(DocumentWebView& view)
{
    return evaluate(view.page(), QStringLiteral("window.scrollY")).toDouble();
}

} // namespace

class DocumentWebViewTest : public QObject {
    Q_OBJECT

    Seen m_seen;
    // One view for the cases that need no message handler: every page of it
    // runs in the same page process.
    std::unique_ptr<DocumentWebView> m_view;

private slots:
    void initTestCase() { m_view = makeView(m_seen); }

    void init()
    {
        m_seen = {};
        m_view->setCallbacks({});
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("target"); // "" for none

        QTest::newRow("file under a folder base") << "orlo-page://page-1/home/me/notes/a.md#x" << "file:///home/me/notes/"
                                                  << "file:///home/me/notes/a.md#x";
        QTest::newRow("the page itself") << "orlo-page://page-1/home/me/notes/?load=4#x" << "file:///home/me/notes/"
                                         << "file:///home/me/notes/#x";
        QTest::newRow("another query") << "orlo-page://page-1/home/me/notes/?a=1" << "file:///home/me/notes/" << "";
        QTest::newRow("escaped path kept") << "orlo-page://page-1/home/me/my%20notes/a%23b.md" << "file:///home/me/my%20notes/"
                                           << "file:///home/me/my%20notes/a%23b.md";
        QTest::newRow("fragment without base") << "orlo-page://page-1/?load=4#intro" << "" << "about:blank#intro";
        QTest::newRow("other path without base") << "orlo-page://page-1/notes/a.md" << "" << "";
        QTest::newRow("another page's address") << "orlo-page://page-2/a" << "file:///a/" << "orlo-page://page-2/a";
        QTest::newRow("web address") << "https://example.com/x" << "file:///a/" << "https://example.com/x";
    }

    void addresses()
    {
        QFETCH(QString, clicked);
        QFETCH(QString, base);
        QFETCH(QString, target);
        const std::optional<QUrl> baseUrl = base.isEmpty() ? std::nullopt : std::optional(QUrl(base));
        const QUrl page = PageAddress::pageUrl(QStringLiteral("page-1"), baseUrl, 4);
        QCOMPARE(page.path(), baseUrl ? baseUrl->path() : QStringLiteral("/"));
        const auto mapped = PageAddress::linkTarget(QUrl(clicked), page, baseUrl);
        QCOMPARE(mapped ? mapped->toString(QUrl::FullyEncoded) : QString(), target);
    }

    void anchorTests()
    {
        const QUrl document(QStringLiteral("file:///a/b/doc.md"));
        QVERIFY(PageAddress::isOwnAnchor(QUrl(QStringLiteral("file:///a/b/./doc.md#x")), document));
        QVERIFY(!PageAddress::isOwnAnchor(QUrl(QStringLiteral("file:///a/b/doc.md")), document));
        QVERIFY(!PageAddress::isOwnAnchor(QUrl(QStringLiteral("file:///a/b/other.md#x")), document));
        QVERIFY(!PageAddress::isOwnAnchor(QUrl(QStringLiteral("file:///a/b/doc.md#x")), std::nullopt));
        QVERIFY(PageAddress::isInPage(QUrl(QStringLiteral("file:///a/b/#x")), QUrl(QStringLiteral("file:///a/b/"))));
        QVERIFY(!PageAddress::isInPage(QUrl(QStringLiteral("file:///a/b/#x")), QUrl(QStringLiteral("https://a/b/"))));
    }

    void sameContentLoadsNothing()
    {
        DocumentWebView* view = m_view.get();
        QSignalSpy loads(view->page(), &QWebEnginePage::loadStarted);
        const QUrl base = QUrl::fromLocalFile(QDir::tempPath() + u'/');
        QVERIFY(load(*view, {QStringLiteral("<p>one</p>"), base, {}, {}}));
        QCOMPARE(loads.count(), 1);
        view->render({QStringLiteral("<p>one</p>"), base, {}, QUrl::fromLocalFile(QStringLiteral("/elsewhere.md"))});
        QTest::qWait(300);
        QCOMPARE(loads.count(), 1);
        // Another base reloads.
        QVERIFY(load(*view, {QStringLiteral("<p>one</p>"), std::nullopt, {}, {}}));
        QCOMPARE(loads.count(), 2);
        QCOMPARE(evaluate(view->page(), QStringLiteral("document.body.textContent")).toString(), QStringLiteral("one"));
    }

    void scrollKeptForTheSameDocument()
    {
        DocumentWebView* view = m_view.get();
        const QUrl document = QUrl::fromLocalFile(QStringLiteral("/notes/a.md"));
        QVERIFY(load(*view, {tallPage(QStringLiteral("first")), {}, {}, document}));
        QCOMPARE(scrollY(*view), 0.0);
        evaluate(view->page(), QStringLiteral("window.scrollTo(0, 900); 0"));
        QTRY_COMPARE(scrollY(*view), 900.0);

        // New text of the same file (through a path written differently).
        QVERIFY(load(*view, {tallPage(QStringLiteral("second")), {}, {}, QUrl::fromLocalFile(QStringLiteral("/notes/./a.md"))}));
        QTRY_COMPARE(scrollY(*view), 900.0);
        QVERIFY(evaluate(view->page(), QStringLiteral("document.body.textContent")).toString().contains(u"second"));

        // Another document, or none, opens at the top.
        QVERIFY(load(*view, {tallPage(QStringLiteral("third")), {}, {}, QUrl::fromLocalFile(QStringLiteral("/notes/b.md"))}));
        QCOMPARE(scrollY(*view), 0.0);
        evaluate(view->page(), QStringLiteral("window.scrollTo(0, 500); 0"));
        QVERIFY(load(*view, {tallPage(QStringLiteral("fourth")), {}, {}, {}}));
        QCOMPARE(scrollY(*view), 0.0);
    }

    // A view or page closed while it waits for the engine's answer to what
    // it shows: the engine answers with nothing as the page goes, and that
    // answer loads nothing into the page on its way out.
    void closedWhileAskingThePage()
    {
        // The view asks where the page stands before the same document's
        // new text.
        Seen seen;
        auto view = makeView(seen);
        const QUrl document = QUrl::fromLocalFile(QStringLiteral("/notes/a.md"));
        QVERIFY(load(*view, {QStringLiteral("<p>one</p>"), {}, {}, document}));
        view->render({QStringLiteral("<p>two</p>"), {}, {}, document});
        view.reset();

        // The page asks what it shows once a load ends other than as its own
        // success: here, stopped as it starts. On a busy machine the small
        // page can be in before the stop; it is shown again until a stop
        // lands first.
        auto page = std::make_unique<LocalPage>();
        QList<QWebEngineLoadingInfo::LoadStatus> ends;
        LocalPage* asking = page.get();
        connect(asking, &QWebEnginePage::loadingChanged, this, [&ends, asking](const QWebEngineLoadingInfo& load) {
            if (load.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                asking->triggerAction(QWebEnginePage::Stop);
            else
                ends.append(load.status());
        });
        bool askingNow = false;
        for (int attempt = 0; attempt < 20 && !askingNow; ++attempt) {
            ends.clear();
            page->show(QStringLiteral("<p>one</p>"), std::nullopt);
            QTRY_VERIFY_WITH_TIMEOUT(!ends.isEmpty(), 15000);
            askingNow = page->isLoading() && ends.first() != QWebEngineLoadingInfo::LoadSucceededStatus;
        }
        QVERIFY2(askingNow, "no stop landed before the page was in, in 20 loads");
        page.reset();
        QTest::qWait(100);
    }

    void quickRendersLoadOnlyTheLast()
    {
        DocumentWebView* view = m_view.get();
        const QUrl document = QUrl::fromLocalFile(QStringLiteral("/notes/a.md"));
        QVERIFY(load(*view, {tallPage(QStringLiteral("first")), {}, {}, document}));
        QSignalSpy loaded(view, &DocumentWebView::pageLoaded);
        // Both wait for the scroll offset; only the second page loads.
        view->render({tallPage(QStringLiteral("second")), {}, {}, document});
        view->render({tallPage(QStringLiteral("third")), {}, {}, document});
        QVERIFY(loaded.wait(15000));
        QTest::qWait(300);
        QCOMPARE(loaded.count(), 1);
        QVERIFY(evaluate(view->page(), QStringLiteral("document.body.textContent")).toString().contains(u"third"));
    }

    void focusRevealsOncePerGeneration()
    {
        DocumentWebView* view = m_view.get();
        // A page defining orloReveal that counts its calls.
        const QString html = QStringLiteral("<body><p id=\"a\">a</p><script>window.revealed = [];"
                                            "window.orloReveal = function (id) { window.revealed.push(id); };</script></body>");
        const auto revealed = [&] { return evaluate(view->page(), QStringLiteral("window.revealed.join(',')"), 0).toString(); };
        QVERIFY(load(*view, {html, {}, DocumentFocus{QStringLiteral("a"), 1}, {}}));
        QTRY_COMPARE(revealed(), QStringLiteral("a"));
        view->render({html, {}, DocumentFocus{QStringLiteral("b"), 1}, {}});
        view->render({html, {}, DocumentFocus{QStringLiteral("c\"'\\</script>"), 2}, {}});
        QTRY_COMPARE(revealed(), QStringLiteral("a,c\"'\\</script>"));

        // A page without orloReveal: nothing happens, nothing fails.
        QVERIFY(load(*view, {QStringLiteral("<p id=\"x\">x</p>"), {}, DocumentFocus{QStringLiteral("x"), 3}, {}}));
        view->render({QStringLiteral("<p id=\"x\">x</p>"), {}, DocumentFocus{QStringLiteral("x"), 4}, {}});
        QCOMPARE(evaluate(view->page(), QStringLiteral("document.body.textContent")).toString(), QStringLiteral("x"));
    }

    // Pages take the theme of the view's palette, not the desktop's: on an
    // opaque canvas of its colour (the engine shows no frame of a see-through
    // page until a resize), dark from the first load under a dark palette,
    // switched in place on a change (the scroll offset kept), with page
    // scripts asking for the scheme told the same; a document quoting the
    // dark query keeps its text.
    void pagesFollowTheTheme()
    {
        Seen seen;
        auto view = makeView(seen);
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x26, 0x26, 0x28));
        dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
        const QString quoted = QStringLiteral("@media (prefers-color-scheme: dark) { p { color: red; } }");
        QString text;
        for (int k = 0; k < 200; ++k)
            text += quoted + u'\n';
        const DocumentWebView::Content page{DocumentHTML::sourcePage(text), {}, {}, {}};
        const auto scheme = [&] {
            return evaluate(view->page(), QStringLiteral("getComputedStyle(document.body).backgroundColor + ' '"
                                                         " + getComputedStyle(document.documentElement).colorScheme + ' '"
                                                         " + window.matchMedia('(prefers-color-scheme: dark)').matches"))
                .toString();
        };
        const QString lightScheme = QStringLiteral("rgb(246, 247, 249) light false");
        const QString darkScheme = QStringLiteral("rgb(20, 20, 23) dark true");

        QVERIFY(load(*view, page));
        QCOMPARE(view->page()->backgroundColor(), QColor(Qt::white));
        QCOMPARE(scheme(), lightScheme);
        QCOMPARE(evaluate(view->page(), QStringLiteral("document.body.innerText")).toString().count(quoted), 200);
        evaluate(view->page(), QStringLiteral("window.scrollTo(0, 600); 0"));
        QTRY_COMPARE(scrollY(*view), 600.0);

        view->setPalette(dark);
        QTRY_COMPARE(scheme(), darkScheme);
        QCOMPARE(view->page()->backgroundColor(), QColor(0x17, 0x17, 0x1a));
        QCOMPARE(scrollY(*view), 600.0);
        view->setPalette(QPalette());
        QTRY_COMPARE(scheme(), lightScheme);

        // Made under a dark palette, its first page is dark.
        auto later = std::make_unique<DocumentWebView>();
        later->setPalette(dark);
        later->resize(400, 300);
        later->show();
        QTRY_COMPARE(later->page()->backgroundColor(), QColor(0x17, 0x17, 0x1a));
        QVERIFY(load(*later, page));
        QCOMPARE(evaluate(later->page(), QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
                 QStringLiteral("rgb(20, 20, 23)"));
    }

    void pagesPostThroughTheBridge()
    {
        Seen seen;
        DocumentWebView::Callbacks callbacks;
        callbacks.onEvent = [&seen](const ReviewBridgeEvent& event) { seen.events.append(event); };
        auto view = makeView(seen, callbacks);
        const QString html = QStringLiteral(
            "<body><script>"
            "window.orlo.postMessage('fileVisible');"
            "window.orlo.postMessage({kind: 'fileVisible', path: ''});"
            "window.orlo.postMessage({kind: 'other', path: 'x'});"
            "window.orlo.postMessage({kind: 'fileVisible', path: 7});"
            "window.orlo.postMessage({kind: 'fileVisible', path: 'a/b.txt', extra: 1});"
            "window.orlo.postMessage({kind: 'fileVisible', path: 'c & d'});"
            "</script></body>");
        QVERIFY(load(*view, {html, {}, {}, {}}));
        QTRY_COMPARE(seen.events.size(), 2);
        QCOMPARE(seen.events, (QList<ReviewBridgeEvent>{{QStringLiteral("a/b.txt")}, {QStringLiteral("c & d")}}));

        // Without onEvent there is no handler, and posting fails quietly in
        // the review page's own wrapper.
        Seen other;
        auto plain = makeView(other);
        QVERIFY(load(*plain, {QStringLiteral("<body>") + ReviewBridge::script() + QStringLiteral("</body>"), {}, {}, {}}));
        QCOMPARE(evaluate(plain->page(), QStringLiteral("typeof window.orlo"), 0).toString(), QStringLiteral("undefined"));
        QCOMPARE(evaluate(plain->page(), QStringLiteral("typeof window.orloReveal"), 0).toString(), QStringLiteral("function"));
    }

    void links_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("withBase");
        QTest::addColumn<QString>("fileLinkAnswer"); // "", "yes", "no"
        QTest::addColumn<QString>("external");
        QTest::addColumn<QString>("fileLink");
        QTest::addColumn<double>("scrolled"); // the page scrolled to the target
        QTest::addColumn<QString>("editor");  // "path:line" reaching the owner; "-": the owner takes none

        QTest::newRow("web link") << "https://example.com/a?b=1" << true << "" << "https://example.com/a?b=1" << "" << 0.0 << "";
        QTest::newRow("mail link") << "mailto:a@example.com" << false << "" << "mailto:a@example.com" << "" << 0.0 << "";
        QTest::newRow("in-page anchor with base") << "#target" << true << "" << "" << "" << 1.0 << "";
        QTest::newRow("in-page anchor with base, owner takes files") << "#target" << true << "no" << "" << "" << 1.0 << "";
        QTest::newRow("in-page anchor without base") << "#target" << false << "" << "" << "" << 1.0 << "";
        QTest::newRow("own document with escaped fragment") << "doc.md#t%C3%A4rget" << true << "" << "" << "" << 1.0 << "";
        QTest::newRow("other file handled") << "other.md" << true << "yes" << "" << "{base}other.md" << 0.0 << "";
        QTest::newRow("other file declined") << "other.md" << true << "no" << "{base}other.md" << "{base}other.md" << 0.0 << "";
        QTest::newRow("other file, no handler") << "sub/other.md#x" << true << "" << "{base}sub/other.md#x" << "" << 0.0 << "";
        QTest::newRow("relative link without base") << "other.md" << false << "" << "" << "" << 0.0 << "";
        QTest::newRow("application link") << "orlo://open?path=%2Fa%20b&line=3" << true << "" << "" << "" << 0.0 << "/a b:3";
        QTest::newRow("application link without line") << "orlo://open?path=%2Fa" << false << "" << "" << "" << 0.0 << "/a:";
        QTest::newRow("application link, another host") << "orlo://close?path=%2Fa" << true << "" << "" << "" << 0.0 << "";
        QTest::newRow("application link without handler") << "orlo://open?path=%2Fa&line=3" << true << "" << "" << "" << 0.0 << "-";
        QTest::newRow("unknown scheme") << "vscode://file/a" << true << "" << "vscode://file/a" << "" << 0.0 << "";
    }

    void links()
    {
        QFETCH(QString, href);
        QFETCH(bool, withBase);
        QFETCH(QString, fileLinkAnswer);
        QFETCH(QString, external);
        QFETCH(QString, fileLink);
        QFETCH(double, scrolled);
        QFETCH(QString, editor);

        QTemporaryDir folder;
        const QUrl base = QUrl::fromLocalFile(folder.path() + u'/');
        external.replace(QStringLiteral("{base}"), base.toString());
        fileLink.replace(QStringLiteral("{base}"), base.toString());
        Seen& seen = m_seen;
        DocumentWebView::Callbacks callbacks;
        if (!fileLinkAnswer.isEmpty())
            callbacks.onFileLink = [&seen, fileLinkAnswer](const QUrl& url) {
                seen.fileLinks.append(url);
                return fileLinkAnswer == u"yes";
            };
        if (editor != u"-")
            callbacks.onEditorLink = [&seen](const EditorLink& link) {
                seen.editorLinks.append(link.path + u':' + (link.line ? QString::number(*link.line) : QString()));
            };
        DocumentWebView* view = m_view.get();
        view->setCallbacks(callbacks);
        QString spacer;
        for (int k = 0; k < 80; ++k)
            spacer += QStringLiteral("<p>line %1</p>").arg(k);
        const QString html = QStringLiteral("<body><a id=\"link\" href=\"%1\">the link</a>%2<h2 id=\"target\">T</h2>"
                                            "<h2 id=\"t\u00e4rget\">T2</h2>%2</body>")
                                 .arg(href.toHtmlEscaped(), spacer);
        const QUrl document = QUrl::fromLocalFile(folder.filePath(QStringLiteral("doc.md")));
        QVERIFY(load(*view, {html, withBase ? std::optional(base) : std::nullopt, {}, document}));
        const QUrl before = view->page()->url();
        QSignalSpy loaded(view, &DocumentWebView::pageLoaded);
        QVERIFY(test::click(view, QStringLiteral("#link")));
        if (scrolled > 0)
            QTRY_VERIFY(scrollY(*view) > 500);
        else if (!external.isEmpty() || !fileLink.isEmpty() || (!editor.isEmpty() && editor != u"-"))
            QTRY_VERIFY(!seen.external.isEmpty() || !seen.fileLinks.isEmpty() || !seen.editorLinks.isEmpty());
        else
            QTest::qWait(300);
        QCOMPARE(seen.external.isEmpty() ? QString() : seen.external.first().toString(), external);
        QCOMPARE(seen.fileLinks.isEmpty() ? QString() : seen.fileLinks.first().toString(), fileLink);
        QCOMPARE(seen.editorLinks.join(u','), editor == u"-" ? QString() : editor);
        if (scrolled == 0) {
            // Anything not followed leaves the page where it was.
            QCOMPARE(view->page()->url(), before);
            QVERIFY(evaluate(view->page(), QStringLiteral("!!document.getElementById('link')")).toBool());
        }
        // The page is still the one loaded: a link handed on reports no load.
        QCOMPARE(loaded.count(), 0);
    }

    // The engine's navigation for a link handed on overlaps the next page's
    // load in ways a few milliseconds apart decide: it cancels that load, or
    // ends as its failure while it goes on. The next page is shown at once
    // after the click and after short pauses, many times over: each shows,
    // the view loads until it does, and it is reported loaded once.
    void aLinkHandedOnDoesNotEndTheNextLoad()
    {
        DocumentWebView* view = m_view.get();
        int opened = 0;
        DocumentWebView::Callbacks callbacks;
        callbacks.onEditorLink = [&opened](const EditorLink&) { ++opened; };
        view->setCallbacks(callbacks);
        const int rounds = 60;
        for (int round = 0; round < rounds; ++round) {
            const QString at = QStringLiteral("round %1").arg(round);
            QVERIFY2(load(*view, {QStringLiteral("<a id=\"link\" href=\"orlo://open?path=%2Fa\">a</a>"), {}, {}, {}}),
                     qPrintable(at));
            QSignalSpy loaded(view, &DocumentWebView::pageLoaded);
            QVERIFY(test::click(view, QStringLiteral("#link")));
            // The click is the renderer's to take: the new page is shown
            // once the link was handed on, when the cancelled navigation's
            // end may still be on its way.
            QTRY_VERIFY2(opened == round + 1, qPrintable(at));
            QTest::qWait((round % 10) * 3);
            view->render({QStringLiteral("<p>next %1</p>").arg(round), {}, {}, {}});
            QVERIFY(view->isLoading());
            QVERIFY2(loaded.wait(15000), qPrintable(at));
            QVERIFY2(loaded.first().first().toBool(), qPrintable(at));
            QVERIFY(!view->isLoading());
            QCOMPARE(evaluate(view->page(), QStringLiteral("document.body.textContent")).toString(),
                     QStringLiteral("next %1").arg(round));
            QCOMPARE(loaded.count(), 1);
        }
        // No late report of a load after its page.
        QSignalSpy late(view, &DocumentWebView::pageLoaded);
        QTest::qWait(300);
        QCOMPARE(late.count(), 0);
        QCOMPARE(opened, rounds);
        view->setCallbacks({});
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    DocumentWebViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DocumentWebView.moc"
