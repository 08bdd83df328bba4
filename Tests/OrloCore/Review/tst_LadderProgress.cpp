/*
 * Tests the functions that turn a stream of findings and the notes on them into an ordered ladder
 * of rungs, and the states and prompts of the synthesis that follows. The helpers make findings,
 * notes and streams in memory, and the ladder tests pass them to rungs() before asking about
 * order, state or the next step. The prompts are compared with text files kept as test data. No
 * test shares state with another.
 */
#include "OrloCore/Review/LadderProgress.h"
#include "OrloCore/Review/SecondOpinionState.h"
#include "OrloCore/Review/SynthesisPrompt.h"
#include "OrloCore/Review/SynthesisState.h"
#include "Support/TestSupport.h"

#include <QFile>
#include <QTest>

using namespace orlo;
using LadderProgress::RungState;

namespace {

ReviewFinding finding(const QString& id, FindingPriority priority, const QString& path = QStringLiteral("a.c"))
{
    ReviewFinding f;
    f.id = id;
    f.path = path;
    f.priority = priority;
    f.whatIFound = QStringLiteral("claim ") + id;
    return f;
}

// Every note gets the same first three values, with the run equal to the one stream() sets, so the
// finding's id is what ties a note to its rung.
FindingNote note(const QString& id, std::optional<FindingDisposition> disposition, const QString& text = {})
{
    return {QStringLiteral("/r"), QStringLiteral("feat"), QStringLiteral("run"), id, text, disposition, {}};
}

FindingStream stream(QList<ReviewFinding> findings, FindingStream::Completion completion = FindingStream::Completion::finished)
{
    FindingStream s;
    s.sha = QStringLiteral("abc");
    s.runId = QStringLiteral("run");
    s.findings = std::move(findings);
    s.completion = completion;
    return s;
}

QStringList ids(const QList<LadderProgress::Rung>& rungs)
{
    QStringList out;
    for (const auto& rung : rungs)
        out << rung.id();
    return out;
}

QList<RungState> states(const QList<LadderProgress::Rung>& rungs)
{
    QList<RungState> out;
    for (const auto& rung : rungs)
        out << rung.state;
    return out;
}

// A file that can't be opened gives an empty text, which shows up as a failed comparison with the
// prompt instead of an error here.
QString golden(const QString& name)
{
    QFile file(QStringLiteral(ORLO_TEST_DATA_DIR "/Review/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class LadderProgressTest : public QObject {
    Q_OBJECT

private slots:
    void ladderOrderIsPriorityThenWritingOrder()
    {
        // Written as c, m1, s, m2: the priorities bring both m's to the front, and m1 stays before
        // m2 because it was written first.
        const FindingStream s = stream({finding("c", FindingPriority::couldFix), finding("m1", FindingPriority::mustFix),
                                        finding("s", FindingPriority::shouldFix), finding("m2", FindingPriority::mustFix)});
        QCOMPARE(ids(LadderProgress::rungs(s, {}, std::nullopt)), (QStringList{"m1", "m2", "s", "c"}));
        QVERIFY(LadderProgress::rungs(stream({}), {}, std::nullopt).isEmpty());
    }

    // A rung refers to its finding in the stream's list: it reads the finding
    // it was made for also once the stream is gone, and compares by what the
    // finding says and its state, wherever the finding is held.
    void rungsReferToTheStreamsFindings()
    {
        QList<LadderProgress::Rung> rungs;
        {
            // This stream ends with the block, so a rung that merely pointed into it would read
            // freed memory below.
            const FindingStream read = stream({finding("c", FindingPriority::couldFix), finding("m", FindingPriority::mustFix)});
            rungs = LadderProgress::rungs(read, {}, QStringLiteral("m"));
        }
        QCOMPARE(rungs[0].finding(), finding("m", FindingPriority::mustFix));
        QCOMPARE(rungs[1].finding(), finding("c", FindingPriority::couldFix));
        const FindingStream reread = stream({finding("c", FindingPriority::couldFix), finding("m", FindingPriority::mustFix)});
        QCOMPARE(LadderProgress::rungs(reread, {}, QStringLiteral("m")), rungs);
        QCOMPARE(LadderProgress::Rung(finding("m", FindingPriority::mustFix), RungState::current), rungs[0]);
        QVERIFY(LadderProgress::Rung(finding("m", FindingPriority::mustFix), RungState::unread) != rungs[0]);
        QVERIFY(LadderProgress::Rung(finding("m", FindingPriority::shouldFix), RungState::current) != rungs[0]);
        // isSameFinding asks about the held object, not its content. The reread stream has an
        // equal m in a list of its own, so the answer is no; a copied list of rungs still refers
        // to the original one, so it's yes.
        QVERIFY(!rungs[0].isSameFinding(LadderProgress::rungs(reread, {}, std::nullopt)[0]));
        QVERIFY(rungs[0].isSameFinding(QList{rungs}[0]));
        QCOMPARE(LadderProgress::Rung().finding(), ReviewFinding());
    }

    void rungStatesFollowDecisionsThenCurrentThenTheStream()
    {
        // All have one priority, so the ladder keeps this order and the expected states can be
        // read off as a to e.
        const QList<ReviewFinding> findings{finding("a", FindingPriority::mustFix), finding("b", FindingPriority::mustFix),
                                            finding("c", FindingPriority::mustFix), finding("d", FindingPriority::mustFix),
                                            finding("e", FindingPriority::mustFix)};
        const QList<FindingNote> notes{
            note("a", FindingDisposition::worklist),         // kept without text: a decision
            note("b", FindingDisposition::dismissed, "  "),  // dismissal without reason: none
            note("c", std::nullopt, "just a note"),          // text without disposition: none
            note("d", FindingDisposition::dismissed, "dup"), // decided even while current
            note("d", FindingDisposition::worklist),         // a second note never counts
        };
        // While the stream is running, what is undecided shows as streaming. b is among them
        // because its reason is only blanks, and d is dismissed although it's the current one.
        QCOMPARE(states(LadderProgress::rungs(stream(findings, FindingStream::Completion::running), notes, QStringLiteral("d"))),
                 (QList{RungState::worklisted, RungState::streaming, RungState::streaming, RungState::dismissed,
                        RungState::streaming}));
        // Once the stream has ended, undecided rungs are unread, except that the current one, b,
        // is marked current.
        QCOMPARE(states(LadderProgress::rungs(stream(findings, FindingStream::Completion::abandoned), notes, QStringLiteral("b"))),
                 (QList{RungState::worklisted, RungState::current, RungState::unread, RungState::dismissed,
                        RungState::unread}));
        QCOMPARE(states(LadderProgress::rungs(stream(findings), notes, QStringLiteral("nothing"))),
                 (QList{RungState::worklisted, RungState::unread, RungState::unread, RungState::dismissed,
                        RungState::unread}));
        QCOMPARE(LadderProgress::decision("a", notes), std::optional(FindingDisposition::worklist));
        QCOMPARE(LadderProgress::decision("b", notes), std::nullopt);
        QCOMPARE(LadderProgress::decision("a", {}), std::nullopt);
    }

    void walkOrderPutsFilesInTheDiffFirst()
    {
        // out has the higher priority but lies in a file outside the diff, so it leaves the walk
        // and turns up as unresolved. The two functions divide the rungs between them, each in
        // ladder order.
        const auto rungs = LadderProgress::rungs(
            stream({finding("out", FindingPriority::mustFix, "other.c"), finding("in", FindingPriority::couldFix, "a.c")}), {},
            std::nullopt);
        QCOMPARE(ids(LadderProgress::walkable(rungs, {"a.c"})), QStringList{"in"});
        QCOMPARE(ids(LadderProgress::unresolved(rungs, {"a.c"})), QStringList{"out"});
        QVERIFY(LadderProgress::walkable(rungs, {}).isEmpty());
        QCOMPARE(ids(LadderProgress::unresolved(rungs, {})), (QStringList{"out", "in"}));
    }

    void movingAlongTheLadder()
    {
        const QList<ReviewFinding> findings{finding("a", FindingPriority::mustFix), finding("b", FindingPriority::mustFix),
                                            finding("c", FindingPriority::mustFix)};
        // b is decided and c current, so a step from a passes over b and lands on c. An undecided
        // rung counts as unanswered even when it's current.
        const auto rungs = LadderProgress::rungs(stream(findings), {note("b", FindingDisposition::worklist)}, QStringLiteral("c"));
        QCOMPARE(LadderProgress::nextUnanswered(QStringLiteral("a"), rungs), std::optional<QString>("c"));
        // From the last undecided rung: nothing after it, no wrap-around ...
        QCOMPARE(LadderProgress::nextUnanswered(QStringLiteral("c"), rungs), std::nullopt);
        // With no starting point, or one that has left the ladder, there is no next rung; starting
        // over is the job of firstUnanswered.
        QCOMPARE(LadderProgress::nextUnanswered(std::nullopt, rungs), std::nullopt);
        QCOMPARE(LadderProgress::nextUnanswered(QStringLiteral("gone"), rungs), std::nullopt);
        // ... the first undecided one other than it is found from the start.
        QCOMPARE(LadderProgress::firstUnanswered(rungs, QStringLiteral("c")), std::optional<QString>("a"));
        const auto onlyC = LadderProgress::rungs(stream(findings),
                                                 {note("a", FindingDisposition::worklist), note("b", FindingDisposition::worklist)},
                                                 std::nullopt);
        QCOMPARE(LadderProgress::firstUnanswered(onlyC, QStringLiteral("c")), std::nullopt);
        QCOMPARE(LadderProgress::firstUnanswered(onlyC, std::nullopt), std::optional<QString>("c"));
    }

    void synthesisStates()
    {
        using R = SynthesisState::RunState;
        using S = SynthesisState;
        const FindingStream done = stream({finding("a", FindingPriority::mustFix)});
        const FindingStream writing = stream({finding("a", FindingPriority::mustFix)}, FindingStream::Completion::running);
        const FindingStream stopped = stream({finding("a", FindingPriority::mustFix)}, FindingStream::Completion::abandoned);
        // Each row gives a stream, the state of the run and the expected result. The stream is
        // judged first: without one, without findings or while it's still being written, the
        // result is Absent even if the run is ready. An abandoned stream with findings counts like
        // a finished one.
        const struct {
            std::optional<FindingStream> stream;
            R run;
            S want;
        } cases[] = {
            {std::nullopt, R::ready("x"), S{S::Absent{}}},
            {stream({}), R::running(), S{S::Absent{}}},
            {writing, R::ready("x"), S{S::Absent{}}},
            {done, R::ready("\n text \n"), S{S::Ready{"\n text \n"}}},
            {stopped, R::failed(" \n "), S{S::Failed{"The reviewer produced nothing readable."}}},
            {done, R::failed("  quota  "), S{S::Failed{"quota"}}},
            {done, R::notRun(), S{S::Idle{0}}},
            {done, R::running(), S{S::Running{}}},
        };
        // Ready text is passed on untouched, line feeds included, while a failure is trimmed: "
        // quota  " becomes quota, and blanks alone give way to a fixed sentence.
        for (const auto& c : cases)
            QVERIFY(S::resolve(c.stream, c.run, 0) == c.want);
        // The third argument ends up in Idle; 3 instead of the table's 0 shows that it's really
        // used.
        QVERIFY(S::resolve(done, R::notRun(), 3) == S{S::Idle{3}});
    }

    void promptsAreTheGoldenTexts()
    {
        QCOMPARE(SecondOpinionPrompt::text(QStringLiteral("feature/login"), QStringLiteral("main"),
                                           QStringLiteral("/run/user/1000/orlo/orlo-review-x/findings.json"),
                                           QStringLiteral("9F1C2D3E-0000-4000-8000-000000000001")),
                 golden(QStringLiteral("second-opinion-prompt.txt")));

        ReviewFinding kept = finding("f1", FindingPriority::mustFix, "src/auth.c");
        kept.line = 42;
        kept.confidence = 5;
        kept.whatIFound = QStringLiteral("Token compared with memcmp.\nSecond line of the claim.");
        kept.whyItMatters = QStringLiteral("Timing leak.");
        kept.triggerAndEffect = QStringLiteral("Any login; the token leaks byte by byte.");
        kept.suggestedFix = QStringLiteral("Use a constant-time compare.");
        ReviewFinding asked = finding("f2", FindingPriority::shouldFix, "README.md");
        asked.confidence = 3;
        asked.whatIFound = QStringLiteral("Stale docs.");
        asked.whyItMatters = QStringLiteral("Confusion.");
        asked.triggerAndEffect = QStringLiteral("Reading it.");
        ReviewFinding dropped = finding("f3", FindingPriority::couldFix, "src/util.c");
        dropped.line = 0;
        dropped.confidence = 7;
        dropped.whatIFound = QStringLiteral("Dead branch.");
        dropped.whyItMatters = QStringLiteral("Noise.");
        dropped.triggerAndEffect = QStringLiteral("Never.");
        dropped.suggestedFix = QString();
        ReviewFinding blank = finding("f4", FindingPriority::mustFix, "src/main.c");
        blank.line = 9;
        blank.confidence = 4;
        blank.whatIFound = QStringLiteral("Leak.");
        blank.whyItMatters = QStringLiteral("Memory.");
        blank.triggerAndEffect = QStringLiteral("Every call.");
        // f4's second note comes after a dismissal that, with only blanks for a reason, is no
        // decision on the ladder; even so the later note isn't taken in its place.
        const QList<FindingNote> notes{
            note("f1", FindingDisposition::worklist, "\n  Yes, and the test too.\nUse CRYPTO_memcmp.  \n"),
            note("f2", std::nullopt, "Is this still true?"),
            note("f3", FindingDisposition::dismissed, "Intentional."),
            note("f4", FindingDisposition::dismissed, " \n "),
            note("f4", FindingDisposition::worklist, "never read"),
        };
        QCOMPARE(SynthesisPrompt::text(QStringLiteral("feature/login"), QStringLiteral("main"), {kept, asked, dropped, blank}, notes),
                 golden(QStringLiteral("synthesis-prompt.txt")));
    }
};

QTEST_GUILESS_MAIN(LadderProgressTest)
#include "tst_LadderProgress.moc"
