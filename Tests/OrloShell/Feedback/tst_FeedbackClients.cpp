#include "Support/IssueTrackerStandIn.h"

#include "OrloCore/Feedback/FeedbackTokenStore.h"
#include "OrloShell/Feedback/DeviceFlowPoller.h"
#include "OrloShell/Feedback/FeedbackHttp.h"
#include "OrloShell/Feedback/FeedbackModel.h"
#include "OrloShell/Feedback/GitHubFeedbackBackend.h"
#include "OrloShell/Feedback/UsageSignalReporter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

using namespace orlo;
using orlo::test::IssueTrackerStandIn;

namespace {

using Kind = FeedbackBackendError::Kind;

// A clock whose waits pass at once (a few milliseconds) and move its time on
// by what they were asked for, recording each.
struct FastClock {
    // A fixed start, so whether a sign-in has expired depends only on the waits asked for and not
    // on the day the test runs.
    QDateTime time = QDateTime(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc());
    QList<double> waits;

    // Both closures hold a pointer to this struct, so it must stay in place and outlive whatever
    // uses the clock.
    FeedbackClock clock()
    {
        return {[this] { return time; },
                [this](double seconds, std::function<void()> then) -> FeedbackCancel {
                    // Recorded when the wait is asked for, so a wait that is cancelled later is in
                    // the list too.
                    waits.append(seconds);
                    auto* timer = new QTimer;
                    timer->setSingleShot(true);
                    // The timer deletes itself after firing. The guarded pointer is null from then
                    // on, so a late cancel does nothing instead of touching a dead object.
                    QPointer<QTimer> guard(timer);
                    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, seconds, then] {
                        timer->deleteLater();
                        // The time moves before the callback runs, so code in the callback already
                        // reads the later time: a wait of 4 s asked for at 12:00:00 continues at
                        // 12:00:04.
                        time = time.addMSecs(qint64(seconds * 1000));
                        then();
                    });
                    // Going through a real timer, however short, means the callback runs from the
                    // event loop and not inside the call that asked for the wait.
                    timer->start(2);
                    return [guard] {
                        if (guard)
                            guard->deleteLater();
                    };
                }};
    }
};

// Keeps the token in memory but says the keyring could not.
class ForgetfulStore : public InMemoryFeedbackTokenStore {
public:
    // The token is in place before done runs, so whatever done sets off already finds it. The
    // false says only that it will not outlast the process.
    void save(const QString& value, std::function<void(bool)> done) override
    {
        token = value;
        done(false);
    }
};

FeedbackEndpoints endpointsOf(const IssueTrackerStandIn& tracker)
{
    return {tracker.origin(), tracker.origin(), QStringLiteral("o/r"), QStringLiteral("Iv1.standin"), QStringLiteral("help@orlo.example"), {}, {}};
}

// One report from draft to issue. The model is declared last and so destroyed first, while the
// client, the clock and the list its closures point to still exist. To use another token store,
// replace tokens before start(), because start() hands the pointer on to the backend and the
// model.
struct Filing {
    IssueTrackerStandIn tracker;
    QNetworkAccessManager client;
    std::shared_ptr<InMemoryFeedbackTokenStore> tokens = std::make_shared<InMemoryFeedbackTokenStore>();
    FastClock fast;
    // Addresses the model asked to open, in order. They are noted here instead of starting a
    // browser.
    QList<QUrl> opened;
    std::unique_ptr<FeedbackModel> model;

    // Returns false with the model still null if the server cannot start, so callers check the
    // result before they touch the model.
    bool start(FeedbackKind kind = FeedbackKind::bug)
    {
        if (!tracker.start())
            return false;
        const FeedbackEndpoints endpoints = endpointsOf(tracker);
        // The backend's token lookup owns its share of the same store the model writes to. That is
        // how a token won by a sign-in reaches the filing call that follows.
        std::shared_ptr<InMemoryFeedbackTokenStore> store = tokens;
        auto backend = std::make_shared<GitHubFeedbackBackend>(
            endpoints, [store](std::function<void(std::optional<QString>)> done) { store->load(std::move(done)); }, &client);
        model = std::make_unique<FeedbackModel>(
            kind,
            FeedbackModel::Services{backend, tokens, FeedbackDestination(endpoints),
                                    [this](const QUrl& url) { opened.append(url); }, fast.clock()},
            FeedbackPrefill::environment(QStringLiteral("0.1.0"), std::nullopt, QStringLiteral("Debian GNU/Linux 12")));
        model->setTitle(QStringLiteral("Crash on start"));
        // The value comes first and the id of the form field second.
        model->setValue(QStringLiteral("It crashed."), QStringLiteral("description"));
        return true;
    }
    // A new poller for each submit, with the same client id and origin as endpointsOf() gives the
    // backend.
    DeviceFlowPoller poller() { return DeviceFlowPoller(QStringLiteral("Iv1.standin"), QUrl(tracker.origin()), &client); }
    template <class Phase>
    bool reaches(int ms = 10000)
    {
        // Looks at the phase again and again while events run. A phase that lasts only a moment
        // can pass between two looks, so wait for one the model stays in.
        return QTest::qWaitFor([this] { return std::holds_alternative<Phase>(model->phase()); }, ms);
    }
    QString failure() const
    {
        // Gives an empty text when the model has not failed, so a comparison with an expected
        // message fails cleanly instead of reading a null pointer.
        const auto* failed = std::get_if<FeedbackPhase::Failed>(&model->phase());
        return failed ? failed->message : QString();
    }
};

