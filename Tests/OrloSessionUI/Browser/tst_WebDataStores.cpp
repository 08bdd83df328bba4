/*
 * Checks that each identity's web data stays apart, using real engine profiles against a web
 * server on the loopback interface. What a profile stored is judged from outside, by the Cookie
 * header of the last request the server received. One WebDataStores object is closed and a second
 * opened on the same root folder, which plays the part of a new run. Removal is then tried on that
 * second object, so the steps of the cookie test depend on their order.
 */
#include "OrloCore/Browser/WebDataStoreID.h"
#include "OrloWebEngine/WebDataStores.h"
#include "OrloWebEngine/WebEngineNavigatorView.h"
#include "Support/LoopbackSite.h"
#include "Support/WebPage.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>

using namespace orlo;
using test::LoopbackSite;

namespace {

constexpr int patience = 20000;

// Loads the address in a fresh panel on the profile and waits for the page.
void visit(QWebEngineProfile* profile, const QString& url)
{
    auto controller = std::make_unique<NavigatorController>(std::make_unique<WebEngineNavigatorView>(profile), "home", QUrl(url));
    bool done = false;
    // Must be in place before the wait starts, as done is all the wait looks at.
    controller->onNavigated = [&](const QUrl&, const std::optional<QString>&) { done = true; };
    QVERIFY(test::waitFor([&] { return done; }, patience));
}

} // namespace

// Each identity browses with its own cookies, kept across runs; the break
// overlay has its own; removing an identity's data deletes its folder.
class WebDataStoresTest : public QObject {
    Q_OBJECT

private slots:
    void identifiers()
    {
        QCOMPARE(WebDataStoreID::derive("home"), WebDataStoreID::derive("home"));
        QVERIFY(WebDataStoreID::derive("a") != WebDataStoreID::derive("b"));
        // The break overlay's identifier must differ even from that of an identity with an empty
        // name.
        QVERIFY(WebDataStoreID::deriveBreak() != WebDataStoreID::derive(""));
        // The digest's first 16 bytes, as they are.
        QCOMPARE(WebDataStoreID::derive("home").toRfc4122(),
                 QCryptographicHash::hash("orlo.webdata.v1.home", QCryptographicHash::Sha256).left(16));
    }

    void cookiesStayWithTheirIdentity()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("WebData");
        LoopbackSite site;
        QVERIFY(site.start());
        // Max-Age makes the cookie persistent (86400 seconds is one day). A session cookie would
        // not be kept on disk, and the second run below needs to find it.
        site.respond = [](const LoopbackSite::Request& request) -> LoopbackSite::Response {
            if (request.path() == "/login")
                return {200, {{"Content-Type", "text/html"}, {"Set-Cookie", "session=abc; Max-Age=86400; Path=/"}}, "<title>in</title>"};
            return LoopbackSite::Response::html("<title>page</title>");
        };
        const QList<Identity> identities{Identity{"work", "Work", std::nullopt}, Identity{"play", "Play", std::nullopt}};
        // Reads the newest request, so it has to be called right after the visit it is meant to
        // judge.
        const auto cookie = [&] { return site.requests.last().headers.value("cookie"); };
        {
            WebDataStores stores(root);
            QVERIFY(std::holds_alternative<IdentityError>(stores.profile("gone", identities)));
            QWebEngineProfile* work = std::get<QWebEngineProfile*>(stores.profile("work", identities));
            // Asking twice gives the same pointer: panels of one identity share one profile.
            QCOMPARE(std::get<QWebEngineProfile*>(stores.profile("work", identities)), work);
            QWebEngineProfile* play = std::get<QWebEngineProfile*>(stores.profile("play", identities));
            QVERIFY(play != work && play != stores.breakProfile());
            QVERIFY(!work->isOffTheRecord());
            // The mask 0x0077 covers Qt's group and other permission bits; the folder must have
            // none of them set.
            QCOMPARE(QFileInfo(stores.folder(WebDataStoreID::derive("work"))).permissions() & 0x0077, QFileDevice::Permissions());

            visit(work, site.url("/login"));
            visit(work, site.url("/page"));
            QCOMPARE(cookie(), QByteArray("session=abc"));
            visit(play, site.url("/page"));
            QCOMPARE(cookie(), QByteArray());
            visit(stores.breakProfile(), site.url("/page"));
            QCOMPARE(cookie(), QByteArray());
        }
        // The next run finds the same identity's cookie again.
        test::pause(500);
        {
            WebDataStores stores(root);
            QWebEngineProfile* work = std::get<QWebEngineProfile*>(stores.profile("work", identities));
            visit(work, site.url("/page"));
            QCOMPARE(cookie(), QByteArray("session=abc"));

            // Removal deletes the folder; the next use starts afresh.
            const QString folder = stores.folder(WebDataStoreID::derive("work"));
            // Empty until the callback runs, so a removal still under way differs from one that
            // failed.
            std::optional<Status> removed;
            stores.removeStore("work", [&](Status status) { removed = status; });
            QVERIFY(test::waitFor([&] { return removed.has_value(); }, patience));
            QVERIFY2(*removed, qPrintable(removed->reason()));
            QVERIFY(!QFileInfo::exists(folder));
            // Fetched again because the folder behind the earlier profile is gone.
            work = std::get<QWebEngineProfile*>(stores.profile("work", identities));
            visit(work, site.url("/page"));
            QCOMPARE(cookie(), QByteArray());
        }
    }
};

int main(int argc, char** argv)
{
    // Qt requires this attribute to be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    WebDataStoresTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_WebDataStores.moc"
