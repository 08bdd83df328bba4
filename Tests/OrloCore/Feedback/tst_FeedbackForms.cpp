/*
 * Pins down how a feedback draft becomes an issue on the tracker or a support mail, without a
 * network or a window. Drafts are checked for required answers, turned into titles, bodies, labels
 * and JSON, and packed into prefilled addresses that must stay under a size limit. The addresses
 * come from one fixed set of endpoints, which a test copies before changing a member. The sign-in
 * session is fed replies together with a given time, so no test waits on a clock. The fake backend
 * answers inside the call, which lets its test read results straight afterwards.
 */
#include "OrloCore/Feedback/DeviceFlowSession.h"
#include "OrloCore/Feedback/FeedbackBackend.h"
#include "OrloCore/Feedback/FeedbackDestination.h"
#include "OrloCore/Feedback/FeedbackDraft.h"

#include <QUrlQuery>
#include <QtTest>

using namespace orlo;

namespace {

// The struct is filled by position, so a member added or moved in FeedbackEndpoints shifts these
// values. The first is the base of the web pages, the third the owner/repo path joined to it, the
// fifth the support address. The last two stay empty.
FeedbackEndpoints endpoints()
{
    return {QStringLiteral("https://github.example"), QStringLiteral("https://api.github.example"),
            QStringLiteral("owner/repo"), QStringLiteral("Iv1.0123456789abcdef"), QStringLiteral("help@orlo.example"),
            {}, {}};
}

// The query items of an address, decoded, in order.
QList<std::pair<QString, QString>> items(const QUrl& url)
{
    return QUrlQuery(url).queryItems(QUrl::FullyDecoded);
}

// The smallest bug draft that can be submitted: title, version, os and description are filled,
// while agent, context and steps stay as bug() made them. Tests spoil one part of it at a time, so
// a refusal has a single cause. Mind that setValue takes the value first and the field id second.
FeedbackDraft filledBug()
{
    FeedbackDraft draft = FeedbackDraft::bug();
    draft.title = QStringLiteral("Crash on start");
    draft.setValue(QStringLiteral("0.1.0"), QStringLiteral("version"));
    draft.setValue(QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("os"));
    draft.setValue(QStringLiteral("It crashed."), QStringLiteral("description"));
    return draft;
}

} // namespace

