/*
 * Checks how HomeField turns a snapshot of projects, threads, queue items, git facts and reviews
 * into one block per project, and how it sums up the blocks in a line of text. Small builders make
 * records on a fixed clock and a default path, so that a test spells out just what it varies. Most
 * tests fill a HomeField::Facts, call blocks and look at the zones of the result, while others
 * call a single rule directly. The last one feeds in random snapshots and checks rules that hold
 * for any input. Each test builds its own facts, so their order does not matter.
 */
#include "Orlo/UI/Home/HomeField.h"

#include <QRandomGenerator>
#include <QTest>

using namespace orlo;

namespace {

// A fixed moment in UTC keeps results independent of the machine's clock and time zone.
const QDateTime t0(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
// Times in the tests are minutes after the start, so at(10) is 09:10 and the higher number is the
// newer item.
QDateTime at(int minutes) { return t0.addSecs(minutes * 60); }

// The path that the builders fall back on. Rows, cards and facts meet their project through equal
// path strings, so a test changes the path to keep something out of a block.
const QString repo = QStringLiteral("/work/app");

// A parent id makes the project a workstream, which changes how it is dated and which queue items
// it takes. The name falls back to the id, which is why a child of P is labelled "in P".
Project project(const QString& id, const QString& path = repo, std::optional<QString> parent = std::nullopt,
                const QString& name = {})
{
    Project p;
    p.id = id;
    p.name = name.isEmpty() ? id : name;
    p.path = path;
    p.parentProjectId = std::move(parent);
    return p;
}

// By default the row is written by the user and belongs to project P, so it lands in the Next zone
// of P's block. A row meant for another project needs that project's id as well as its path.
ThreadBoardRow threadRow(const QString& branch, int minute, const QString& author = QStringLiteral("user"),
                      const QString& projectId = QStringLiteral("P"))
{
    ThreadBoardRow row;
    row.repoPath = repo;
    row.branch = branch;
    row.next = QStringLiteral("do ") + branch;
    row.author = author;
    row.createdAt = at(minute);
    row.projectId = projectId;
    return row;
}

// The author is what sets a handoff apart: an agent's row is weighed for review and does not
// become a Next row.
ThreadBoardRow handoff(const QString& branch, int minute)
{
    return threadRow(branch, minute, QStringLiteral("agent"));
}

// Without a workstream the item belongs to the plain project at its path. With one it moves to
// that workstream's block, even when both share the path.
QueueItem queued(const QString& id, int minute, const QString& path = repo,
                 std::optional<QString> workstream = std::nullopt)
{
    QueueItem item;
    item.id = id;
    item.text = QStringLiteral("item ") + id;
    item.repoPath = path;
    item.createdAt = at(minute);
    item.workstreamId = std::move(workstream);
    return item;
}

TangentItem tangent(const QString& id, int minute, const QString& path = repo)
{
    return TangentItem{id, QStringLiteral("tangent ") + id, path, std::nullopt, at(minute), std::nullopt};
}

// Cards share one creation time, so time cannot order them. Tests that index into the result count
// on the order in which the cards were added.
MemoryCardRecord card(const QString& id, const QString& session, const QString& branch = QStringLiteral("main"))
{
    MemoryCardRecord c;
    c.id = id;
    c.sessionId = session;
    c.repoPath = repo;
    c.branch = branch;
    c.createdAt = t0;
    return c;
}

PRStatus pullRequest(qint64 number, const QString& head)
{
    PRStatus pr;
    pr.number = number;
    pr.title = QStringLiteral("PR ") + QString::number(number);
    pr.headRefName = head;
    pr.baseRefName = QStringLiteral("main");
    return pr;
}

// The file count is the last number of the diff, and the final flag is dirtiness. A count of zero
// gives facts that have a tip but no size worth showing, which reviewZone relies on.
ThreadGitFacts tipAt(const QString& sha, qint64 files = 2)
{
    return ThreadGitFacts{BranchDiffStat{10, 3, files}, sha, false};
}

// Git facts are looked up by path and branch together, so the same branch name under two paths has
// two separate entries.
QString key(const QString& branch) { return ThreadGitFacts::branchKey(repo, branch); }

// The default tint makes a row that counts as live but does not ask for attention.
LiveRow live(const QString& id, NotchChipState::Tint tint = NotchChipState::Tint::working)
{
    LiveRow row;
    row.panelId = id;
    row.label = id;
    row.tint = tint;
    return row;
}

// Runs the full assembly for a single project. Facts that belong to other projects may still be in
// the snapshot, and the block must leave them out.
ProjectBlock only(const HomeField::Facts& facts, const Project& p = project(QStringLiteral("P")))
{
    const QList<ProjectBlock> blocks = HomeField::blocks({p}, facts);
    Q_ASSERT(blocks.size() == 1);
    return blocks.first();
}

// Names rows for comparison and expects threads and parked items only. Parked ids carry a letter
// for their source, so queue item 1 reads q1 and tangent 1 reads t1.
QStringList nextIds(const QList<BlockRow>& rows)
{
    QStringList ids;
    for (const BlockRow& row : rows)
        ids.append(row.thread() ? row.thread()->branch : row.parked()->id);
    return ids;
}

// Pull requests are written as a number sign and their number, handoffs as their branch, so a list
// shows both order and kind: #7 before owed.
QStringList reviewIds(const QList<ReviewRow>& rows)
{
    QStringList ids;
    for (const ReviewRow& row : rows)
        ids.append(row.pullRequest() ? QStringLiteral("#") + QString::number(row.pullRequest()->number) : row.branch);
    return ids;
}

} // namespace

// The home field: one block per project from a snapshot of facts, and the
// space header's summary.
class HomeFieldTest : public QObject {
    Q_OBJECT

private slots:
    void summary_data()
    {
        QTest::addColumn<QList<ProjectBlock>>("blocks");
        QTest::addColumn<QString>("line");
        // An empty string in this column stands for no value, because the test replaces an absent
        // one with it.
        QTest::addColumn<QString>("needYou");
        // Zero takes the plural, and only a single block gives "1 project".
        QTest::newRow("no block") << QList<ProjectBlock>{} << "0 projects \u00B7 nothing owed" << "";
        QTest::newRow("one empty block") << QList<ProjectBlock>{ProjectBlock{}} << "1 project \u00B7 nothing owed"
                                         << "";
        ProjectBlock asking;
        // Both rows are live, but just the one with a question needs the user: 2 live, 1 need you.
        asking.now = {live("a"), live("b", NotchChipState::Tint::askingQuestion)};
        ProjectBlock owing;
        // Four visible rows and one hidden row add up to "5 to review". The line counts what is
        // owed, not what fits in the block.
        owing.toReview = QList<ReviewRow>(4, ReviewRow{});
        owing.hiddenToReviewCount = 1;
        QTest::newRow("live, asking, reviews hidden")
            << QList<ProjectBlock>{asking, owing, ProjectBlock{}} << "3 projects \u00B7 2 live \u00B7 5 to review"
            << "1 need you";
        ProjectBlock checking;
        // While a check is pending the line may not say "nothing owed", since the answer is not
        // known yet.
        checking.checkingReviewCount = 1;
        QTest::newRow("still checking") << QList<ProjectBlock>{checking, ProjectBlock{}}
                                        << "2 projects \u00B7 checking reviews" << "";
        ProjectBlock waiting;
        // Live rows do not replace "nothing owed", which speaks of reviews. Both rows are live, so
        // the line has 2 live and still nothing owed.
        waiting.now = {live("a", NotchChipState::Tint::needsYou), live("b", NotchChipState::Tint::stalled)};
        QTest::newRow("needs you, stalled does not count")
            << QList<ProjectBlock>{waiting} << "1 project \u00B7 2 live \u00B7 nothing owed" << "1 need you";
    }
    void summary()
    {
        QFETCH(QList<ProjectBlock>, blocks);
        QFETCH(QString, line);
        QFETCH(QString, needYou);
        const HomeField::Summary summary = HomeField::summary(blocks);
        QCOMPARE(summary.line, line);
        QCOMPARE(summary.needYou.value_or(QString()), needYou);
    }

