/*
 * Exercises the small functions behind the browser panel's lists, menus, dialogs and downloads.
 * The list functions take a list and return the new one, so the tests feed the result of one call
 * into the next. The dialog governor counts across calls, so its checks depend on their order.
 * Labels are compared as literal text, and the download names ask a callback which files exist, so
 * the tests need no real directory.
 */
#include "OrloCore/Browser/BrowserDrivePresentation.h"
#include "OrloCore/Browser/BrowserPages.h"
#include "OrloCore/Browser/NavigatorDialogGovernor.h"
#include "OrloCore/Browser/NavigatorDownloadDestination.h"

#include <QSet>
#include <QTimeZone>
#include <QTest>

using namespace orlo;

// A project's favourites and closed pages, the drive badges and menu, the
// page dialogs' limit and headings, and where downloads land.
class BrowserPageListsTest : public QObject {
    Q_OBJECT

private slots:
    void favourites()
    {
        // An address is kept only if it can be opened again: a missing one, an about: page and one
        // with a space in the host all give nullopt.
        QCOMPARE(BrowserBookmarks::keepable(std::nullopt), std::nullopt);
        QCOMPARE(BrowserBookmarks::keepable(QString("about:blank?x")), std::nullopt);
        QCOMPARE(BrowserBookmarks::keepable(QString("http://a b")), std::nullopt);
        QCOMPARE(BrowserBookmarks::keepable(QString("https://example.com")), QString("https://example.com"));

        QList<FavoritePage> list = BrowserBookmarks::toggling(QString("https://a.test"), QString("A"), {});
        QCOMPARE(list, (QList<FavoritePage>{FavoritePage{"https://a.test", "A"}}));
        QVERIFY(BrowserBookmarks::isFavorite(QString("https://a.test"), list));
        QVERIFY(!BrowserBookmarks::isFavorite(QString("https://A.test"), list));
        list = BrowserBookmarks::toggling(QString("https://A.test"), std::nullopt, list);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[1].title, std::nullopt);
        // Removing takes out each entry with the address: the first page is in this list twice,
        // and only the second page is left.
        QVERIFY(BrowserBookmarks::toggling(QString("https://a.test"), QString("A"), {list[0], list[1], list[0]}) == QList<FavoritePage>{list[1]});
        // An address that keepable() turns down leaves the list as it was.
        QCOMPARE(BrowserBookmarks::toggling(QString("about:blank"), QString("x"), list), list);

