/*
 * Checks the home page's plain value rules without making a widget: what a thread row allows, how
 * a Next card and a live row look, whether a panel is visible, and what dispatching a thread leads
 * to. Builders at the top make one runnable thread and vary it, so a table row states only what
 * differs from it. A slot ending in _data fills a table, and Qt Test runs the slot of the same
 * name without the suffix once for each row, which fetches the columns by name and compares the
 * computed value with them.
 */
#include "Orlo/UI/Home/HomeLiveRowAppearance.h"
#include "Orlo/UI/Home/HomeNextCardAppearance.h"
#include "Orlo/UI/Home/HomeRouting.h"
#include "Orlo/UI/Home/HomeThreadActions.h"
#include "Orlo/UI/Home/ThreadDispatch.h"
#include "OrloCore/Memory/MemoryCardMarkdown.h"

#include <QTest>

using namespace orlo;

// Table columns travel through Qt's meta-type system, which these declarations tell about the
// types. They stand at global scope because the macro specialises a Qt template, which cannot be
// done inside orlo or the unnamed namespace.
Q_DECLARE_METATYPE(orlo::ThreadBoardRow)
Q_DECLARE_METATYPE(orlo::HomeThreadActions)
Q_DECLARE_METATYPE(orlo::ThreadDispatch::Plan)
Q_DECLARE_METATYPE(orlo::BlockRow)
Q_DECLARE_METATYPE(orlo::LiveRow)

namespace {

using Primary = HomeThreadActions::Primary;
using Tone = HomeThreadActions::Tone;

// A fixed UTC time, so that no result depends on the clock or the time zone. It has to be defined
// above the file-scope card, whose initialiser reads it through cardText().
const QDateTime t0(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);

// A thread that can be run: routed, branch present, nothing live, not accepted.
ThreadBoardRow runnable()
{
    // Fields not set here keep their defaults, and the tables count on those defaults to mean no
    // live panel, no title, no status and a branch that exists.
    ThreadBoardRow row;
    row.repoPath = QStringLiteral("/work/app");
    row.branch = QStringLiteral("fix-parser");
    row.next = QStringLiteral("Add the tests");
    row.author = QStringLiteral("agent");
    row.createdAt = t0;
    // Without a project the primary action is none and a dispatch is blocked, so this one field
    // keeps the base row runnable.
    row.projectId = QStringLiteral("P");
    return row;
}

// Applies the change to a fresh copy of the runnable row, so table rows share no state and can be
// reordered or edited one by one.
template <class Change>
ThreadBoardRow with(Change change)
{
    ThreadBoardRow row = runnable();
    change(row);
    return row;
}

// The three flags decide about Retire. With the defaults it is offered; a dirty tree keeps it but
// blocks it; without a worktree or without a branch the primary action is none.
ThreadBoardRow accepted(bool dirty = false, bool worktree = true, bool branch = true)
{
    // Capturing the parameters by reference works because with() calls the lambda before
    // accepted() returns.
    return with([&](ThreadBoardRow& r) {
        r.reviewState = ThreadReviewState::accepted;
        r.isDirty = dirty;
        r.hasWorktree = worktree;
        r.branchExists = branch;
    });
}

// A card whose text carries what a shell would expand, to reach the prompt unchanged.
QString cardText(std::optional<QString> next)
{
    MemoryCard card;
    card.sessionId = QStringLiteral("s1");
    card.repoPath = QStringLiteral("/work/app");
    card.branch = QStringLiteral("fix-parser");
    card.agent = QStringLiteral("claude");
    card.author = QStringLiteral("agent");
    card.createdAt = t0;
    card.objective = QStringLiteral("Parse \"quoted\" $(rm -rf /) and `ls`");
    card.next = std::move(next);
    // Rendered by the real writer, so the result is text that the dispatch code can parse back,
    // unlike the "not a card" row of plan_data().
    return MemoryCardMarkdown::render(card);
}

// Built during static initialisation, after t0. It serves both as the input of a dispatch and as
// part of the prompt expected from it.
const QString card = cardText(QStringLiteral("Wire the lexer"));

} // namespace

