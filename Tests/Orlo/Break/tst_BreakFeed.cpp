// The break's feed in the real web engine over a stand-in of the feeds on
// the loopback interface, driven as the window drives it: opening plays,
// closing pauses, reopening resumes; the page a feed was left at comes back
// unless the feed keeps its own place; a switch pauses the feed left; shrink
// and grow keep the same live page; a small player keeps the engine's zoom
// within its range; the page gets no windows, downloads or grants. Any
// request of the break's pages that leaves 127.0.0.1 fails the test.

#include "../UI/Window/WindowFixture.h"
#include "Support/ShortVideoSite.h"
#include "Support/WebPage.h"

#include "Orlo/App/BrowserWiring.h"
#include "Orlo/App/FrameWiring.h"
#include "Orlo/App/OverlayWiring.h"
#include "Orlo/Break/BreakMiniWindow.h"
#include "Orlo/Break/BreakOverlayView.h"
#include "Orlo/UI/Browser/NavigatorSurface.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "Orlo/UI/Window/BreakMiniPresenter.h"
#include "OrloWebEngine/WebDataStores.h"
#include "OrloWebEngine/WebEngineNavigatorView.h"
#include "OrloShell/Browser/NavigatorController.h"

#include <QDir>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

// Records every request of the break's profile that is not for 127.0.0.1.
class LoopbackOnly : public QWebEngineUrlRequestInterceptor {
public:
    QStringList strays;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        if (url.scheme() != QStringLiteral("data") && url.scheme() != QStringLiteral("blob") && url.host() != QStringLiteral("127.0.0.1")) {
            strays << url.toString();
            info.block(true);
        }
    }
};

struct Feed {
    WindowFixture f;
    ShortVideoSite site;
    LoopbackOnly guard;
    std::unique_ptr<PanelFrames> frames;
    std::unique_ptr<BreakMiniPresenter> mini;
    BreakProvider shorts;
    BreakProvider reels;
    WorkspaceWindow* window = nullptr;
    QString downloads = f.git.path(QStringLiteral("downloads"));

    Feed()
    {
        QVERIFY(site.start());
        shorts = BreakProvider::youTubeShorts();
        shorts.url = QUrl(site.url(QStringLiteral("/shorts")));
        reels = BreakProvider::instagramReels();
        reels.url = QUrl(site.url(QStringLiteral("/reels/")));
        static_cast<WebDataStores*>(f.env->webData())->breakProfile()->setUrlRequestInterceptor(&guard);
        frames.reset(FrameWiring::make(*f.env, f.env->viewState(), nullptr));
        WindowServices& services = f.windows->services();
        BrowserWiring::install(*f.env, frames.get(), services);
        OverlayWiring::install(*f.env, services);
        services.breakProviders = {shorts, reels};
        mini = OverlayWiring::installMini(*f.env, *f.windows);
        window = f.windows->open(WindowLaunchSpec::make());
        window->resize(1400, 900);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    ~Feed()
    {
        mini.reset();
        static_cast<WebDataStores*>(f.env->webData())->breakProfile()->setUrlRequestInterceptor(nullptr);
    }

    WindowSceneModel* model() const { return window->model(); }
    NavigatorController* controller(const BreakProvider& provider) const
    {
        return f.env->workspace()->existingBreakNavigatorController(provider.url);
    }
    QWebEnginePage* page(const BreakProvider& provider) const
    {
        auto* view = dynamic_cast<WebEngineNavigatorView*>(&controller(provider)->webView());
        return view ? view->page() : nullptr;
    }
    double time(const BreakProvider& provider) const
    {
        return evaluate(page(provider), QStringLiteral("document.getElementById('player').currentTime")).toDouble();
    }
    bool playing(const BreakProvider& provider) const
    {
        return waitForScript(page(provider),
                             QStringLiteral("(function(){var p=document.getElementById('player');"
                                            "return !!p && !p.paused && p.currentTime > 0;})()"),
                             15000);
    }
    // The player's time holds still over a while.
    bool paused(const BreakProvider& provider) const
    {
        const double before = time(provider);
        pause(300);
        return time(provider) == before;
    }
};

} // namespace

class BreakFeedTest : public QObject {
    Q_OBJECT

private slots:
    void openCloseAndSwitch();
    void shrinkAndGrowKeepThePage();
    void aPageOfItsOwn();
    void aFeedThatNeverLoads();
};