    void discharge_data()
    {
        // This column has three states: no value means no git facts at all, an empty string means
        // facts that lack a tip, and other text is the tip itself.
        QTest::addColumn<std::optional<QString>>("tip");
        QTest::addColumn<QList<ReviewRecord>>("reviews");
        QTest::addColumn<QList<ReviewReadRecord>>("reads");
        QTest::addColumn<std::optional<QDateTime>>("noteAt");
        QTest::addColumn<bool>("discharged");
        // The default branch is the one that discharge() asks about, and the minute is the time of
        // the review.
        const auto review = [](const QString& sha, int minute, const QString& branch = QStringLiteral("b")) {
            return ReviewRecord{repo, branch, ReviewVerdict::accept, sha, std::nullopt, at(minute)};
        };
        const auto read = [](const QString& sha, int minute) {
            return ReviewReadRecord{repo, QStringLiteral("b"), sha, at(minute), true};
        };
        using Reviews = QList<ReviewRecord>;
        using Reads = QList<ReviewReadRecord>;
        const std::optional<QDateTime> none;
        // The review names the right commit, but without facts the branch's tip is unknown, so
        // nothing shows that the review covers its present state.
        QTest::newRow("no facts") << std::optional<QString>() << Reviews{review("tip", 50)} << Reads{} << none
                                  << false;
        QTest::newRow("facts without a tip")
            << std::optional<QString>("") << Reviews{review("other", 50)} << Reads{} << none << false;
        QTest::newRow("tip reviewed, no note") << std::optional<QString>("tip") << Reviews{review("tip", 0)}
                                               << Reads{} << none << true;
        QTest::newRow("tip reviewed after the note")
            << std::optional<QString>("tip") << Reviews{review("tip", 20)} << Reads{}
            << std::optional<QDateTime>(at(10)) << true;
        // The limit is inclusive: a review at minute 10 answers a note of minute 10.
        QTest::newRow("tip reviewed at the note's very time")
            << std::optional<QString>("tip") << Reviews{review("tip", 10)} << Reads{}
            << std::optional<QDateTime>(at(10)) << true;
        // The commit matches, but the note of minute 10 was written after the review of minute 5,
        // so the branch is owed a review again.
        QTest::newRow("tip reviewed before the note")
            << std::optional<QString>("tip") << Reviews{review("tip", 5)} << Reads{}
            << std::optional<QDateTime>(at(10)) << false;
        // The two records work together. The read covers the tip, which the review does not, and
        // the time held against the note is the review's 30. Judged by the read's 5, it would fall
        // before the note at 10 and fail.
        QTest::newRow("older review, read at the tip; the review's later time decides")
            << std::optional<QString>("tip") << Reviews{review("old", 30)} << Reads{read("tip", 5)}
            << std::optional<QDateTime>(at(10)) << true;
        QTest::newRow("only the latest review counts")
            << std::optional<QString>("tip") << Reviews{review("old", 30), review("tip", 40)} << Reads{} << none
            << false;
        // An equal commit is not enough. The review belongs to branch c, and the question is about
        // b.
        QTest::newRow("another branch's review")
            << std::optional<QString>("tip") << Reviews{review("tip", 30, QStringLiteral("c"))} << Reads{} << none
            << false;
    }
    void discharge()
    {
        QFETCH(std::optional<QString>, tip);
        QFETCH(QList<ReviewRecord>, reviews);
        QFETCH(QList<ReviewReadRecord>, reads);
        QFETCH(std::optional<QDateTime>, noteAt);
        QFETCH(bool, discharged);
        HomeField::Facts facts;
        // Turns the column's states into facts: without a value the map stays empty, and an empty
        // string becomes an entry whose tip is unset.
        if (tip)
            facts.gitFacts.insert(key(QStringLiteral("b")),
                                  ThreadGitFacts{std::nullopt,
                                                 tip->isEmpty() ? std::nullopt : std::optional<QString>(*tip), false});
        facts.reviews = reviews;
        facts.reads = reads;
        QCOMPARE(HomeField::isDischarged(repo, QStringLiteral("b"), noteAt, facts), discharged);
    }

