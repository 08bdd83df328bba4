// The application's side of the engine on a private X display: a browser
// panel's controller gets a page on chromium in its identity's jar, publishes
// what the page shows, and its page stops when the panel goes.

#include "Orlo/App/Browser/ChromiumRuntime.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "Support/LoopbackSite.h"
#include "Support/Shell/ScriptedWebView.h"
#include "Support/Xvfb.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

class ChromiumRuntimeTest : public QObject {
    Q_OBJECT

    const QString modulePath = QFileInfo(QStringLiteral(ORLO_APP_BINARY)).absolutePath() + QStringLiteral("/libOrloChromium.so");

private slots:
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
        if (!QFileInfo(QStringLiteral("/usr/lib/chromium/chromium")).isExecutable())
            QSKIP("Debian's chromium is not installed (scripts/setup installs it)");
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(test::runOnXvfb(QStringLiteral("aPanelRunsOnTheEngineUntilItCloses"), &output), output.constData());
            return;
        }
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

        auto controller = std::make_unique<NavigatorController>(std::make_unique<test::ScriptedWebView>(), "alice",
                                                                QUrl(site.url("/start")));
        runtime.attach(controller.get());
        QVERIFY(controller->canBeDriven());
        QWidget window;
        window.resize(600, 400);
        controller->alternateBrowserView()->setParent(&window);
        controller->alternateBrowserView()->resize(600, 400);
        window.show();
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
};

QTEST_MAIN(ChromiumRuntimeTest)
#include "tst_ChromiumRuntime.moc"
