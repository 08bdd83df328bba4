/*
 * Feeds the browser's address handling small fixed inputs and compares the answers, mostly through
 * Qt Test's data tables. Typed text goes through NavigatorURL::resolve, and the two row builders,
 * NavigatorOmnibox and NavigatorDormant, turn the same text plus their sources into lists whose
 * commit gives back a NavigatorInput. The describe helpers flatten that input to a short string,
 * so a table row can hold the expected outcome as plain text. The tests share no state, so they
 * can run singly or in another order.
 */
#include "OrloCore/Browser/NavigatorDormant.h"
#include "OrloCore/Browser/NavigatorFailure.h"
#include "OrloCore/Browser/NavigatorOmnibox.h"
#include "OrloCore/Browser/NavigatorURL.h"
#include "OrloCore/Browser/SuggestParser.h"

#include <QTest>
#include <QUrlQuery>

using namespace orlo;

namespace {

QString describe(const NavigatorInput& input)
{
    return input.isNavigate() ? QStringLiteral("go ") + input.url.toString() : QStringLiteral("search ") + input.text;
}

// "none" means there is nothing to do, which differs from "search " with empty text after it:
// commit can give the first, resolve the second.
QString describe(const std::optional<NavigatorInput>& input) { return input ? describe(*input) : QStringLiteral("none"); }

} // namespace

