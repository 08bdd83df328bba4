// The engine browsers besides a panel's page, on a private X display: a
// page's popups in windows of their own, pages that close themselves, and the
// panel's docked DevTools frontend on the panel's channel.

#include "Orlo/App/Browser/ChromiumRuntime.h"
#include "Orlo/App/Browser/PanelDebugChannel.h"
#include "Orlo/UI/Browser/NavigatorSurface.h"
#include "OrloCore/Browser/BrowserDriveGrant.h"
#include "OrloCore/Browser/BrowserToken.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "Support/App/EnginePanel.h"
#include "Support/LoopbackSite.h"
#include "Support/PictureFolder.h"
#include "Support/Shell/ScriptedWebView.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

namespace {

// Runs script in an engine page through the runtime's DevTools exports.
class PageProbe {
public:
    // The runtime must outlive the probe, whose destructor still calls it. The probe's own address
    // is registered as the callback's context, so a probe has to stay where it was made: a copy
    // would not be the object that receives the messages.
    PageProbe(ChromiumRuntime& runtime, void* handle) : m_runtime(runtime), m_handle(handle)
    {
        // A null registration means that the page cannot be observed; isObserving() reports it,
        // and a test should check that before it waits for answers.
        m_registration = runtime.observeDevTools(handle, this, &PageProbe::onMessage);
    }
    // Ending the observation here keeps a later message from reaching a probe that is gone.
    ~PageProbe() { m_runtime.unobserveDevTools(m_registration); }
    bool isObserving() const { return m_registration != nullptr; }

    // The engine's answer; empty when none came within 30 seconds (a
    // renderer on a loaded machine of two cores takes seconds to answer).
    QJsonObject call(const QString& method, const QJsonObject& params)
    {
        // Ids start at 1 because toInt() gives 0 for a message without an id, so an engine event
        // is never taken for an answer.
        const int id = ++m_nextId;
        const QByteArray message = QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}}).toJson(QJsonDocument::Compact);
        // A message that could not be sent gets no answer, so this returns at once instead of
        // waiting out the 30 seconds.
        if (!m_runtime.sendDevTools(m_handle, message))
            return {};
        QJsonObject reply;
        (void)QTest::qWaitFor([&] {
            // Events and answers to earlier calls lie in the same list; only the id tells them
            // apart. An answer carries at least its id, so a reply that is still empty means none
            // has come.
            for (const QJsonObject& object : std::as_const(m_received))
                if (object.value("id").toInt() == id)
                    reply = object;
            return !reply.isEmpty();
        }, 30000);
        return reply;
    }
    // The value lies three levels down:
    // {"id":3,"result":{"result":{"type":"string","value":"true"}}} gives "true". A missing level
    // gives an empty string, so a timeout and an empty value look the same here. returnByValue
    // asks for the value itself and not a reference to it; userGesture lets the script open a
    // window as if the user had clicked, which a popup blocker would otherwise stop.
    QString evaluate(const QString& expression)
    {
        return call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"userGesture", true}})
            .value("result").toObject().value("result").toObject().value("value").toVariant().toString();
    }

private:
    // A plain function pointer carries no object, so the probe comes back through ctx. The bytes
    // are taken by their length, with no need for a closing zero, and QByteArray copies them, so
    // nothing here refers to the engine's buffer afterwards.
    static void onMessage(void* ctx, const char* bytes, size_t length)
    {
        static_cast<PageProbe*>(ctx)->m_received.append(QJsonDocument::fromJson(QByteArray(bytes, qsizetype(length))).object());
    }
    ChromiumRuntime& m_runtime;
    void* m_handle;
    void* m_registration = nullptr;
    // Everything the page sent since the probe was made; nothing is removed, so each call searches
    // the whole list.
    QList<QJsonObject> m_received;
    int m_nextId = 0;
};

// The first visible popup window, or null. A hidden one does not count, so a window is gone for
// the tests as soon as it is closed, even if its widget is deleted later. The tests keep one popup
// open at a time, since with two there is no telling which is returned.
QWidget* popupWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "chromiumPopupWindow" && widget->isVisible())
            return widget;
    return nullptr;
}

// These are globals because a Qt message handler is a plain function and has no object to keep
// them in.
QStringList driveLines;
QtMessageHandler otherLines = nullptr;

// Lines of the drive category are kept and not printed; others go on to the handler that was there
// before. Until otherLines is set there is nobody to pass them to, and they are dropped.
void keepDriveLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The category may be null, and a QByteArray made from null would only be empty; the test
    // before it skips the comparison altogether.
    if (context.category && QByteArray(context.category) == "com.tovin.orlo.browser-drive")
        driveLines.append(message);
    else if (otherLines)
        otherLines(type, context, message);
}

} // namespace

class ChromiumWindowsTest : public QObject {
    Q_OBJECT

