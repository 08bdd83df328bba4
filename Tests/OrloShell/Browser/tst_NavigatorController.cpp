/*
 * Runs a NavigatorController against a ScriptedWebView, which records what the controller asks of
 * it and lets a test play the page's part. A test acts through the controller, plays back a
 * navigation, failure, crash or find answer, then compares the controller's published state with
 * the page's recorded calls. Those calls pile up from construction on, so tests clear the list or
 * look at its last entry. The last test installs a set of callbacks as the engine and checks which
 * requests go to them and which still reach the page.
 */
#include "OrloShell/Browser/NavigatorController.h"
#include "Support/Shell/ScriptedWebView.h"

#include <QSignalSpy>
#include <QTest>

using namespace orlo;
using test::ScriptedWebView;

namespace {

// Pairs the controller with its page: `s->` reaches the controller through operator->, while
// `s.page` reaches the scripted page behind it. The page pointer is a plain one, filled in by
// scriptedNavigator.
struct Scripted {
    ScriptedWebView* page = nullptr;
    std::shared_ptr<NavigatorController> controller;

    explicit Scripted(const std::optional<QUrl>& url = std::nullopt)
    {
        controller = test::scriptedNavigator("home", url, &page, false);
    }
    NavigatorController* operator->() const { return controller.get(); }
};

// Builds a refused connection for the given address. The address matters as well as the code: with
// port 3000 the message becomes "Nothing is listening on :3000", and retry goes back to this URL.
NavigatorLoadError refused(const QString& url)
{
    return NavigatorLoadError{QStringLiteral("net"), -102, QStringLiteral("Connection refused"), QUrl(url)};
}

} // namespace

// The browser panel's model against a scripted page: what it publishes for
// the page's reports, what it asks of the page, and how it routes to an
// alternate engine.
class NavigatorControllerTest : public QObject {
    Q_OBJECT

private slots:
    void loadsAndPublishes()
    {
        Scripted none;
        QCOMPARE(none->url(), std::nullopt);
        // With no starting address the page is left alone, so tests built without a URL begin with
        // an empty call list.
        QVERIFY(none.page->calls.isEmpty());

        Scripted started(QUrl("https://example.com/"));
        // The address is published as soon as the load is asked for, before the page reports
        // anything.
        QCOMPARE(started->url(), QUrl("https://example.com/"));
        QCOMPARE(started.page->calls, QStringList{"load https://example.com/"});
        QStringList navigated;
        started->onNavigated = [&](const QUrl& url, const std::optional<QString>& title) {
            navigated << url.toString() + " " + title.value_or("-");
        };
        started.page->back = true;
        started.page->navigate(QUrl("https://example.com/"), "Example");
        QCOMPARE(started->title(), QString("Example"));
        QVERIFY(started->canGoBack() && !started->isLoading());
        QCOMPARE(navigated, QStringList{"https://example.com/ Example"});

        // A blank page publishes no address and no title, and is no navigation.
        started->load(QUrl("about:blank"));
        // The published address goes at the load call itself, although the page is still asked to
        // load about:blank.
        QCOMPARE(started->url(), std::nullopt);
        QCOMPARE(started.page->calls.last(), QString("load about:blank"));
        started.page->navigate(QUrl("about:blank"), "ignored");
        QCOMPARE(started->title(), std::nullopt);
        // Still the one entry from example.com, so the blank page did not reach onNavigated.
        QCOMPARE(navigated.size(), 1);
    }

    void failures()
    {
        Scripted s(QUrl("http://localhost:3000/"));
        s->pageNavigationStarted();
        QVERIFY(s->isLoading());
        // A cancelled load ends the loading state but counts as no failure, so there is no error
        // to show.
        s->pageNavigationFailed(NavigatorLoadError::cancelled());
        QVERIFY(!s->isLoading());
        QCOMPARE(s->failure(), std::nullopt);

        s->pageNavigationStarted();
        s->pageNavigationFailed(refused("http://localhost:3000/"));
        QCOMPARE(s->failure()->message(), QString("Nothing is listening on :3000"));

        // Reload with nothing committed loads the published address again.
        s.page->calls.clear();
        s->reload();
        // Reload drops the old failure at once, without waiting for the page to report.
        QCOMPARE(s->failure(), std::nullopt);
        QCOMPARE(s.page->calls, QStringList{"load http://localhost:3000/"});

        // Retry goes to the failed address even after the address moved on.
        s->pageNavigationFailed(refused("http://localhost:3000/"));
        s->load(QUrl("https://example.com/"));
        s->pageNavigationFailed(refused("http://localhost:3000/"));
        s.page->calls.clear();
        s->retry();
        QCOMPARE(s.page->calls, QStringList{"load http://localhost:3000/"});

        // A download that fails is the page's failure.
        s->pageDownloadFailed(NavigatorLoadError{"net", -2, "Disk full", QUrl("https://example.com/big.iso")});
        // The message names the address carried by the error, not the published one, and ends with
        // the error's own description. Compare the refused connection above, which gets its own
        // wording.
        QCOMPARE(s->failure()->message(), QString::fromUtf8("Couldn't load https://example.com/big.iso — Disk full"));
    }

