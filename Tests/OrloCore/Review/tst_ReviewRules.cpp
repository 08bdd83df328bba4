/*
 * Checks the rules that turn branch, pull request and reading records into what a review offers:
 * which commit range to show, which files count as read, what the texts say and which action a
 * thread gets. Each rule is called as a plain function on values built here, with no repository
 * behind them. For the paired slots, Qt Test runs the `_data` slot first and then the slot of the
 * same name once per row, fetching cells by column name. The remaining slots check their cases
 * inline.
 */
#include "OrloCore/Review/ReviewBatch.h"
#include "OrloCore/Review/ReviewEntry.h"
#include "OrloCore/Review/ReviewProgress.h"
#include "OrloCore/Review/ReviewSizeLabel.h"
#include "OrloCore/Review/ReviewVerdictOffer.h"
#include "OrloCore/Review/SecondOpinionState.h"

#include <QTest>

using namespace orlo;

using P = ReviewBatch::Provenance;

// QTest keeps table cells by meta-type, so the custom column types are declared here. The macro
// has to stand at global scope, which is why it comes before the anonymous namespace and spells
// out the orlo names.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<orlo::PRStatus>)
Q_DECLARE_METATYPE(orlo::ReviewBatch::Provenance)
Q_DECLARE_METATYPE(orlo::ReviewProgress::FileState)
Q_DECLARE_METATYPE(orlo::ThreadBoardRow)
Q_DECLARE_METATYPE(orlo::ReviewEntry::Action)

namespace {

// Number 12 and the title "Add login" are fixed because the expected `P::PullRequest{12, "Add
// login"}` repeats them. Only state, base and head vary between rows.
PRStatus pr(const QString& state, const QString& base = QStringLiteral("main"), const QString& head = QStringLiteral("feat"))
{
    PRStatus s;
    s.number = 12;
    s.title = QStringLiteral("Add login");
    s.state = state;
    s.baseRefName = base;
    s.headRefName = head;
    return s;
}

// The author matters: a record by anyone but "human" doesn't make a file seen. The timestamp is
// the moment of the call, so records built later in a list are never meant to look older.
FileReviewRecord record(const QString& path, const QString& sha, const QString& author = QStringLiteral("human"))
{
    return {QStringLiteral("/r"), QStringLiteral("feat"), path, sha, author, QDateTime::currentDateTimeUtc()};
}

// Only the path is set, so a file can be matched to its records by path alone.
DiffFile file(const QString& path)
{
    DiffFile f;
    f.path = path;
    return f;
}

} // namespace

class ReviewRulesTest : public QObject {
    Q_OBJECT

private slots:
    void wholeRange_data()
    {
        // Cells are streamed in the order of these columns, and the names must equal those in the
        // QFETCH calls. A plain string literal is stored as a QString, so the optional columns
        // need values that are already optionals.
        QTest::addColumn<std::optional<QString>>("mainBranch");
        QTest::addColumn<std::optional<QString>>("tip");
        QTest::addColumn<std::optional<PRStatus>>("pullRequest");
        QTest::addColumn<QString>("base");
        QTest::addColumn<std::optional<QString>>("wantTip");
        QTest::addColumn<P>("provenance");
        const std::optional<QString> none;
        const std::optional<QString> feat(QStringLiteral("feat"));
        const std::optional<QString> main(QStringLiteral("main"));
        // An open pull request supplies its own tip: none goes in and "feat", its head name, comes
        // out.
        QTest::newRow("open pull request") << main << none << std::optional(pr("OPEN")) << "main" << feat
                                           << P{P::PullRequest{12, "Add login"}};
        // Once merged, the pull request no longer names the range. The result falls back to the
        // branch, with the tip that was passed in.
        QTest::newRow("merged pull request") << main << feat << std::optional(pr("MERGED")) << "main" << feat
                                             << P{P::Branch{"feat"}};
        // An empty head name gives no tip to read, so even an open pull request is treated as a
        // plain branch here.
        QTest::newRow("pull request without head") << main << feat << std::optional(pr("OPEN", "main", ""))
                                                   << "main" << feat << P{P::Branch{"feat"}};
        QTest::newRow("worktree branch") << main << none << std::optional<PRStatus>() << "main" << none
                                         << P{P::Branch{"feat"}};
        // When the tip is the main branch itself, comparing it with "main" would be empty. The
        // base therefore steps back one commit to "main~".
        QTest::newRow("main checkout's own branch") << main << main << std::optional<PRStatus>() << "main~" << main
                                                    << P{P::Mainline{"main"}};
        // With no main branch to compare against, the range covers just the last commit, from
        // "HEAD~", and is labelled as mainline "HEAD".
        QTest::newRow("detached main checkout, worktree") << none << none << std::optional<PRStatus>() << "HEAD~"
                                                          << none << P{P::Mainline{"HEAD"}};
    }