// The pure rules the home page's rows and cards are drawn from.
class HomeRulesTest : public QObject {
    Q_OBJECT

private slots:
    void threadActions_data()
    {
        // The values streamed into a row fill the columns in this order, and Qt Test checks their
        // types at run time, so a new column needs a value in each row below.
        QTest::addColumn<ThreadBoardRow>("row");
        QTest::addColumn<Primary>("primary");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<Tone>("stripe");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("capture");
        QTest::newRow("runnable handoff") << runnable() << Primary::run << QStringList{} << Tone::neutral << false
                                          << true;
        // A live panel decides the action alone, but the chips still report both facts. The gone
        // branch turns the stripe faint where accepted would make it good, and nothing is blocked
        // because Retire is not on offer.
        QTest::newRow("live panel wins over everything")
            << with([](ThreadBoardRow& r) {
                   r.livePanelId = QStringLiteral("p");
                   r.branchExists = false;
                   r.reviewState = ThreadReviewState::accepted;
                   r.isDirty = true;
               })
            << Primary::show << QStringList{"accepted", "branch gone"} << Tone::faint << false << true;
        QTest::newRow("accepted, worktree kept") << accepted() << Primary::retire << QStringList{"accepted"}
                                                 << Tone::good << false << true;
        // Dirt does not take Retire away: the action stays, together with a reason why it cannot
        // be used now.
        QTest::newRow("accepted with uncommitted changes")
            << accepted(true) << Primary::retire << QStringList{"accepted"} << Tone::good << true << true;
        QTest::newRow("accepted, no worktree") << accepted(false, false) << Primary::none
                                               << QStringList{"accepted"} << Tone::good << false << true;
        // A gone branch outranks acceptance for the stripe: faint here, good in the row above.
        QTest::newRow("accepted, branch gone") << accepted(false, true, false) << Primary::none
                                               << QStringList{"accepted", "branch gone"} << Tone::faint << false
                                               << true;
        QTest::newRow("no project") << with([](ThreadBoardRow& r) { r.projectId.reset(); }) << Primary::none
                                    << QStringList{} << Tone::neutral << false << true;
        // Uncommitted changes matter to Retire alone; a thread that is not accepted still runs.
        QTest::newRow("dirty but runnable") << with([](ThreadBoardRow& r) { r.isDirty = true; }) << Primary::run
                                            << QStringList{} << Tone::neutral << false << true;
        // The author decides two things here: it puts the follow-up chip first, and it withholds
        // capture, which an agent's thread offers.
        QTest::newRow("review follow-up, branch gone")
            << with([](ThreadBoardRow& r) {
                   r.author = QStringLiteral("orlo-review");
                   r.branchExists = false;
               })
            << Primary::none << QStringList{"review follow-up", "branch gone"} << Tone::faint << false << false;
        QTest::newRow("the user's") << with([](ThreadBoardRow& r) { r.author = QStringLiteral("user"); })
                                    << Primary::run << QStringList{} << Tone::neutral << false << false;
    }
    void threadActions()
    {
        QFETCH(ThreadBoardRow, row);
        QFETCH(Primary, primary);
        QFETCH(QStringList, chips);
        QFETCH(Tone, stripe);
        QFETCH(bool, blocked);
        QFETCH(bool, capture);
        const HomeThreadActions actions = HomeThreadActions::make(row);
        QCOMPARE(actions.primary, primary);
        // The chips are compared as one list of texts, so their order and number count too.
        QStringList texts;
        for (const HomeThreadActions::Chip& chip : actions.chips)
            texts.append(chip.text);
        QCOMPARE(texts, chips);
        QCOMPARE(actions.stripe, stripe);
        // Only the presence of a reason is compared here; its wording is checked as a tooltip in
        // the view tests.
        QCOMPARE(actions.retireBlockedReason.has_value(), blocked);
        QCOMPARE(actions.offersCapture, capture);
        // Retire is the face's action or nowhere; dismiss is always there.
        QVERIFY(!actions.offersRetireInMenu);
        QVERIFY(actions.offersDismiss);
        // No row of the table sets a card session, so this expects false throughout.
        QCOMPARE(actions.showsCard, row.cardSessionId.has_value());
    }