// An issue as the tracker's search lists it.
QByteArray issueJson(int number, const QString& title, const QString& url, const QString& state)
{
    return QJsonDocument(QJsonObject{{"number", number}, {"title", title}, {"html_url", url}, {"state", state}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject bodyOf(const IssueTrackerStandIn::Request& request)
{
    // A body that is not a JSON object gives an empty object. Lookups in it then give empty
    // values, and the comparison fails rather than the program.
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

// Tests that need a server make their own, so overrides, counts and recorded requests do not carry
// over from one test to the next.
class FeedbackClientsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows fix how a poll reply is sorted: a token wins over anything beside it, four error
    // codes have a kind of their own, and any other JSON object counts as still pending.
    void pollRepliesRead_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind"); // -1: malformed
        using K = DeviceFlowPollResponse::Kind;
        // The token decides even though slow_down alone, as in the next row, would only lengthen
        // the wait.
        QTest::newRow("token beside an error") << QByteArray(R"({"access_token":"t","error":"slow_down"})") << int(K::success);
        QTest::newRow("slow down") << QByteArray(R"({"error":"slow_down"})") << int(K::slowDown);
        QTest::newRow("denied") << QByteArray(R"({"error":"access_denied"})") << int(K::accessDenied);
        QTest::newRow("expired") << QByteArray(R"({"error":"expired_token"})") << int(K::expiredToken);
        QTest::newRow("pending") << QByteArray(R"({"error":"authorization_pending"})") << int(K::authorizationPending);
        // An unknown code gets the same kind as a pending one, so the caller cannot tell them
        // apart and keeps polling until the sign-in expires or is answered.
        QTest::newRow("unknown code") << QByteArray(R"({"error":"incorrect_client_credentials"})") << int(K::authorizationPending);
        QTest::newRow("numeric error") << QByteArray(R"({"error":5})") << int(K::authorizationPending);
        QTest::newRow("nothing") << QByteArray(R"({})") << int(K::authorizationPending);
        // Valid JSON, but not an object, so it fails like text that does not parse at all.
        QTest::newRow("array") << QByteArray(R"([1])") << -1;
        QTest::newRow("garbage") << QByteArray("<html>") << -1;
    }
    void pollRepliesRead()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        const Result<DeviceFlowPollResponse> read = DeviceFlowPoller::readPoll(body);
        // For a kind of -1 only the failure itself is checked, since a failed result has no value
        // to look into.
        QCOMPARE(read.ok(), kind >= 0);
        if (kind >= 0)
            QCOMPARE(int(read->kind), kind);
    }

    void startRepliesRead()
    {
        // The interval is the text "7" and not a number, so it is passed over for the default of 5
        // s. The lifetime is missing altogether and becomes 900 s.
        const auto start = DeviceFlowPoller::readStart(R"({"device_code":"d","user_code":"u","verification_uri":"v","interval":"7"})");
        QVERIFY(start);
        QCOMPARE(start->expiresIn, 900);
        QCOMPARE(start->interval, 5);
        // Without a user code there is nothing for the user to type in, so the whole reply is
        // refused rather than filled up with a default.
        QVERIFY(!DeviceFlowPoller::readStart(R"({"device_code":"d","verification_uri":"v"})"));
        QVERIFY(!DeviceFlowPoller::readStart(R"({"error":"unauthorized_client"})"));
    }

    // Each row is one HTTP reply and the error it must become. The header is a single "Name:
    // value" line or empty, and an empty message means that the text is not compared.
    void statuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << 401 << QByteArray(R"({"message":"Bad credentials"})") << QByteArray() << int(Kind::unauthorized) << "";
        // A 403 can mean two things. A Retry-After header, a message that speaks of a rate limit
        // in whatever case, or a remaining count of 0 makes it rateLimited; without these it is
        // notPermitted.
        QTest::newRow("403 retry-after") << 403 << QByteArray("{}") << QByteArray("Retry-After: 60") << int(Kind::rateLimited) << "";
        QTest::newRow("403 message") << 403 << QByteArray(R"({"message":"API RATE LIMIT exceeded"})") << QByteArray()
                                     << int(Kind::rateLimited) << "";
        // The remaining header alone is no sign of a limit: with 10 calls left and no other hint,
        // the refusal is about permission.
        QTest::newRow("403 remaining left") << 403 << QByteArray(R"({"message":"Resource not accessible"})")
                                            << QByteArray("X-RateLimit-Remaining: 10") << int(Kind::notPermitted) << "";
        QTest::newRow("403 none left") << 403 << QByteArray("{}") << QByteArray("X-RateLimit-Remaining: 0") << int(Kind::rateLimited) << "";
        QTest::newRow("422") << 422 << QByteArray(R"({"message":"Validation Failed"})") << QByteArray() << int(Kind::rejected)
                             << "Validation Failed";
        // With no body to take a message from, the text is built from the status number.
        QTest::newRow("empty 404") << 404 << QByteArray() << QByteArray() << int(Kind::rejected) << "HTTP 404";
        QTest::newRow("429") << 429 << QByteArray() << QByteArray() << int(Kind::rateLimited) << "";
        // A server-side failure is put in the same group as a lost connection, not among the
        // rejected reports.
        QTest::newRow("503") << 503 << QByteArray() << QByteArray() << int(Kind::network) << "";
        // The status says the issue was created, but the reply describes none, so the submit ends
        // in an error and not in an issue made up from defaults.
        QTest::newRow("created but unreadable") << 201 << QByteArray("not json") << QByteArray() << int(Kind::other) << "";
        // The number must be a JSON number. The text "1" is not converted, and the reply counts as
        // unreadable although the other fields are there.
        QTest::newRow("created, number as text") << 201 << QByteArray(R"({"number":"1","title":"t","html_url":"u","state":"open"})")
                                                 << QByteArray() << int(Kind::other) << "";
        // The body is 10,485,760 bytes. A short unreadable body with the same status gives other,
        // so network here shows that the size alone ended the reply.
        QTest::newRow("10 MB reply") << 201 << QByteArray(10 * 1024 * 1024, 'x') << QByteArray() << int(Kind::network) << "";
    }
    void statuses()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, header);
        QFETCH(int, kind);
        QFETCH(QString, message);
        IssueTrackerStandIn tracker;
        QVERIFY(tracker.start());
        IssueTrackerStandIn::Answer answer{status, body, {}, false};
        // Splits at the first colon: "Retry-After: 60" becomes the name "Retry-After" and, once
        // the blank is trimmed, the value "60".
        if (!header.isEmpty())
            answer.headers.append(std::pair<QByteArray, QByteArray>(header.left(header.indexOf(':')),
                                                                    header.mid(header.indexOf(':') + 1).trimmed()));
        // Overrides are keyed by method and path with one blank between them, and the path has to
        // match the repository given in endpointsOf().
        tracker.overrides.insert("POST /repos/o/r/issues", answer);
        QNetworkAccessManager client;
        GitHubFeedbackBackend backend(endpointsOf(tracker), {}, &client);
        std::optional<FeedbackOutcome<FeedbackIssue>> outcome;
        backend.submit(QStringLiteral("t"), QStringLiteral("b"), {}, [&](auto result) { outcome = result; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
        const auto* error = std::get_if<FeedbackBackendError>(&*outcome);
        // The pointer is null if the submit succeeded, so this check has to come before the kind
        // is read.
        QVERIFY(error);
        QCOMPARE(int(error->kind), kind);
        if (!message.isEmpty())
            QCOMPARE(error->message, message);
    }

    void noConnectionIsNetwork()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        // The port must be read before close(), as a closed server reports port 0. Nothing listens
        // on it afterwards, so connecting to it is refused.
        const quint16 port = closed.serverPort();
        closed.close();
        QNetworkAccessManager client;
        FeedbackEndpoints endpoints{QStringLiteral("http://127.0.0.1:%1").arg(port), QStringLiteral("http://127.0.0.1:%1").arg(port),
                                    QStringLiteral("o/r"), {}, {}, {}, {}};
        GitHubFeedbackBackend backend(endpoints, {}, &client);
        // The outer optional tells whether the callback ran, the inner one whether it brought an
        // error. A comment that went through would set the outer and leave the inner empty.
        std::optional<std::optional<FeedbackBackendError>> outcome;
        backend.comment(1, QStringLiteral("b"), [&](auto result) { outcome = result; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
        QCOMPARE(int((*outcome)->kind), int(Kind::network));
    }

    void requestsCarryWhatTheTrackerExpects()
    {
        IssueTrackerStandIn tracker;
        QVERIFY(tracker.start());
        // The first item has an address that does not parse as one and a state in capitals, the
        // second is well formed. The checks below compare how the two are read.
        tracker.searchItems = {issueJson(7, QStringLiteral("Crash on start"), QStringLiteral("not a url"), QStringLiteral("CLOSED")),
                               issueJson(8, QStringLiteral("Other"), QStringLiteral("https://github.example/o/r/issues/8"),
                                         QStringLiteral("closed"))};
        QNetworkAccessManager client;
        GitHubFeedbackBackend backend(
            endpointsOf(tracker), [](auto done) { done(QStringLiteral("gho_token")); }, &client);
        std::optional<FeedbackOutcome<QList<FeedbackIssue>>> found;
        backend.searchSimilar(QStringLiteral("C++ crash label:bug"), [&](auto result) { found = result; });
        QTRY_VERIFY_WITH_TIMEOUT(found.has_value(), 10000);
        // std::get throws if the search ended in an error, which also fails the test.
        const QList<FeedbackIssue> issues = std::get<QList<FeedbackIssue>>(*found);
        QCOMPARE(issues.size(), 2);
        // An address that is none reads as the repository; only "closed" closes.
        QCOMPARE(issues[0].url, QUrl(tracker.origin() + QStringLiteral("/o/r")));
        QVERIFY(!issues[0].isClosed && issues[1].isClosed);
        const IssueTrackerStandIn::Request search = tracker.requestsTo("/search/issues").value(0);
        QCOMPARE(search.header("Authorization"), QByteArray("Bearer gho_token"));
        QCOMPARE(search.header("Accept"), QByteArray("application/vnd.github+json"));
        QCOMPARE(search.header("X-GitHub-Api-Version"), QByteArray("2022-11-28"));
        const QUrlQuery query(QString::fromLatin1(search.query));
        // The backend puts its own repo and is:issue terms before the caller's words. QUrlQuery
        // leaves a plus sign as it is, so the two in C++ must come back unchanged.
        QCOMPARE(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("repo:o/r is:issue C++ crash label:bug"));
        QCOMPARE(query.queryItemValue(QStringLiteral("per_page")), QStringLiteral("5"));

        // Without a token there is no Authorization header; a token never goes
        // to a plain-http origin off this machine.
        GitHubFeedbackBackend anonymous(endpointsOf(tracker), [](auto done) { done(std::nullopt); }, &client);
        // Only the arrival of an answer is awaited, not its content, since the checks are on the
        // request that was sent.
        bool filed = false;
        anonymous.submit(QStringLiteral("t"), QStringLiteral("b"), {QStringLiteral("bug")}, [&](auto) { filed = true; });
        QTRY_VERIFY_WITH_TIMEOUT(filed, 10000);
        QVERIFY(tracker.requestsTo("/repos/o/r/issues").value(0).header("Authorization").isNull());
        // value(0) gives an empty request when none was recorded. Its label count would be 0, so
        // this line also proves that the header check above looked at a real request.
        QCOMPARE(bodyOf(tracker.requestsTo("/repos/o/r/issues").value(0)).value(QStringLiteral("labels")).toArray().size(), 1);
        QVERIFY(!FeedbackEndpoints::mayCarryToken(QUrl(QStringLiteral("http://tracker.example"))));
    }

    void signInAndFileInOneSubmit()
    {
        Filing filing;
        QVERIFY(filing.start());
        filing.tracker.interval = 1;
        filing.tracker.verificationUri = QStringLiteral("https://github.example/login/device");
        // The polls take these answers in order. The "token:" prefix makes the server grant the
        // token that follows it.
        filing.tracker.pollAnswers = {QStringLiteral("authorization_pending"), QStringLiteral("token:gho_won")};
        const QString report = QStringLiteral("# Orlo diagnostic report\n\n## App\nwindows: 1\n");
        filing.model->setDiagnostics(report);
        // This one call asks for a device code, opens the address, polls, stores the token,
        // creates the issue and then adds the diagnostics. The checks below follow those steps.
        filing.model->submitAuthorizingIfNeeded(filing.poller());
        QVERIFY(filing.reaches<FeedbackPhase::Submitted>());
        QCOMPARE(filing.tokens->token, std::optional<QString>(QStringLiteral("gho_won")));
        QCOMPARE(filing.opened, QList<QUrl>{QUrl(QStringLiteral("https://github.example/login/device"))});
        // The sign-in sends only the client id, never a bearer token.
        const auto start = filing.tracker.requestsTo("/login/device/code");
        QCOMPARE(start.size(), 1);
        QCOMPARE(bodyOf(start[0]).keys(), QStringList{QStringLiteral("client_id")});
        for (const auto& request : filing.tracker.requests) {
            const bool filingCall = request.path.startsWith("/repos/");
            // Compares two truths, so it fails for a filing call without the token as well as for
            // a sign-in call that carries it.
            QCOMPARE(request.header("Authorization") == "Bearer gho_won", filingCall);
        }
        const auto issue = filing.tracker.requestsTo("/repos/o/r/issues");
        QCOMPARE(issue.size(), 1);
        // The prefix comes from the kind of feedback, and the draft holds the bare title.
        QCOMPARE(bodyOf(issue[0]).value(QStringLiteral("title")).toString(), QStringLiteral("[Bug] Crash on start"));
        QVERIFY(bodyOf(issue[0]).value(QStringLiteral("body")).toString().contains(QStringLiteral("### Orlo Version\n\n0.1.0\n")));
        const auto comments = filing.tracker.requestsTo("/repos/o/r/issues/1/comments");
        QCOMPARE(comments.size(), 1);
        // The diagnostics go into a comment on the new issue, not into its body. The report ends
        // in a newline of its own, so a blank line stands before the closing fence.
        QCOMPARE(bodyOf(comments[0]).value(QStringLiteral("body")).toString(),
                 QStringLiteral("<details><summary>Diagnostic report</summary>\n\n```\n") + report + QStringLiteral("\n```\n\n</details>"));
        QCOMPARE(std::get<FeedbackPhase::Submitted>(filing.model->phase()).issue.number, 1);

        // A second report needs no sign-in.
        filing.model->submitAuthorizingIfNeeded(filing.poller());
        // Waits for the count and not for the phase, because the phase was Submitted before this
        // second submit began.
        QTRY_COMPARE_WITH_TIMEOUT(filing.tracker.issuesCreated, 2, 10000);
        QCOMPARE(filing.tracker.requestsTo("/login/device/code").size(), 1);
    }

    void signInEndings_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("expiresIn");
        QTest::addColumn<QString>("message");
        QTest::newRow("declined") << QStringList{"authorization_pending", "access_denied"} << 900 << FeedbackModel::deniedMessage;
        QTest::newRow("expired by the tracker") << QStringList{"expired_token"} << 900 << FeedbackModel::expiredMessage;
        // With waits of 4 s the fast clock stands at 4, 8 and then 12 s after the start, so the 10
        // s run out within a few polls. A failing poll alone must not end the sign-in.
        QTest::newRow("expired by the clock while polls fail") << QStringList{"<fail>"} << 10 << FeedbackModel::expiredMessage;
    }
    void signInEndings()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, expiresIn);
        QFETCH(QString, message);
        Filing filing;
        QVERIFY(filing.start());
        filing.tracker.interval = 4;
        filing.tracker.expiresIn = expiresIn;
        filing.tracker.pollAnswers = answers;
        // The text "<fail>" only marks the row. The failure itself is the 500 that the override
        // gives to each poll.
        if (answers == QStringList{"<fail>"})
            filing.tracker.overrides.insert("POST /login/oauth/access_token", {500, "oops", {}, false});
        filing.model->submitAuthorizingIfNeeded(filing.poller());
        QVERIFY(filing.reaches<FeedbackPhase::Failed>());
        QCOMPARE(filing.failure(), message);
        // However the sign-in ended, neither a token nor an issue may be left behind.
        QVERIFY(!filing.tokens->token);
        QCOMPARE(filing.tracker.issuesCreated, 0);
    }

    void slowDownLengthensEveryLaterWait()
    {
        Filing filing;
        QVERIFY(filing.start());
        filing.tracker.interval = 1;
        filing.tracker.pollAnswers = {QStringLiteral("slow_down"), QStringLiteral("slow_down"), QStringLiteral("authorization_pending"),
                                      QStringLiteral("token:t")};
        filing.model->submitAuthorizingIfNeeded(filing.poller());
        QVERIFY(filing.reaches<FeedbackPhase::Submitted>());
        // A wait comes before each poll, so four answers make four waits. The first is the
        // server's 1 s, each slow_down adds 5 s (1, 6, 11), and the pending answer keeps 11
        // instead of falling back.
        QCOMPARE(filing.fast.waits, (QList<double>{1, 6, 11, 11}));
    }

    void startThatFailsLeavesNoToken()
    {
        Filing filing;
        QVERIFY(filing.start());
        // The HTTP status is 200, so the failure has to be found in the body. It must be noticed
        // before any address is opened.
        filing.tracker.overrides.insert("POST /login/device/code", {200, R"({"error":"unauthorized_client"})", {}, false});
        filing.model->submitAuthorizingIfNeeded(filing.poller());
        QVERIFY(filing.reaches<FeedbackPhase::Failed>());
        QCOMPARE(filing.failure(), FeedbackModel::startFailedMessage);
        QVERIFY(filing.opened.isEmpty());
    }

    void foreignVerificationAddressOpensTheRepository()
    {
        Filing filing;
        QVERIFY(filing.start());
        // The address to open comes from the server's reply. This one is not a web page, so the
        // repository's page is opened in its place while the sign-in goes on.
        filing.tracker.verificationUri = QStringLiteral("file:///etc/passwd");
        filing.tracker.pollAnswers = {QStringLiteral("authorization_pending")};
        filing.model->submitAuthorizingIfNeeded(filing.poller());
        QVERIFY(filing.reaches<FeedbackPhase::Authorizing>());
        QCOMPARE(filing.opened, QList<QUrl>{QUrl(filing.tracker.origin() + QStringLiteral("/o/r"))});
        // The sign-in is still pending here. Cancelling ends it before the test's objects go away.
        filing.model->cancel();
    }

    void closingTheSheetStopsTheSignIn()
    {
        Filing filing;
        QVERIFY(filing.start());
        filing.tracker.interval = 1;
        // The second answer would grant a token. If polling went on after the cancel, the token
        // and an issue would turn up in the checks below.
        filing.tracker.pollAnswers = {QStringLiteral("authorization_pending"), QStringLiteral("token:late")};
        filing.model->submitAuthorizingIfNeeded(filing.poller());
        QVERIFY(filing.reaches<FeedbackPhase::Authorizing>());
        filing.model->cancel();
        const int polls = filing.tracker.polls();
        // A wait lasts about 2 ms of real time with the fast clock, so 200 ms is ample for a
        // sign-in that had not stopped to finish.
        QTest::qWait(200);
        QVERIFY(filing.tracker.polls() <= polls + 1); // at most the one under way
        QCOMPARE(filing.tracker.issuesCreated, 0);
        QVERIFY(!filing.tokens->token);
    }

    void unauthorizedClearsTheToken()
    {
        Filing filing;
        QVERIFY(filing.start());
        // With a token already stored, the submit goes straight to filing, and the 401 meets this
        // token.
        filing.tokens->token = QStringLiteral("gho_revoked");
        filing.tracker.overrides.insert("POST /repos/o/r/issues", {401, R"({"message":"Bad credentials"})", {}, false});
        filing.model->submitAuthorizingIfNeeded(filing.poller());
        QVERIFY(filing.reaches<FeedbackPhase::Failed>());
        QCOMPARE(filing.failure(), FeedbackModel::message(FeedbackBackendError::of(Kind::unauthorized)));
        // Once the refused token is gone, the next submit starts a new sign-in instead of failing
        // on the same token again.
        QVERIFY(!filing.tokens->token);
        // Others keep it; the draft survives every failure.
        filing.tokens->token = QStringLiteral("gho_ok");
        filing.tracker.overrides.insert("POST /repos/o/r/issues", {503, {}, {}, false});
        // The model is still in Failed from the first half. Without this reset, the wait below
        // could be satisfied by the old failure.
        filing.model->setPhase(FeedbackPhase::Editing{});
        filing.model->submitAuthorizingIfNeeded(filing.poller());
        QVERIFY(filing.reaches<FeedbackPhase::Failed>());
        QVERIFY(filing.tokens->token);
        QCOMPARE(filing.model->draft().title, QStringLiteral("Crash on start"));
        // The fallback address carries the draft and the prefilled environment as query items, so
        // the report can be finished in the browser after a failure.
        const QUrl fallback = filing.model->browserFallbackURL();
        QCOMPARE(QUrlQuery(fallback).queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded), QStringLiteral("[Bug] Crash on start"));
        QCOMPARE(QUrlQuery(fallback).queryItemValue(QStringLiteral("os"), QUrl::FullyDecoded), QStringLiteral("Debian GNU/Linux 12"));
    }

    void aTokenTheKeyringCannotKeepIsStillUsed()
    {
        Filing filing;
        // This must come before start(), which passes the store on. A later change would not reach
        // the model.
        filing.tokens = std::make_shared<ForgetfulStore>();
        QVERIFY(filing.start());
        filing.model->submitAuthorizingIfNeeded(filing.poller());
        QVERIFY(filing.reaches<FeedbackPhase::Submitted>());
        // The store's false ends up here as a flag, while the submit itself still succeeds.
        QVERIFY(!filing.model->tokenRemembered());
        QCOMPARE(filing.tracker.requestsTo("/repos/o/r/issues").value(0).header("Authorization"),
                 QByteArray("Bearer gho_standin_token_0001"));
    }

    void similarIssuesOnlyOnceSignedIn()
    {
        Filing filing;
        QVERIFY(filing.start());
        filing.tracker.searchItems = {
            issueJson(3, QStringLiteral("Crash on start"), QStringLiteral("https://github.example/o/r/issues/3"), QStringLiteral("open"))};
        // Never signed in: the title goes nowhere.
        filing.model->searchSimilar();
        // That nothing is sent can only be shown by giving a request time to arrive.
        QTest::qWait(100);
        QVERIFY(filing.model->similar().isEmpty());
        QVERIFY(filing.tracker.requests.isEmpty());
        filing.tokens->token = QStringLiteral("gho_ok");
        // Signed in by now, but a title with only two letters besides its blanks is too short to
        // start a search.
        filing.model->setTitle(QStringLiteral(" ab "));
        filing.model->searchSimilar();
        QTest::qWait(100);
        QVERIFY(filing.tracker.requests.isEmpty());
        filing.model->setTitle(QStringLiteral("Crash on start"));
        filing.model->searchSimilar();
        QTRY_COMPARE_WITH_TIMEOUT(filing.model->similar().size(), 1, 10000);
        // One request in all, which also shows that the two earlier calls did not send theirs
        // late.
        QCOMPARE(filing.tracker.requests.size(), 1);
        // A failing search empties the list silently.
        filing.tracker.overrides.insert("GET /search/issues", {500, {}, {}, false});
        filing.model->searchSimilar();
        QTRY_VERIFY_WITH_TIMEOUT(filing.model->similar().isEmpty(), 10000);
        // A search is only a help while writing, so its failure must not take the model out of
        // Editing.
        QVERIFY(std::holds_alternative<FeedbackPhase::Editing>(filing.model->phase()));
    }

    // Leads one reporter through three days. Each step builds on the stored settings and the
    // events before it, so the order matters and the expected counts add up: 2, 3, 4, 5.
    void usageCounts()
    {
        IssueTrackerStandIn service;
        QVERIFY(service.start());
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("orlo.ini")), QSettings::IniFormat);
        QNetworkAccessManager client;
        auto backend = std::make_shared<SupabaseUsageBackend>(
            UsageSignalConfig{QUrl(service.origin() + QStringLiteral("/project")), QStringLiteral("anon-key")}, &client);
        UsageSignalReporter reporter(&settings, backend, QStringLiteral("machine-1"), QStringLiteral("0.1.0"), QStringLiteral("Debian 12"));
        QSignalSpy idle(&reporter, &UsageSignalReporter::idle);
        // The time is passed into each call, so midnight can be crossed without waiting for it.
        const auto at = [](int day, int hour, int minute, int second) {
            return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second), QTimeZone::utc());
        };
        // Gives the kinds of all events since the start of the test, in the order they arrived.
        const auto kinds = [&service] {
            QStringList sent;
            for (const auto& request : service.requestsTo("/project/rest/v1/rpc/record_event"))
                sent.append(bodyOf(request).value(QStringLiteral("kind")).toString());
            return sent;
        };

        // Never decided: nothing leaves, nothing is stored.
        reporter.appBecameActive(at(14, 9, 0, 0));
        // wait() notices only signals sent after it begins. idle therefore has to come from the
        // event loop, and it comes even when there was nothing to send.
        QVERIFY(idle.wait(5000));
        QVERIFY(service.requests.isEmpty());
        QVERIFY(!reporter.isEnabled());

        // Switched on just before midnight: first launch, then the day.
        reporter.setEnabled(true, at(14, 23, 59, 30));
        QVERIFY(idle.wait(5000));
        // One call to setEnabled() sends both events, and the launch must arrive before the day.
        QCOMPARE(kinds(), (QStringList{"first_launch", "active"}));
        const auto first = service.requests.value(0);
        QCOMPARE(first.header("apikey"), QByteArray("anon-key"));
        QVERIFY(first.header("Authorization").isNull());
        // Counting the keys makes an added field fail the test, so nothing more than these four
        // can be sent unnoticed.
        QCOMPARE(bodyOf(first).keys().size(), 4);
        QCOMPARE(bodyOf(first).value(QStringLiteral("machine_id")).toString(), QStringLiteral("machine-1"));
        QCOMPARE(settings.value(UsageSignalPolicy::lastActiveDayKey).toString(), QStringLiteral("2026-12-14"));

        // Two activations at once on the next day count it once.
        reporter.appBecameActive(at(15, 0, 0, 10));
        reporter.appBecameActive(at(15, 0, 0, 11));
        QTRY_COMPARE_WITH_TIMEOUT(kinds().size(), 3, 5000);
        // The wait above ends as soon as the third event is there. This pause gives a wrong fourth
        // one the time to show up.
        QTest::qWait(100);
        QCOMPARE(kinds().size(), 3);

        // Off and on again that day: a new first launch, no second day.
        reporter.setEnabled(false, at(15, 8, 0, 0));
        reporter.setEnabled(true, at(15, 8, 0, 1));
        // Switching off forgets the first launch but not the stored day. The 15th was already
        // counted, so only one event is added.
        QTRY_COMPARE_WITH_TIMEOUT(kinds().size(), 4, 5000);
        QTest::qWait(100);
        QCOMPARE(kinds().last(), QStringLiteral("first_launch"));

        // A refused day is not stored and goes again at the next activation.
        service.usageStatus = 409;
        reporter.appBecameActive(at(16, 9, 0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(kinds().size(), 5, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(idle.size() > 0, true, 5000);
        // The event for the 16th was sent, but the service refused it, so the stored day stays at
        // the 15th.
        QCOMPARE(settings.value(UsageSignalPolicy::lastActiveDayKey).toString(), QStringLiteral("2026-12-15"));
        service.usageStatus = 204;
        reporter.appBecameActive(at(16, 10, 0, 0));
        // The same day is sent again an hour later and is stored now that the service accepts it.
        QTRY_COMPARE_WITH_TIMEOUT(settings.value(UsageSignalPolicy::lastActiveDayKey).toString(), QStringLiteral("2026-12-16"), 5000);
    }

    void usageWithoutMachineOrAnswer()
    {
        IssueTrackerStandIn service;
        QVERIFY(service.start());
        service.usageSilent = true;
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("orlo.ini")), QSettings::IniFormat);
        QNetworkAccessManager client;
        // The last argument is the backend's time-out. It is far shorter than the 5 s the test is
        // ready to wait, so the silent service ends the call and not the test.
        auto backend = std::make_shared<SupabaseUsageBackend>(UsageSignalConfig{QUrl(service.origin()), QStringLiteral("k")}, &client,
                                                              300);
        // No machine identifier: the choice is stored, nothing is sent.
        UsageSignalReporter anonymous(&settings, backend, std::nullopt, QStringLiteral("0.1.0"), QStringLiteral("x"));
        QSignalSpy idle(&anonymous, &UsageSignalReporter::idle);
        // The real time will do here, as no particular day is compared.
        anonymous.setEnabled(true, QDateTime::currentDateTimeUtc());
        QVERIFY(idle.wait(5000));
        QVERIFY(anonymous.isEnabled());
        QVERIFY(service.requests.isEmpty());
        QVERIFY(!settings.contains(UsageSignalPolicy::lastActiveDayKey));
        // A service that never answers: the call ends at its time-out, no day stored.
        UsageSignalReporter reporter(&settings, backend, QStringLiteral("m"), QStringLiteral("0.1.0"), QStringLiteral("x"));
        QSignalSpy done(&reporter, &UsageSignalReporter::idle);
        // This reporter was never switched on itself. It reads the choice that the first one
        // stored in the shared settings.
        reporter.appBecameActive(QDateTime::currentDateTimeUtc());
        QVERIFY(done.wait(5000));
        // After one unanswered event the reporter goes idle without sending another or trying
        // again at once.
        QCOMPARE(service.requests.size(), 1);
        QVERIFY(!settings.contains(UsageSignalPolicy::lastActiveDayKey));
    }
};

// Gives the tests a core application, whose event loop the network and the timers need, without
// asking for a display. The class is declared in a source file, so its generated moc code has to
// be included below.
QTEST_GUILESS_MAIN(FeedbackClientsTest)
#include "tst_FeedbackClients.moc"