        const FavoritePage docs{"https://Docs.Example.com", std::nullopt};
        // The search ignores case and looks at address and title; a page without a title is
        // matched by its address alone.
        QVERIFY(BrowserBookmarks::matches(docs, "docs"));
        QVERIFY(!BrowserBookmarks::matches(docs, "guide"));
        QVERIFY(BrowserBookmarks::matches(FavoritePage{"https://x.test", "User Guide"}, "GUIDE"));
    }

    void closedPages()
    {
        const QDateTime then = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        QList<ClosedBrowserPage> pages;
        // Eleven pages go into a list that holds ten, newest first, so p0 falls off the end and p1
        // becomes the last.
        for (int i = 0; i < 11; ++i)
            pages = RecentlyClosedPages::recording({QStringLiteral("https://p%1.test/").arg(i), {}, then.addSecs(i)}, pages);
        QCOMPARE(pages.size(), 10);
        QCOMPARE(pages.first().url, QString("https://p10.test/"));
        QCOMPARE(pages.last().url, QString("https://p1.test/"));

        // Closing a page that is already listed moves it to the front with its new title and time,
        // so the size stays ten and the address occurs once.
        const ClosedBrowserPage again{"https://p5.test/", "Five", then.addSecs(100)};
        const QList<ClosedBrowserPage> moved = RecentlyClosedPages::recording(again, pages);
        QCOMPARE(moved.size(), 10);
        QCOMPARE(moved.first(), again);
        QCOMPARE(std::count_if(moved.begin(), moved.end(), [](const auto& p) { return p.url == "https://p5.test/"; }), 1);

        QCOMPARE(RecentlyClosedPages::recording({"about:blank", {}, then}, pages), pages);
        // Forgetting an address that is not listed returns an equal list.
        QCOMPARE(RecentlyClosedPages::forgetting("https://nowhere.test/", pages), pages);
        QCOMPARE(RecentlyClosedPages::forgetting("https://p5.test/", moved).size(), 9);
    }

    void drivePresentation()
    {
        using P = BrowserDrivePresentation;
        const QList<P::Agent> agents{{"a", "A"}, {"b", "B"}};

        const P idle = P::make(std::nullopt, false, agents, false, false);
        QCOMPARE(idle.state.kind, P::State::Kind::idle);
        QCOMPARE(idle.badgeText(), std::nullopt);
        QCOMPARE(idle.items, (QList<P::MenuItem>{{"a", "Let A drive this", true, std::nullopt}, {"b", "Let B drive this", true, std::nullopt}}));
        QVERIFY(!idle.showsStopDriving);

        // The second argument marks a panel under inspection; the badge shows that only while
        // nobody drives, as the driven case below proves.
        QCOMPARE(P::make(std::nullopt, true, agents, false, false).badgeText(), QString("Inspecting"));

        const P driven = P::make(QString("a"), true, agents, false, false);
        QCOMPARE(driven.state, P::State::driven("A"));
        QCOMPARE(driven.badgeText(), QString("Driven by A"));
        QVERIFY(driven.showsStopDriving);
        // While somebody drives, all entries are disabled, the driver's own included, and each
        // gives the reason.
        for (const P::MenuItem& item : driven.items) {
            QVERIFY(!item.isEnabled);
            QCOMPARE(item.disabledReason, QString("A is driving this panel; stop it first"));
        }

        // The driver's id is not among the agents, so there is no name to show and the texts fall
        // back to "an agent".
        const P stranger = P::make(QString("gone"), false, agents, false, false);
        QCOMPARE(stranger.badgeText(), QString("Driven by an agent"));
        QCOMPARE(stranger.items[0].disabledReason, QString("an agent is driving this panel; stop it first"));

        // With no agents the menu has no entries, but driving can still be stopped, since that
        // depends on the driver and not on the list. The two last arguments turn on the scope and
        // provenance texts.
        const P alone = P::make(QString("x"), false, {}, true, true);
        QVERIFY(alone.items.isEmpty());
        QVERIFY(alone.showsStopDriving);
        QCOMPARE(alone.scopeText(), QString("Loopback only"));
        QCOMPARE(alone.provenanceText(), QString("Opened by an agent"));
        QCOMPARE(idle.scopeText(), std::nullopt);
    }

    void dialogs()
    {
        NavigatorDialogGovernor governor;
        // Each call counts as one dialog: five pass and the sixth is suppressed. The count is kept
        // per id, so 2 is unaffected by 1.
        for (int i = 0; i < 5; ++i)
            QVERIFY(!governor.shouldSuppressDialog(1));
        QVERIFY(governor.shouldSuppressDialog(1));
        QVERIFY(!governor.shouldSuppressDialog(2));
        // A navigation starts the count for that id afresh.
        governor.navigationStarted(1);
        QVERIFY(!governor.shouldSuppressDialog(1));

        QCOMPARE(NavigatorDialogPresentation::originLabel("https", "example.com", 0), QString("example.com says:"));
        // The port is shown only when it is set and not the scheme's own: 443 is left out for
        // https but shown for http.
        QCOMPARE(NavigatorDialogPresentation::originLabel("https", "example.com", 443), QString("example.com says:"));
        QCOMPARE(NavigatorDialogPresentation::originLabel("http", "localhost", 3000), QString("localhost:3000 says:"));
        QCOMPARE(NavigatorDialogPresentation::originLabel("http", "example.com", 443), QString("example.com:443 says:"));
        // Without a host there is nothing to name, so the port is dropped too.
        QCOMPARE(NavigatorDialogPresentation::originLabel("http", "", 80), QString("This page says:"));

        // The limit is 500 characters. A text of exactly that length is unchanged; with one more,
        // the rest is replaced by an ellipsis.
        const QString exact(500, u'x');
        QCOMPARE(NavigatorDialogPresentation::message(exact), exact);
        QCOMPARE(NavigatorDialogPresentation::message(exact + "y"), exact + QString::fromUtf8("…"));
        // A character the user sees as one (a flag: two code points, four
        // UTF-16 units) counts once and is never cut in half.
        const QString flag = QString::fromUtf8("🇩🇪");
        // The 501 flags take 2004 UTF-16 units, so a limit counted in units would cut after 125 of
        // them; counted as characters, 500 stay.
        const QString flags = flag.repeated(501);
        QCOMPARE(NavigatorDialogPresentation::message(flags), flag.repeated(500) + QString::fromUtf8("…"));
    }

    void downloadNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("existing");
        // An empty path stands for a refused name.
        QTest::addColumn<QString>("path");
        QTest::newRow("free") << "report.pdf" << QStringList{} << "/d/report.pdf";
        // The number goes before the extension and starts at 2; it rises until the callback
        // reports a free path.
        QTest::newRow("taken") << "report.pdf" << QStringList{"/d/report.pdf"} << "/d/report 2.pdf";
        QTest::newRow("taken twice") << "report.pdf" << QStringList{"/d/report.pdf", "/d/report 2.pdf"} << "/d/report 3.pdf";
        QTest::newRow("no extension") << "README" << QStringList{"/d/README"} << "/d/README 2";
        // Only the last extension counts, so the number lands between ".tar" and ".gz".
        QTest::newRow("two extensions") << "archive.tar.gz" << QStringList{"/d/archive.tar.gz"} << "/d/archive.tar 2.gz";
        // From here on the names are refused as a whole; nothing is stripped to make them usable.
        QTest::newRow("parent") << "../x" << QStringList{} << "";
        QTest::newRow("slash") << "a/b" << QStringList{} << "";
        QTest::newRow("backslash") << "a\\b" << QStringList{} << "";
        QTest::newRow("dot") << "." << QStringList{} << "";
        QTest::newRow("dot dot") << ".." << QStringList{} << "";
        QTest::newRow("empty") << "" << QStringList{} << "";
        QTest::newRow("tab") << "a\tb" << QStringList{} << "";
        QTest::newRow("line feed") << "a\nb" << QStringList{} << "";
        // The character U+202E makes the rest read backwards, so this .exe would be displayed as
        // "codexe.pdf".
        QTest::newRow("right-to-left override") << QString::fromUtf8("cod\u202Efdp.exe") << QStringList{} << "";
    }
    void downloadNames()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, existing);
        QFETCH(QString, path);
        const QSet<QString> files(existing.begin(), existing.end());
        const std::optional<QString> chosen =
            NavigatorDownloadDestination::uniquePath(name, "/d/", [&](const QString& p) { return files.contains(p); });
        // Turns a refusal into the table's empty path; an accepted name cannot be mistaken for it,
        // since its path begins with "/d/".
        QCOMPARE(chosen.value_or(QString()), path);
    }

    void popupTitles()
    {
        QCOMPARE(NavigatorPopupTitle::title(QUrl("https://accounts.example.com/login")), QString("accounts.example.com"));
        // An address without a host has nothing to show as a title, so it gets the same fixed text
        // as no address at all.
        QCOMPARE(NavigatorPopupTitle::title(QUrl("about:blank")), QString("Sign in"));
        QCOMPARE(NavigatorPopupTitle::title(std::nullopt), QString("Sign in"));
    }
};

QTEST_GUILESS_MAIN(BrowserPageListsTest)
#include "tst_BrowserPageLists.moc"