// What typed text opens, what a failed load says, the zoom ladder, and the
// rows of the start page and the address field.
class NavigatorAddressesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with resolve() by the _data suffix and runs that slot once for each row.
    // The column names must match the QFETCH names.
    void resolve_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        // Empty and blank text still give an input, a search for nothing. Callers that must not
        // act on it have to test for blank text themselves.
        QTest::newRow("empty") << "" << "search ";
        QTest::newRow("blank") << "   \n" << "search ";
        QTest::newRow("phrase") << "hello world" << "search hello world";
        // A space makes the whole text a search, even when the part before it would pass as a
        // host.
        QTest::newRow("address with a space") << "example.com/a b" << "search example.com/a b";
        QTest::newRow("bare host") << "example.com" << "go https://example.com";
        QTest::newRow("path, query, fragment") << "docs.example.com/path?q=1#x" << "go https://docs.example.com/path?q=1#x";
        QTest::newRow("localhost") << "localhost" << "go http://localhost";
        QTest::newRow("localhost with port") << "localhost:3000/app" << "go http://localhost:3000/app";
        // A colon followed by a port number is short for localhost. The next rows mark the limits:
        // with no digits, a path, letters or a number too big for a port, the text is searched as
        // it stands.
        QTest::newRow("port alone") << ":8080" << "go http://localhost:8080";
        QTest::newRow("colon alone") << ":" << "search :";
        QTest::newRow("port and path") << ":8080/x" << "search :8080/x";
        QTest::newRow("port letters") << ":abc" << "search :abc";
        QTest::newRow("port too large") << ":99999999" << "search :99999999";
        // These characters count as digits in Unicode, so a general digit test would let them
        // through. A port has to be written in ASCII digits.
        QTest::newRow("arabic digits") << QString::fromUtf8(":٣٠٠٠") << QString::fromUtf8("search :٣٠٠٠");
        QTest::newRow(".local") << "printer.local" << "go http://printer.local";
        QTest::newRow("dotted quad") << "192.168.1.20:5173" << "go http://192.168.1.20:5173";
        // 256 is over the 255 that one part of an IPv4 address can hold, so the text is treated as
        // an ordinary dotted name and gets https instead of http.
        QTest::newRow("not a dotted quad") << "1.2.3.256" << "go https://1.2.3.256";
        QTest::newRow("https as written") << "https://example.com" << "go https://example.com";
        // A scheme that was typed is kept, so http is not raised to https for this address.
        QTest::newRow("http as written") << "http://10.0.0.1:9000/x" << "go http://10.0.0.1:9000/x";
        // These three have a scheme other than http or https. They become searches, so typing them
        // does not open a local file or a mail program.
        QTest::newRow("about") << "about:blank" << "search about:blank";
        QTest::newRow("mailto") << "mailto:someone" << "search mailto:someone";
        QTest::newRow("file") << "file:///tmp/x" << "search file:///tmp/x";
        QTest::newRow("word") << "word" << "search word";
        QTest::newRow("two words with a dot") << "word.word" << "go https://word.word";
        QTest::newRow("trimmed") << "  example.com\t" << "go https://example.com";
    }
    void resolve()
    {
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QCOMPARE(describe(NavigatorURL::resolve(typed)), result);
    }

    void blankAddresses()
    {
        QVERIFY(NavigatorURL::isBlank(std::nullopt));
        // QUrl lowers the case of the scheme but not of the path, so the comparison with "blank"
        // has to ignore case.
        QVERIFY(NavigatorURL::isBlank(QUrl("ABOUT:BLANK")));
        QVERIFY(NavigatorURL::isBlank(QUrl("about:blank#top")));
        QVERIFY(!NavigatorURL::isBlank(QUrl("about:srcdoc")));
        // The test looks at the address's own scheme and path. A search for the text anywhere in
        // the address would wrongly match this one.
        QVERIFY(!NavigatorURL::isBlank(QUrl("https://example.com/about:blank")));
    }

    void failureTexts_data()
    {
        // "loading" is the address that was asked for and "failing" the one the error names. An
        // empty string in either column stands for a missing address.
        QTest::addColumn<QString>("loading");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("message");
        // A local address is named by its port when it has one and by its host when it has none,
        // as the next row shows.
        QTest::newRow("local port") << "http://localhost:3000/x" << "" << "refused" << true << "Nothing is listening on :3000";
        QTest::newRow("loopback without port") << "http://127.0.0.1/" << "" << "refused" << true
                                               << "Nothing is listening on 127.0.0.1";
        QTest::newRow("IPv6 loopback") << "http://[::1]:8080/" << "" << "refused" << true << "Nothing is listening on :8080";
        QTest::newRow("capitals") << "https://LOCALHOST:4000" << "" << "x" << true << "Nothing is listening on :4000";
        QTest::newRow("remote") << "https://example.com" << "" << "The request timed out." << false
                                << "Couldn't load https://example.com \u2014 The request timed out.";
        // With no address to name, the message is the bare description, without the "Couldn't
        // load" part.
        QTest::newRow("no address") << "" << "" << "The request timed out." << false << "The request timed out.";
        // The address in the error wins over the one that was asked for. Here example.com
        // redirected to localhost:5173, so the local port is what the user has to look at.
        QTest::newRow("redirect to a local address") << "https://example.com" << "http://localhost:5173/cb" << "x" << true
                                                     << "Nothing is listening on :5173";
    }
    void failureTexts()
    {
        QFETCH(QString, loading);
        QFETCH(QString, failing);
        QFETCH(QString, description);
        QFETCH(bool, local);
        QFETCH(QString, message);
        NavigatorLoadError error;
        // The code is the same in every row, so the local or remote verdict has to come from the
        // address.
        error.code = -1004;
        error.description = description;
        if (!failing.isEmpty())
            error.failingURL = QUrl(failing);
        const NavigatorFailure failure =
            NavigatorFailure::from(error, loading.isEmpty() ? std::nullopt : std::optional(QUrl(loading)));
        QCOMPARE(failure.kind == NavigatorFailure::Kind::localhostUnreachable, local);
        QCOMPARE(failure.message(), message);
        // One known address is enough for the failure to carry a URL; the "no address" row is the
        // case without one.
        QCOMPARE(failure.url().has_value(), !loading.isEmpty() || !failing.isEmpty());
        QVERIFY(!NavigatorFailure::isCancellation(error));
        QVERIFY(NavigatorFailure::isCancellation(NavigatorLoadError::cancelled()));
        // Changing just the domain is enough to stop the error counting as a cancellation, so the
        // code by itself does not decide it.
        NavigatorLoadError otherDomain = NavigatorLoadError::cancelled();
        otherDomain.domain = QStringLiteral("WebKitErrorDomain");
        QVERIFY(!NavigatorFailure::isCancellation(otherDomain));
    }

    void selfClose()
    {
        const QUrl a("https://a.test/"), b("https://b.test/");
        using K = NavigatorSelfClose::Kind;
        // A true flag gives dismiss although the two addresses differ. With false, a missing first
        // address or two equal ones give stay, and a first address without a second gives restore,
        // carrying the address to go back to.
        QCOMPARE(NavigatorSelfClose::disposition(a, b, true).kind, K::dismiss);
        QCOMPARE(NavigatorSelfClose::disposition(std::nullopt, b, false).kind, K::stay);
        QCOMPARE(NavigatorSelfClose::disposition(a, a, false).kind, K::stay);
        QCOMPARE(NavigatorSelfClose::disposition(a, std::nullopt, false), (NavigatorSelfClose{K::restore, a}));
        // Catches an edit that changes the length of the string, such as a dropped space where
        // pieces are joined.
        QCOMPARE(NavigatorUserAgent::safari.size(), 117);
    }

    void zoomLadder_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<int>("by");
        QTest::addColumn<double>("to");
        QTest::newRow("in") << 1.0 << 1 << 1.15;
        QTest::newRow("out") << 1.0 << -1 << 0.85;
        QTest::newRow("top") << 3.0 << 1 << 3.0;
        QTest::newRow("bottom") << 0.5 << -1 << 0.5;
        // A value between rungs is first moved to a rung and the step is counted from there, so
        // the result is again a rung.
        QTest::newRow("between rungs snaps first") << 1.22 << 1 << 1.5;
        // 0.625 lies exactly halfway between 0.5 and 0.75. A step of 0 shows the snapping alone,
        // and the lower rung wins.
        QTest::newRow("tie goes down") << 0.625 << 0 << 0.5;
        // NaN behaves like the lowest rung: one step up from 0.5 is 0.75. Without a defined start
        // it could spread into the page's zoom.
        QTest::newRow("not a number") << qQNaN() << 1 << 0.75;
        // Forty steps run past the end of the ladder and must stop at the top rung, not index
        // beyond it.
        QTest::newRow("far steps clamp") << 1.0 << 40 << 3.0;
    }
    void zoomLadder()
    {
        QFETCH(double, from);
        QFETCH(int, by);
        QFETCH(double, to);
        // QCOMPARE compares doubles with a small relative tolerance, so rounding in the last
        // digits does not fail a row.
        QCOMPARE(NavigatorZoom::step(from, by), to);
    }

    void omniboxRows()
    {
        const QStringList suggestions{"best pizza near me", "best pizza dough"};
        // Suggestions left over from earlier text must not show once the field is blank.
        QVERIFY(NavigatorOmnibox::rows("   ", suggestions).isEmpty());
        const QList<OmniboxRow> rows = NavigatorOmnibox::rows("best pizza", suggestions);
        QCOMPARE(rows, (QList<OmniboxRow>{OmniboxRow::literal("Search Google for \"best pizza\""),
                                          OmniboxRow::suggestion("best pizza near me"),
                                          OmniboxRow::suggestion("best pizza dough")}));
        // The label follows what resolve makes of the text: an address reads "Go to", anything
        // else "Search Google for".
        QCOMPARE(NavigatorOmnibox::rows("example.com", {}), QList<OmniboxRow>{OmniboxRow::literal("Go to example.com")});
        // The highlight counts from the literal row at 0, so 2 is the second suggestion.
        QCOMPARE(describe(NavigatorOmnibox::commit("best pizza", rows, 2)), QString("search best pizza dough"));
        // Row 0 stands for the typed text itself. No highlight, 7 (past the three rows) and -1
        // fall back to that text too, so a highlight that outlived its rows does no harm.
        for (const std::optional<int> highlight : {std::optional(0), std::optional<int>(), std::optional(7), std::optional(-1)})
            QCOMPARE(describe(NavigatorOmnibox::commit("best pizza", rows, highlight)), QString("search best pizza"));
        QCOMPARE(describe(NavigatorOmnibox::commit("example.com", rows, std::nullopt)), QString("go https://example.com"));
        // Blank text commits nothing, even though row 1 is a suggestion that could be searched.
        QCOMPARE(describe(NavigatorOmnibox::commit("  ", rows, 1)), QString("none"));
    }

    // The query reaches the search engine as typed: the encoding keeps "+",
    // "&", "=" and "#" inside the one "q" value.
    void searchAddressCarriesTheWholeQuery()
    {
        for (const QString& query : {QString("a b"), QString("c++ & d=e #f"), QString::fromUtf8("naïve 100%")}) {
            const QUrl url = NavigatorOmnibox::searchURL(query);
            QCOMPARE(url.scheme(), QString("https"));
            QCOMPARE(url.path(), QString("/search"));
            // The query has to be split while still encoded. In decoded form the "&" of the second
            // sample would look like the start of another item.
            const QUrlQuery items(url.query(QUrl::FullyEncoded));
            QCOMPARE(items.queryItems(QUrl::FullyDecoded).size(), 1);
            // mid(2) drops the leading "q=", and decoding the rest must give back the exact text.
            QCOMPARE(QUrl::fromPercentEncoding(url.query(QUrl::FullyEncoded).mid(2).toLatin1()), query);
            QVERIFY(!url.toEncoded().contains('#'));
        }
        // QUrlQuery leaves "+" as it is, and servers commonly read a bare "+" as a space, so "c++"
        // would arrive as "c" and two spaces. Hence the explicit %2B.
        QVERIFY(NavigatorOmnibox::searchURL("c++").toEncoded().endsWith("q=c%2B%2B"));
    }

    void suggestionAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("suggestions");
        // The number 1 is dropped while the strings around it keep their order.
        QTest::newRow("strings only") << QByteArray(R"(["q", ["a", 1, "b"]])") << QStringList{"a", "b"};
        QTest::newRow("no list") << QByteArray(R"(["q"])") << QStringList{};
        // An answer of the wrong shape gives an empty list and no error, so a bad reply just means
        // no suggestions.
        QTest::newRow("second not a list") << QByteArray(R"(["q", "a"])") << QStringList{};
        QTest::newRow("object") << QByteArray(R"({"q": ["a"]})") << QStringList{};
        QTest::newRow("not json") << QByteArray("not json") << QStringList{};
        QTest::newRow("extra elements") << QByteArray(R"(["q", ["x"], [], {}])") << QStringList{"x"};
    }
    void suggestionAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, suggestions);
        QCOMPARE(SuggestParser::parse(answer), suggestions);
    }

    void launcherRows()
    {
        const DetectedPort vite{5173, 11, "node", "/p"}, api{8080, 12, "python3", "/p"}, db{5432, 13, "postgres", "/"};
        // The first group holds the project's own ports, the second those found elsewhere.
        const PortGroups groups{{vite, api}, {db}};
        QList<ClosedBrowserPage> closed;
        // Seven pages are two more than the blank field shows, so both the limit of five and its
        // absence while searching can be seen.
        for (int i = 0; i < 7; ++i)
            closed.append({QStringLiteral("https://site%1.test/").arg(i), QStringLiteral("Site %1").arg(i), {}});
        const QList<FavoritePage> favorites{{"https://Docs.Example.com", std::nullopt}, {"https://x.test", "User Guide"}};

        // With no source filled there are no rows at all: a section without entries leaves out its
        // header too.
        QVERIFY(NavigatorDormant::rows("", std::nullopt, "orlo", {}, {}, {}).isEmpty());

        // Browsing: favourites, this project's ports, five closed pages; no
        // other ports and no address rows.
        const QList<DormantRow> browsing = NavigatorDormant::rows(" \n", groups, "orlo", {"x"}, closed, favorites);
        // Twelve rows: a header and two favourites, a header and two ports, a header and five
        // pages. The suggestion "x" is passed in but does not appear, because blank text has no
        // address rows.
        QCOMPARE(browsing.size(), 1 + 2 + 1 + 2 + 1 + 5);
        QCOMPARE(browsing[0], DormantRow::header("Favorites"));
        QCOMPARE(browsing[3], DormantRow::header("In orlo"));
        QCOMPARE(browsing[4], DormantRow{vite});
        QCOMPARE(browsing[6], DormantRow::header("Recently closed"));
        // The last row is the fifth page, so the five are taken from the front of the list in its
        // own order.
        QCOMPARE(browsing.last(), DormantRow{closed[4]});

        // Searching: every match, the other ports, then the field's own rows.
        const QList<DormantRow> sites = NavigatorDormant::rows("SITE", groups, "orlo", {"site map"}, closed, favorites);
        QCOMPARE(sites.first(), DormantRow::header("Recently closed"));
        QCOMPARE(sites.size(), 1 + 7 + 2);
        QCOMPARE(sites.at(sites.size() - 2), DormantRow{OmniboxRow::literal("Search Google for \"SITE\"")});
        QCOMPARE(sites.last(), DormantRow{OmniboxRow::suggestion("site map")});

        // No process here is called localhost; the ports match through their address, localhost
        // and the port number.
        const QList<DormantRow> local = NavigatorDormant::rows("LOCALHOST", groups, "orlo", {}, closed, favorites);
        QCOMPARE(local, (QList<DormantRow>{DormantRow::header("In orlo"), {vite}, {api},
                                           DormantRow::header("Elsewhere on this computer"), {db},
                                           {OmniboxRow::literal("Search Google for \"LOCALHOST\"")}}));
        // A port also matches by its number. Index 1 is the first entry, as index 0 is the section
        // header.
        QCOMPARE(NavigatorDormant::rows("5432", groups, "orlo", {}, {}, {}).at(1), DormantRow{db});
        // The favourite matches by its title here, and in the "docs" check by its address, since
        // that one has no title.
        const QList<DormantRow> guide = NavigatorDormant::rows("GUIDE", std::nullopt, "orlo", {}, {}, favorites);
        QCOMPARE(guide.at(1), DormantRow{favorites[1]});
        QCOMPARE(NavigatorDormant::rows("docs", std::nullopt, "orlo", {}, {}, favorites).at(1), DormantRow{favorites[0]});
    }

    void highlightMoves()
    {
        // Indexes 0 and 2 are headers, so 1 and 3 are the rows that can hold the highlight.
        const QList<DormantRow> rows{DormantRow::header("In p"), {DetectedPort{1, 1, "a", {}}}, DormantRow::header("R"),
                                     {ClosedBrowserPage{"https://a.test", {}, {}}}};
        using H = std::optional<int>;
        QCOMPARE(NavigatorDormant::moveHighlight(H(), 1, rows), H(1));
        // Moving down from 1 passes over the header at 2 and lands on 3; from 3 it stays put, with
        // no wrap to the top.
        QCOMPARE(NavigatorDormant::moveHighlight(1, 1, rows), H(3));
        QCOMPARE(NavigatorDormant::moveHighlight(3, 1, rows), H(3));
        QCOMPARE(NavigatorDormant::moveHighlight(3, -1, rows), H(1));
        // Moving up from the first selectable row clears the highlight, so Return acts on the
        // typed text again.
        QCOMPARE(NavigatorDormant::moveHighlight(1, -1, rows), H());
        QCOMPARE(NavigatorDormant::moveHighlight(H(), -1, rows), H());
        // A step of 0 clears the highlight instead of keeping it, so callers should not pass 0 to
        // mean "no move".
        QCOMPARE(NavigatorDormant::moveHighlight(1, 0, rows), H());
        QCOMPARE(NavigatorDormant::moveHighlight(H(), 1, {DormantRow::header("x")}), H());
    }

    void launcherCommits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("highlighted");
        QTest::addColumn<QString>("result");
        QTest::newRow("port") << "" << 1 << "go http://localhost:5173";
        // A header has nothing to open, so the typed text is resolved as if no row were
        // highlighted.
        QTest::newRow("header resolves the text") << "docs" << 0 << "search docs";
        QTest::newRow("header, no text") << "" << 0 << "none";
        QTest::newRow("closed page") << "" << 3 << "go https://a.test/x";
        // Row 4 holds "not an address", which cannot be opened, so the typed text is used in its
        // place.
        QTest::newRow("favourite that is no address") << "example.com" << 4 << "go https://example.com";
        // A suggestion is searched under its own text, "pizza", while the literal row searches the
        // typed "piz".
        QTest::newRow("suggestion searches its own text") << "piz" << 6 << "search pizza";
        QTest::newRow("literal row") << "piz" << 5 << "search piz";
        QTest::newRow("address row, no text") << "" << 5 << "none";
        QTest::newRow("out of range") << "piz" << 40 << "search piz";
        QTest::newRow("nothing highlighted") << "localhost:3000" << -1 << "go http://localhost:3000";
    }
    void launcherCommits()
    {
        QFETCH(QString, typed);
        QFETCH(int, highlighted);
        QFETCH(QString, result);
        // The "highlighted" column indexes this list: 1 is the port, 3 the closed page, 4 the
        // favourite, 5 the literal row and 6 the suggestion.
        const QList<DormantRow> rows{DormantRow::header("In p"),
                                     {DetectedPort{5173, 1, "vite", {}}},
                                     DormantRow::header("Recently closed"),
                                     {ClosedBrowserPage{"https://a.test/x", {}, {}}},
                                     {FavoritePage{"not an address", {}}},
                                     {OmniboxRow::literal("Search")},
                                     {OmniboxRow::suggestion("pizza")}};
        // The table's int column cannot hold a missing value, so -1 stands for no highlight and
        // becomes nullopt here.
        QCOMPARE(describe(NavigatorDormant::commit(typed, rows, highlighted < 0 ? std::nullopt : std::optional(highlighted))),
                 result);
    }

    void shortAddresses()
    {
        QCOMPARE(NavigatorDormant::shortAddress("http://localhost:3000/admin/"), QString("localhost:3000/admin"));
        QCOMPARE(NavigatorDormant::shortAddress("https://www.example.com/"), QString("example.com"));
        QCOMPARE(NavigatorDormant::shortAddress("ftp://x.test//"), QString("ftp://x.test/"));
        QCOMPARE(DetectedPortLabel::url(DetectedPort{3000, 1, "node", {}}), QString("http://localhost:3000"));
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(NavigatorAddressesTest)
#include "tst_NavigatorAddresses.moc"