    void lastTouched()
    {
        HomeField::Facts facts;
        facts.lastTouchedByPath.insert(repo, at(5));
        // W has activity at minutes 1 and 9, and a fourth session without a known time, which is
        // passed over. The session at 50 belongs to X and must not make W look newer.
        facts.sessionWorkstreams = {{"s1", "W"}, {"s2", "W"}, {"s3", "X"}, {"s4", "W"}};
        facts.sessionLastActivity = {{"s1", at(1)}, {"s2", at(9)}, {"s3", at(50)}};
        // A plain project is dated by its path, here minute 5. The newer session times play no
        // part.
        QCOMPARE(HomeField::lastTouched(project("P"), facts), std::optional<QDateTime>(at(5)));
        // The path is the same, but the parent makes this a workstream, so the latest of its own
        // sessions decides: 9, not 5.
        QCOMPARE(HomeField::lastTouched(project("W", repo, QStringLiteral("P")), facts),
                 std::optional<QDateTime>(at(9)));
        // A workstream without sessions of known activity: none, whatever its path says.
        QCOMPARE(HomeField::lastTouched(project("Y", repo, QStringLiteral("P")), facts), std::nullopt);
        // A path without an entry gives no value, not some early date, so callers must handle its
        // absence.
        QCOMPARE(HomeField::lastTouched(project("Q", "/elsewhere"), facts), std::nullopt);
    }

    void railSpines()
    {
        HomeField::Facts facts;
        MemoryCardRecord other = card("c3", "s3");
        other.repoPath = QStringLiteral("/unscanned");
        facts.cards = {card("c1", "s1", "kept"), card("c2", "s2", "gone"), other};
        facts.branchesByRepo.insert(repo, {QStringLiteral("kept")});
        // The last argument holds the sessions whose threads are on view. Only s2 is named, so
        // just the second spine is marked as having written a visible row.
        const QList<RailSpine> spines = HomeField::railSpines(project("P"), facts, {QStringLiteral("s2")});
        // The third card lies under another path and is left out.
        QCOMPARE(spines.size(), 2);
        QVERIFY(spines[0].branchExists && !spines[0].authoredVisibleRow);
        QVERIFY(!spines[1].branchExists && spines[1].authoredVisibleRow);
        Project elsewhere = project("U", "/unscanned");
        // This path has no entry in the branch map, so nothing is known about its branches. The
        // card's branch then counts as existing, and is not declared gone on missing knowledge.
        QVERIFY(HomeField::railSpines(elsewhere, facts, {}).first().branchExists);
        // An empty entry differs from none: the branches are known and there are none, so the same
        // card's branch is now gone.
        facts.branchesByRepo.insert(QStringLiteral("/unscanned"), {});
        QVERIFY(!HomeField::railSpines(elsewhere, facts, {}).first().branchExists);
    }

