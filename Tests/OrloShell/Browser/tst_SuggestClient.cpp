/*
 * Checks that a suggestion client hands back one list per call, whether the service answers, fails
 * or is superseded. Two tests put a transport that answers on the spot behind the client, so
 * parsing and debouncing are seen without a network; the third goes through the network transport
 * to a site on the loopback address. Lists come back through callbacks into a collector, and each
 * test waits on the collector's size before it looks at the contents.
 */
#include "OrloShell/Browser/SuggestClient.h"
#include "Support/LoopbackSite.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

using namespace orlo;
using test::LoopbackSite;

namespace {

// Answers every fetch at once with a fixed body (or a failure), counting them.
class FixedTransport : public SuggestTransport {
public:
    // No value stands for a failed fetch. It is read at each fetch, so a test can change it
    // between calls on the same client.
    std::optional<QByteArray> answer;
    QStringList queries;
    // The answer is delivered before fetch returns, so the client gets it before it holds the
    // cancel function. That function does nothing, as no work is left to cancel.
    std::function<void()> fetch(const QString& query, std::function<void(std::optional<QByteArray>)> done) override
    {
        queries << query;
        done(answer);
        return [] {};
    }
};

struct Answers {
    QList<QStringList> got;
    // The callback keeps a pointer to this object, so the collector must stay alive until the last
    // list has been delivered.
    std::function<void(QStringList)> collect() { return [this](QStringList list) { got << list; }; }
};

} // namespace

// Search suggestions: debounced, superseded requests answered empty, every
// failure empty, and the query sent whole to the service.
class SuggestClientTest : public QObject {
    Q_OBJECT

private slots:
    void answersAndFailures()
    {
        auto transport = std::make_shared<FixedTransport>();
        SuggestClient client(transport, {}, 0);
        Answers answers;
        // The number 1 among the suggestions is skipped and its neighbours stay, which gives a and
        // b.
        transport->answer = R"(["q", ["a", 1, "b"]])";
        client.suggestions("q", answers.collect());
        QTRY_COMPARE(answers.got.size(), 1);
        QCOMPARE(answers.got[0], (QStringList{"a", "b"}));
        QCOMPARE(transport->queries, QStringList{"q"});
        for (const std::optional<QByteArray>& body : {std::optional<QByteArray>(), std::optional<QByteArray>("not json")}) {
            transport->answer = body;
            // The list count is taken before the call, so the wait below ends on this call's
            // answer and not on an earlier one.
            const qsizetype before = answers.got.size();
            client.suggestions("q", answers.collect());
            QTRY_COMPARE(answers.got.size(), before + 1);
            QVERIFY(answers.got.last().isEmpty());
        }
    }

    // Of two quick calls only the second reaches the network; the first
    // hears the empty list.
    void debounced()
    {
        auto transport = std::make_shared<FixedTransport>();
        transport->answer = R"(["ab", ["abc"]])";
        SuggestClient client(transport, {}, 150);
        Answers first, second;
        QElapsedTimer clock;
        clock.start();
        client.suggestions("a", first.collect());
        client.suggestions("ab", second.collect());
        QTRY_COMPARE(first.got.size(), 1);
        QVERIFY(first.got[0].isEmpty());
        // The superseded call is answered while the second is still inside its 150 ms delay, so
        // nothing has been fetched at this point.
        QVERIFY(transport->queries.isEmpty());
        QTRY_COMPARE(second.got.size(), 1);
        QCOMPARE(second.got[0], QStringList{"abc"});
        QCOMPARE(transport->queries, QStringList{"ab"});
        // Allows 10 ms under the delay of 150 ms for timer tolerance.
        QVERIFY(clock.elapsed() >= 140);
    }

    // The real transport against a loopback OpenSearch service: the query
    // arrives as one value after "client", "+", "&", "=" and "#" included;
    // an error page's body still counts; a refused connection is empty.
    void openSearchService()
    {
        LoopbackSite site;
        QVERIFY(site.start());
        site.respond = [](const LoopbackSite::Request& request) -> LoopbackSite::Response {
            const QUrlQuery query(QString::fromLatin1(request.target.mid(request.target.indexOf('?') + 1)));
            // Full decoding turns %2B back into a plus sign; the echo below can match the typed
            // text only if the whole query arrived as one value.
            const QString q = query.queryItemValue("q", QUrl::FullyDecoded);
            if (q == "broken")
                return {500, {{"Content-Type", "application/json"}}, R"(["broken", ["still read"]])"};
            return {200, {{"Content-Type", "application/json"}}, QJsonDocument(QJsonArray{q, QJsonArray{q + " one"}}).toJson()};
        };
        SuggestClient client(std::make_shared<NetworkSuggestTransport>(QUrl(site.url())), {}, 0);
        Answers answers;
        client.suggestions("c++ & d=e #f", answers.collect());
        QTRY_COMPARE_WITH_TIMEOUT(answers.got.size(), 1, 10000);
        QCOMPARE(answers.got[0], QStringList{"c++ & d=e #f one"});
        const QByteArray target = site.requests.last().target;
        QVERIFY2(target.startsWith("/complete/search?client=firefox&q="), target.constData());
        // A bare # would start the URL's fragment, and a bare + may be read as a space, so both
        // have to travel percent-encoded.
        QVERIFY(!target.contains('#') && target.contains("%2B%2B"));
        QVERIFY(!site.requests.last().headers.contains("cookie"));

        client.suggestions("broken", answers.collect());
        QTRY_COMPARE_WITH_TIMEOUT(answers.got.size(), 2, 10000);
        QCOMPARE(answers.got[1], QStringList{"still read"});

        // Port 0 lets the system pick a free port. Closing the server leaves a port number that
        // nothing listens on, so the connection is refused.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 port = closed.serverPort();
        closed.close();
        SuggestClient refused(std::make_shared<NetworkSuggestTransport>(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port))), {}, 0);
        refused.suggestions("x", answers.collect());
        QTRY_COMPARE_WITH_TIMEOUT(answers.got.size(), 3, 10000);
        QVERIFY(answers.got[2].isEmpty());
    }
};

QTEST_MAIN(SuggestClientTest)
#include "tst_SuggestClient.moc"
