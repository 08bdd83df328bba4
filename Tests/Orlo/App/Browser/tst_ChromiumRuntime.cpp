// The application's side of the engine on a private X display: a browser
// panel's controller gets a page on chromium in its identity's jar, publishes
// what the page shows, emulates a device and samples the page's colours on
// it, shows the panel's floating bars above it, and its page stops when the
// panel goes.

#include "Orlo/App/Browser/ChromiumRuntime.h"
#include "Orlo/UI/Browser/LauncherList.h"
#include "Orlo/UI/Browser/NavigatorErrorOverlay.h"
#include "Orlo/UI/Browser/NavigatorFindBar.h"
#include "Orlo/UI/Browser/NavigatorPanel.h"
#include "Orlo/UI/Browser/NavigatorToolbar.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "OrloShell/Browser/SuggestClient.h"
#include "Support/App/EnginePanel.h"
#include "Support/LoopbackSite.h"
#include "Support/PictureFolder.h"
#include "Support/Shell/ScriptedWebView.h"
#include "Support/XdotoolDriving.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;
using orlo::test::evaluate;

namespace {

// The screen's colour at a point of a widget, as the X server shows it.
QColor shownAt(QWidget* widget, QPoint point)
{
    const QPoint global = widget->mapToGlobal(point);
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

} // namespace

class ChromiumRuntimeTest : public QObject {
    Q_OBJECT

    const QString modulePath = QFileInfo(QStringLiteral(ORLO_APP_BINARY)).absolutePath() + QStringLiteral("/libOrloChromium.so");
    test::PictureFolder m_pictures;

    // A panel on the engine asked for a port nothing listens on, shown with
    // its overlay in a window, the addresses it records kept.
    struct RefusedPanel {
        QTemporaryDir support;
        quint16 refused = 0;
        QString address;
        std::optional<ChromiumRuntime> runtime;
        std::unique_ptr<NavigatorController> controller;
        QStringList recorded;
        QWidget window;
        NavigatorPanel* panel = nullptr;

        // Something listens on the refused port now, with a page titled "Up".
        bool serve(test::LoopbackSite& site) const
        {
            site.respond = [](const test::LoopbackSite::Request&) { return test::LoopbackSite::Response::html("<title>Up</title>"); };
            return site.listenOn(refused);
        }
    };

    void openRefused(RefusedPanel& p)
    {
        QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        {
            test::LoopbackSite closed;
            QVERIFY(closed.start());
            p.refused = closed.port();
        }
        p.address = QStringLiteral("http://127.0.0.1:%1/app").arg(p.refused);
        p.runtime.emplace(p.support.path(), modulePath);
        QVERIFY(p.runtime->ensureInitialized());
        p.controller = std::make_unique<NavigatorController>(std::make_unique<test::ScriptedWebView>(), "alice", QUrl(p.address));
        p.controller->onNavigated = [&p](const QUrl& url, const std::optional<QString>&) { p.recorded << url.toString(); };
        p.runtime->attach(p.controller.get());
        p.window.setGeometry(0, 0, 800, 600);
        p.panel = new NavigatorPanel(p.controller.get(), {}, {}, nullptr, &p.window);
        p.panel->resize(800, 600);
        p.window.show();
    }

private slots:
    void cleanup() { m_pictures.noteResult(); }

    // Ids a folder name would merge keep jars of their own.
    void identitiesKeepJarsApart()
    {
        ChromiumRuntime runtime("/support", modulePath);
        QSet<QString> folders;
        for (const QString id : {"a b", "a/b", "a_b", "home"}) {
            const QString folder = runtime.jarFolder(id);
            QVERIFY2(folder.startsWith("/support/Chromium-Keychain-v2/identity-"), qPrintable(folder));
            QVERIFY2(!folder.mid(folder.lastIndexOf('/') + 1).contains(' '), qPrintable(folder));
            folders.insert(folder);
        }
        QCOMPARE(folders.size(), 4);
    }

