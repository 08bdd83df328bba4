/*
 * Checks how the thread board turns next steps into rows. A row starts from its step, may take
 * values from the first memory card of the same thread, is sorted by the resulting time, and is
 * then compared with reviews and workspace facts. The helpers build records on one repository with
 * times in minutes after a fixed start, so a test sets only the branch, time and workstream that
 * matter to it. Most tests look rows up by branch or position afterwards.
 */
#include "OrloShell/Workspace/ThreadBoard.h"

#include <QTest>

using namespace orlo;

namespace {

const QDateTime t0(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
QDateTime at(int minutes) { return t0.addSecs(minutes * 60); }
const QString repo = QStringLiteral("/work/app");

ThreadNextRecord nextStep(const QString& branch, int minute, std::optional<QString> workstream = std::nullopt)
{
    ThreadNextRecord n;
    n.repoPath = repo;
    n.branch = branch;
    // These fixed texts differ from the ones the tests give to cards, so a row's value shows which
    // of the two records it came from.
    n.status = QStringLiteral("step status");
    n.next = QStringLiteral("step next");
    n.author = QStringLiteral("agent");
    n.createdAt = at(minute);
    n.title = QStringLiteral("Step title");
    n.workstreamId = std::move(workstream);
    return n;
}

// The session id is derived from the branch, so a row that names a session proves that a card was
// applied. Leaving out next makes a card without a next step.
MemoryCardRecord card(const QString& branch, int minute, std::optional<QString> next,
                      std::optional<QString> status = std::nullopt, std::optional<QString> workstream = std::nullopt)
{
    MemoryCardRecord c;
    c.id = QStringLiteral("card-") + branch;
    c.sessionId = QStringLiteral("session-") + branch;
    c.repoPath = repo;
    c.branch = branch;
    c.next = std::move(next);
    c.status = std::move(status);
    c.createdAt = at(minute);
    c.workstreamId = std::move(workstream);
    return c;
}

ReviewRecord accept(const QString& branch, int minute)
{
    return ReviewRecord{repo, branch, ReviewVerdict::accept, QStringLiteral("sha"), std::nullopt, at(minute)};
}

// One space with the project "P" on the repository and its workstream "W".
ThreadBoard::Facts workspace()
{
    Project plain;
    plain.id = QStringLiteral("P");
    plain.path = repo;
    // Copied from plain so that both share the repository path; only the id and the parent tell
    // them apart.
    Project workstream = plain;
    workstream.id = QStringLiteral("W");
    workstream.parentProjectId = QStringLiteral("P");
    Space space;
    space.id = QStringLiteral("S");
    space.projects = {plain, workstream};
    ThreadBoard::Facts facts;
    facts.spaces = {space};
    facts.activeSpaceId = QStringLiteral("S");
    return facts;
}

} // namespace

// The thread board: one row per current next step, with what the workspace,
// the memory cards and the reviews know of it.
class ThreadBoardTest : public QObject {
    Q_OBJECT

private slots:
    void cards()
    {
        QVERIFY(ThreadBoard::rows({}, {}, {}, workspace()).isEmpty());
        const QList<ThreadNextRecord> nexts{nextStep("older-card", 10), nextStep("same-time", 20),
                                            nextStep("bare-card", 30), nextStep("card-next", 40),
                                            nextStep("other-stream", 50, QStringLiteral("W"))};
        const QList<MemoryCardRecord> cards{card("older-card", 5, QString("card next")),
                                            card("same-time", 20, QString("card next"), QString("card status")),
                                            card("bare-card", 35, std::nullopt),
                                            card("card-next", 45, QString("card next")),
                                            // Only the first card of a thread counts.
                                            card("card-next", 46, QString("later but second")),
                                            card("other-stream", 60, QString("card next"))};
        // Keyed by branch because order is not the subject here; this relies on the branches being
        // distinct.
        QHash<QString, ThreadBoardRow> rows;
        for (const ThreadBoardRow& row : ThreadBoard::rows(nexts, {}, cards, workspace()))
            rows.insert(row.branch, row);

        // The card is from minute 5 and the step from minute 10, so the older card is ignored
        // entirely.
        QCOMPARE(rows["older-card"].next, QStringLiteral("step next"));
        QCOMPARE(rows["older-card"].cardSessionId, std::nullopt);
        QCOMPARE(rows["older-card"].title, std::optional<QString>("Step title"));

        // At equal times the card wins. Its next replaces the step's, and the step's title goes
        // with it, since it described the replaced text.
        QCOMPARE(rows["same-time"].next, QStringLiteral("card next"));
        QCOMPARE(rows["same-time"].status, std::optional<QString>("card status"));
        QCOMPARE(rows["same-time"].title, std::nullopt);

        // A newer card without a next leaves the step's texts in place, title included, but still
        // supplies the time, 35 instead of 30, and the session.
        QCOMPARE(rows["bare-card"].next, QStringLiteral("step next"));
        QCOMPARE(rows["bare-card"].title, std::optional<QString>("Step title"));
        QCOMPARE(rows["bare-card"].status, std::optional<QString>("step status"));
        QCOMPARE(rows["bare-card"].createdAt, at(35));
        QCOMPARE(rows["bare-card"].cardSessionId, std::optional<QString>("session-bare-card"));

        // 45 is the first card's time, neither the step's 40 nor the second card's 46.
        QCOMPARE(rows["card-next"].createdAt, at(45));
        // A card outside the step's workstream never applies.
        QCOMPARE(rows["other-stream"].cardSessionId, std::nullopt);
    }