    void wholeRange()
    {
        QFETCH(std::optional<QString>, mainBranch);
        QFETCH(std::optional<QString>, tip);
        QFETCH(std::optional<PRStatus>, pullRequest);
        QFETCH(QString, base);
        QFETCH(std::optional<QString>, wantTip);
        QFETCH(P, provenance);
        const ReviewBatchResolver::Range range =
            ReviewBatchResolver::wholeRange(QStringLiteral("feat"), mainBranch, tip, pullRequest);
        QCOMPARE(range.base, base);
        QCOMPARE(range.tip, wantTip);
        QVERIFY(range.provenance == provenance);
    }

    void aWatermarkNarrowsTheBatchToAnIncrementWithTheWholeBeside()
    {
        // The third field is the worktree path. When present, the batch is read there and carries
        // no tip; the `plain` target further down covers the opposite case.
        const ReviewTarget worktree{QStringLiteral("/r"), QStringLiteral("feat"), QStringLiteral("/wt")};
        const auto first = ReviewBatchResolver::choose(worktree, QStringLiteral("main"), std::nullopt, std::nullopt, false);
        QCOMPARE(first.batch.readPath, QStringLiteral("/wt"));
        QCOMPARE(first.batch.tip, std::nullopt);
        QVERIFY(!first.whole);
        QCOMPARE(first.batch.label(), QStringLiteral("feat"));

        // The watermark "abc" becomes the base of the batch, while the range from "main" is kept
        // beside it in `whole`. The root of the provenance is still the branch.
        const auto later = ReviewBatchResolver::choose(worktree, QStringLiteral("main"), std::nullopt, QStringLiteral("abc"), false);
        QCOMPARE(later.batch.base, QStringLiteral("abc"));
        QVERIFY(later.batch.provenance.isIncrement());
        QVERIFY(later.batch.provenance.root() == P{P::Branch{"feat"}});
        QCOMPARE(later.batch.label(), QStringLiteral("feat \u00b7 since you last looked"));
        QVERIFY(later.whole && later.whole->base == u"main" && !later.whole->provenance.isIncrement());

        // Asking for the whole batch, or an empty watermark, shows the whole range alone.
        QVERIFY(!ReviewBatchResolver::choose(worktree, QStringLiteral("main"), std::nullopt, QStringLiteral("abc"), true).whole);
        // `QString()` makes an optional that holds an empty string, which is not the same as
        // nullopt. Both must behave as having no watermark.
        QVERIFY(!ReviewBatchResolver::choose(worktree, QStringLiteral("main"), std::nullopt, QString(), false).whole);

        // Without a worktree the branch's tip is read in the main checkout.
        const ReviewTarget plain{QStringLiteral("/r"), QStringLiteral("feat"), std::nullopt};
        const auto branch = ReviewBatchResolver::choose(plain, QStringLiteral("main"), std::nullopt, std::nullopt, false);
        QCOMPARE(branch.batch.readPath, QStringLiteral("/r"));
        QCOMPARE(branch.batch.tip, std::optional<QString>("feat"));

        // Labels nest.
        const P nested = P::increment(P::increment(P{P::PullRequest{7, "Fix"}}, "a"), "b");
        // Two increments wrap pull request 7. `label()` adds its suffix once per layer, whereas
        // `root()` goes through both layers and returns the pull request.
        const ReviewBatch batch{"/r", "/r", "b", std::nullopt, nested};
        QCOMPARE(batch.label(), QStringLiteral("#7 Fix \u00b7 since you last looked \u00b7 since you last looked"));
        // The extra parentheses are needed because the preprocessor splits macro arguments at
        // commas inside braces.
        QVERIFY((nested.root() == P{P::PullRequest{7, "Fix"}}));
    }

