/*
 * Feeds hand-built sessions, handoffs, reviews and facts to AttentionInbox::rows and compares the
 * rows that come back, with no store or repository involved. The builders in the anonymous
 * namespace give a plain valid input, and each test changes the one or two values it is about.
 * Sharing one path and one base time lets the inputs match each other and makes ages plain offsets
 * in seconds. Lists are compared through inboxSummary, which checks kind, session or branch, and
 * order at once; other fields are checked row by row.
 */
#include "OrloShell/Attention/AttentionInbox.h"

#include "InboxSummary.h"

#include <QTest>

using namespace orlo;
using K = InboxRow::Kind;
using AttentionInbox::FlaggedSession;

namespace {

const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-03-01T09:30:00Z"), Qt::ISODate);
// Sessions, handoffs and reviews carry this path and the maps in Facts use it as a key, so
// changing it in one place alone would stop them matching.
const QString repo = QStringLiteral("/r/app");

// One space with the project "app" on /r/app and its workstream "ws".
AttentionInbox::Facts baseFacts()
{
    Project app;
    app.id = QStringLiteral("app");
    app.name = QStringLiteral("App");
    app.path = repo;
    Project ws;
    ws.id = QStringLiteral("ws");
    ws.name = QStringLiteral("Stream");
    ws.path = repo;
    // Both projects have the same path, so a path alone leads to "app"; a handoff reaches "ws"
    // through its workstreamId.
    ws.parentProjectId = app.id;
    Space space;
    space.id = QStringLiteral("s");
    space.projects = {app, ws};
    AttentionInbox::Facts facts;
    facts.spaces = {space};
    facts.projectNames = {{app.id, app.name}, {ws.id, ws.name}};
    return facts;
}

// The default author matters: a handoff by "user" or "orlo-review" gives no review row. The status
// text ends up as the row's detail, and workstreamId stays unset, so the row belongs to the
// repository's project.
ThreadNextRecord handoff(const QString& branch, const QDateTime& at, const QString& author = QStringLiteral("agent"))
{
    ThreadNextRecord next;
    next.repoPath = repo;
    next.branch = branch;
    next.author = author;
    next.createdAt = at;
    next.status = QStringLiteral("tests pass");
    return next;
}

// With the defaults the session gives a "blocked" row. Setting errored changes the kind, and
// question marks the row as a question only when errored is false.
FlaggedSession session(const QString& id, const QDateTime& since, bool errored = false, bool question = false,
                       std::optional<QString> branch = std::nullopt)
{
    // The values go in by position, so this list depends on the member order of FlaggedSession;
    // the two neighbouring bools could be swapped without a compile error.
    return FlaggedSession{id, repo, branch, QStringLiteral("app"), QStringLiteral("App"), since, errored, question,
                          std::nullopt, std::nullopt, std::nullopt};
}

ReviewRecord review(const QString& branch, const QDateTime& at)
{
    ReviewRecord r;
    r.repoPath = repo;
    r.branch = branch;
    r.createdAt = at;
    return r;
}

// A row needs a failing state and a time since when it fails, so since is optional here to test
// its absence. The number and title are fixed because checkRows expects "#42 Fix login".
PRStatus pr(const QString& state, ChecksState checks, std::optional<QDateTime> since)
{
    PRStatus status;
    status.number = 42;
    status.title = QStringLiteral("Fix login");
    status.state = state;
    status.checksState = checks;
    status.checksFailingSince = since;
    return status;
}

} // namespace

class AttentionInboxTest : public QObject {
    Q_OBJECT

private slots:
    // Session "e" is the oldest but comes last, because blocked ranks above errored. Among the
    // blocked ones "q" at t0 comes before "b" one second later: the longest wait is first.
    void sessionRows()
    {
        const auto rows = AttentionInbox::rows(
            {session("q", t0, false, true), session("e", t0.addSecs(-5), true, true), session("b", t0.addSecs(1))},
            {}, {}, baseFacts());
        QCOMPARE(inboxSummary(rows), (QStringList{"blocked:q", "blocked:b", "errored:e"}));
        QVERIFY(rows[0].isQuestion);
        QVERIFY(!rows[2].isQuestion); // an errored row is never a question
        // The literal is split because a hex escape takes in every hex digit after it: "\x01e"
        // would be the single character 0x1e.
        QCOMPARE(rows[2].id(), QStringLiteral("errored\x01") + "e");
        QCOMPARE(InboxRow::live(rows).size(), 3);
        QVERIFY(AttentionInbox::rows({}, {}, {}, AttentionInbox::Facts{}).isEmpty());
    }

