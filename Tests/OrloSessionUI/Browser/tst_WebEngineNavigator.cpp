/*
 * Drives the browser panel's controller and its web engine view through real page loads, with a
 * scripted loopback site as the other end. Each test builds its own Panel on the shared "home"
 * profile, then waits for a state the controller reports or for a request the site recorded. The
 * engine works asynchronously, so positive results are polled for, while the absence of an effect
 * is checked after a fixed pause. The site and the profile live for the whole run, so a test that
 * changes the site's answers has to put them back.
 */
#include "OrloWebEngine/WebDataStores.h"
#include "OrloWebEngine/WebEngineNavigatorView.h"
#include "Support/LoopbackSite.h"
#include "Support/WebPage.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <csignal>

using namespace orlo;
using test::LoopbackSite;

namespace {

constexpr int patience = 20000;

// One panel under test: the controller, the view it drives and a count of ended loads. The arrow
// operator reaches the controller, while view is used directly for what belongs to the engine
// side.
struct Panel {
    std::unique_ptr<NavigatorController> controller;
    // Borrowed: the controller takes ownership of the view, so this pointer is good for as long as
    // the controller lives.
    WebEngineNavigatorView* view = nullptr;

    // Loads that ended (finished or failed) so far.
    std::shared_ptr<int> ended = std::make_shared<int>(0);
    // Number of waitLoaded calls so far; each call claims one ended load.
    int waited = 0;

    // A load's end is counted as the step from loading to not loading between two changed signals,
    // so further signals while idle add nothing. The flag and the counter are shared pointers
    // copied into the lambda, which therefore holds no reference to the Panel itself.
    Panel(QWebEngineProfile* profile, const std::optional<QUrl>& url)
    {
        auto made = std::make_unique<WebEngineNavigatorView>(profile);
        view = made.get();
        controller = std::make_unique<NavigatorController>(std::move(made), "home", url);
        auto loading = std::make_shared<bool>(false);
        QObject::connect(controller.get(), &NavigatorController::changed, controller.get(),
                         [c = controller.get(), loading, ended = ended] {
                             if (*loading && !c->isLoading())
                                 ++*ended;
                             *loading = c->isLoading();
                         });
    }
    NavigatorController* operator->() const { return controller.get(); }
    // Waits for the next load to end.
    bool waitLoaded()
    {
        // The n-th call returns once n loads have ended, at once if that has already happened.
        // Call it once per load, in order: after a load that was waited for in some other way, the
        // next call is satisfied by that earlier load.
        ++waited;
        return test::waitFor([&] { return *ended >= waited; }, patience);
    }
    // The main world is the one the page's own scripts run in, so the result is what those scripts
    // would see.
    QVariant evaluate(const QString& script) const { return test::evaluate(view->page(), script, QWebEngineScript::MainWorld); }
};

// Listening on port 0 makes the system pick a free port; closing the probe leaves a number with no
// listener behind it.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// The browser panel's controller on the real web engine (offscreen), against
// a site on the loopback interface.
class WebEngineNavigatorTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after the temporary folder, so it is destroyed before the folder is deleted.
    std::unique_ptr<WebDataStores> m_stores;
    LoopbackSite m_site;
    // The empty identity list is enough for "home". If an error came back instead of a profile,
    // std::get would throw.
    QWebEngineProfile* home() { return std::get<QWebEngineProfile*>(m_stores->profile("home", {})); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_stores = std::make_unique<WebDataStores>(m_dir.filePath("WebData"));
        QVERIFY(m_site.start());
        // The answers are chosen by path, and the tests refer to these pages by their titles and
        // paths.
        m_site.respond = [](const LoopbackSite::Request& request) -> LoopbackSite::Response {
            const QByteArray path = request.path();
            if (path == "/")
                return LoopbackSite::Response::html("<title>Home</title><p>hello world, a page to find words in</p>"
                                                    "<a id=mail href='mailto:someone@example.com'>mail</a>"
                                                    "<a id=file href='file:///etc/passwd'>file</a>");
            // The confirm is this page's 501st dialog, and its answer ends up in the title, where
            // a test can read it.
            if (path == "/alerts")
                return LoopbackSite::Response::html("<title>Alerts</title><script>for(var i=0;i<500;i++)alert('alert '+i);"
                                                    "document.title=confirm('sure?')?'yes':'no';</script>");
            if (path == "/opener")
                return LoopbackSite::Response::html("<title>Opener</title><script>var w=window.open('/popup');</script>");
            if (path == "/popup")
                return LoopbackSite::Response::html("<title>Popup</title><p>sign in here</p>");
            // Asks for /tick every 50 milliseconds, so the site's request count shows whether the
            // page's timers run.
            if (path == "/ticks")
                return LoopbackSite::Response::html("<title>Ticks</title><script>setInterval(function(){fetch('/tick')},50)</script>");
            if (path == "/tick")
                return {204, {}, {}};
            if (path == "/long-title")
                return LoopbackSite::Response::html("<title>" + QByteArray(10000, 'T') + "</title>");
            if (path == "/agent")
                return LoopbackSite::Response::html("<title>Agent</title>");
            // The title comes before the body breaks off, so the page has begun to arrive when the
            // server goes quiet.
            if (path == "/stall") {
                LoopbackSite::Response response = LoopbackSite::Response::html("<title>Stalled</title><p>The start");
                response.stalls = true;
                return response;
            }
            // The first 10 characters, "/download/", are cut off and the rest is percent-decoded:
            // "..%2Fx" is offered as the file name "../x".
            if (path.startsWith("/download/"))
                return {200,
                        {{"Content-Type", "application/octet-stream"},
                         {"Content-Disposition", "attachment; filename=\"" + QByteArray::fromPercentEncoding(path.mid(10)) + "\""}},
                        "file body"};
            return {404, {{"Content-Type", "text/plain"}}, "not here"};
        };
    }