    // The first crash reloads silently; a second before a good load shows;
    // after a good load the next crash is silent again.
    void crashes()
    {
        Scripted s(QUrl("https://example.com/"));
        s.page->navigate(QUrl("https://example.com/"), "x");
        s.page->calls.clear();
        s->pageProcessEnded();
        QCOMPARE(s.page->calls, QStringList{"reload"});
        QCOMPARE(s->failure(), std::nullopt);
        // No navigation has been reported since the first crash, so this one becomes a failure
        // instead of another reload.
        s->pageProcessEnded();
        QCOMPARE(s->failure()->message(), QString::fromUtf8("Couldn't load https://example.com/ — This page's process crashed."));
        // A reported navigation renews the silent reload, and by the end of the next crash the
        // earlier failure is gone too.
        s.page->navigate(QUrl("https://example.com/"), "x");
        s->pageProcessEnded();
        QCOMPARE(s.page->calls.last(), QString("reload"));
        QCOMPARE(s->failure(), std::nullopt);
    }

    void zoom()
    {
        Scripted s;
        QSignalSpy zoomed(s.controller.get(), &NavigatorController::zoomChanged);
        // Zoom calls return whether anything changed; at 1.0 there is nothing to reset.
        QVERIFY(!s->resetZoom());
        QVERIFY(s->zoomPage(1));
        QCOMPARE(s.page->pageZoom, 1.15);
        // One step gave 1.15; twelve more are enough to run into the upper limit, where the zoom
        // stays at 3.0.
        for (int i = 0; i < 12; ++i)
            s->zoomPage(1);
        QCOMPARE(s->zoom(), 3.0);
        // Forget the signals from the steps so far, so that the count covers just the refused step
        // at the limit.
        zoomed.clear();
        QVERIFY(!s->zoomPage(1));
        QCOMPARE(zoomed.size(), 0);
        QVERIFY(s->resetZoom());
        QCOMPARE(s.page->pageZoom, 1.0);
    }

    void find()
    {
        Scripted s;
        s->showFindBar();
        QVERIFY(s->findBarShowing());
        // With no text to look for, the page is not asked at all.
        s->findNext(true);
        QVERIFY(s.page->finds.isEmpty());

        s->setFindText("needle");
        s->findNext(false);
        QCOMPARE(s.page->finds.size(), 1);
        // The argument of findNext means forward, so false must arrive at the page as a backward
        // search.
        QVERIFY(s.page->finds[0].backward);
        // The scripted page holds each find until the test calls its done, which lets answers come
        // late or out of step.
        s.page->finds[0].done(false);
        QVERIFY(s->findNotFound());

        // An answer for text edited since is dropped.
        s->findNext(true);
        s->setFindText("needles");
        // This answer belongs to "needle" while the text is now "needles". Had it been taken, true
        // would have cleared the not-found mark left by the first search.
        s.page->finds[1].done(true);
        QVERIFY(s->findNotFound());
        s->findNext(true);
        s.page->finds[2].done(true);
        QVERIFY(!s->findNotFound());

        s->findNext(true);
        s->closeFindBar();
        // The bar closed while this find was pending, so its "not found" must not mark the closed
        // bar.
        s.page->finds[3].done(false);
        QVERIFY(!s->findBarShowing() && !s->findNotFound());
        QCOMPARE(s.page->calls.last(), QString("clear selection"));
        // Closing the bar keeps the text.
        QCOMPARE(s->findText(), QString("needles"));

        // A find of the page after the controller is gone changes nothing.
        s->findNext(true);
        // Take the callback out before the controller goes, so calling it does not depend on the
        // page pointer afterwards. There is nothing left to compare: the test passes if the late
        // call does no harm.
        auto late = s.page->finds.last().done;
        s.controller.reset();
        late(false);
    }