    void cardAppearance_data()
    {
        QTest::addColumn<BlockRow>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("excerpt");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("showsRun");
        QTest::addColumn<bool>("dimmed");
        const auto parked = [](ParkedRow::Source source, std::optional<QString> title, const QString& text,
                               std::optional<QString> panel, bool ended) {
            // Filled by position: id, text, source, title, creation time, running panel, ended
            // flag. A reordered field in ParkedRow has to be followed here.
            return BlockRow{ParkedRow{"x1", text, source, title, t0, panel, ended}};
        };
        const auto queue = ParkedRow::Source::queue;
        // With no title on the thread, its next step becomes the card's title and nothing is left
        // for the excerpt.
        QTest::newRow("runnable thread") << BlockRow{runnable()} << "Add the tests" << "" << "" << "Run it" << true
                                         << false;
        // The badge joins the chip texts in capitals with a middle dot. With no action left, the
        // card is also dimmed.
        QTest::newRow("gone review follow-up")
            << BlockRow{with([](ThreadBoardRow& r) {
                   r.author = QStringLiteral("orlo-review");
                   r.branchExists = false;
               })}
            << "Add the tests" << "" << "REVIEW FOLLOW-UP \u00B7 BRANCH GONE" << "" << false << true;
        QTest::newRow("retire") << BlockRow{accepted()} << "Add the tests" << "" << "ACCEPTED" << "Retire" << false
                                << false;
        QTest::newRow("show") << BlockRow{with([](ThreadBoardRow& r) { r.livePanelId = QStringLiteral("p"); })}
                              << "Add the tests" << "" << "" << "Show the panel" << false << false;
        // A thread with a title shows that title, and the next step moves into the excerpt with
        // its outer white space trimmed.
        QTest::newRow("titled thread") << BlockRow{with([](ThreadBoardRow& r) {
            r.title = QStringLiteral("Parser");
            r.next = QStringLiteral("  Parser: the lexer goes first\n");
        })} << "Parser" << "Parser: the lexer goes first" << "" << "Run it" << true << false;
        // A panel at work outranks an earlier run that ended: the badge says RUNNING and the
        // action shows the panel instead of running again.
        QTest::newRow("running with an ended run")
            << parked(queue, std::nullopt, "Write it", QString("p"), true) << "Write it" << "" << "RUNNING"
            << "Show the panel" << false << false;
        QTest::newRow("ended run") << parked(queue, std::nullopt, "Write it", std::nullopt, true) << "Write it" << ""
                                   << "LAST RUN ENDED WITHOUT FINISHING" << "Run it" << true << false;
        // The panel given here would make a queued row show RUNNING; for a tangent it changes
        // nothing.
        QTest::newRow("tangent never runs")
            << parked(ParkedRow::Source::tangent, std::nullopt, "Idea", QString("p"), false) << "Idea" << "" << ""
            << "" << false << false;
        // A title of spaces counts as none, so the text is promoted to title, as in a row that has
        // no title at all.
        QTest::newRow("blank title") << parked(queue, QString("   "), "Body", std::nullopt, false) << "Body" << ""
                                     << "" << "Run it" << true << false;
        // Content that only repeats the title is dropped. The comparison trims the ends and
        // ignores case, so "\n changelog \n" equals "Changelog".
        QTest::newRow("same but for case and ends")
            << parked(queue, QString("Changelog"), "\n changelog \n", std::nullopt, false) << "Changelog" << ""
            << "" << "Run it" << true << false;
        // Accents are ignored as well when content is compared with the title; the title itself
        // keeps its accents.
        QTest::newRow("same but for accents")
            << parked(queue, QString("Caf\u00E9 r\u00E9sum\u00E9"), "Cafe resume", std::nullopt, false)
            << "Caf\u00E9 r\u00E9sum\u00E9" << "" << "" << "Run it" << true << false;
        QTest::newRow("blank content") << parked(queue, QString("Title"), " \n ", std::nullopt, false) << "Title"
                                       << "" << "" << "Run it" << true << false;
        // 20 characters and 300 more make 320. Beginning with the title does not make content a
        // repeat of it, and the excerpt comes back uncut.
        const QString longer = QStringLiteral("Title and much more ") + QString(300, QLatin1Char('x'));
        QTest::newRow("content going on, whole") << parked(queue, QString("Title"), longer, std::nullopt, false)
                                                 << "Title" << longer << "" << "Run it" << true << false;
    }
    void cardAppearance()
    {
        QFETCH(BlockRow, row);
        QFETCH(QString, title);
        QFETCH(QString, excerpt);
        QFETCH(QString, badge);
        QFETCH(QString, action);
        QFETCH(bool, showsRun);
        QFETCH(bool, dimmed);
        const std::optional<HomeNextCardAppearance> look = HomeNextCardAppearance::make(row);
        // Stops the test before the optional is dereferenced below.
        QVERIFY(look);
        QCOMPARE(look->title, title);
        // An absent value and an empty one compare equal here, and likewise for the badge and the
        // action label.
        QCOMPARE(look->excerpt.value_or(QString()), excerpt);
        QCOMPARE(look->badge.value_or(QString()), badge);
        QCOMPARE(look->actionLabel.value_or(QString()), action);
        QCOMPARE(look->showsRun, showsRun);
        QCOMPARE(look->isDimmed, dimmed);
        // The table holds parked rows and threads only, so when parked() is null the thread()
        // pointer dereferenced below is set.
        if (const ParkedRow* parked = row.parked()) {
            QCOMPARE(look->byline, look->kindLabel);
            QVERIFY(!look->actions);
            QCOMPARE(look->kindLabel, parked->source == ParkedRow::Source::queue ? "queued" : "tangent");
        } else {
            QCOMPARE(look->byline, row.thread()->branch);
            // The card has to carry the same actions as the rule gives for the thread, so a card
            // and a thread row cannot offer different things.
            QCOMPARE(look->actions, HomeThreadActions::make(*row.thread()));
        }
    }