    void aPanelRunsOnTheEngineUntilItCloses()
    {
        if (!test::engineCaseRunsHere("aPanelRunsOnTheEngineUntilItCloses"))
            return;
        QTemporaryDir support;
        QDir().mkpath(support.path() + "/Chromium/old");
        test::LoopbackSite site;
        site.respond = [](const test::LoopbackSite::Request&) {
            return test::LoopbackSite::Response::html("<title>Engine page</title><h1>On chromium</h1>");
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QVERIFY2(!QFileInfo::exists(support.path() + "/Chromium"), "the older layout's folder stays");
        QCOMPARE(QFileInfo(runtime.profileRoot()).permissions() & 0x0077, QFileDevice::Permissions());

        QWidget window;
        auto controller = test::showOnEngine(runtime, window, site.url("/start"));
        QVERIFY(controller->canBeDriven());
        QTRY_COMPARE_WITH_TIMEOUT(controller->title().value_or(QString()), QString("Engine page"), 20000);
        QCOMPARE(controller->url(), std::optional<QUrl>(QUrl(site.url("/start"))));
        QVERIFY(runtime.browserHandle(controller.get()) != nullptr);

        // Find runs in the page; a word it lacks says so.
        controller->showFindBar();
        bool answered = false;
        connect(controller.get(), &NavigatorController::findNotFoundChanged, this, [&answered] { answered = true; });
        controller->setFindText("chromium");
        controller->findNext(true);
        QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
        QVERIFY(!controller->findNotFound());
        controller->setFindText("zebra");
        controller->findNext(true);
        QTRY_VERIFY_WITH_TIMEOUT(controller->findNotFound(), 5000);

        // Pinned, the page goes to loopback pages only.
        runtime.applyPin(controller.get(), PanelPin{});
        QVERIFY(controller->pinFilter);
        controller->load(QUrl("http://example.com/"));
        controller->load(QUrl(site.url("/pinned")));
        QTRY_COMPARE_WITH_TIMEOUT(controller->url(), std::optional<QUrl>(QUrl(site.url("/pinned"))), 10000);
        runtime.applyPin(controller.get(), std::nullopt);
        QVERIFY(!controller->pinFilter);

        // A closed panel's page stops, and with it the jar's process.
        const QString lock = runtime.jarFolder("alice") + "/SingletonLock";
        QVERIFY(QFileInfo(lock).isSymLink());
        controller.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo(lock).isSymLink(), 10000);

        // Removing an identity ends its pages and deletes its jar.
        auto other = std::make_unique<NavigatorController>(std::make_unique<test::ScriptedWebView>(), "bob", QUrl(site.url("/bob")));
        runtime.attach(other.get());
        other->alternateBrowserView()->setParent(&window);
        other->alternateBrowserView()->show();
        QTRY_COMPARE_WITH_TIMEOUT(other->title().value_or(QString()), QString("Engine page"), 20000);
        std::optional<bool> removed;
        runtime.removeJar("bob", [&removed](bool done) { removed = done; });
        QTRY_VERIFY_WITH_TIMEOUT(removed.has_value(), 10000);
        QVERIFY(*removed);
        QVERIFY(!QFileInfo::exists(runtime.jarFolder("bob")));
    }