    void rowIds()
    {
        // A control character keeps the parts apart, since paths and branch names can contain
        // ordinary punctuation.
        const QChar sep(0x1);
        QCOMPARE(BlockRow{BlockRow::MemoryRail{}}.id(), QStringLiteral("memory") + sep);
        // The count is not part of the id, so a row going from 3 to 5 dormant threads remains the
        // same row.
        QCOMPARE(BlockRow{BlockRow::Dormant{3}}.id(), BlockRow{BlockRow::Dormant{5}}.id());
        // Path and branch are both in the id, so equal branch names in two repositories give
        // different rows. The last part is empty for this row, but its separator stays.
        QCOMPARE(BlockRow{threadRow("b", 0)}.id(), QStringLiteral("thread") + sep + repo + sep + "b" + sep);
        ReviewRow pr{pullRequest(42, "x"), "x", std::nullopt, std::nullopt, std::nullopt, {}};
        // The number alone identifies a pull request, and its head branch does not enter the id.
        QCOMPARE(pr.id(), QStringLiteral("pr") + sep + "42");
    }

    void emptyProject()
    {
        QVERIFY(HomeField::blocks({}, {}).isEmpty());
        HomeField::Facts facts;
        facts.lastTouchedByPath.insert(repo, at(3));
        // Dormant threads are counted by project id, whereas the time above is stored by path.
        facts.dormantCounts.insert(QStringLiteral("P"), 2);
        const ProjectBlock block = only(facts);
        // Dormant threads do not disturb the quiet: the block reports two of them and is still
        // quiet.
        QVERIFY(block.isQuiet());
        QCOMPARE(block.quietSince, std::optional<QDateTime>(at(3)));
        QCOMPARE(block.dormantCount, 2);
        // A block can be quiet without a known time, as here, where there are no facts at all.
        QCOMPARE(only({}).quietSince, std::nullopt);
    }

    void nextOrderAndCut()
    {
        HomeField::Facts facts;
        // With the items below, P's candidates are t1 at 40, b2 at 30, q2 at 20, and b1 and q1
        // both at 10. Four fit, so the tie at 10 decides that b1 is shown and q1 hidden.
        facts.threads = {threadRow("b1", 10), threadRow("b2", 30)};
        // The workstream's item is the newest of all, so it would head P's list if it were wrongly
        // let in.
        facts.queue = {queued("1", 10), queued("2", 20), queued("w", 50, repo, QStringLiteral("W"))};
        // The second tangent lies under another path and must appear in neither block.
        facts.tangents = {tangent("1", 40), tangent("2", 5, "/other")};
        const Project plain = project("P");
        const Project workstream = project("W", repo, QStringLiteral("P"), "Side");
        const QList<ProjectBlock> blocks = HomeField::blocks({plain, workstream}, facts);
        // The blocks are found by id, because the result comes back in display order and not in
        // the order of the projects passed in.
        const ProjectBlock& main = blocks[0].projectId == "P" ? blocks[0] : blocks[1];
        const ProjectBlock& side = blocks[0].projectId == "W" ? blocks[0] : blocks[1];
        // The tangent newer than every thread first; equal times keep threads before queue items.
        QCOMPARE(nextIds(main.next), (QStringList{"t1", "b2", "q2", "b1"}));
        QCOMPARE(nextIds(main.hiddenNext), QStringList{"q1"});
        // A workstream's queue item only in its block; a tangent in every block of its path.
        QCOMPARE(nextIds(side.next), (QStringList{"qw", "t1"}));
        QCOMPARE(side.workstreamId, std::optional<QString>("W"));
        QCOMPARE(side.parentName, std::optional<QString>("in P"));
        QCOMPARE(main.workstreamId, std::nullopt);
        // Exactly four: nothing hidden.
        facts.queue.removeFirst();
        // With q1 removed, the times 40, 30, 20 and 10 fill the four places exactly. The
        // workstream's item still stays out, even though its own block is not asked for here.
        QVERIFY(only(facts).hiddenNext.isEmpty());
    }