// QtTest runs the private slots as tests in the order they are declared. A slot whose name ends in
// _data only supplies rows, and the slot with the same name without the ending runs once for each
// row.
class FeedbackFormsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formsHoldTheirQuestions()
    {
        const FeedbackDraft bug = FeedbackDraft::bug(), feature = FeedbackDraft::feature();
        QStringList bugIds, featureIds;
        for (const FeedbackField& field : bug.fields)
            bugIds.append(field.id);
        for (const FeedbackField& field : feature.fields)
            featureIds.append(field.id);
        // The order of ids matters as well as the set: the body is written in this order, and the
        // checks below pick fields by index. A failed QCOMPARE leaves the slot, so those indexes
        // are used only once both lists are known to match.
        QCOMPARE(bugIds, (QStringList{"version", "os", "agent", "context", "description", "steps"}));
        QCOMPARE(featureIds, (QStringList{"problem", "solution", "alternatives", "area"}));
        QCOMPARE(bug.fields[1].label, QStringLiteral("Operating System"));
        QCOMPARE(bug.fields[2].options.size(), 5);
        QCOMPARE(bug.fields[3].options.size(), 14);
        QCOMPARE(feature.fields[3].options.size(), 13);
        // A fresh form has no title and no answers to its required questions, so it cannot be
        // submitted as it stands.
        QVERIFY(bug.title.isEmpty() && !bug.isSubmittable());
    }

    // A row with an empty field name leaves the answers of filledBug() alone and varies the title
    // only. The other rows overwrite one answer, which shows that whitespace counts as no answer:
    // it blocks a required question such as description but not an optional one such as steps.
    void submittable_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("submittable");
        QTest::newRow("filled, optional answers empty") << "Crash on start" << "" << "" << true;
        QTest::newRow("blank title") << " \n\t" << "" << "" << false;
        QTest::newRow("required answer of spaces and line breaks") << "Crash" << "description" << "  \n " << false;
        QTest::newRow("required version missing") << "Crash" << "version" << "" << false;
        QTest::newRow("optional answer blank") << "Crash" << "steps" << " " << true;
    }
    void submittable()
    {
        QFETCH(QString, title);
        QFETCH(QString, field);
        QFETCH(QString, value);
        FeedbackDraft draft = filledBug();
        draft.title = title;
        // Without this test the rows that name no field would call setValue with an empty id.
        if (!field.isEmpty())
            draft.setValue(value, field);
        QFETCH(bool, submittable);
        QCOMPARE(draft.isSubmittable(), submittable);
    }

    // The solution and alternatives stay blank throughout, so the step from refused to accepted is
    // due to area alone.
    void featureNeedsItsArea()
    {
        FeedbackDraft draft = FeedbackDraft::feature();
        draft.title = QStringLiteral("Faster start");
        draft.setValue(QStringLiteral("Slow start"), QStringLiteral("problem"));
        QVERIFY(!draft.isSubmittable());
        draft.setValue(QStringLiteral("Other"), QStringLiteral("area"));
        QVERIFY(draft.isSubmittable());
        // A form that lacks a required question is never submittable.
        draft.fields.removeLast();
        // Area is the fourth and last question, so removeLast took an answered one. The title and
        // the problem are still filled, and the refusal comes from the question being absent.
        QVERIFY(!draft.isSubmittable());
        // An unknown id adds nothing.
        const qsizetype before = draft.fields.size();
        // Three fields are left at this point, and the count must still be three after the call.
        draft.setValue(QStringLiteral("x"), QStringLiteral("nope"));
        QCOMPARE(draft.fields.size(), before);
    }

    // Kind 0 builds a bug draft and any other number a feature draft. The rows fix when a prefix
    // is added: the typed title is trimmed first, and an exact "[Bug]" at its start is enough to
    // leave it alone, even with no space after it. The match respects case, so "[bug] crash" gets
    // a second prefix.
    void titles_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("filed");
        QTest::newRow("prefixed") << 0 << "  Crash on start \n" << "[Bug] Crash on start";
        QTest::newRow("already prefixed") << 0 << "[Bug] Crash" << "[Bug] Crash";
        QTest::newRow("prefix without space") << 0 << "[Bug]crash" << "[Bug]crash";
        QTest::newRow("other case") << 0 << "[bug] crash" << "[Bug] [bug] crash";
        // Nothing typed still gives the prefix with its trailing space, not an empty title.
        QTest::newRow("empty") << 0 << "" << "[Bug] ";
        QTest::newRow("feature") << 1 << "[Feature] Tabs" << "[Feature] Tabs";
    }
    void titles()
    {
        QFETCH(int, kind);
        FeedbackDraft draft = kind == 0 ? FeedbackDraft::bug() : FeedbackDraft::feature();
        QFETCH(QString, typed);
        QFETCH(QString, filed);
        draft.title = typed;
        QCOMPARE(IssueBodyRenderer::title(draft), filed);
    }

    // Each question gives a heading, a blank line and its answer, in form order. Answers lose the
    // whitespace around them but keep inner line breaks, and an unanswered question is written as
    // "_No response_" instead of being left out. Sections are parted by a blank line, and the text
    // ends in a single newline.
    void bodyIsTheFormInOrder()
    {
        FeedbackDraft draft = FeedbackDraft::feature();
        draft.setValue(QStringLiteral(" Slow start\n"), QStringLiteral("problem"));
        draft.setValue(QStringLiteral("\n\nline one\nline two\n\n"), QStringLiteral("solution"));
        QCOMPARE(IssueBodyRenderer::body(draft),
                 QStringLiteral("### Problem or motivation\n\nSlow start\n\n"
                                "### Proposed solution\n\nline one\nline two\n\n"
                                "### Alternatives you've tried\n\n_No response_\n\n"
                                "### Area\n\n_No response_\n"));
        QCOMPARE(IssueBodyRenderer::labels(FeedbackKind::bug), (QStringList{"bug", "triage"}));
        QCOMPARE(IssueBodyRenderer::labels(FeedbackKind::feature), (QStringList{"enhancement", "triage"}));
        // With no fields there are no sections, so not even the closing newline is written.
        QCOMPARE(IssueBodyRenderer::body(FeedbackDraft{FeedbackKind::bug, {}, {}}), QString());
    }

    void systemLineAndPrefill()
    {
        // The kernel release is put in parentheses after the system name, even when the name has
        // parentheses of its own or the release is empty, which leaves "()".
        QCOMPARE(OSVersionName::current(QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("6.1.0-28-amd64")),
                 QStringLiteral("Debian GNU/Linux 12 (bookworm) (6.1.0-28-amd64)"));
        QCOMPARE(OSVersionName::current(QStringLiteral("Fedora"), QString()), QStringLiteral("Fedora ()"));
        // The keys are ids of the bug form's fields. A build number is only ever an addition to a
        // version: with no version the key is missing altogether, not empty, and with no build the
        // version stands alone.
        QCOMPARE(FeedbackPrefill::environment(QStringLiteral("1.4.2"), QStringLiteral("317"), QStringLiteral("os line")),
                 (QMap<QString, QString>{{"version", "1.4.2 (build 317)"}, {"os", "os line"}}));
        QCOMPARE(FeedbackPrefill::environment(std::nullopt, QStringLiteral("317"), QStringLiteral("os line")),
                 (QMap<QString, QString>{{"os", "os line"}}));
        QCOMPARE(FeedbackPrefill::environment(QStringLiteral("1.4.2"), std::nullopt, QStringLiteral("x"))["version"],
                 QStringLiteral("1.4.2"));
    }

    void draftsRoundTripAsJson()
    {
        FeedbackDraft draft = filledBug();
        draft.setValue(QStringLiteral("Codex"), QStringLiteral("agent"));
        QCOMPARE(FeedbackDraft::fromJson(draft.toJson()), std::optional<FeedbackDraft>(draft));
        // Reading is strict: a missing fields list or an unknown kind gives no draft at all, not
        // one that is partly filled.
        QVERIFY(!FeedbackDraft::fromJson(R"({"kind":"bug","title":"t"})"));
        QVERIFY(!FeedbackDraft::fromJson(R"({"kind":"question","title":"t","fields":[]})"));
    }

    void formAddressOrdersItsItems()
    {
        const FeedbackDestination destination(endpoints());
        // Version is named before agent in the call but comes after it in the address, so the
        // order does not follow the caller. Steps holds only spaces and is dropped like a missing
        // answer.
        const QUrl url = destination.newIssueURL(
            FeedbackKind::bug, {{"version", "0.1.0"}, {"agent", "Codex"}, {"steps", "  "}}, QStringLiteral("[Bug] Crash"));
        QCOMPARE(url.toString(QUrl::RemoveQuery), QStringLiteral("https://github.example/owner/repo/issues/new"));
        QCOMPARE(items(url), (QList<std::pair<QString, QString>>{{"template", "bug_report.yml"},
                                                                {"title", "[Bug] Crash"},
                                                                {"agent", "Codex"},
                                                                {"version", "0.1.0"}}));
        // A blank title and no answers leave the template alone.
        QCOMPARE(items(destination.newIssueURL(FeedbackKind::feature, {}, QStringLiteral(" "))),
                 (QList<std::pair<QString, QString>>{{"template", "feature_request.yml"}}));
    }

    void plusSignsSurviveTheAddress()
    {
        // A plus sign in a query is widely read as a space, so it has to travel as %2B, and a
        // space as %20. Likewise a bare & or # in an answer would end the item or the query early.
        const FeedbackDestination destination(endpoints());
        const QUrl url = destination.newIssueURL(FeedbackKind::feature, {{"problem", "C++ & d=e #f"}}, QStringLiteral("a+b"));
        const QString encoded = url.toString(QUrl::FullyEncoded);
        QVERIFY2(encoded.contains(QStringLiteral("C%2B%2B%20%26%20d%3De%20%23f")), qPrintable(encoded));
        QVERIFY(encoded.contains(QStringLiteral("title=a%2Bb")));
        // Index 2 is the problem, after template and title. QList::value gives an empty pair when
        // the index is out of range, so a missing item fails the comparison without reading past
        // the end.
        QCOMPARE(items(url).value(2).second, QStringLiteral("C++ & d=e #f"));
        const std::optional<QUrl> mail = destination.supportMailURL(QStringLiteral("Orlo 1+1"));
        QVERIFY(mail && mail->toString(QUrl::FullyEncoded).endsWith(QStringLiteral("subject=Orlo%201%2B1")));
    }

    // Plain letters take one character each in the encoded address, so 6,000 and 3,000 of them are
    // together too long. One halving brings the description to 3,000 plus the marker, after which
    // the address fits and steps is left whole.
    void longAnswersAreCutToFit()
    {
        const FeedbackDestination destination(endpoints());
        const QString long1 = QString(6000, QLatin1Char('a')), long2 = QString(3000, QLatin1Char('b'));
        const QUrl url = destination.newIssueURL(FeedbackKind::bug, {{"description", long1}, {"steps", long2}, {"version", "0.1"}});
        // The limit applies to the encoded address, where one character of an answer may take
        // several.
        QVERIFY(url.toString(QUrl::FullyEncoded).size() <= FeedbackDestination::prefillLimit);
        const QUrlQuery query(url);
        const QString description = query.queryItemValue(QStringLiteral("description"), QUrl::FullyDecoded);
        // The longer answer is halved first; the short one stays whole.
        QVERIFY(description.endsWith(FeedbackDestination::truncationMarker));
        QVERIFY(description.startsWith(QStringLiteral("aaaa")));
        QCOMPARE(description.size() - FeedbackDestination::truncationMarker.size(), 3000);
        QCOMPARE(query.queryItemValue(QStringLiteral("steps"), QUrl::FullyDecoded), long2);
        QCOMPARE(query.queryItemValue(QStringLiteral("version")), QStringLiteral("0.1"));
        // A short answer whose cut form would not be smaller stays whole.
        const QString emoji = QString(40, QChar(0x00e9));
        // Each é is two bytes in UTF-8 and six characters once encoded (%C3%A9), so these 40 take
        // 240 in the address. The 9,000 letters of the description have to give way instead.
        const QUrl both = destination.newIssueURL(FeedbackKind::bug, {{"description", QString(9000, QLatin1Char('x'))}, {"steps", emoji}});
        QCOMPARE(QUrlQuery(both).queryItemValue(QStringLiteral("steps"), QUrl::FullyDecoded), emoji);
        // A title alone past the limit gives the repository's page.
        QCOMPARE(destination.newIssueURL(FeedbackKind::bug, {{"steps", "x"}}, QString(9000, QLatin1Char('t'))),
                 QUrl(QStringLiteral("https://github.example/owner/repo")));
    }

    void pagesAndTexts()
    {
        const FeedbackDestination destination(endpoints());
        QCOMPARE(destination.discussionsURL(), QUrl(QStringLiteral("https://github.example/owner/repo/discussions")));
        // The label is meant for reading, so it has no scheme in front.
        QCOMPARE(destination.verificationPageLabel(), QStringLiteral("github.example/login/device"));
        QCOMPARE(destination.supportMailURL(), std::optional<QUrl>(QUrl(QStringLiteral("mailto:help@orlo.example"))));
        // A subject of spaces counts as none and gives the bare mailto address. Any other subject
        // is passed on untrimmed, as the spaces around " Orlo " show.
        QCOMPARE(destination.supportMailURL(QStringLiteral("  ")), destination.supportMailURL());
        QCOMPARE(QUrlQuery(*destination.supportMailURL(QStringLiteral(" Orlo "))).queryItemValue(QStringLiteral("subject")),
                 QStringLiteral(" Orlo "));
        // endpoints() returns a fresh value, so clearing the address here affects no other test.
        FeedbackEndpoints none = endpoints();
        none.supportEmail.clear();
        QVERIFY(!FeedbackDestination(none).supportMailURL());
        QCOMPARE(FeedbackConfirmation(FeedbackKind::bug, 42).linkLabel, QStringLiteral("Open #42 on GitHub \u2192"));
        QCOMPARE(FeedbackConfirmation(FeedbackKind::feature, 1).headline, QStringLiteral("Thanks \u2014 that's on the list"));
    }

    void endpointsDecideWhatIsOffered()
    {
        QVERIFY(endpoints().hasTracker());
        FeedbackEndpoints broken = endpoints();
        // A repository without the slash between owner and name is not enough for a tracker, even
        // though the other endpoints are filled.
        broken.repository = QStringLiteral("owner");
        QVERIFY(!broken.hasTracker());
        QVERIFY(!FeedbackEndpoints::from({}).hasTracker());
        // The token goes to a secure origin, or to loopback; tracker-given
        // addresses open only when secure.
        QVERIFY(FeedbackEndpoints::mayCarryToken(QUrl(QStringLiteral("https://api.github.com"))));
        // Plain http passes for a token only because the host is loopback; the next check refuses
        // the same scheme for a named host. Opening a page has no such exception among these
        // cases, which accept https and refuse http and file addresses.
        QVERIFY(FeedbackEndpoints::mayCarryToken(QUrl(QStringLiteral("http://127.0.0.1:4000"))));
        QVERIFY(!FeedbackEndpoints::mayCarryToken(QUrl(QStringLiteral("http://api.github.com"))));
        QVERIFY(FeedbackEndpoints::mayOpen(QUrl(QStringLiteral("https://github.com/login/device"))));
        QVERIFY(!FeedbackEndpoints::mayOpen(QUrl(QStringLiteral("file:///etc/passwd"))));
        QVERIFY(!FeedbackEndpoints::mayOpen(QUrl(QStringLiteral("http://github.com/login/device"))));
    }

    void deviceSessionFoldsReplies()
    {
        using Kind = DeviceFlowPollResponse::Kind;
        // One fixed instant serves as the time of the replies and as the base of the expiry, so
        // results do not depend on when the test runs.
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        DeviceFlowSession session;
        // Never started: a success authorises.
        session.received(DeviceFlowPollResponse::success(QStringLiteral("t")), start);
        QCOMPARE(session.state(), DeviceFlowState::Value(DeviceFlowState::Authorized{QStringLiteral("t")}));
        // Starting again from any state; two slow-downs add ten seconds.
        session.started(QStringLiteral("ABCD-1234"), QUrl(QStringLiteral("https://x/login/device")), start.addSecs(900), 5);
        QVERIFY(session.isAwaitingUser());
        session.received({Kind::slowDown, {}}, start);
        session.received({Kind::slowDown, {}}, start);
        // A pending reply changes neither the state nor the interval. The interval began at 5
        // seconds and each slow-down added 5, hence 5 + 5 + 5 = 15.
        session.received(DeviceFlowPollResponse::pending(), start);
        QCOMPARE(session.pollInterval(), 15.0);
        QVERIFY(session.isAwaitingUser());
        // A success at the expiry expires; terminal states stay.
        DeviceFlowSession late = session;
        // The expiry was set to start plus 900 seconds, so this reply arrives exactly on it and
        // already counts as too late. The session is copied first because the original must still
        // be waiting for the steps below.
        late.received(DeviceFlowPollResponse::success(QStringLiteral("t")), start.addSecs(900));
        QCOMPARE(late.state(), DeviceFlowState::Value(DeviceFlowState::Expired{}));
        // The denial is final: the success that follows must not authorise the session.
        session.received({Kind::accessDenied, {}}, start);
        session.received(DeviceFlowPollResponse::success(QStringLiteral("t")), start);
        QCOMPARE(session.state(), DeviceFlowState::Value(DeviceFlowState::Denied{}));
    }

    // The error set in nextError is used up by the first call, so the submit after it succeeds and
    // gets issue number 1. The callbacks write to locals by reference and are read on the next
    // line, which works only because the fake calls them before it returns.
    void fakeBackendFailsOneCall()
    {
        FakeFeedbackBackend backend;
        backend.nextError = FeedbackBackendError::of(FeedbackBackendError::Kind::rateLimited);
        std::optional<FeedbackOutcome<QList<FeedbackIssue>>> searched;
        backend.searchSimilar(QStringLiteral("crash"), [&](auto outcome) { searched = outcome; });
        QVERIFY(searched && std::holds_alternative<FeedbackBackendError>(*searched));
        std::optional<FeedbackOutcome<FeedbackIssue>> filed;
        backend.submit(QStringLiteral("t"), QStringLiteral("b"), {}, [&](auto outcome) { filed = outcome; });
        QCOMPARE(std::get<FeedbackIssue>(*filed).number, 1);
        QCOMPARE(std::get<FeedbackIssue>(*filed).url, QUrl(QStringLiteral("https://github.invalid/owner/repo/issues/1")));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because a Q_OBJECT class declared in a .cpp file needs its meta-object code in the same
// translation unit.
QTEST_GUILESS_MAIN(FeedbackFormsTest)
#include "tst_FeedbackForms.moc"