    // Lets go of the profiles while the application and the temporary folder still exist.
    void cleanupTestCase() { m_stores.reset(); }

    void loadsAPage()
    {
        Panel panel(home(), QUrl(m_site.url("/")));
        QStringList navigated;
        panel->onNavigated = [&](const QUrl& url, const std::optional<QString>& title) { navigated << url.path() + " " + title.value_or("-"); };
        QVERIFY(panel.waitLoaded());
        QCOMPARE(panel->title(), QString("Home"));
        QCOMPARE(panel->url(), QUrl(m_site.url("/")));
        // One entry means one callback for the load, made when the title was already known.
        QCOMPARE(navigated, QStringList{"/ Home"});
        QVERIFY(!panel->failure());
        // Nobody turned on remote debugging for the pages.
        QVERIFY(qEnvironmentVariableIsEmpty("QTWEBENGINE_REMOTE_DEBUGGING"));

        panel->load(QUrl(m_site.url("/nowhere")));
        // The address is awaited first: right after load() the panel may not be loading yet, and a
        // check of isLoading() alone could pass too early.
        QVERIFY(test::waitFor([&] { return panel->url() == QUrl(m_site.url("/nowhere")); }, patience));
        QVERIFY(test::waitFor([&] { return panel->canGoBack() && !panel->isLoading(); }, patience));
        panel->goBack();
        QVERIFY(test::waitFor([&] { return panel->title() == QString("Home"); }, patience));
    }

    void longTitle()
    {
        // The site sends 10000 characters; the check below asks for the first 4096 and leaves open
        // what follows them.
        Panel panel(home(), QUrl(m_site.url("/long-title")));
        QVERIFY(panel.waitLoaded());
        // The engine keeps at most 4096 characters of a title.
        QVERIFY(panel->title()->startsWith(QString(4096, u'T')));
        QVERIFY(!panel->failure());
    }

    void findsWords()
    {
        Panel panel(home(), QUrl(m_site.url("/")));
        QVERIFY(panel.waitLoaded());
        panel->setFindText("world");
        panel->findNext(true);
        // Not found is false before the search as well, so there is no change to wait for; the
        // pause gives a wrong result time to arrive.
        test::pause(300);
        QVERIFY(!panel->findNotFound());
        panel->setFindText("zebra");
        panel->findNext(true);
        QVERIFY(test::waitFor([&] { return panel->findNotFound(); }, patience));
        panel->closeFindBar();
        QVERIFY(!panel->findNotFound());
    }