// Open plays, close pauses and, once off the screen, freezes; reopen resumes; a Reels page navigated away is
// loaded again, Shorts keeps its place; a switch pauses the feed left.
void BreakFeedTest::openCloseAndSwitch()
{
    Feed feed;
    feed.model()->openBreak();
    QVERIFY(feed.controller(feed.shorts));
    QVERIFY(feed.playing(feed.shorts));
    const QVariant shortsPage = evaluate(feed.page(feed.shorts), QStringLiteral("window.pageId"), QWebEngineScript::MainWorld);
    feed.model()->closeBreak();
    QVERIFY(feed.paused(feed.shorts));
    // Off the screen the page stops altogether: its scripts' timers would
    // keep the renderer busy while the user works.
    QTRY_COMPARE(feed.page(feed.shorts)->lifecycleState(), QWebEnginePage::LifecycleState::Frozen);
    feed.model()->openBreak();
    QVERIFY(feed.playing(feed.shorts));
    QCOMPARE(evaluate(feed.page(feed.shorts), QStringLiteral("window.pageId"), QWebEngineScript::MainWorld), shortsPage);

    feed.model()->switchBreakProvider(feed.reels);
    QVERIFY(feed.paused(feed.shorts));
    QVERIFY(feed.playing(feed.reels));
    evaluate(feed.page(feed.reels), QStringLiteral("location.href = '/reels/elsewhere/'"));
    QVERIFY(waitFor([&] { return feed.controller(feed.reels)->url() && feed.controller(feed.reels)->url()->path() == u"/reels/elsewhere/"; },
                    15000));
    feed.model()->closeBreak();
    // Left elsewhere: the next opening loads that page again.
    evaluate(feed.page(feed.reels), QStringLiteral("location.href = '/reels/'"));
    QVERIFY(waitForScript(feed.page(feed.reels), QStringLiteral("location.pathname == '/reels/'"), 15000));
    feed.model()->openBreak();
    QVERIFY(waitForScript(feed.page(feed.reels), QStringLiteral("location.pathname == '/reels/elsewhere/'"), 15000));
    QVERIFY(feed.playing(feed.reels));
    // Shorts keeps its place: switching back loads nothing.
    const int shortsLoads = int(feed.site.requestsFor("/shorts").size());
    feed.model()->switchBreakProvider(feed.shorts);
    QVERIFY(feed.playing(feed.shorts));
    QCOMPARE(evaluate(feed.page(feed.shorts), QStringLiteral("window.pageId"), QWebEngineScript::MainWorld), shortsPage);
    QCOMPARE(int(feed.site.requestsFor("/shorts").size()), shortsLoads);
    QVERIFY(feed.paused(feed.reels));
    feed.model()->closeBreak();
    QCOMPARE(feed.guard.strays, QStringList());
}

// Shrinking moves the same live page into the mini window at half size and
// growing brings it back; its counter never restarts. A player squeezed
// below a quarter keeps the engine's zoom at its floor.
void BreakFeedTest::shrinkAndGrowKeepThePage()
{
    Feed feed;
    feed.model()->openBreak();
    QVERIFY(feed.playing(feed.shorts));
    QWebEnginePage* page = feed.page(feed.shorts);
    const QVariant id = evaluate(page, QStringLiteral("window.pageId"), QWebEngineScript::MainWorld);
    auto* engine = dynamic_cast<WebEngineNavigatorView*>(&feed.controller(feed.shorts)->webView());
    QWidget* pageWidget = engine->widget();

    feed.model()->shrinkBreak();
    QVERIFY(waitFor([&] { return feed.mini->hasWindow(); }));
    auto* mini = qobject_cast<BreakMiniWindow*>(feed.mini->window());
    QVERIFY(mini);
    QVERIFY(waitFor([&] { return pageWidget->window() == mini; }));
    QCOMPARE(engine->zoomFactor(), 0.5);
    const int before = evaluate(page, QStringLiteral("window.counter"), QWebEngineScript::MainWorld).toInt();
    QVERIFY(waitFor([&] { return evaluate(page, QStringLiteral("window.counter"), QWebEngineScript::MainWorld).toInt() > before + 5; }));

    feed.model()->growBreak();
    QVERIFY(waitFor([&] { return !feed.mini->hasWindow(); }));
    QVERIFY(waitFor([&] { return pageWidget->window() == feed.window && pageWidget->isVisible(); }));
    QCOMPARE(evaluate(page, QStringLiteral("window.pageId"), QWebEngineScript::MainWorld), id);
    QVERIFY(feed.playing(feed.shorts));

    auto* overlay = qobject_cast<BreakOverlayView*>(feed.window->breakOverlay());
    QVERIFY(overlay);
    overlay->resize(300, 500);
    QVERIFY(overlay->currentScale() < 0.25);
    QCOMPARE(engine->zoomFactor(), WebEngineNavigatorView::minimumZoomFactor);
    feed.model()->closeBreak();
    QCOMPARE(feed.guard.strays, QStringList());
}