    void parkedRows()
    {
        HomeField::Facts facts;
        QueueItem running = queued("r", 5);
        running.title = QStringLiteral("Title");
        // The item has both a panel and the end of a run, so its row must carry the panel id and
        // the ended flag together.
        running.runPanelId = QStringLiteral("panel");
        running.lastRunEndedAt = at(6);
        facts.queue = {running};
        QueueItem earlier = queued("e", 1);
        // The same two fields are filled in here, so that the checks below show them being dropped
        // for an earlier run.
        earlier.runPanelId = QStringLiteral("old");
        earlier.lastRunEndedAt = at(2);
        facts.earlierRuns = {queued("x", 0), earlier, queued("o", 3, "/other")};
        const ProjectBlock block = only(facts);
        const ParkedRow row = *block.next.first().parked();
        QCOMPARE(row, (ParkedRow{"qr", "item r", ParkedRow::Source::queue, QString("Title"), at(5),
                                 QString("panel"), true}));
        // The row's id has the source letter in front, while itemId gives back the queue item's
        // own id.
        QCOMPARE(row.itemId(), QStringLiteral("r"));
        // Earlier runs newest first, never running, never "ended".
        QCOMPARE(block.earlierRuns.size(), 2);
        QCOMPARE(block.earlierRuns[0].id, QStringLiteral("qe"));
        QCOMPARE(block.earlierRuns[0].runningPanelId, std::nullopt);
        QVERIFY(!block.earlierRuns[0].lastRunEnded);
        // Earlier runs alone keep a block from being quiet but give no quiet time.
        facts.queue.clear();
        QVERIFY(!only(facts).isQuiet());
        QCOMPARE(only(facts).quietSince, std::nullopt);
    }

    void reviewZone()
    {
        HomeField::Facts facts;
        // Handoffs: owed (facts, nothing reviewed), discharged, waiting for facts, branch gone.
        ThreadBoardRow gone = handoff("gone", 40);
        gone.branchExists = false;
        // Besides the branch that is gone there are four handoffs and one thread by the user. The
        // newest handoff, at 50, is the one that gets no facts below.
        facts.threads = {handoff("owed", 10), handoff("newer", 20), handoff("done", 30), handoff("waiting", 50),
                         gone, threadRow("user-thread", 60)};
        facts.gitFacts.insert(key("owed"), tipAt("o1"));
        // Zero files changed still leaves a tip, and a tip without a matching review is enough to
        // keep this handoff in the list.
        facts.gitFacts.insert(key("newer"), tipAt("n1", 0));
        facts.gitFacts.insert(key("done"), tipAt("d1"));
        facts.gitFacts.insert(key("gone"), tipAt("g1"));
        // The review names the branch's tip and comes at 35, after the handoff's 30, so "done"
        // leaves the zone.
        facts.reviews = {ReviewRecord{repo, "done", ReviewVerdict::accept, "d1", std::nullopt, at(35)}};
        // The numbers are out of order on purpose, to show that the given order is kept. The
        // second one's head is also a handoff's branch, and both rows stay: neither replaces the
        // other.
        facts.pullRequestsByRepo.insert(repo, {pullRequest(7, "feature"), pullRequest(3, "owed")});
        ProjectBlock block = only(facts);
        // Pull requests first in their order, then handoffs newest first; never a Next row.
        QCOMPARE(reviewIds(block.toReview), (QStringList{"#7", "#3", "newer", "owed"}));
        QCOMPARE(nextIds(block.next), QStringList{"user-thread"});
        // Only "waiting" is counted. The branch that is gone is neither listed nor being checked,
        // although it has facts.
        QCOMPARE(block.checkingReviewCount, 1);
        QCOMPARE(block.quietSince, std::nullopt);
        const ReviewRow& owed = block.toReview[3];
        QCOMPARE(owed.size, std::optional<BranchDiffStat>(BranchDiffStat{10, 3, 2}));
        QCOMPARE(owed.tipSha, std::optional<QString>("o1"));
        // A handoff is sorted by the time its row was written.
        QCOMPARE(owed.sortedAt, at(10));
        // A size of zero files never reaches a row; the tip does.
        QCOMPARE(block.toReview[2].size, std::nullopt);
        QCOMPARE(block.toReview[2].tipSha, std::optional<QString>("n1"));
        // A pull request whose head has facts under the project's path takes them; no status ever.
        QCOMPARE(block.toReview[1].tipSha, std::optional<QString>("o1"));
        QCOMPARE(block.toReview[1].status, std::nullopt);
        // Pull requests come without a time in these facts, so their rows take one fixed date.
        QCOMPARE(block.toReview[0].sortedAt, HomeField::prSortDate());

        // Six rows: four shown, two counted.
        facts.pullRequestsByRepo[repo] += {pullRequest(9, "a"), pullRequest(11, "b")};
        block = only(facts);
        QCOMPARE(block.toReview.size(), 4);
        // The four pull requests take all the places, which makes the two handoffs the hidden
        // ones.
        QCOMPARE(block.hiddenToReviewCount, 2);
    }