    const QString modulePath = QFileInfo(QStringLiteral(ORLO_APP_BINARY)).absolutePath() + QStringLiteral("/libOrloChromium.so");
    test::PictureFolder m_pictures;

private slots:
    // Qt Test calls this after each test function, also when a failed check has returned early.
    void cleanup() { m_pictures.noteResult(); }

    void developerToolsFrontendAddress_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("frontend");
        QTest::newRow("page channel") << "ws://127.0.0.1:50000/T/page" << "devtools://devtools/bundled/devtools_app.html?ws=127.0.0.1:50000/T/page";
        QTest::newRow("no ws prefix") << "wss://x/y" << "devtools://devtools/bundled/devtools_app.html?ws=wss://x/y";
    }
    void developerToolsFrontendAddress()
    {
        QFETCH(QString, page);
        QFETCH(QString, frontend);
        QCOMPARE(ChromiumDevToolsFrontend::url(page), frontend);
    }

    // A page's popups open in windows of their own, titled with their host,
    // and go when their page closes itself or the user closes the window; a
    // panel's page that closes itself is made again in its place.
    // A link the user opens with the middle button opens in a popup window,
    // like one the page opens.
    void aMiddleClickedLinkOpensAPopup()
    {
        if (!test::engineCaseRunsHere("aMiddleClickedLinkOpensAPopup", 180000, QSize(1600, 1000)))
            return;
        // Locals are destroyed in reverse order: the controller and window go before the runtime,
        // and the runtime before the site and the folder it was given.
        QTemporaryDir support;
        test::LoopbackSite site;
        // With no margin and a height of 300 pixels, the link covers the point (100, 100) that is
        // clicked below, whatever the font.
        site.respond = [](const test::LoopbackSite::Request& request) {
            if (request.path() == "/linked")
                return test::LoopbackSite::Response::html("<title>Linked</title><h1>Opened</h1>");
            return test::LoopbackSite::Response::html("<title>Links</title><body style='margin:0'>"
                                                      "<a href='/linked' style='display:block;height:300px;font-size:40px'>a link</a>");
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QWidget window;
        auto controller = test::showOnEngine(runtime, window, site.url("/links"), QSize(700, 500));
        QTRY_COMPARE_WITH_TIMEOUT(controller->title().value_or(QString()), QString("Links"), 30000);
        QWidget* page = controller->alternateBrowserView();
        const QPoint link = page->mapToGlobal(QPoint(100, 100));
        // A title can arrive before the page is painted. The 400 by 300 piece of the screen starts
        // at the page's top left corner, 100 pixels up and left of the link point, and the click
        // waits until the page shows there.
        QTRY_VERIFY_WITH_TIMEOUT(test::pageShown(page->screen()->grabWindow(0, link.x() - 100, link.y() - 100, 400, 300).toImage()), 30000);
        // The click goes through the X server, as a user's would; button 2 is the middle one.
        QProcess::execute("xdotool", {"mousemove", QString::number(link.x()), QString::number(link.y()), "click", "2"});
        QTRY_VERIFY_WITH_TIMEOUT(popupWindow() != nullptr, 30000);
        // The title is the host alone, without the port and not the page's own title, "Linked".
        QTRY_COMPARE_WITH_TIMEOUT(popupWindow()->windowTitle(), QString("127.0.0.1"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(site.requestsFor("/linked").size(), 1, 30000);
        // The panel itself must not have followed the link.
        QCOMPARE(controller->title().value_or(QString()), QString("Links"));
        // The page shows in it.
        QTRY_VERIFY_WITH_TIMEOUT(test::pageShown(popupWindow()->screen()->grabWindow(0, popupWindow()->x(), popupWindow()->y(),
                                                                                     popupWindow()->width(), popupWindow()->height())
                                                     .toImage()),
                                 30000);
        popupWindow()->screen()->grabWindow(0).save(m_pictures.path("middle-click-popup.png"));
        popupWindow()->close();
        QTRY_VERIFY(popupWindow() == nullptr);
        runtime.flushCookiesBeforeExit();
    }

    void popupsAndSelfClose()
    {
        if (!test::engineCaseRunsHere("popupsAndSelfClose", 180000, QSize(1600, 1000)))
            return;
        QTemporaryDir support;
        test::LoopbackSite site;
        site.respond = [](const test::LoopbackSite::Request& request) {
            // Any message makes the popup close itself, which lets the opener choose the moment.
            if (request.path() == "/popup")
                return test::LoopbackSite::Response::html("<title>Popup</title><h1 style='font-size:56px'>Sign in here</h1>"
                                                          "<script>onmessage = () => window.close()</script>");
            return test::LoopbackSite::Response::html("<title>Engine page</title><h1>Opener</h1>");
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QWidget window;
        auto controller = test::showOnEngine(runtime, window, site.url("/opener"), QSize(700, 500));
        QVERIFY(controller->canBeDriven());
        QTRY_COMPARE_WITH_TIMEOUT(controller->title().value_or(QString()), QString("Engine page"), 30000);

        // Kept to show later that opening and closing popups left the panel's page in place.
        void* page = runtime.browserHandle(controller.get());
        // Declared outside the block because it is compared after the probe is gone.
        qsizetype served = 0;
        {
            // The block ends the probe before the test waits for the page that replaces the
            // observed one.
            PageProbe opener(runtime, page);
            QVERIFY(opener.isObserving());
            // The popup is kept in window.w so that later scripts can reach it. The closing "1"
            // makes the result a plain number, as a window object could not be returned by value.
            opener.evaluate("window.w = window.open('/popup'); 1");
            QWidget* popup = nullptr;
            // The macro evaluates its expression again at each try, so the assignment inside it
            // picks up the popup once it appears.
            QTRY_VERIFY_WITH_TIMEOUT((popup = popupWindow()) != nullptr, 30000);
            QCOMPARE(popup->windowTitle(), QString("127.0.0.1"));
            // The script asked for no size, so this is the size a popup gets by default.
            QCOMPARE(popup->size(), QSize(720, 800));
            QTRY_VERIFY_WITH_TIMEOUT(test::pageShown(popup->screen()->grabWindow(popup->winId()).toImage()), 30000);
            popup->screen()->grabWindow(popup->winId()).save(m_pictures.path("chromium-popup.png"));
            QVERIFY2(controller->url() == QUrl(site.url("/opener")), "the popup took the panel's place");

            // The popup's page closes itself: its window goes.
            opener.evaluate("w.postMessage('close', '*'); 1");
            QTRY_VERIFY_WITH_TIMEOUT(popupWindow() == nullptr, 30000);
            // Each try sends a new call with a new id, so an earlier "false" is not read again.
            QTRY_COMPARE_WITH_TIMEOUT(opener.evaluate("String(w.closed)"), QString("true"), 30000);

            // The user closes the window: its page goes.
            opener.evaluate("window.w = window.open('/popup'); 1");
            // The pointer is looked up anew: the first popup's widget may be deleted by now.
            QTRY_VERIFY_WITH_TIMEOUT((popup = popupWindow()) != nullptr, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(test::pageShown(popup->screen()->grabWindow(popup->winId()).toImage()), 30000);
            popup->close();
            QTRY_COMPARE_WITH_TIMEOUT(opener.evaluate("String(w.closed)"), QString("true"), 30000);
            QCOMPARE(runtime.browserHandle(controller.get()), page);

            // The panel's page closes itself (a script may close a window
            // whose history is one page long).
            opener.call("Page.resetNavigationHistory", {});
            // Counted before the page closes. Taken later, the count could already include the new
            // page's request, and the wait below for a larger one would fail.
            served = site.requestsFor("/opener").size();
            opener.evaluate("window.close()");
        }
        // A new page in its place loads the address again.
        QTRY_VERIFY_WITH_TIMEOUT(site.requestsFor("/opener").size() > served, 30000);
        // Only that there is a page is checked, not that its handle differs: a new page may lie at
        // the old one's address.
        QVERIFY(runtime.browserHandle(controller.get()));
        QTRY_COMPARE_WITH_TIMEOUT(controller->url(), std::optional<QUrl>(QUrl(site.url("/opener"))), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(test::pageShown(window.screen()->grabWindow(window.winId()).toImage()), 30000);
        runtime.flushCookiesBeforeExit();
    }

    // The panel's developer tools are chromium's own frontend, docked beside
    // the page and connected to the panel's channel; they go and come back.
    void dockedDeveloperTools()
    {
        if (!test::engineCaseRunsHere("dockedDeveloperTools", 180000, QSize(1600, 1000)))
            return;
        QTemporaryDir support;
        test::LoopbackSite site;
        site.respond = [](const test::LoopbackSite::Request&) {
            return test::LoopbackSite::Response::html("<title>Inspected</title><h1 id=marker>Inspect me</h1>");
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        // The controller is built by hand here so that the tools can be asked for before it has a
        // panel id.
        auto controller = std::make_unique<NavigatorController>(std::make_unique<test::ScriptedWebView>(), "alice",
                                                                QUrl(site.url("/inspected")));
        runtime.attach(controller.get());
        QVERIFY(controller->canBeDriven());

        // Without a panel there is no channel to connect to: nothing shows.
        controller->showDeveloperTools();
        QVERIFY(!controller->alternateDeveloperToolsView());
        controller->panelId = "P1";

        // A random token will not turn up in a log line by chance, so finding it there means that
        // it was logged.
        const QString token = BrowserToken::random();
        std::shared_ptr<PanelDebugChannel> channel;
        int opened = 0;
        int closed = 0;
        // Stands in for the application's side: it opens a channel on the controller's page,
        // listed under the panel's id, and tells the controller the address before returning it.
        // The counter shows whether a toggle opened a new channel.
        runtime.openDeveloperToolsChannel = [&](const QString& panelId) -> Result<QString> {
            ++opened;
            CDPTargetRouter::PageInfo info;
            info.targetId = panelId;
            info.url = site.url("/inspected");
            std::optional<CDPEndpointError> error;
            channel = PanelDebugChannel::open(&runtime, runtime.browserHandle(controller.get()), info,
                                              CDPEndpoint::Config{BrowserDriveGrant::randomEphemeralPort(), token, 30}, std::nullopt, &error);
            if (!channel)
                return Result<QString>::failure("port in use");
            controller->setDebugChannelPageURL(channel->pageURL());
            return channel->pageURL();
        };
        // Runs only for a channel that was opened, as it uses the pointer unchecked. The address
        // is withdrawn from the controller last.
        runtime.closeDeveloperToolsChannel = [&](const QString&) {
            ++closed;
            channel->close();
            channel.reset();
            controller->setDebugChannelPageURL(std::nullopt);
        };
        // Without this rule the info lines may be filtered out before they reach the handler, and
        // the wait for the frontend's commands would find nothing.
        QLoggingCategory::setFilterRules("com.tovin.orlo.browser-drive.info=true");
        driveLines.clear();
        otherLines = qInstallMessageHandler(keepDriveLines);

        NavigatorSurface surface(controller.get());
        surface.resize(1500, 800);
        surface.show();
        QTRY_COMPARE_WITH_TIMEOUT(controller->title().value_or(QString()), QString("Inspected"), 30000);
        controller->showDeveloperTools();
        // QPointer turns null when the widget is deleted, which is how the test learns below that
        // the frontend has closed.
        QPointer<QWidget> tools = controller->alternateDeveloperToolsView();
        QVERIFY(tools);
        QCOMPARE(opened, 1);
        surface.refresh(true);
        // The frontend talks to the page through the panel's channel: its
        // commands reach the page.
        const bool connected = QTest::qWaitFor([] { return driveLines.filter("DOM.").size() > 0 || driveLines.filter("Runtime.enable").size() > 0; }, 30000);
        // Filled only on failure: a picture and the names of the windows on the display go with
        // the message, to show what opened instead.
        QString names;
        if (!connected) {
            surface.screen()->grabWindow(surface.winId()).save(m_pictures.path("chromium-devtools-unconnected.png"));
            QProcess list;
            list.start("sh", {"-c", "for w in $(xdotool search --name .); do xdotool getwindowname $w; done"});
            list.waitForFinished(5000);
            names = QString::fromUtf8(list.readAll()).replace('\n', " / ");
        }
        QVERIFY2(connected, qPrintable(driveLines.join(" | ") + " windows: " + names));
        QTRY_VERIFY_WITH_TIMEOUT(test::pageShown(tools->screen()->grabWindow(tools->winId()).toImage()), 30000);
        // The page stays in sight beside them.
        QTRY_VERIFY_WITH_TIMEOUT(test::pageShown(surface.screen()->grabWindow(surface.winId(), 0, 0, surface.width() / 3, surface.height()).toImage()),
                                 30000);
        // Gives the frontend time to fill its panes for the picture, and lets more lines gather
        // for the token check.
        QTest::qWait(2500);
        surface.screen()->grabWindow(surface.winId()).save(m_pictures.path("chromium-devtools-docked.png"));
        for (const QString& line : std::as_const(driveLines))
            QVERIFY2(!line.contains(token), qPrintable(line));

        // Toggled off: the frontend and the channel go; on again once the
        // frontend has closed.
        controller->showDeveloperTools();
        // The same call toggles the tools. The controller lets go of the view at once, while the
        // widget lives on until the frontend has closed.
        QVERIFY(!controller->alternateDeveloperToolsView());
        surface.refresh(true);
        QCOMPARE(closed, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!tools, 30000);
        controller->showDeveloperTools();
        QVERIFY(controller->alternateDeveloperToolsView());
        // The second showing opens a channel of its own; the first was closed and is not used
        // again.
        QCOMPARE(opened, 2);
        // Put back before the last toggle, so later lines are printed as usual and no longer kept.
        qInstallMessageHandler(otherLines);
        // Toggled off once more, so the second channel is closed while the locals that the
        // callbacks refer to still exist.
        controller->showDeveloperTools();
        surface.refresh(true);
        runtime.flushCookiesBeforeExit();
    }
};

// The test class is declared in this source file, so the moc output has to be included below it
// for its slots to be found and linked.
QTEST_MAIN(ChromiumWindowsTest)
#include "tst_ChromiumWindows.moc"