    void order()
    {
        // Newest first; a newer card moves its row ahead; equal times keep the steps' order.
        const QList<ThreadNextRecord> nexts{nextStep("a", 30), nextStep("b", 10), nextStep("c", 10),
                                            nextStep("d", 20)};
        QStringList branches;
        for (const ThreadBoardRow& row :
             ThreadBoard::rows(nexts, {}, {card("d", 40, QString("x"))}, workspace()))
            branches.append(row.branch);
        // The card lifts d from 20 to 40, past a at 30; b and c tie at 10 and stay in the order
        // given.
        QCOMPARE(branches, (QStringList{"d", "a", "b", "c"}));
    }

    void reviewState()
    {
        const QList<ThreadNextRecord> nexts{nextStep("accepted", 10), nextStep("stale", 10),
                                            nextStep("card-newer", 10)};
        // Carries an accept at minute 20, newer than the step at 10. If it were used the row would
        // be accepted, so it exposes a choice other than the first review.
        ReviewRecord noVerdict = accept("stale", 20);
        const QList<ReviewRecord> reviews{accept("accepted", 10), accept("stale", 5), noVerdict,
                                          accept("card-newer", 15)};
        QHash<QString, ThreadBoardRow> rows;
        // For card-newer the step is at 10, the review at 15 and the card at 16: the review would
        // count against the step, but not against the card.
        for (const ThreadBoardRow& row :
             ThreadBoard::rows(nexts, reviews, {card("card-newer", 16, std::nullopt)}, workspace()))
            rows.insert(row.branch, row);
        // Review and step are both at minute 10, so a review of the same time still counts.
        QCOMPARE(rows["accepted"].reviewState, ThreadReviewState::accepted);
        // Only the first review of the branch counts, and it is older.
        QCOMPARE(rows["stale"].reviewState, ThreadReviewState::none);
        // Older than the row's time once the newer card applied.
        QCOMPARE(rows["card-newer"].reviewState, ThreadReviewState::none);
    }

    void workspaceFacts()
    {
        ThreadBoard::Facts facts = workspace();
        const QChar sep(0x1);
        // Live panels are keyed by repository path, the separator and the workstream id, with
        // nothing after the separator for the plain project. The inner map goes from branch to
        // panel id.
        facts.livePanels.insert(repo + sep, {{"main", "plain-panel"}});
        facts.livePanels.insert(repo + sep + "W", {{"main", "stream-panel"}});
        // Minute 0 puts this row last; the steps run 3, 2, 1, 0, so the indexes below follow the
        // list.
        ThreadNextRecord unknownRepo = nextStep("main", 0);
        unknownRepo.repoPath = QStringLiteral("/elsewhere");
        // A workstream id that names no project of its own routes to the parent by path.
        const QList<ThreadNextRecord> nexts{nextStep("main", 3), nextStep("main", 2, QStringLiteral("W")),
                                            nextStep("main", 1, QStringLiteral("gone-stream")), unknownRepo};
        QList<ThreadBoardRow> rows = ThreadBoard::rows(nexts, {}, {}, facts);
        QCOMPARE(rows[0].projectId, std::optional<QString>("P"));
        QCOMPARE(rows[0].livePanelId, std::optional<QString>("plain-panel"));
        QCOMPARE(rows[1].projectId, std::optional<QString>("W"));
        QCOMPARE(rows[1].livePanelId, std::optional<QString>("stream-panel"));
        // The panel lookup falls back in the same way as the project: with no gone-stream known,
        // the repository's plain panel is used.
        QCOMPARE(rows[2].projectId, std::optional<QString>("P"));
        QCOMPARE(rows[2].livePanelId, std::optional<QString>("plain-panel"));
        QCOMPARE(rows[3].projectId, std::nullopt);
        QCOMPARE(rows[3].livePanelId, std::nullopt);
        // Unscanned repositories: branch and worktree assumed; scanned with nothing: neither.
        QVERIFY(rows[3].branchExists && rows[3].hasWorktree && !rows[3].isDirty);
        // An empty entry means scanned and nothing found, unlike no entry at all. So main now
        // counts as missing among the branches, while the worktree list names it. The rows are
        // computed again because the facts are an input to that call.
        facts.branchesByRepo.insert(repo, {});
        facts.worktreeBranchesByRepo.insert(repo, {QStringLiteral("main")});
        rows = ThreadBoard::rows(nexts, {}, {}, facts);
        QVERIFY(!rows[0].branchExists);
        QVERIFY(rows[0].hasWorktree);
    }
};

QTEST_GUILESS_MAIN(ThreadBoardTest)
#include "tst_ThreadBoard.moc"