    void noCardForDormantOrRail()
    {
        // Block rows that are neither a thread nor a parked item yield no appearance, which
        // callers have to expect.
        QVERIFY(!HomeNextCardAppearance::make(BlockRow{BlockRow::Dormant{2}}));
        QVERIFY(!HomeNextCardAppearance::make(BlockRow{BlockRow::MemoryRail{}}));
    }

    void liveRow_data()
    {
        QTest::addColumn<std::optional<int>>("context");
        QTest::addColumn<NotchChipState::Tint>("tint");
        QTest::addColumn<bool>("meter");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<bool>("low");
        // One word stands for three booleans: "working", "idle" or "you" names the one that is
        // true, and no word means that none is.
        QTest::addColumn<QString>("flags");
        using T = NotchChipState::Tint;
        QTest::newRow("no figure") << std::optional<int>() << T::working << false << 0.0 << false << "working";
        // The limit lies between this row and the next: 30 is still enough and gives 30 / 100 =
        // 0.3, while 29 counts as low.
        QTest::newRow("30 is not low") << std::optional<int>(30) << T::idle << true << 0.3 << false << "idle";
        QTest::newRow("29 is") << std::optional<int>(29) << T::needsYou << true << 0.29 << true << "you";
        QTest::newRow("none left") << std::optional<int>(0) << T::askingQuestion << true << 0.0 << true << "you";
        // Figures outside 0 to 100 are clamped for the meter: -5 draws as 0.0 and is low, 150
        // draws as 1.0 and is not.
        QTest::newRow("below zero") << std::optional<int>(-5) << T::stalled << true << 0.0 << true << "";
        QTest::newRow("above a hundred") << std::optional<int>(150) << T::done << true << 1.0 << false << "";
    }
    void liveRow()
    {
        QFETCH(std::optional<int>, context);
        QFETCH(NotchChipState::Tint, tint);
        QFETCH(bool, meter);
        QFETCH(double, fraction);
        QFETCH(bool, low);
        QFETCH(QString, flags);
        LiveRow row;
        row.contextRemaining = context;
        row.tint = tint;
        const HomeLiveRowAppearance look = HomeLiveRowAppearance::make(row);
        QCOMPARE(look.showsMeter, meter);
        // QCOMPARE allows doubles a relative error, so 0.29 need not match to the last bit, but an
        // expected 0.0 matches zero alone.
        QCOMPARE(look.meterFraction, fraction);
        QCOMPARE(look.isLowContext, low);
        QCOMPARE(look.isIdle, flags == "idle");
        QCOMPARE(look.isWorking, flags == "working");
        QCOMPARE(look.wantsYou, flags == "you");
        QCOMPARE(look.help, flags == "you" ? QStringLiteral("This session is waiting on you \u2014 show its panel")
                                           : QStringLiteral("Show this session's panel"));
    }