    // Each case starts from one handoff on "feature" at t0 in the project's
    // repository and changes one fact; rows says whether the review row stays.
    void reviewRows_data()
    {
        // QFETCH in reviewRows finds these columns by name and checks their type, so both must
        // agree there. Each newRow has to stream its five values in this order.
        QTest::addColumn<QList<ThreadNextRecord>>("nexts");
        QTest::addColumn<QList<FlaggedSession>>("sessions");
        QTest::addColumn<QList<ReviewRecord>>("reviews");
        QTest::addColumn<std::function<void(AttentionInbox::Facts&)>>("change");
        QTest::addColumn<QStringList>("rows");

        using Change = std::function<void(AttentionInbox::Facts&)>;
        const QList<ThreadNextRecord> one{handoff("feature", t0)};
        // A function that does nothing rather than an empty std::function, since calling an empty
        // one throws. The declared type Change is also needed, because a bare lambda would not
        // match the column's type.
        const Change none = [](AttentionInbox::Facts&) {};
        const QStringList shown{"awaitingReview:feature"};

        QTest::newRow("shown") << one << QList<FlaggedSession>{} << QList<ReviewRecord>{} << none << shown;
        QTest::newRow("user's next step")
            << QList<ThreadNextRecord>{handoff("feature", t0, "user"), handoff("x", t0, "orlo-review")}
            << QList<FlaggedSession>{} << QList<ReviewRecord>{} << none << QStringList{};
        // "/elsewhere" is the path of no project in baseFacts, so the handoff has nothing to be
        // listed under.
        QTest::newRow("repository in no project")
            << QList<ThreadNextRecord>{[] { auto n = handoff("feature", t0); n.repoPath = "/elsewhere"; return n; }()}
            << QList<FlaggedSession>{} << QList<ReviewRecord>{} << none << QStringList{};
        // The session's row takes the place of the review row, so one thread isn't listed twice.
        QTest::newRow("flagged session on the thread")
            << one << QList<FlaggedSession>{session("s1", t0, false, false, QStringLiteral("feature"))}
            << QList<ReviewRecord>{} << none << QStringList{"blocked:s1"};
        // The key is the repository, character 1 and the workstream id. Nothing follows the
        // separator here, which matches a handoff without a workstream; the next case ends in "ws"
        // and so leaves the row alone.
        QTest::newRow("busy agent on the branch")
            << one << QList<FlaggedSession>{} << QList<ReviewRecord>{}
            << Change([](auto& f) { f.liveAgentBranchesByRepo[repo + QChar(1)] = {"feature"}; }) << QStringList{};
        QTest::newRow("busy agent in another workstream")
            << one << QList<FlaggedSession>{} << QList<ReviewRecord>{}
            << Change([](auto& f) { f.liveAgentBranchesByRepo[repo + QChar(1) + "ws"] = {"feature"}; }) << shown;
        QTest::newRow("checked out in the main checkout")
            << one << QList<FlaggedSession>{} << QList<ReviewRecord>{}
            << Change([](auto& f) { f.currentBranchByRepo[repo] = "feature"; }) << QStringList{};
        QTest::newRow("merged")
            << one << QList<FlaggedSession>{} << QList<ReviewRecord>{}
            << Change([](auto& f) { f.mergedBranchesByRepo[repo] = {"feature"}; }) << QStringList{};
        // A known branch list without "feature" hides the row. In the "shown" case there is no
        // list for the repository at all, and the row stays: unknown doesn't count as deleted.
        QTest::newRow("deleted branch")
            << one << QList<FlaggedSession>{} << QList<ReviewRecord>{}
            << Change([](auto& f) { f.branchesByRepo[repo] = {"main"}; }) << QStringList{};
        QTest::newRow("known branch")
            << one << QList<FlaggedSession>{} << QList<ReviewRecord>{}
            << Change([](auto& f) { f.branchesByRepo[repo] = {"main", "feature"}; }) << shown;
        // The limit is inclusive: a review at exactly t0 settles a handoff made at t0, while one
        // at t0 - 1 s is older than the work and doesn't.
        QTest::newRow("reviewed at the handoff's time")
            << one << QList<FlaggedSession>{} << QList<ReviewRecord>{review("feature", t0)} << none << QStringList{};
        QTest::newRow("reviewed a second before")
            << one << QList<FlaggedSession>{} << QList<ReviewRecord>{review("feature", t0.addSecs(-1))} << none
            << shown;
        // The review of "other" is passed over, then the one at t0 - 1 s decides and the row
        // stays. The last one, at t0, would hide it but isn't considered, so the order of the
        // review list matters.
        QTest::newRow("only the first matching review counts")
            << one << QList<FlaggedSession>{}
            << QList<ReviewRecord>{review("other", t0), review("feature", t0.addSecs(-1)), review("feature", t0)}
            << none << shown;
    }