    void readState_data()
    {
        QTest::addColumn<QList<FileReviewRecord>>("records");
        QTest::addColumn<std::optional<QString>>("sha");
        QTest::addColumn<ReviewProgress::FileState>("state");
        using S = ReviewProgress::FileState;
        // "s2" is the loaded commit, so a record at "s1" is stale as long as something is loaded.
        const std::optional<QString> at(QStringLiteral("s2"));
        QTest::newRow("no records") << QList<FileReviewRecord>{} << at << S::unseen;
        QTest::newRow("read at the loaded commit") << QList{record("a", "s2")} << at << S::seen;
        QTest::newRow("read at another commit") << QList{record("a", "s1")} << at << S::stale;
        // Without a loaded commit there is nothing to be out of date against, so a human record
        // counts as seen whatever its commit. An empty commit string behaves the same.
        QTest::newRow("nothing loaded") << QList{record("a", "s1")} << std::optional<QString>() << S::seen;
        QTest::newRow("empty loaded commit") << QList{record("a", "s1")} << std::optional<QString>("") << S::seen;
        // Path and commit both match, yet the file stays unseen, because coverage by an agent
        // isn't reading by a person.
        QTest::newRow("an agent's coverage") << QList{record("a", "s2", "codex")} << at << S::unseen;
        // List order decides, not the best match: the second record is at "s2" and would give
        // seen, but the first one, at "s1", wins.
        QTest::newRow("first human record decides") << QList{record("a", "s1"), record("a", "s2")} << at << S::stale;
        QTest::newRow("another path") << QList{record("b", "s2")} << at << S::unseen;
    }

    void readState()
    {
        QFETCH(QList<FileReviewRecord>, records);
        QFETCH(std::optional<QString>, sha);
        QFETCH(ReviewProgress::FileState, state);
        QCOMPARE(ReviewProgress::state(file("a"), records, sha), state);
        // The summary counts the same way.
        const ReviewProgress::Summary summary = ReviewProgress::summary({file("a")}, records, sha);
        // With a single file the counters can only be 0 or 1, and an unseen file leaves both at 0.
        QCOMPARE(summary.seen, state == ReviewProgress::FileState::seen ? 1 : 0);
        QCOMPARE(summary.stale, state == ReviewProgress::FileState::stale ? 1 : 0);
    }

    void disclosureSentences_data()
    {
        QTest::addColumn<int>("seen");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("stale");
        QTest::addColumn<QString>("sentence");
        // The unread count is total minus seen minus stale. Once both unread and stale are 0 there
        // is no sentence.
        QTest::newRow("all read") << 3 << 3 << 0 << QString();
        QTest::newRow("nothing at all") << 0 << 0 << 0 << QString();
        QTest::newRow("one unread") << 2 << 3 << 0 << "1 of these 3 files hasn't been looked at.";
        // The verb follows the unread count, but the noun stays "files" even for a total of 1.
        QTest::newRow("one of one") << 0 << 1 << 0 << "1 of these 1 files hasn't been looked at.";
        QTest::newRow("two unread") << 1 << 3 << 0 << "2 of these 3 files haven't been looked at.";
        // 3 - 1 - 2 leaves 0 unread, so that clause is dropped and the stale clause has to name
        // the total itself.
        QTest::newRow("stale only") << 1 << 3 << 2 << "2 of these 3 files changed since you read them.";
        // 5 - 1 - 1 gives 3 unread. The total is named in the first clause, so the stale part only
        // gives its own count.
        QTest::newRow("both") << 1 << 5 << 1 << "3 of these 5 files haven't been looked at, and 1 changed since you read them.";
    }

    void disclosureSentences()
    {
        QFETCH(int, seen);
        QFETCH(int, total);
        QFETCH(int, stale);
        QFETCH(QString, sentence);
        const auto text = ReviewProgress::disclosure({seen, total, stale});
        QCOMPARE(text.value_or(QString()), sentence);
        // An empty expected sentence stands for no disclosure. This second check rules out an
        // optional that is set but holds an empty text.
        QCOMPARE(text.has_value(), !sentence.isEmpty());
    }

    void sizeLabels()
    {
        // The fields are lines added, lines removed and files, while the text puts files first.
        // The sign before the removed lines is U+2212, not a hyphen.
        QCOMPARE(ReviewSizeLabel::text({240, 18, 12}), QStringLiteral("12 files, +240 \u221218"));
        QCOMPARE(ReviewSizeLabel::text({1, 0, 1}), QStringLiteral("1 file, +1 \u22120"));
        QCOMPARE(ReviewSizeLabel::text({}), QStringLiteral("0 files, +0 \u22120"));
    }