    void reviewFactsUnderTheProjectsPath()
    {
        HomeField::Facts facts;
        ThreadBoardRow row = handoff("b", 10);
        // The row was written in another folder but carries P's id, so it still belongs to P's
        // block.
        row.repoPath = QStringLiteral("/work/app-worktree");
        facts.threads = {row};
        facts.gitFacts.insert(ThreadGitFacts::branchKey(row.repoPath, "b"), tipAt("own"));
        // Both paths have facts for the branch, with different tips and sizes, so the result shows
        // which entry was used.
        facts.gitFacts.insert(key("b"), tipAt("project", 5));
        const ProjectBlock block = only(facts);
        QCOMPARE(block.toReview.size(), 1);
        QCOMPARE(block.toReview[0].tipSha, std::optional<QString>("project"));
        // Five files, not the two of the row's own entry: size and tip come from the same facts.
        QCOMPARE(block.toReview[0].size->fileCount, 5);
    }

    void settledAndDirt()
    {
        HomeField::Facts facts;
        // Accepted, with a worktree and no live panel: these conditions make a thread settled. The
        // two copies that follow each break one of them.
        ThreadBoardRow settled = threadRow("settled", 1);
        settled.reviewState = ThreadReviewState::accepted;
        ThreadBoardRow stillLive = settled;
        stillLive.branch = QStringLiteral("live");
        stillLive.livePanelId = QStringLiteral("panel");
        ThreadBoardRow noWorktree = settled;
        noWorktree.branch = QStringLiteral("no-worktree");
        noWorktree.hasWorktree = false;
        ThreadBoardRow dirty = threadRow("dirty", 2);
        dirty.isDirty = true;
        ThreadBoardRow clean = threadRow("clean", 3);
        // The row itself claims to be dirty, but no git facts are added for it, and so it has to
        // read as clean.
        clean.isDirty = true;
        facts.threads = {settled, stillLive, noWorktree, dirty, clean};
        facts.gitFacts.insert(key("dirty"), ThreadGitFacts{std::nullopt, QString("x"), true});
        // The reverse case: the row does not say it is dirty and the facts do, so the settled row
        // must come out dirty.
        facts.gitFacts.insert(key("settled"), ThreadGitFacts{std::nullopt, QString("y"), true});
        const ProjectBlock block = only(facts);
        QCOMPARE(block.settled.size(), 1);
        QCOMPARE(block.settled[0].branch, QStringLiteral("settled"));
        QVERIFY(block.settled[0].isDirty);
        // The live copy and the one without a worktree are missing here too. Failing to be settled
        // does not turn an accepted thread into a Next row.
        QCOMPARE(nextIds(block.next), (QStringList{"clean", "dirty"}));
        // Dirtiness comes from the git facts only: delivered dirty without facts reads clean.
        QVERIFY(!block.next[0].thread()->isDirty);
        QVERIFY(block.next[1].thread()->isDirty);
    }

    void memoryRail()
    {
        HomeField::Facts facts;
        // Nine cards against a limit of eight, each with its own session, so that a card can be
        // tied to exactly one thread.
        for (int i = 0; i < 9; ++i)
            facts.cards.append(card(QStringLiteral("c%1").arg(i), QStringLiteral("s%1").arg(i)));
        ThreadBoardRow shown = threadRow("shown", 10);
        shown.cardSessionId = QStringLiteral("s1");
        // The oldest of five threads. The times 10, 9, 8 and 7 fill the four places, so this one
        // is cut off.
        ThreadBoardRow hidden = threadRow("hidden", 0);
        hidden.cardSessionId = QStringLiteral("s2");
        facts.threads = {shown, threadRow("a", 9), threadRow("b", 8), threadRow("c", 7), hidden};
        const ProjectBlock block = only(facts);
        QCOMPARE(block.memory.size(), 8);
        QVERIFY(!block.isQuiet());
        // The second card's session is s1, the one named by the newest thread, which is on view.
        QVERIFY(block.memory[1].authoredVisibleRow);
        // A thread only in the hidden rows speaks for nothing.
        QVERIFY(!block.memory[2].authoredVisibleRow);
    }