    void devices()
    {
        Scripted s(QUrl("https://example.com/"));
        // Rotation needs a device; without one the call changes nothing.
        s->rotateDevice();
        QVERIFY(!s->isDeviceRotated());
        s->setDevice(NavigatorDevice::iPhone16Pro());
        QCOMPARE(s.page->userAgent, NavigatorDevice::iPhone16Pro().userAgent);
        // The reload comes after the user agent is set, so the page is fetched again under the new
        // one.
        QCOMPARE(s.page->calls.last(), QString("reload"));
        s->rotateDevice();
        QVERIFY(s->isDeviceRotated());
        s->setPageTint(NavigatorPageTint{NavigatorTintColor{0, 0, 0}, std::nullopt});
        // The spy starts after the first tint, so it counts just the second, equal one, which must
        // not signal a change.
        QSignalSpy changed(s.controller.get(), &NavigatorController::changed);
        s->setPageTint(NavigatorPageTint{NavigatorTintColor{0, 0, 0}, std::nullopt});
        QCOMPARE(changed.size(), 0);
        // Choosing a device, even the same one, returns it to upright but keeps the page's tint.
        s->setDevice(NavigatorDevice::iPhone16Pro());
        QVERIFY(!s->isDeviceRotated());
        QVERIFY(s->pageTint());
        // Going back to no device clears both the tint and the user agent override.
        s->setDevice(std::nullopt);
        QCOMPARE(s->pageTint(), std::nullopt);
        QCOMPARE(s.page->userAgent, std::nullopt);
    }

    void mediaAndPopups()
    {
        Scripted s;
        s->pauseMedia();
        QVERIFY(s.page->paused);
        s->resumeMedia();
        QVERIFY(!s.page->paused);
        s->exitFullscreen();
        s->dismissPopup();
        // Pausing and resuming show up in the page's flag and not in its calls, hence two entries
        // in all.
        QCOMPARE(s.page->calls, (QStringList{"exit full screen", "dismiss popup"}));
    }

    // Which navigations the page may make, and which links leave for the
    // desktop: only a mail link the user clicked in a main frame.
    void navigationRule_data()
    {
        // `allowed` is the returned answer and `handedOut` says whether the link goes to
        // openExternally. A clicked mail link is refused as a navigation and handed out; the other
        // refused rows are simply dropped.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("clicked");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("handedOut");
        QTest::newRow("web") << "https://example.com/" << true << true << false << true << false;
        QTest::newRow("data") << "data:text/html,hi" << false << false << false << true << false;
        QTest::newRow("pinned, remote") << "https://example.com/" << true << true << true << false << false;
        QTest::newRow("pinned, loopback") << "http://127.0.0.1:8000/" << true << true << true << true << false;
        QTest::newRow("pinned, https localhost") << "https://localhost/" << false << true << true << true << false;
        QTest::newRow("mail, clicked") << "mailto:a@example.com" << true << true << false << false << true;
        QTest::newRow("mail, by script") << "mailto:a@example.com" << false << true << false << false << false;
        QTest::newRow("mail, in a frame") << "mailto:a@example.com" << true << false << false << false << false;
        QTest::newRow("file, clicked") << "file:///etc/passwd" << true << true << false << false << false;
        QTest::newRow("program scheme, clicked") << "vscode://open?x" << true << true << false << false << false;
        QTest::newRow("telephone, clicked") << "tel:123" << true << true << false << false << false;
        QTest::newRow("no scheme") << "relative/path" << true << true << false << false << false;
    }
    void navigationRule()
    {
        QFETCH(QString, url);
        QFETCH(bool, clicked);
        QFETCH(bool, mainFrame);
        QFETCH(bool, pinned);
        QFETCH(bool, allowed);
        QFETCH(bool, handedOut);
        Scripted s;
        QList<QUrl> external;
        s->openExternally = [&](const QUrl& link) { external << link; };
        if (pinned)
            s->pin = PanelPin{};
        // The question has a side effect: asking it is what hands a mail link out, so it is asked
        // once per row and the links are counted afterwards.
        QCOMPARE(s->allowsNavigation(QUrl(url), clicked, mainFrame), allowed);
        QCOMPARE(external.size(), handedOut ? 1 : 0);
    }