    void elapsedText()
    {
        // The text keeps one unit and rounds down: 59.9 seconds is 59s, 119 is 1m, 3599 is 59m,
        // and 90000, which is 25 hours, is 1d.
        const QList<std::pair<double, QString>> cases{{0, "0s"},     {59.9, "59s"}, {60, "1m"},     {119, "1m"},
                                                      {3599, "59m"}, {3600, "1h"},  {86399, "23h"}, {90000, "1d"}};
        for (const auto& [seconds, text] : cases)
            QCOMPARE(HomeLiveRowAppearance::shortElapsed(seconds), text);
    }

    void visiblePanels()
    {
        // The second set takes panels out of the first. One panel left over is enough for true,
        // and an id found in the second set alone counts for nothing.
        QVERIFY(!HomeRouting::hasVisiblePanels({}, {}));
        QVERIFY(!HomeRouting::hasVisiblePanels({}, {"a"}));
        QVERIFY(HomeRouting::hasVisiblePanels({"a"}, {}));
        QVERIFY(!HomeRouting::hasVisiblePanels({"a", "b"}, {"a", "b"}));
        QVERIFY(HomeRouting::hasVisiblePanels({"a", "b"}, {"a"}));
    }

    void plan_data()
    {
        QTest::addColumn<ThreadBoardRow>("row");
        QTest::addColumn<QStringList>("cwds");
        QTest::addColumn<QStringList>("branches");
        QTest::addColumn<std::optional<QString>>("card");
        QTest::addColumn<ThreadDispatch::Plan>("plan");
        using Plan = ThreadDispatch::Plan;
        const std::optional<QString> none;
        // The prompt for an agent's thread without a status, also expected wherever a card gives
        // no usable next step.
        const QString resume = QStringLiteral("Pick up this thread where the last session left off.\nYour task: Add the tests");
        // Both reasons to block hold here; the message shows that the project is looked at first.
        QTest::newRow("no project beats a gone branch")
            << with([](ThreadBoardRow& r) {
                   r.projectId.reset();
                   r.branchExists = false;
               })
            << QStringList{} << QStringList{} << none
            << Plan{Plan::Blocked{"No Orlo project is set up for /work/app"}};
        QTest::newRow("gone branch") << with([](ThreadBoardRow& r) { r.branchExists = false; }) << QStringList{}
                                     << QStringList{} << none
                                     << Plan{Plan::Blocked{"Branch fix-parser no longer exists \u2014 this thread "
                                                           "looks finished"}};
        // An agent working in a folder below the repository does not occupy the main checkout, so
        // the panel opens at once.
        QTest::newRow("an agent's, no status") << runnable() << QStringList{"/work/app/.wt/x"} << QStringList{}
                                               << none << Plan{Plan::OpenPanel{"P", resume}};
        // A status that is set adds its own line between the opening sentence and the task.
        QTest::newRow("an agent's, with status")
            << with([](ThreadBoardRow& r) { r.status = QStringLiteral(""); }) << QStringList{} << QStringList{}
            << none
            << Plan{Plan::OpenPanel{"P", "Pick up this thread where the last session left off.\nWhere it stands: "
                                         "\nYour task: Add the tests"}};
        // A thread written by the user gets the bare task: no sentence about an earlier session,
        // and the status is left out.
        QTest::newRow("the user's, status unsaid")
            << with([](ThreadBoardRow& r) {
                   r.author = QStringLiteral("user");
                   r.status = QStringLiteral("half done");
               })
            << QStringList{} << QStringList{} << none << Plan{Plan::OpenPanel{"P", "Your task: Add the tests"}};
        // The expected prompt embeds the same string that went in, so escaping or trimming the
        // quotes, the dollar sign or the backticks would fail here.
        QTest::newRow("card with a next step, byte for byte")
            << runnable() << QStringList{} << QStringList{} << std::optional<QString>(card)
            << Plan{Plan::OpenPanel{"P", "You are resuming a thread. The previous session left this memory card "
                                         "(written by an agent, unverified \u2014 trust the repository over the "
                                         "card):\n\n"
                                             + card
                                             + "\n\nContinue from the Next step. Verify the card's claims against "
                                               "the working tree before acting on them."}};
        // The prompt built on a card tells the agent to go on from its next step. Where that is
        // blank, the plan falls back to the thread's own task.
        QTest::newRow("card with a blank next step")
            << runnable() << QStringList{} << QStringList{} << std::optional<QString>(cardText(QStringLiteral("  \n ")))
            << Plan{Plan::OpenPanel{"P", resume}};
        QTest::newRow("card that does not parse")
            << runnable() << QStringList{} << QStringList{} << std::optional<QString>("not a card")
            << Plan{Plan::OpenPanel{"P", resume}};
        // A working folder equal to the repository path means the main checkout is taken, so a new
        // worktree is needed. claude/1 and claude/2 exist, which makes claude/3 the proposed
        // branch.
        QTest::newRow("agent in the main checkout")
            << runnable() << QStringList{"/work/app"} << QStringList{"claude/1", "claude/2"} << none
            << Plan{Plan::NeedsWorktreeSheet{"P", "claude/3", resume}};
        // Numbering takes the lowest free number, not the highest plus one: with only claude/2
        // taken, claude/1 is proposed.
        QTest::newRow("first free number") << runnable() << QStringList{"/work/app"} << QStringList{"claude/2"}
                                           << none << Plan{Plan::NeedsWorktreeSheet{"P", "claude/1", resume}};
    }
    void plan()
    {
        QFETCH(ThreadBoardRow, row);
        QFETCH(QStringList, cwds);
        QFETCH(QStringList, branches);
        // This local variable hides the file-scope card of the same name for the rest of the
        // function.
        QFETCH(std::optional<QString>, card);
        QFETCH(ThreadDispatch::Plan, plan);
        QCOMPARE(ThreadDispatch::plan(row, cwds, branches, card), plan);
    }