    void blockOrder_data()
    {
        QTest::addColumn<QList<ProjectBlock>>("blocks");
        QTest::addColumn<QStringList>("order");
        // Describes a block by what decides its place: the number of live rows, whether it is
        // quiet, and when it was last touched.
        const auto block = [](const QString& name, int liveRows, bool quiet, std::optional<int> touched) {
            ProjectBlock b;
            b.projectId = name;
            b.name = name;
            b.now = QList<LiveRow>(liveRows, live(name));
            // A settled row is the means of making a block busy without giving it a live row, so
            // the two rules can be tested apart.
            if (!quiet)
                b.settled = {threadRow("s", 0)};
            if (touched)
                b.lastTouched = at(*touched);
            return b;
        };
        // Three live rows beat two, and both beat none, although the block without any was touched
        // last, at 99.
        QTest::newRow("live first, then more live")
            << QList<ProjectBlock>{block("a", 0, false, 99), block("b", 2, true, 0), block("c", 3, true, 0)}
            << QStringList{"c", "b", "a"};
        // The busy block has no time at all and still goes before one touched at 99: recency
        // counts only between blocks that are equally busy.
        QTest::newRow("busy before quiet however recent")
            << QList<ProjectBlock>{block("quiet", 0, true, 99), block("busy", 0, false, std::nullopt)}
            << QStringList{"busy", "quiet"};
        QTest::newRow("then most recent, absent as far past")
            << QList<ProjectBlock>{block("never", 0, false, std::nullopt), block("old", 0, false, 1),
                                   block("new", 0, false, 5)}
            << QStringList{"new", "old", "never"};
        // Live rows and times are equal, so the name decides. By code point Z is 5A, a is 61 and
        // the accented capital is C9. An order by language would begin with "apple".
        QTest::newRow("then by code point: capitals first")
            << QList<ProjectBlock>{block("apple", 1, true, 1), block("Zebra", 1, true, 1), block("\u00C9clair", 1,
                                                                                                 true, 1)}
            << QStringList{"Zebra", "apple", "\u00C9clair"};
    }
    void blockOrder()
    {
        QFETCH(QList<ProjectBlock>, blocks);
        QFETCH(QStringList, order);
        // The order is the assembly's: feed blocks that the facts turn into the same shapes.
        HomeField::Facts facts;
        QList<Project> projects;
        for (const ProjectBlock& b : blocks) {
            // A path of its own for each block keeps times and rows from reaching a neighbour.
            const QString path = QStringLiteral("/p/") + b.name;
            projects.append(project(b.projectId, path, std::nullopt, b.name));
            if (!b.now.isEmpty())
                facts.live.insert(b.projectId, b.now);
            if (!b.settled.isEmpty()) {
                // The builder's defaults would tie the row to P, so both the project id and the
                // path are replaced. The accepted state then makes it settled.
                ThreadBoardRow row = threadRow("s", 0, "user", b.projectId);
                row.repoPath = path;
                row.reviewState = ThreadReviewState::accepted;
                facts.threads.append(row);
            }
            if (b.lastTouched)
                facts.lastTouchedByPath.insert(path, *b.lastTouched);
        }
        QStringList names;
        for (const ProjectBlock& b : HomeField::blocks(projects, facts))
            names.append(b.name);
        QCOMPARE(names, order);
    }