    // An address asked for while chromium still starts (typed on a new
    // panel's start page at once) is the page's first once it is live.
    void anAddressAskedForBeforeThePageIsLiveLoads()
    {
        if (!test::engineCaseRunsHere("anAddressAskedForBeforeThePageIsLiveLoads"))
            return;
        QTemporaryDir support;
        test::LoopbackSite site;
        site.respond = [](const test::LoopbackSite::Request&) {
            return test::LoopbackSite::Response::html("<title>Typed early</title><h1>Here</h1>");
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QWidget window;
        auto controller = test::showOnEngine(runtime, window, QString());
        QVERIFY(controller->alternateBrowserView());
        controller->load(QUrl(site.url("/early")));
        QTRY_COMPARE_WITH_TIMEOUT(controller->title().value_or(QString()), QString("Typed early"), 20000);
        QCOMPARE(controller->url(), std::optional<QUrl>(QUrl(site.url("/early"))));
        QCOMPARE(site.requestsFor("/early").size(), 1);
    }

    // The device menu on an engine page: the page sees the device's viewport,
    // pixel ratio and user agent, zoomed with the page zoom; its colour comes
    // back as the tint; without the device the page is its own size again.
    void anEmulatedDeviceReachesThePage()
    {
        if (!test::engineCaseRunsHere("anEmulatedDeviceReachesThePage"))
            return;
        QTemporaryDir support;
        test::LoopbackSite site;
        site.respond = [](const test::LoopbackSite::Request&) {
            return test::LoopbackSite::Response::html(
                "<title>Tinted</title><meta name='viewport' content='width=device-width'><body style='margin:0;background:rgb(200, 30, 60)'><h1>A phone page</h1></body>");
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QWidget window;
        auto controller = test::showOnEngine(runtime, window, site.url("/phone"));
        QTRY_COMPARE_WITH_TIMEOUT(controller->title().value_or(QString()), QString("Tinted"), 20000);
        void* handle = runtime.browserHandle(controller.get());
        const auto seen = [&runtime, handle] {
            return evaluate(runtime, handle, "[innerWidth, +devicePixelRatio.toFixed(2), navigator.userAgent].join(' ')").toString();
        };
        const QString own = seen();
        QVERIFY2(own.startsWith("600 1 ") && !own.contains("iPhone"), qPrintable(own));
        QVERIFY(!controller->pageTint());

        // In a panel that shows the phone at half its size.
        controller->setDeviceFitScale(0.5);
        controller->setDevice(NavigatorDevice::iPhone16Pro());
        QTRY_COMPARE_WITH_TIMEOUT(seen(), "402 3 " + NavigatorDevice::iPhone16Pro().userAgent, 10000);
        QVERIFY(evaluate(runtime, handle, "matchMedia('(pointer: coarse)').matches").toBool());
        const NavigatorTintColor red{200 / 255.0, 30 / 255.0, 60 / 255.0};
        QTRY_COMPARE_WITH_TIMEOUT(controller->pageTint(), std::optional(NavigatorPageTint{red, red}), 10000);

        // Rotated, and zoomed: bigger CSS pixels on the same screen.
        controller->rotateDevice();
        QTRY_COMPARE_WITH_TIMEOUT(seen(), "750 3 " + NavigatorDevice::iPhone16Pro().userAgent, 10000);
        QVERIFY(controller->zoomPage(2));
        QTRY_COMPARE_WITH_TIMEOUT(seen(), "600 3.75 " + NavigatorDevice::iPhone16Pro().userAgent, 10000);
        test::xdo::snapshot("engine-device-zoomed");

        // Off: the page's own size and user agent, magnified by the zoom
        // (chromium lays an emulated page out smaller only), also after a
        // reload; zoomed out, smaller CSS pixels.
        controller->setDevice(std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(seen(), own, 10000);
        QVERIFY(!controller->pageTint());
        const auto magnified = [&runtime, handle] { return evaluate(runtime, handle, "visualViewport.scale").toDouble(); };
        QTRY_COMPARE_WITH_TIMEOUT(magnified(), 1.25, 10000);
        controller->reload();
        QTest::qWait(1000);
        QTRY_COMPARE_WITH_TIMEOUT(magnified(), 1.25, 10000);
        controller->resetZoom();
        QTRY_COMPARE_WITH_TIMEOUT(magnified(), 1.0, 10000);
        QVERIFY(controller->zoomPage(-1));
        QTRY_COMPARE_WITH_TIMEOUT(seen(), "706 0.85 " + own.section(' ', 2), 10000);
        QVERIFY(controller->resetZoom());
        QTRY_COMPARE_WITH_TIMEOUT(seen(), own, 10000);
    }

    // The find bar and the address field's list float above an engine page,
    // whose window would otherwise cover them, and take clicks there.
    void floatingBarsShowAboveThePage()
    {
        if (!test::engineCaseRunsHere("floatingBarsShowAboveThePage"))
            return;
        // As in the application's window.
        QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        QTemporaryDir support;
        test::LoopbackSite site;
        site.respond = [](const test::LoopbackSite::Request& request) {
            return test::LoopbackSite::Response::html(request.path() == "/guide" ? QByteArray("<title>Guide</title>")
                                                                               : QByteArray("<title>Red</title><body style='background:rgb(255, 0, 0)'>"));
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        auto controller = std::make_unique<NavigatorController>(std::make_unique<test::ScriptedWebView>(), "alice",
                                                                QUrl(site.url("/red")));
        runtime.attach(controller.get());
        NavigatorPanelInputs inputs;
        inputs.favorites = {{site.url("/guide"), "User Guide"}};
        // A panel inside the window, as in a workspace.
        QWidget window;
        window.setGeometry(0, 0, 840, 640);
        auto* frame = new QWidget(&window);
        frame->setGeometry(20, 20, 800, 600);
        NavigatorPanel panel(controller.get(), inputs, {}, nullptr, frame);
        panel.resize(800, 600);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(controller->title().value_or(QString()), QString("Red"), 20000);
        QWidget* page = controller->alternateBrowserView();
        QTRY_COMPARE_WITH_TIMEOUT(shownAt(page, page->rect().center()), QColor(Qt::red), 10000);

        controller->showFindBar();
        NavigatorFindBar* findBar = panel.findBar();
        QTRY_VERIFY(findBar->isVisible());
        QTest::qWait(300);
        test::xdo::snapshot("engine-find-bar");
        QVERIFY(page->geometry().intersects(QRect(page->mapFrom(&panel, findBar->pos()), findBar->size())));
        QCOMPARE_NE(shownAt(findBar, findBar->rect().center() + QPoint(0, 6)), QColor(Qt::red));
        // It moves with the panel.
        const QPoint placed = findBar->mapToGlobal(QPoint());
        frame->move(frame->pos() + QPoint(10, 0));
        QCOMPARE(findBar->mapToGlobal(QPoint()), placed + QPoint(10, 0));
        // Its close button answers a click the X server sends.
        const QPoint close = findBar->mapToGlobal(QPoint(findBar->width() - 18, findBar->height() / 2));
        QCOMPARE(test::xdo::run({"mousemove", QString::number(close.x()), QString::number(close.y()), "click", "1"}), 0);
        QTRY_VERIFY(!controller->findBarShowing());

        // The list under the address field, over the page; a click on its
        // row opens the favourite.
        QLineEdit* omnibox = panel.toolbar()->omnibox();
        const QPoint field = omnibox->mapToGlobal(omnibox->rect().center());
        QCOMPARE(test::xdo::run({"mousemove", QString::number(field.x()), QString::number(field.y()), "click", "1"}), 0);
        QTRY_VERIFY(omnibox->hasFocus());
        omnibox->selectAll();
        QCOMPARE(test::xdo::run({"type", "--delay", "20", "Guide"}), 0);
        QTRY_VERIFY(panel.dropdown()->isVisible());
        QTest::qWait(300);
        test::xdo::snapshot("engine-address-list");
        LauncherList* list = panel.dropdownList();
        QCOMPARE_NE(shownAt(list, list->rowRect(1).center()), QColor(Qt::red));
        const QPoint row = list->mapToGlobal(list->rowRect(1).center());
        QCOMPARE(test::xdo::run({"mousemove", QString::number(row.x()), QString::number(row.y()), "click", "1"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(controller->title().value_or(QString()), QString("Guide"), 10000);
    }

    // A page whose renderer ends after a finished load comes back once,
    // showing nothing; ending again before its reload finished, it says so and
    // is not reloaded again: whether the reload's document had come (and
    // never finished) or nothing had come yet.
    void aCrashedPageComesBackOnceThenSaysSo_data()
    {
        QTest::addColumn<bool>("reloadAnswered");
        QTest::newRow("the reload's document shown, still loading") << true;
        QTest::newRow("the reload not answered yet") << false;
    }

    void aCrashedPageComesBackOnceThenSaysSo()
    {
        const QByteArray row = QByteArray("aCrashedPageComesBackOnceThenSaysSo:") + QTest::currentDataTag();
        if (!test::engineCaseRunsHere(row.constData()))
            return;
        QFETCH(bool, reloadAnswered);
        QTemporaryDir support;
        test::LoopbackSite site;
        // The first answer is whole; the reload's never ends, or never comes.
        site.respond = [&site, reloadAnswered](const test::LoopbackSite::Request&) {
            if (site.requests.size() > 1 && !reloadAnswered)
                return test::LoopbackSite::Response{0, {}, {}};
            test::LoopbackSite::Response response = test::LoopbackSite::Response::html(
                site.requests.size() > 1 ? "<title>Again</title><h1>Reloaded</h1>" : "<title>Again</title><h1>Here</h1>");
            response.stalls = site.requests.size() > 1;
            return response;
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QWidget window;
        auto controller = test::showOnEngine(runtime, window, site.url("/again"));
        const QString profile = runtime.jarFolder("alice");
        const auto state = [&] {
            const std::optional<NavigatorFailure> failure = controller->failure();
            return QStringLiteral("the site got %1 requests; the controller: loading %2, title \"%3\", failure \"%4\"; renderers now: %5")
                .arg(site.requestsFor("/again").size())
                .arg(controller->isLoading())
                .arg(controller->title().value_or(QString()), failure ? failure->message() : QString(),
                     test::renderersUnder(profile).join(' '));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(controller->title() == "Again" && !controller->isLoading(), qPrintable(state()), 20000);
        // The documents the page's renderer runs, as its own session tells:
        // a renderer that runs one is there to be killed.
        struct Contexts {
            QStringList origins;
        } contexts;
        void* handle = runtime.browserHandle(controller.get());
        void* registration = runtime.observeDevTools(handle, &contexts, [](void* ctx, const char* bytes, size_t length) {
            const QJsonObject message = QJsonDocument::fromJson(QByteArray(bytes, qsizetype(length))).object();
            if (message.value("method").toString() == "Runtime.executionContextCreated")
                static_cast<Contexts*>(ctx)->origins.append(
                    message["params"]["context"]["origin"].toString() + " " + message["params"]["context"]["auxData"]["frameId"].toString());
        });
        QVERIFY(registration);
        const auto unobserve = qScopeGuard([&] { runtime.unobserveDevTools(registration); });
        QVERIFY(runtime.sendDevTools(handle, R"({"id":901,"method":"Runtime.enable"})"));
        QTRY_VERIFY2_WITH_TIMEOUT(!contexts.origins.isEmpty(), "no document of the page was told", 10000);
        QStringList killed;
        const auto kill = [&] {
            killed = test::renderersUnder(profile);
            for (const QString& pid : killed)
                QProcess::execute("kill", {"-9", pid});
            contexts.origins.clear();
            return !killed.isEmpty();
        };
        QVERIFY2(kill(), qPrintable(state()));
        QTRY_VERIFY2_WITH_TIMEOUT(site.requestsFor("/again").size() == 2, qPrintable(state()), 15000);
        QVERIFY2(!controller->failure(), qPrintable(state()));
        // The reload's renderer runs a document: the site's (its answer
        // shown) or the empty one a frame starts with (no answer yet).
        const QString origin = QUrl(site.url("/")).adjusted(QUrl::RemovePath).toString();
        const auto reloadRuns = [&] {
            for (const QString& context : std::as_const(contexts.origins))
                if (reloadAnswered ? context.startsWith(origin + ' ') : !context.startsWith(origin + ' '))
                    return true;
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(reloadRuns() && controller->isLoading(),
                                  qPrintable(state() + "; documents since the kill: " + contexts.origins.join(", ")), 15000);
        QVERIFY2(kill(), qPrintable(state()));
        QTRY_VERIFY2_WITH_TIMEOUT(controller->failure().has_value(),
                                  qPrintable(state() + "; killed: " + killed.join(' ')), 15000);
        QCOMPARE(controller->failure()->message(), "Couldn't load " + site.url("/again") + QString::fromUtf8(" \u2014 This page's process crashed."));
        QVERIFY2(!controller->isLoading(), qPrintable(state()));
        // It stays so: not reloaded, not loading.
        QTest::qWait(2000);
        QVERIFY2(site.requestsFor("/again").size() == 2 && controller->failure() && !controller->isLoading(), qPrintable(state()));
    }

    // A load that fails on the engine shows the panel's overlay, not the
    // engine's own error page, and is not recorded as a page the panel
    // showed; Retry loads it again.
    void aFailedLoadShowsTheOverlay()
    {
        if (!test::engineCaseRunsHere("aFailedLoadShowsTheOverlay"))
            return;
        RefusedPanel refusedPanel;
        openRefused(refusedPanel);
        if (QTest::currentTestFailed())
            return;
        const quint16 refused = refusedPanel.refused;
        const QString& address = refusedPanel.address;
        NavigatorController* controller = refusedPanel.controller.get();
        const QStringList& recorded = refusedPanel.recorded;
        NavigatorPanel& panel = *refusedPanel.panel;
        QTRY_VERIFY_WITH_TIMEOUT(controller->failure().has_value(), 20000);
        QCOMPARE(controller->failure()->message(), QStringLiteral("Nothing is listening on :%1").arg(refused));
        QCOMPARE(controller->failure()->url(), std::optional<QUrl>(QUrl(address)));
        QTRY_VERIFY_WITH_TIMEOUT(!controller->isLoading(), 10000);
        QVERIFY2(recorded.isEmpty(), qPrintable(recorded.join(' ')));
        QTRY_VERIFY(!controller->alternateBrowserView()->isVisible());
        QTest::qWait(500);
        test::xdo::snapshot("engine-load-failure-light");
        QGuiApplication::primaryScreen()->grabWindow(0).save(m_pictures.path("engine-load-failure-light.png"));
        // The same in the dark.
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(30, 30, 32));
        dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
        dark.setColor(QPalette::Base, QColor(24, 24, 26));
        dark.setColor(QPalette::Text, QColor(235, 235, 240));
        dark.setColor(QPalette::Button, QColor(50, 50, 54));
        dark.setColor(QPalette::ButtonText, QColor(235, 235, 240));
        QApplication::setPalette(dark);
        QTest::qWait(500);
        QGuiApplication::primaryScreen()->grabWindow(0).save(m_pictures.path("engine-load-failure-dark.png"));
        // Where the page lies, no white of the engine's own error page.
        const QPoint middle = panel.mapToGlobal(QPoint(400, 450));
        const QColor shown = QGuiApplication::primaryScreen()->grabWindow(0, middle.x(), middle.y(), 1, 1).toImage().pixelColor(0, 0);
        QVERIFY2(shown.lightness() < 100, qPrintable(shown.name()));

        // Something listens now: Retry loads the address.
        test::LoopbackSite site;
        QVERIFY(refusedPanel.serve(site));
        controller->retry();
        // The page is recorded once its load has ended.
        QTRY_VERIFY_WITH_TIMEOUT(controller->title() == "Up" && !controller->isLoading(), 15000);
        QVERIFY(!controller->failure());
        QTRY_VERIFY(controller->alternateBrowserView()->isVisible());
        QCOMPARE(recorded.value(0), address);
    }

    // Chromium reloads its error page by itself, at growing intervals: once
    // the server listens, without Retry, the page it loads ends the failure,
    // the overlay goes and the page is recorded as shown.
    void aPageChromiumReloadsByItselfEndsTheFailure()
    {
        if (!test::engineCaseRunsHere("aPageChromiumReloadsByItselfEndsTheFailure"))
            return;
        RefusedPanel refusedPanel;
        openRefused(refusedPanel);
        if (QTest::currentTestFailed())
            return;
        NavigatorController* controller = refusedPanel.controller.get();
        QTRY_VERIFY_WITH_TIMEOUT(controller->failure().has_value(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller->isLoading(), 10000);

        test::LoopbackSite site;
        QVERIFY(refusedPanel.serve(site));
        // Chromium's next reload (1, 5, 30 s after the failures before).
        QTRY_VERIFY_WITH_TIMEOUT(!site.requestsFor("/app").isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(controller->title() == "Up" && !controller->isLoading(), 15000);
        QVERIFY2(!controller->failure(), qPrintable(controller->failure()->message()));
        QTRY_VERIFY(controller->alternateBrowserView()->isVisible());
        QCOMPARE(refusedPanel.recorded.value(0), refusedPanel.address);
    }

    // A jar chromium on another computer holds (its lock names another host)
    // is not opened: the panel says so with Retry, no window of chromium's
    // asks the user anything, and nothing is started again and again; with
    // the lock gone, Retry loads the page.
    void aJarHeldElsewhereAsksForRetry()
    {
        if (!test::engineCaseRunsHere("aJarHeldElsewhereAsksForRetry"))
            return;
        QTemporaryDir support;
        test::LoopbackSite site;
        site.respond = [](const test::LoopbackSite::Request&) { return test::LoopbackSite::Response::html("<title>Opened</title>"); };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QVERIFY(QDir().mkpath(runtime.jarFolder("alice")));
        const QString lock = runtime.jarFolder("alice") + "/SingletonLock";
        QVERIFY(QFile::link("another-host.example-4242", lock));
        QWidget window;
        auto controller = test::showOnEngine(runtime, window, site.url("/"));
        QTRY_VERIFY_WITH_TIMEOUT(controller->failure().has_value(), 20000);
        QCOMPARE(controller->failure()->message(),
                 "Couldn't load " + site.url("/") + QString::fromUtf8(" \u2014 Couldn't open this identity's browser storage. Check available "
                                                                      "disk space and permissions, then retry."));
        QTest::qWait(3000);
        QCOMPARE(test::xdo::output({"search", "--onlyvisible", "--class", "^chromium"}), QString());
        QVERIFY2(test::renderersUnder(runtime.jarFolder("alice")).isEmpty(), "chromium was started on the jar");
        QVERIFY(site.requests.isEmpty());

        QVERIFY(QFile::remove(lock));
        controller->retry();
        QTRY_COMPARE_WITH_TIMEOUT(controller->title().value_or(QString()), QString("Opened"), 20000);
        QVERIFY(!controller->failure());
        runtime.flushCookiesBeforeExit();
    }

    // Retry after a jar held elsewhere puts the page in its panel as a first
    // start does: the page's chromium window, once the panel has been
    // switched away from and back, lies within the panel's page area, at its
    // size. Three tries, each in a fresh run.
    void retryPutsThePageInItsPanel_data()
    {
        QTest::addColumn<int>("attempt");
        for (int attempt = 1; attempt <= 3; ++attempt)
            QTest::newRow(qPrintable(QStringLiteral("try %1").arg(attempt))) << attempt;
    }
    void retryPutsThePageInItsPanel()
    {
        QFETCH(int, attempt);
        if (!test::engineCaseRunsHere(qPrintable(QStringLiteral("retryPutsThePageInItsPanel:try %1").arg(attempt)), 180000, QSize(1280, 900)))
            return;
        // A window manager frames chromium's window as it first shows.
        QProcess manager;
        manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(manager.waitForStarted(), "openbox did not start");
        const auto stopManager = qScopeGuard([&] {
            manager.terminate();
            manager.waitForFinished(5000);
        });
        QTRY_VERIFY2_WITH_TIMEOUT([] {
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            xprop.waitForFinished(5000);
            return xprop.readAllStandardOutput().contains("window id");
        }(), "openbox never took the display", 15000);
        QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        QTemporaryDir support;
        test::LoopbackSite site;
        site.respond = [](const test::LoopbackSite::Request&) {
            return test::LoopbackSite::Response::html("<title>Retried page</title><body style='background:#36c'><h1>Here</h1>");
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QVERIFY(QDir().mkpath(runtime.jarFolder("alice")));
        const QString lock = runtime.jarFolder("alice") + "/SingletonLock";
        QVERIFY(QFile::link("another-host.example-4242", lock));

        // The application's window: a sidebar, and the panels' place, where a
        // terminal panel and the browser panel take turns.
        QWidget window;
        window.setGeometry(0, 0, 1200, 820);
        QWidget sidebar(&window);
        sidebar.setGeometry(0, 0, 220, 820);
        sidebar.setStyleSheet("background:#222");
        QWidget other(&window);
        other.setGeometry(220, 60, 980, 760);
        other.setStyleSheet("background:#eee");
        auto controller = std::make_unique<NavigatorController>(std::make_unique<test::ScriptedWebView>(), "alice", QUrl(site.url("/")));
        runtime.attach(controller.get());
        auto* panel = new NavigatorPanel(controller.get(), {}, {}, nullptr, &window);
        panel->setGeometry(220, 60, 980, 760);
        other.hide();
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(controller->failure().has_value(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(panel->errorOverlay()->retryButton()->isVisible(), "no Retry was offered", 5000);

        // The lock goes; Retry is pressed on the screen.
        QVERIFY(QFile::remove(lock));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint retry = panel->errorOverlay()->retryButton()->mapTo(&window, panel->errorOverlay()->retryButton()->rect().center());
        QCOMPARE(test::xdo::run({"mousemove", "--window", QString::number(window.winId()), QString::number(retry.x()), QString::number(retry.y()),
                                 "click", "1"}),
                 0);
        QTRY_VERIFY2_WITH_TIMEOUT(controller->title() == "Retried page" && !controller->isLoading() && !controller->failure(),
                                  qPrintable("after Retry the page says " + controller->title().value_or("nothing")), 30000);
        // Switched to the other panel and back.
        panel->hide();
        other.show();
        QTest::qWait(300);
        other.hide();
        panel->show();

        QWidget* page = controller->alternateBrowserView();
        QVERIFY(page);
        const QRect area(page->mapToGlobal(QPoint(0, 0)), page->size());
        // The page's window, as the X server places it.
        const auto placed = [] {
            QProcess tree;
            tree.start("xwininfo", {"-root", "-tree"});
            tree.waitForFinished(5000);
            for (const QByteArray& line : tree.readAllStandardOutput().split('\n')) {
                if (!line.contains("\"Retried page") || !line.toLower().contains("chromium"))
                    continue;
                // "... WxH+x+y  +X+Y": the size and the place on the screen.
                const QList<QByteArray> parts = line.simplified().split(' ');
                if (parts.size() < 2)
                    continue;
                const QByteArray size = parts.at(parts.size() - 2).split('+').value(0);
                const QList<QByteArray> place = parts.last().split('+');
                if (place.size() == 3 && size.contains('x'))
                    return QRect(place.at(1).toInt(), place.at(2).toInt(), size.split('x').value(0).toInt(), size.split('x').value(1).toInt());
            }
            return QRect();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(!placed().isEmpty() && area.contains(placed()) && placed().size() == area.size(),
                                  qPrintable(QStringLiteral("the page's window lies at %1,%2 %3x%4; the panel's page area at %5,%6 %7x%8")
                                                 .arg(placed().x()).arg(placed().y()).arg(placed().width()).arg(placed().height())
                                                 .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())),
                                  10000);
        QGuiApplication::primaryScreen()->grabWindow(0).save(m_pictures.path(QStringLiteral("retried-page-%1.png").arg(attempt)));
        runtime.flushCookiesBeforeExit();
    }

    // A page whose server stalls after its title stops loading once nothing
    // came for the time-out (shortened here) and says it timed out; a whole
    // page outlives the time-out untouched. The time-out is also all a fresh
    // chromium has to send the whole page's first request: on a busy
    // two-core machine three seconds went by before the site saw it, so the
    // time-out leaves room for that.
    void aStalledLoadTimesOut()
    {
        if (!test::engineCaseRunsHere("aStalledLoadTimesOut"))
            return;
        constexpr int timeout = 8000;
        qputenv("ORLO_LOAD_TIMEOUT_MS", QByteArray::number(timeout));
        QTemporaryDir support;
        test::LoopbackSite site;
        site.respond = [](const test::LoopbackSite::Request& request) {
            test::LoopbackSite::Response response = test::LoopbackSite::Response::html("<title>Stalled</title><p>The start");
            response.stalls = request.path() == "/stall";
            return response;
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QWidget window;
        auto controller = test::showOnEngine(runtime, window, site.url("/whole"));
        const auto state = [&] {
            const std::optional<NavigatorFailure> failure = controller->failure();
            return QStringLiteral("requests: %1; the controller: loading %2, title \"%3\", failure \"%4\"")
                .arg(QStringList([&] {
                         QStringList paths;
                         for (const test::LoopbackSite::Request& request : site.requests)
                             paths << QString::fromUtf8(request.path());
                         return paths;
                     }()).join(' '))
                .arg(controller->isLoading())
                .arg(controller->title().value_or(QString()), failure ? failure->message() : QString());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(controller->title() == "Stalled" && !controller->isLoading(), qPrintable(state()), 3 * timeout);
        QTest::qWait(timeout + 1000);
        QVERIFY2(!controller->failure(), qPrintable("a whole page timed out: " + state()));
        controller->load(QUrl(site.url("/stall")));
        QTRY_VERIFY2_WITH_TIMEOUT(controller->isLoading(), qPrintable(state()), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(controller->failure().has_value(), qPrintable(state()), 3 * timeout);
        QCOMPARE(controller->failure()->message(), "Couldn't load " + site.url("/stall") + QString::fromUtf8(" \u2014 The request timed out."));
        QTRY_VERIFY2_WITH_TIMEOUT(!controller->isLoading(), qPrintable(state()), 5000);
    }
};

QTEST_MAIN(ChromiumRuntimeTest)
#include "tst_ChromiumRuntime.moc"