// The feed is a page of an outside site: no pop-up, no download, and every
// grant it asks for (notifications, location, camera and microphone) refused.
void BreakFeedTest::aPageOfItsOwn()
{
    Feed feed;
    auto* engine = [&] {
        feed.model()->openBreak();
        return dynamic_cast<WebEngineNavigatorView*>(&feed.controller(feed.shorts)->webView());
    }();
    QVERIFY(engine && engine->isContained());
    QVERIFY(feed.playing(feed.shorts));
    QWebEnginePage* page = feed.page(feed.shorts);
    QSignalSpy saved(engine, &WebEngineNavigatorView::downloadStarted);
    engine->downloadFolder = [&] { return feed.downloads; };

    evaluate(page, QStringLiteral("document.getElementById('popup').click(); document.getElementById('file').click();"),
             QWebEngineScript::MainWorld);
    QVERIFY(waitFor([&] { return !saved.isEmpty(); }, 15000));
    QCOMPARE(saved.constFirst().constFirst().toString(), QString());
    QVERIFY(!engine->popupWindow());
    QVERIFY(QDir(feed.downloads).entryList(QDir::Files).isEmpty());
    QVERIFY(evaluate(page, QStringLiteral("window.open('/reels/popup/') === null"), QWebEngineScript::MainWorld).toBool());

    evaluate(page, QStringLiteral(
        "window.asked = {};"
        "Notification.requestPermission().then(function(p){ asked.notify = p; });"
        "navigator.geolocation.getCurrentPosition(function(){ asked.where = 'granted'; }, function(e){ asked.where = 'denied'; });"
        "navigator.mediaDevices.getUserMedia({video: true, audio: true})"
        "  .then(function(){ asked.media = 'granted'; }, function(e){ asked.media = e.name; });"),
             QWebEngineScript::MainWorld);
    QVERIFY(waitForScript(page, QStringLiteral("!!(asked.notify && asked.where && asked.media)"), 15000,
                            QWebEngineScript::MainWorld));
    QCOMPARE(evaluate(page, QStringLiteral("asked.notify"), QWebEngineScript::MainWorld).toString(), QStringLiteral("denied"));
    QCOMPARE(evaluate(page, QStringLiteral("asked.where"), QWebEngineScript::MainWorld).toString(), QStringLiteral("denied"));
    QVERIFY(evaluate(page, QStringLiteral("asked.media"), QWebEngineScript::MainWorld).toString() != QStringLiteral("granted"));
    feed.model()->closeBreak();
    QCOMPARE(feed.guard.strays, QStringList());
}

// A feed whose site does not answer shows the engine's error page; the
// cards and the keys' actions still work: Return jumps to the waiting session.
void BreakFeedTest::aFeedThatNeverLoads()
{
    Feed feed;
    BreakProvider gone = feed.shorts;
    gone.url = QUrl(QStringLiteral("http://127.0.0.1:9/shorts"));
    feed.f.windows->services().breakProviders = {gone, feed.reels};
    QStringList jumped;
    feed.f.windows->services().focusSession = [&](const QString& id) { jumped << id; };
    WindowSceneModel* model = feed.f.windows->open(WindowLaunchSpec::make())->model();
    QCOMPARE(model->breakProvider(), gone);
    model->openBreak();
    NavigatorController* controller = feed.f.env->workspace()->existingBreakNavigatorController(gone.url);
    QVERIFY(controller);
    QVERIFY(waitFor([&] { return controller->failure().has_value(); }, 20000));
    InboxRow row;
    row.kind = InboxRow::Kind::blocked;
    row.projectName = QStringLiteral("api");
    row.sessionId = QStringLiteral("s1");
    model->breakAnnounced({row});
    auto* overlay = qobject_cast<BreakOverlayView*>(feed.f.windows->window(model->id())->breakOverlay());
    QVERIFY(overlay);
    QCOMPARE(overlay->cards().size(), 1);
    model->breakCommit();
    QCOMPARE(jumped, QStringList{QStringLiteral("s1")});
    QVERIFY(!model->breakShowing());
}

QTEST_MAIN(BreakFeedTest)
#include "tst_BreakFeed.moc"