    void reviewRows()
    {
        QFETCH(QList<ThreadNextRecord>, nexts);
        QFETCH(QList<FlaggedSession>, sessions);
        QFETCH(QList<ReviewRecord>, reviews);
        QFETCH(std::function<void(AttentionInbox::Facts&)>, change);
        QFETCH(QStringList, rows);
        AttentionInbox::Facts facts = baseFacts();
        change(facts);
        QCOMPARE(inboxSummary(AttentionInbox::rows(sessions, nexts, reviews, facts)), rows);
    }

    void reviewRowFields()
    {
        ThreadNextRecord inStream = handoff("ws-branch", t0);
        inStream.workstreamId = QStringLiteral("ws");
        ThreadNextRecord strayStream = handoff("other", t0.addSecs(1));
        strayStream.workstreamId = QStringLiteral("gone");
        const auto rows = AttentionInbox::rows({}, {inStream, strayStream}, {}, baseFacts());
        // A failed QCOMPARE leaves the test function, so the indexing below never runs on a
        // shorter list.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].projectId, QStringLiteral("ws"));
        QCOMPARE(rows[0].projectName, QStringLiteral("Stream"));
        QCOMPARE(rows[0].workstreamId, QStringLiteral("ws"));
        QCOMPARE(rows[0].detail, QStringLiteral("tests pass"));
        QCOMPARE(rows[0].id(), QStringLiteral("awaitingReview\x01/r/app\x01ws-branch\x01ws"));
        QCOMPARE(rows[1].projectId, QStringLiteral("app")); // unknown workstream: the repository's project
        QCOMPARE(rows[1].workstreamId, std::nullopt);
        // The id ends at the branch: the unknown workstream "gone" is dropped from it, not carried
        // along.
        QCOMPARE(rows[1].id(), QStringLiteral("awaitingReview\x01/r/app\x01other"));
    }

    void checkRows()
    {
        AttentionInbox::Facts facts = baseFacts();
        facts.projectNames.clear(); // the name falls back to the folder's
        // Only "failing" meets every condition. "lower" shows that the state is compared with
        // case, "nosince" that a failure without a time gives no row, and "passing" that a time
        // alone isn't enough.
        facts.prStatusByRepo[repo] = {{"failing", pr("OPEN", ChecksState::failing, t0)},
                                      {"lower", pr("open", ChecksState::failing, t0)},
                                      {"nosince", pr("OPEN", ChecksState::failing, std::nullopt)},
                                      {"passing", pr("OPEN", ChecksState::passing, t0)}};
        facts.prStatusByRepo["/r/unknown"] = {{"failing", pr("OPEN", ChecksState::failing, t0)}};
        const auto rows = AttentionInbox::rows({session("zz", t0, true)}, {}, {}, facts);
        // Same rank and time: ids order them, and "checksFailed" < "errored".
        QCOMPARE(inboxSummary(rows), (QStringList{"checksFailed:failing", "errored:zz"}));
        QCOMPARE(rows[0].detail, QStringLiteral("#42 Fix login"));
        // The last folder of "/r/app" gives "app"; the cleared map would have given "App".
        QCOMPARE(rows[0].projectName, QStringLiteral("app"));
        QCOMPARE(rows[0].projectId, QStringLiteral("app"));
    }

    // The times work against the ranks: the handoff is the oldest at -1000 s yet last, and the
    // blocked sessions are the newest yet first. "ci" at -100 s precedes "e" at -50 s because
    // their kinds share a rank and age decides. "b2" is passed in before "b1" at the same time, so
    // their order can come only from the ids.
    void orderIsUrgencyThenAgeThenId()
    {
        AttentionInbox::Facts facts = baseFacts();
        facts.prStatusByRepo[repo] = {{"ci", pr("OPEN", ChecksState::failing, t0.addSecs(-100))}};
        const auto rows = AttentionInbox::rows({session("b2", t0.addSecs(5)), session("e", t0.addSecs(-50), true),
                                                session("b1", t0.addSecs(5))},
                                               {handoff("feature", t0.addSecs(-1000))}, {}, facts);
        QCOMPARE(inboxSummary(rows), (QStringList{"blocked:b1", "blocked:b2", "checksFailed:ci", "errored:e",
                                             "awaitingReview:feature"}));
    }

    void kindNames()
    {
        for (K kind : InboxRow::allKinds())
            QCOMPARE(InboxRow::kindFromName(InboxRow::kindName(kind)), kind);
        // Names are matched with case, and an unknown one gives no value rather than some default
        // kind.
        QCOMPARE(InboxRow::kindFromName(QStringLiteral("Blocked")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(AttentionInboxTest)
#include "tst_AttentionInbox.moc"