    void briefing()
    {
        // Content on its own is passed on untrimmed, hence the two spaces after the colon. A blank
        // title counts as no title.
        QCOMPARE(ThreadDispatch::briefing(std::nullopt, " body "), QStringLiteral("Your task:  body "));
        QCOMPARE(ThreadDispatch::briefing(QString("   "), " body "), QStringLiteral("Your task:  body "));
        QCOMPARE(ThreadDispatch::briefing(QString(" Title "), "\n\n"), QStringLiteral("Your task: Title"));
        // With both parts present each is trimmed, and the content gets its own heading below the
        // title.
        QCOMPARE(ThreadDispatch::briefing(QString("Title"), "\n what we know \n"),
                 QStringLiteral("Your task: Title\n\nWhat is known about it:\nwhat we know"));
        // The instruction takes the item's own id, "42", which is also what the Next list hands up
        // when row q42 is run.
        QCOMPARE(ThreadDispatch::runInstruction("42"),
                 QStringLiteral("This came from the user's Next list as item 42. When the work is really finished, "
                                "call next_remove with that id; the user confirms before it is retired. If you stop "
                                "before it is finished, do not call it: the item goes back on the list when this "
                                "session ends."));
    }
};

// Runs without a GUI application, so widgets, which need a QApplication, cannot be added to this
// test.
QTEST_GUILESS_MAIN(HomeRulesTest)
#include "tst_HomeRules.moc"