    void alternateEngine()
    {
        Scripted s(QUrl("https://example.com/"));
        QStringList engine;
        // Just the four basic commands are set at first; the optional ones stay empty to show what
        // the controller does without them.
        NavigatorEngineCommands commands;
        commands.load = [&](const QUrl& url) { engine << "load " + url.toString(); };
        commands.goBack = [&] { engine << "back"; };
        commands.goForward = [&] { engine << "forward"; };
        commands.reload = [&] { engine << "reload"; };
        QVERIFY(!s->canBeDriven());
        QWidget view;
        s->installAlternateBrowser(&view, commands);
        QVERIFY(s->canBeDriven());
        QVERIFY(!s->hasDeveloperTools());
        // The page is told to stop once another engine takes over.
        QCOMPARE(s.page->calls.last(), QString("stop"));

        QStringList navigated;
        s->onNavigated = [&](const QUrl& url, const std::optional<QString>& title) {
            navigated << url.toString() + " " + title.value_or("-");
        };
        QSignalSpy changed(s.controller.get(), &NavigatorController::changed);
        // An empty argument means "no news" and leaves the published value as it was, so a report
        // with nothing in it signals no change.
        s->updateAlternateBrowserState(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        QCOMPARE(changed.size(), 0);
        s->updateAlternateBrowserState(QUrl("https://b.test/"), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        QCOMPARE(s->url(), QUrl("https://b.test/"));
        QVERIFY(navigated.isEmpty());
        s->updateAlternateBrowserState(std::nullopt, QString("B"), true, std::nullopt, std::nullopt);
        QCOMPARE(s->url(), QUrl("https://b.test/"));
        s->updateAlternateBrowserState(QUrl("https://b.test/"), std::nullopt, std::nullopt, std::nullopt, false);
        QCOMPARE(navigated, QStringList{"https://b.test/ B"});
        // The blank page rule holds for this engine too: address and title are dropped, even
        // though a title was given, and no navigation is counted.
        s->updateAlternateBrowserState(QUrl("about:blank"), QString("Blank"), std::nullopt, std::nullopt, false);
        QCOMPARE(s->url(), std::nullopt);
        QCOMPARE(s->title(), std::nullopt);
        QCOMPARE(navigated.size(), 1);

        s->reportAlternateBrowserFailure("The cookie jar is locked.");
        QCOMPARE(s->failure()->message(), QString("The cookie jar is locked."));
        s->retry();
        s->goBack();
        s->zoomPage(1);
        s->setDevice(NavigatorDevice::iPhoneSE());
        s->showDeveloperTools();
        // Traced: retry gives "reload", goBack gives "back", and setDevice gives the second
        // "reload". Zoom and developer tools add nothing, as their commands are not set.
        QCOMPARE(engine, (QStringList{"reload", "back", "reload"}));
        // Without a setZoom command the zoom still lands on the scripted page.
        QCOMPARE(s.page->pageZoom, 1.15);

        // The optional members, once given.
        std::optional<NavigatorDeviceEmulation> emulated;
        QList<double> zooms;
        int emulations = 0;
        commands.setDeviceEmulation = [&](const std::optional<NavigatorDeviceEmulation>& e) {
            emulated = e;
            ++emulations;
        };
        commands.setZoom = [&](double z) { zooms << z; };
        commands.showDevTools = [&] { engine << "tools"; };
        // This engine answers inside the call itself, so the controller has to cope with done
        // running before its findNext returns.
        commands.find = [&](const QString& text, bool backward, std::function<void(bool)> done) {
            engine << "find " + text + (backward ? " back" : "");
            done(false);
        };
        s->installAlternateBrowser(&view, commands);
        QVERIFY(s->hasDeveloperTools());
        s->showDeveloperTools();
        s->zoomPage(1);
        // The step goes on from the 1.15 reached before the second install, so the engine gets
        // 1.25. One entry also shows that installing sent no zoom by itself.
        QCOMPARE(zooms, QList<double>{1.25});
        s->setDeviceFitScale(0.5);
        QCOMPARE(emulated->scale, 0.5);
        s->setDeviceFitScale(0.5);
        // The iPhone SE chosen earlier is still in force, so the first scale is sent; the same
        // scale again is not.
        QCOMPARE(emulations, 1);
        s->rotateDevice();
        QVERIFY(emulated->landscape);
        s->setDevice(std::nullopt);
        // Dropping the device sends the engine an empty emulation, which switches it off.
        QCOMPARE(emulated, std::nullopt);
        s->setFindText("x");
        s->findNext(false);
        QCOMPARE(engine.last(), QString("find x back"));
        QVERIFY(s->findNotFound());
        QWidget tools;
        s->installAlternateDeveloperTools(&tools);
        QVERIFY(s->hasDockedDeveloperTools());
        s->hideAlternateDeveloperTools();
        QVERIFY(!s->alternateDeveloperToolsView());
    }
};

// The alternate engine test creates QWidgets, which need a QApplication, so the guiless main would
// not do here.
QTEST_MAIN(NavigatorControllerTest)
#include "tst_NavigatorController.moc"