    void refusedPort()
    {
        const quint16 port = closedPort();
        Panel panel(home(), QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        QVERIFY(test::waitFor([&] { return panel->failure().has_value(); }, patience));
        // A refused connection on the loopback address has its own kind, whose message names the
        // port instead of the whole address.
        QCOMPARE(panel->failure()->kind, NavigatorFailure::Kind::localhostUnreachable);
        QCOMPARE(panel->failure()->message(), QStringLiteral("Nothing is listening on :%1").arg(port));
        QVERIFY(!panel->isLoading());
    }

    // Five of a page's 500 dialogs per navigation, then immediate answers; a
    // new load shows them again.
    void dialogsAreLimited()
    {
        // Starts without an address so that the dialog handler is in place before the page runs
        // its script.
        Panel panel(home(), std::nullopt);
        QList<NavigatorDialogRequest> shown;
        panel.view->presentDialog = [&](const NavigatorDialogRequest& request) {
            shown << request;
            return NavigatorDialogAnswer{true, {}};
        };
        panel->load(QUrl(m_site.url("/alerts")));
        // The handler answers true, yet the title becomes "no": the confirm comes after 500
        // alerts, far past the limit of five, so it is answered without being shown, and as a
        // refusal.
        QVERIFY(test::waitFor([&] { return panel->title() == QString("no"); }, patience));
        QCOMPARE(shown.size(), 5);
        QCOMPARE(shown.first().heading, QStringLiteral("127.0.0.1:%1 says:").arg(m_site.port()));
        QCOMPARE(shown.first().message, QString("alert 0"));
        panel->reload();
        // Five from the first load and five from the reload make 10.
        QVERIFY(test::waitFor([&] { return shown.size() == 10; }, patience));
    }

    // What a dialog box shows of a page's text: the text as it is, never
    // markup (no image is loaded for "<img>").
    void dialogBoxShowsPlainText()
    {
        const auto box = WebEngineNavigatorView::dialogBox(
            {NavigatorDialogRequest::Kind::prompt, "<b>evil.test</b> says:", "<img src=http://127.0.0.1:1/x>\nline", "default"}, nullptr);
        // The heading can keep its angle brackets because the box's text format is plain; the
        // page's message is turned into entities instead.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), QString("<b>evil.test</b> says:"));
        QVERIFY(box->informativeText().contains("&lt;img src=http://127.0.0.1:1/x&gt;"));
        QVERIFY(!box->informativeText().contains("<img"));
        // A prompt has two buttons and a text field that starts with the page's default.
        QCOMPARE(box->buttons().size(), 2);
        QCOMPARE(box->findChild<QLineEdit*>("promptField")->text(), QString("default"));
    }

    void popups()
    {
        Panel panel(home(), std::nullopt);
        panel->load(QUrl(m_site.url("/opener")));
        QVERIFY(test::waitFor([&] { return panel.view->popupWindow(); }, patience));
        // A QPointer becomes null when the window is deleted, which is how the closing of the
        // first pop-up is noticed below.
        QPointer<QWidget> first = panel.view->popupWindow();
        // The window is titled with the host it shows, not with the page's own title, "Popup".
        QVERIFY(test::waitFor([&] { return first->windowTitle() == QString("127.0.0.1"); }, patience));
        // A second window.open closes the first.
        panel->reload();
        QVERIFY(test::waitFor([&] { return !first; }, patience));
        QVERIFY(test::waitFor([&] { return panel.view->popupWindow(); }, patience));
        // Taken only after the second window is there, since the first one's view went with its
        // window.
        QWebEngineView* popupView = panel.view->popupView();
        QVERIFY(test::waitFor([&] { return popupView->page()->title() == QString("Popup"); }, patience));
        // The panel's own page cannot close its panel; the pop-up can close itself.
        panel.evaluate("window.close()");
        QVERIFY(panel.view->view());
        test::evaluate(popupView->page(), "window.close()");
        QVERIFY(test::waitFor([&] { return !panel.view->popupWindow(); }, patience));
    }

    void linksThatLeave()
    {
        Panel panel(home(), QUrl(m_site.url("/")));
        QList<QUrl> external;
        panel->openExternally = [&](const QUrl& url) { external << url; };
        QVERIFY(panel.waitLoaded());
        // The links are clicked as a user would, which needs a window with a size that is on
        // screen.
        panel.view->widget()->resize(800, 600);
        panel.view->widget()->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.view->widget()));
        // The file link is clicked first: once the mail link has come through as the single
        // external address, the earlier click has had its turn and led nowhere.
        QVERIFY(test::click(panel.view->view(), "#file"));
        QVERIFY(test::click(panel.view->view(), "#mail"));
        QVERIFY(test::waitFor([&] { return external.size() == 1; }, patience));
        QCOMPARE(external.first(), QUrl("mailto:someone@example.com"));
        // A script's jump to a mail address stays inside.
        panel.evaluate("location.href='mailto:script@example.com'");
        // Nothing should happen here, so there is no event to wait for. The count must still be 1
        // and the page unchanged afterwards.
        test::pause(300);
        QCOMPARE(external.size(), 1);
        QCOMPARE(panel->url(), QUrl(m_site.url("/")));
        panel.view->widget()->hide();
    }

    void downloads()
    {
        QTemporaryDir downloads;
        Panel panel(home(), std::nullopt);
        // Keeps the test's files in a temporary folder, apart from the user's own downloads.
        panel.view->downloadFolder = [&] { return downloads.path(); };
        QStringList saved;
        connect(panel.view, &WebEngineNavigatorView::downloadStarted, this, [&](const QString& path) { saved << path; });
        for (const char* name : {"report.pdf", "report.pdf", "..%2Fx"}) {
            // Each round waits for one more signal than it started with, so a signal from an
            // earlier round cannot satisfy it.
            const qsizetype before = saved.size();
            panel->load(QUrl(m_site.url(QStringLiteral("/download/") + name)));
            QVERIFY(test::waitFor([&] { return saved.size() == before + 1; }, patience));
            // The signal comes when the download starts, so the file itself is awaited separately.
            // An empty path means nothing was saved, and ends the wait at once.
            QVERIFY(test::waitFor([&] { return saved.last().isEmpty() || QFile::exists(saved.last()); }, patience));
        }
        QCOMPARE(saved[0], downloads.filePath("report.pdf"));
        // A name already taken gets a number before its extension, so the first report is not
        // overwritten.
        QCOMPARE(saved[1], downloads.filePath("report 2.pdf"));
        // The hostile name never leaves the folder.
        QVERIFY(!QFile::exists(QFileInfo(downloads.path()).dir().filePath("x")));
        // Two outcomes are accepted for "../x": no file at all, or one directly inside the
        // download folder.
        QVERIFY(saved[2].isEmpty() || QFileInfo(saved[2]).dir() == QDir(downloads.path()));
        // An address that turns into a download must not be shown as a page that failed to load.
        QVERIFY(!panel->failure());
    }

    // A renderer that dies is reloaded once without a word; dying again
    // before a load finishes shows the crash.
    void rendererKilled()
    {
        Panel panel(home(), QUrl(m_site.url("/")));
        QVERIFY(panel.waitLoaded());
        qint64 pid = panel.view->page()->renderProcessPid();
        QVERIFY(pid > 0);
        ::kill(pid_t(pid), SIGKILL);
        // The process id is 0 while there is no renderer, so a new one is recognised by an id that
        // is both above 0 and different from the old one.
        QVERIFY(test::waitFor([&] { return panel.view->page()->renderProcessPid() > 0 && panel.view->page()->renderProcessPid() != pid; }, patience));
        QVERIFY(test::waitFor([&] { return !panel->isLoading(); }, patience));
        QVERIFY(!panel->failure());
        QCOMPARE(panel->title(), QString("Home"));

        // The next death comes before the silent reload has finished (the
        // site does not answer it).
        auto answer = m_site.respond;
        // The former handler is captured by value because this assignment replaces it; paths other
        // than "/" still go through it.
        m_site.respond = [answer](const LoopbackSite::Request& request) {
            if (request.path() == "/")
                return LoopbackSite::Response{0, {}, {}};
            return answer(request);
        };
        // Runs on an early return from a failed check too, so later tests get the normal home page
        // again.
        const auto restore = qScopeGuard([&] { m_site.respond = answer; });
        // Counted before the kill, so that a higher number proves the silent reload has reached
        // the site.
        const qsizetype asked = m_site.requestsFor("/").size();
        pid = panel.view->page()->renderProcessPid();
        ::kill(pid_t(pid), SIGKILL);
        QVERIFY(test::waitFor([&] { return m_site.requestsFor("/").size() > asked; }, patience));
        // The second kill has to hit the new renderer while its load is still unanswered, so its
        // process id is awaited first.
        QVERIFY(test::waitFor([&] { return panel.view->page()->renderProcessPid() > 0 && panel.view->page()->renderProcessPid() != pid; }, patience));
        ::kill(pid_t(panel.view->page()->renderProcessPid()), SIGKILL);
        QVERIFY(test::waitFor([&] { return panel->failure() && panel->failure()->message().endsWith("This page's process crashed."); },
                              patience));
    }

    // A page whose server stalls after its title stops loading once nothing
    // came for the time-out (shortened here) and says it timed out.
    void aStalledLoadTimesOut()
    {
        // Set just while the panel is built and removed directly after, so panels made by later
        // tests keep the usual time-out.
        qputenv("ORLO_LOAD_TIMEOUT_MS", "3000");
        Panel panel(home(), QUrl(m_site.url("/stall")));
        qunsetenv("ORLO_LOAD_TIMEOUT_MS");
        QVERIFY(test::waitFor([&] { return panel->failure().has_value(); }, patience));
        QCOMPARE(panel->failure()->message(), "Couldn't load " + m_site.url("/stall") + QString::fromUtf8(" \u2014 The request timed out."));
        QVERIFY(test::waitFor([&] { return !panel->isLoading(); }, patience));
    }

    // A paused hidden page stops its timers; resumed, they run again.
    void pauseAndResume()
    {
        Panel panel(home(), QUrl(m_site.url("/ticks")));
        QVERIFY(panel.waitLoaded());
        QVERIFY(test::waitFor([&] { return m_site.requestsFor("/tick").size() > 3; }, patience));
        panel->pauseMedia();
        // Requests already on their way when the page was paused can still arrive; they are let in
        // before the count is taken.
        test::pause(300);
        const qsizetype paused = m_site.requestsFor("/tick").size();
        // With a tick every 50 milliseconds, running timers would add several requests during this
        // pause.
        test::pause(800);
        QCOMPARE(m_site.requestsFor("/tick").size(), paused);
        panel->resumeMedia();
        QVERIFY(test::waitFor([&] { return m_site.requestsFor("/tick").size() > paused + 3; }, patience));
    }

    // The zoom factor is the page zoom times the host's scale, kept within
    // what the engine takes.
    void zoomFactor()
    {
        Panel panel(home(), QUrl(m_site.url("/")));
        QVERIFY(panel.waitLoaded());
        panel->zoomPage(1);
        // One step up from 1 gives 1.15, here with the host's scale still at its initial value.
        QCOMPARE(panel.view->zoomFactor(), 1.15);
        panel.view->setScale(0.05);
        // 1.15 times 0.05 is 0.0575, which is raised to the lower limit of 0.25.
        QCOMPARE(panel.view->zoomFactor(), 0.25);
        panel->resetZoom();
        panel.view->setScale(0.5);
        // The reset brings the page zoom back to 1 and leaves the scale to the host, so the
        // product is 0.5.
        QCOMPARE(panel.view->zoomFactor(), 0.5);
        for (int i = 0; i < 10; ++i)
            panel->zoomPage(1);
        panel.view->setScale(2);
        // Ten steps up, doubled by the scale, go past the upper limit and are held at 5.
        QCOMPARE(panel.view->zoomFactor(), 5.0);
    }

    // An emulated device's user agent reaches the server and the page's
    // scripts; the desktop is the engine's own.
    void deviceUserAgent()
    {
        Panel panel(home(), QUrl(m_site.url("/agent")));
        QVERIFY(panel.waitLoaded());
        // Taken from the first request, before a device is set; the return to the desktop is
        // compared with it.
        const QByteArray own = m_site.requestsFor("/agent").last().headers.value("user-agent");
        QVERIFY(!own.contains("iPhone"));
        panel->setDevice(NavigatorDevice::iPhone16Pro());
        // Setting a device loads the page again by itself. The second request is awaited before
        // the load's end, so the header read next belongs to the new load.
        QVERIFY(test::waitFor([&] { return m_site.requestsFor("/agent").size() >= 2; }, patience));
        QVERIFY(panel.waitLoaded());
        QCOMPARE(QString::fromUtf8(m_site.requestsFor("/agent").last().headers.value("user-agent")), NavigatorDevice::iPhone16Pro().userAgent);
        QCOMPARE(panel.evaluate("navigator.userAgent").toString(), NavigatorDevice::iPhone16Pro().userAgent);
        panel->setDevice(std::nullopt);
        QVERIFY(test::waitFor([&] { return m_site.requestsFor("/agent").size() >= 3; }, patience));
        QVERIFY(panel.waitLoaded());
        // Going back to the desktop must restore the very same header, not merely one without the
        // phone's name.
        QCOMPARE(m_site.requestsFor("/agent").last().headers.value("user-agent"), own);
        QVERIFY(test::waitFor([&] { return panel.evaluate("navigator.userAgent").toString() == QString::fromUtf8(own); }, patience));
    }
};

int main(int argc, char** argv)
{
    // Has to come before the QApplication is created, or the attribute has no effect on the web
    // engine.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    WebEngineNavigatorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_WebEngineNavigator.moc"