    // Random snapshots, each checked for what must always hold.
    void randomWalk()
    {
        // The seed is new in each run and printed at once, so a failing walk can be repeated by
        // putting the printed number here.
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("random walk seed: %u", seed);
        QRandomGenerator random(seed);
        // Gives 0 to n - 1, so a test such as pick(4) == 0 holds about once in four.
        const auto pick = [&random](int n) { return int(random.bounded(n)); };
        const QStringList paths{"/r/a", "/r/b", "/r/c"};
        const QStringList branches{"main", "one", "two", "three", "four", "five"};
        // W is a child of A and shares its path, so the assembly must divide the rows of one path
        // between two blocks.
        QList<Project> projects{project("A", "/r/a"), project("B", "/r/b"), project("W", "/r/a", "A"),
                                project("C", "/r/c")};
        // Each step starts from empty facts, so a failure depends on that one snapshot and not on
        // the steps before it.
        for (int step = 0; step < 300; ++step) {
            HomeField::Facts facts;
            for (int i = pick(14); i > 0; --i) {
                ThreadBoardRow row;
                row.repoPath = paths[pick(3)];
                row.branch = branches[pick(6)];
                row.workstreamId = pick(4) == 0 ? std::optional<QString>("W") : std::nullopt;
                row.author = pick(2) ? QStringLiteral("agent") : QStringLiteral("user");
                row.createdAt = at(pick(100));
                const QStringList ids{"A", "B", "W", "C"};
                // About one row in five has no project id, and it too may end up in no more than
                // one block.
                row.projectId = pick(5) == 0 ? std::nullopt : std::optional<QString>(ids[pick(4)]);
                row.livePanelId = pick(4) == 0 ? std::optional<QString>("p") : std::nullopt;
                row.branchExists = pick(6) != 0;
                row.hasWorktree = pick(2) != 0;
                row.reviewState = pick(4) == 0 ? ThreadReviewState::accepted : ThreadReviewState::none;
                row.cardSessionId = pick(3) == 0 ? std::optional<QString>(QStringLiteral("s%1").arg(pick(5)))
                                                 : std::nullopt;
                // Few paths and branches make repeated ids likely. Such a row is dropped, because
                // two rows with one id would break the check below that an id is placed once.
                bool seen = false;
                for (const ThreadBoardRow& other : facts.threads)
                    seen = seen || other.id() == row.id();
                if (!seen)
                    facts.threads.append(row);
                // About half the rows get facts, some with no files or without a tip, so owed,
                // pending and discharged reviews all have a chance to occur.
                if (pick(2))
                    facts.gitFacts.insert(ThreadGitFacts::branchKey(row.repoPath, row.branch),
                                          ThreadGitFacts{BranchDiffStat{1, 1, pick(3)},
                                                         pick(3) ? std::optional<QString>(QString::number(pick(3)))
                                                                 : std::nullopt,
                                                         pick(2) == 0});
            }
            for (int i = pick(8); i > 0; --i)
                facts.queue.append(queued(QString::number(i), pick(100), paths[pick(3)],
                                          pick(3) == 0 ? std::optional<QString>("W") : std::nullopt));
            for (int i = pick(5); i > 0; --i)
                facts.tangents.append(tangent(QString::number(i), pick(100), paths[pick(3)]));
            // Session numbers come from the same small range as those of the threads, so that
            // cards and rows often meet.
            for (int i = pick(12); i > 0; --i) {
                MemoryCardRecord c = card(QStringLiteral("c%1").arg(i), QStringLiteral("s%1").arg(pick(5)));
                c.repoPath = paths[pick(3)];
                facts.cards.append(c);
            }
            // Commits are drawn from the same three values as the tips above, so that reviews
            // match a tip often enough to discharge something.
            for (int i = pick(6); i > 0; --i)
                facts.reviews.append(ReviewRecord{paths[pick(3)], branches[pick(6)], ReviewVerdict::accept,
                                                  QString::number(pick(3)), std::nullopt, at(pick(100))});
            for (const QString& path : paths)
                for (int i = pick(4); i > 0; --i)
                    facts.pullRequestsByRepo[path].append(pullRequest(i, branches[pick(6)]));
            if (pick(2))
                facts.live.insert(QStringLiteral("A"), {live("x")});

            const QList<ProjectBlock> blocks = HomeField::blocks(projects, facts);
            // A project without facts still gets its block, so no project disappears from the home
            // field.
            QCOMPARE(blocks.size(), projects.size());
            // Declared outside the loop over the blocks, so that a thread shown in two different
            // blocks is caught as well as one shown twice in the same block.
            QSet<QString> placed;
            for (const ProjectBlock& block : blocks) {
                QVERIFY(block.next.size() <= 4);
                QVERIFY(block.toReview.size() <= 4);
                QVERIFY(block.memory.size() <= 8);
                // Rows may be hidden only once the four places are full. The same goes for reviews
                // on the next line.
                QVERIFY(block.hiddenNext.isEmpty() || block.next.size() == 4);
                QVERIFY(block.hiddenToReviewCount == 0 || block.toReview.size() == 4);
                QVERIFY(!block.quietSince || block.isQuiet() || !block.earlierRuns.isEmpty());
                // A quiet time may be given only when these zones are all empty and no review is
                // still being checked.
                QVERIFY(!block.quietSince || (block.now.isEmpty() && block.next.isEmpty() && block.toReview.isEmpty()
                                              && block.memory.isEmpty() && block.settled.isEmpty()
                                              && block.checkingReviewCount == 0));
                // Set at the first handoff and kept for the rest of the list, so a later pull
                // request breaks the order.
                bool threadsStarted = false;
                for (const ReviewRow& row : block.toReview) {
                    threadsStarted = threadsStarted || row.thread();
                    QVERIFY2(!(threadsStarted && row.pullRequest()), "a pull request after a thread");
                }
                // A thread shows in at most one zone of at most one block.
                const auto place = [&placed](const ThreadBoardRow& row) {
                    // A failed check in here leaves only the lambda. The failure is recorded, but
                    // the walk goes on to the next row.
                    QVERIFY2(!placed.contains(row.id()), qPrintable(row.id()));
                    placed.insert(row.id());
                };
                // Hidden Next rows are included, since being cut off still counts as a place.
                // Hidden reviews are known only as a number and cannot be looked at here.
                for (const BlockRow& row : block.next + block.hiddenNext)
                    if (row.thread())
                        place(*row.thread());
                for (const ReviewRow& row : block.toReview)
                    if (row.thread())
                        place(*row.thread());
                for (const ThreadBoardRow& row : block.settled)
                    place(row);
            }
        }
    }
};

// The assembly works on plain data, so a core application without any window system is enough.
QTEST_GUILESS_MAIN(HomeFieldTest)
#include "tst_HomeField.moc"