    void verdictOffer()
    {
        const ReviewBatch branch{"/r", "/r", "main", std::nullopt, P{P::Branch{"feat"}}};
        // An increment on a pull request: the offer has to look through the increment to find that
        // number 12 owns the decision.
        const ReviewBatch prIncrement{"/r", "/r", "abc", "feat", P::increment(P{P::PullRequest{12, "T"}}, "abc")};
        // Without a batch nothing can be accepted, and no reason is given either.
        QCOMPARE(ReviewVerdictOffer::make(std::nullopt, false), (ReviewVerdictOffer{false, std::nullopt}));
        QCOMPARE(ReviewVerdictOffer::make(branch, false), (ReviewVerdictOffer{true, std::nullopt}));
        QCOMPARE(ReviewVerdictOffer::make(branch, true).reason,
                 std::optional<QString>("Not accepted \u2014 there's still something on this thread's worklist."));
        QCOMPARE(ReviewVerdictOffer::make(prIncrement, false).reason,
                 std::optional<QString>("GitHub owns #12's decision \u2014 merging it is the verdict."));
        QVERIFY(!ReviewVerdictOffer::make(prIncrement, false).canAccept);
    }

    void entryAction_data()
    {
        QTest::addColumn<ThreadBoardRow>("row");
        QTest::addColumn<ReviewEntry::Action>("action");
        // This row yields `run`. Each variant below changes a field or two, so a differing result
        // can be traced to that change.
        ThreadBoardRow base;
        base.projectId = QStringLiteral("p");
        ThreadBoardRow accepted = base;
        accepted.reviewState = ThreadReviewState::accepted;
        ThreadBoardRow live = base;
        live.livePanelId = QStringLiteral("panel");
        ThreadBoardRow gone = base;
        gone.branchExists = false;
        ThreadBoardRow acceptedNoWorktree = accepted;
        acceptedNoWorktree.hasWorktree = false;
        ThreadBoardRow unrouted = base;
        unrouted.projectId.reset();
        // Retiring an accepted thread works without a project, whereas running an open one needs
        // it.
        ThreadBoardRow acceptedUnrouted = accepted;
        acceptedUnrouted.projectId.reset();
        QTest::newRow("open thread") << base << ReviewEntry::Action::run;
        QTest::newRow("accepted") << accepted << ReviewEntry::Action::retire;
        QTest::newRow("accepted without a project") << acceptedUnrouted << ReviewEntry::Action::retire;
        QTest::newRow("live panel") << live << ReviewEntry::Action::none;
        QTest::newRow("branch gone") << gone << ReviewEntry::Action::none;
        // A missing worktree takes away even the retire action.
        QTest::newRow("accepted, worktree gone") << acceptedNoWorktree << ReviewEntry::Action::none;
        QTest::newRow("no project") << unrouted << ReviewEntry::Action::none;
    }

    void entryAction()
    {
        QFETCH(ThreadBoardRow, row);
        QFETCH(ReviewEntry::Action, action);
        QCOMPARE(ReviewEntry::action(row), action);
    }

    void secondOpinionStates()
    {
        using R = SecondOpinionState::RunState;
        using S = SecondOpinionState;
        const AgentCapabilities headless = AgentCapabilities::headlessRun;
        // The order of the checks shows in the first two cases: both have a running run, but
        // missing capabilities give `Absent` and a missing worktree gives `Disabled` before the
        // run is considered. An unreadable message is trimmed, and one with nothing left gets the
        // fixed sentence.
        const struct {
            AgentCapabilities capabilities;
            bool worktree;
            R run;
            S want;
        } cases[] = {
            {AgentCapabilities{}, false, R::running(), S{S::Absent{}}},
            {headless, false, R::running(),
             S{S::Disabled{"This branch has no worktree, and Orlo won't run an agent in your main checkout."}}},
            {headless, true, R::finished(3), S{S::Done{3}}},
            {headless, true, R::abandoned(0), S{S::Stopped{0}}},
            {headless, true, R::notStarted(), S{S::Idle{}}},
            {headless, true, R::running(), S{S::Running{}}},
            {headless, true, R::unreadable("  git failed \n"), S{S::Failed{"git failed"}}},
            {headless, true, R::unreadable(" \n "), S{S::Failed{"The reviewer produced nothing readable."}}},
            {headless, true, R::unreadable(), S{S::Failed{"The reviewer produced nothing readable."}}},
        };
        for (const auto& c : cases)
            QVERIFY(S::resolve(c.capabilities, c.worktree, c.run) == c.want);
    }
};

// The moc file is included because the class with Q_OBJECT lives in a .cpp file, and its
// meta-object code needs the class definition above it.
QTEST_GUILESS_MAIN(ReviewRulesTest)
#include "tst_ReviewRules.moc"
