/*
 * Checks the texts and visibility flags shown on a panel's frame: checkout labels, countdowns,
 * message badges, header fields, dormant summaries and dispatch texts. Nearly all of it calls
 * functions on plain values, with stub lookups in place of real git or pull request data; only the
 * last test shows a real widget. Table tests come in pairs: Qt Test fills the table from the slot
 * ending in _data, then runs the slot of the same name once per row, and QFETCH reads the columns
 * by name. Column names and types must therefore agree between the two halves. The fixtures share
 * panel id P1 and one fixed instant.
 */
#include "Orlo/UI/Frame/DormantSummary.h"
#include "Orlo/UI/Frame/FrameProposals.h"
#include "Orlo/UI/Home/ThreadDispatch.h"
#include "Orlo/UI/Frame/HandoffOverlay.h"
#include "Orlo/UI/Frame/PanelHeader.h"
#include "Orlo/UI/Frame/PanelMessageBadge.h"
#include "Orlo/UI/Sidebar/PanelCheckout.h"
#include "Support/LiveThemeSwitch.h"

#include <QTest>

using namespace orlo;

// Test table columns travel through Qt's metatype system, so each custom column type is declared
// here. The macro specialises a global template and has to stay outside any namespace.
Q_DECLARE_METATYPE(orlo::Checkout)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(orlo::Panel)
Q_DECLARE_METATYPE(std::optional<orlo::PanelContext>)
Q_DECLARE_METATYPE(std::optional<orlo::DormantSummary>)
Q_DECLARE_METATYPE(std::optional<orlo::ThreadNextRecord>)
Q_DECLARE_METATYPE(std::optional<orlo::MemoryCardRecord>)

namespace {

// A fixed UTC instant, so ages and countdowns never depend on the machine's clock or time zone.
const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);

// The baseline panel that tests copy and alter. Its cwd lies under /home/ann, the home used by
// headerLocation(), so it appears there as ~/src/app. Custom title, agent title and stored branch
// are left at their defaults.
Panel agentPanel()
{
    Panel panel;
    panel.id = QStringLiteral("P1");
    panel.kind = PanelKind::agent;
    panel.title = QStringLiteral("claude");
    panel.cwd = QStringLiteral("/home/ann/src/app");
    return panel;
}

PanelContext contextAt(const PanelLocation& location)
{
    PanelContext context;
    context.panelId = QStringLiteral("P1");
    context.location = location;
    return context;
}

// A sender of nullopt means that no panel sent the message. Every message gets the same sentAt, so
// tests that index the resulting rows rely on input order being kept for equal times.
PanelMessage message(const QString& id, std::optional<QString> sender, const QString& recipient, const QString& body,
                     PanelMessage::Kind kind = PanelMessage::Kind::agent)
{
    PanelMessage m;
    m.id = id;
    m.kind = kind;
    m.senderPanelId = std::move(sender);
    m.recipientPanelId = recipient;
    m.body = body;
    m.sentAt = t0;
    return m;
}

} // namespace

// Qt Test finds tests through the private slots, so adding a slot is enough to add a test. The
// object has no fields, and no test depends on what another one left behind.
class PanelFrameTexts : public QObject {
    Q_OBJECT

private slots:
    // The header's checkout texts, shared with the sidebar's rows.
    void checkoutLabels_data()
    {
        QTest::addColumn<Checkout>("checkout");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("help");
        // Only the first two numbers reach the label, as +12 -3; the 4 appears in no expected
        // text.
        const BranchDiffStat stat{12, 3, 4};
        // The main checkout shows its branch exactly as named, while a worktree branch is slugged:
        // Fix/Login becomes fix-login in both the label and the help.
        QTest::newRow("main keeps its branch unslugged") << Checkout::main("Feature/X") << "Feature/X"
                                                     << "Main checkout: Feature/X — shared with every other panel here";
        QTest::newRow("dirty worktree with diff") << Checkout::worktree("Fix/Login", true, stat) << "fix-login ● +12 -3"
                                              << "Worktree: fix-login — uncommitted changes";
        // A zero is still printed when the other side has a count, hence +0 -7.
        QTest::newRow("only removed lines") << Checkout::worktree("b", false, BranchDiffStat{0, 7, 1}) << "b +0 -7"
                                        << "Worktree: b";
        // With nothing added or removed the counts vanish, even though the third number is 3. The
        // label then equals that of a worktree whose stats are missing.
        QTest::newRow("zero counts: no diff") << Checkout::worktree("b", false, BranchDiffStat{0, 0, 3}) << "b"
                                          << "Worktree: b";
        QTest::newRow("stats not fetched") << Checkout::worktree("b", false, std::nullopt) << "b" << "Worktree: b";
    }
    void checkoutLabels()
    {
        QFETCH(Checkout, checkout);
        QFETCH(QString, text);
        QFETCH(QString, help);
        QCOMPARE(CheckoutMarkLabel::text(checkout, true), text);
        QCOMPARE(CheckoutMarkLabel::help(checkout), help);
    }

    void countdown_data()
    {
        QTest::addColumn<qint64>("millisecondsLeft");
        QTest::addColumn<QString>("text");
        // Part seconds round up: 61.5 s becomes 62 s, shown as 1:02.
        QTest::newRow("61.5 s") << qint64(61500) << "1:02";
        QTest::newRow("60 s") << qint64(60000) << "1:00";
        // The format is chosen after rounding. 59.2 s rounds to 60 and so reads 1:00; choosing
        // first would give 60s.
        QTest::newRow("59.2 s rounds up to a minute") << qint64(59200) << "1:00";
        QTest::newRow("58.6 s") << qint64(58600) << "59s";
        // Rounding up keeps 0s for a deadline that has been reached; a passed deadline is clamped
        // to 0s as well.
        QTest::newRow("0.4 s") << qint64(400) << "1s";
        QTest::newRow("exactly 0") << qint64(0) << "0s";
        QTest::newRow("past") << qint64(-5000) << "0s";
        // Minutes do not roll over into hours: 3725 s is 62 minutes and 5 seconds.
        QTest::newRow("over an hour") << qint64(3725000) << "62:05";
    }
    void countdown()
    {
        QFETCH(qint64, millisecondsLeft);
        QFETCH(QString, text);
        QCOMPARE(HandoffCountdown::text(t0.addMSecs(millisecondsLeft), t0), text);
    }

    void badgeRendering()
    {
        // An unknown count and a count of zero both yield no badge, even with the second argument
        // set.
        QCOMPARE(PanelMessageBadgePresentation::make(std::nullopt, true), std::nullopt);
        QCOMPARE(PanelMessageBadgePresentation::make(0, true), std::nullopt);
        const auto held = PanelMessageBadgePresentation::make(3, true);
        QCOMPARE(held->label, QStringLiteral("⇄ 3"));
        // The 5 in the note is not the count passed in, which is 3.
        QCOMPARE(*held->heldNote, QStringLiteral("Orlo stopped waking this panel after 5 messages — type in it to resume."));
        QCOMPARE(PanelMessageBadgePresentation::make(3, false)->heldNote, std::nullopt);
        QCOMPARE(PanelMessageBadgePresentation::accessibilityLabel(1), QStringLiteral("1 agent message"));
        QCOMPARE(PanelMessageBadgePresentation::accessibilityLabel(4), QStringLiteral("4 agent messages"));
    }

    void firstLine_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("line");
        // Empty lines before the text are skipped, then spaces and tabs are trimmed from the line
        // that was found.
        QTest::newRow("leading empty lines, trimmed") << "\n\r\n \tfix the parser\t \nmore" << "fix the parser";
        // A line of spaces is not an empty line. It is picked first and trimmed afterwards, so the
        // result is empty and "second" is not used.
        QTest::newRow("spaces only") << "   \nsecond" << "";
        QTest::newRow("only breaks") << "\n\n\r\n" << "";
        // U+2029 ends a line just as a newline does.
        QTest::newRow("paragraph separator") << QString("one") + QChar(0x2029) + "two" << "one";
        QTest::newRow("120 kept whole") << QString(120, 'a') << QString(120, 'a');
        // The limit counts the body's characters only; the ellipsis is added on top, so a cut line
        // is 121 characters long.
        QTest::newRow("121 cut") << QString(121, 'a') << QString(120, 'a') + "…";
    }
    void firstLine()
    {
        QFETCH(QString, body);
        QFETCH(QString, line);
        const auto rows = PanelMessageBadgePresentation::rows({message("m", "X", "P1", body)}, "P1", {});
        QCOMPARE(rows.first().firstLine, line);
    }

    void messageRowsAndList()
    {
        const QHash<QString, QString> titles{{"B", "builder"}};
        // The "P1" argument is the panel whose view is built. It decides the direction: a message
        // sent by P1 is outgoing and its other side is the recipient, otherwise the other side is
        // the sender.
        const auto rows = PanelMessageBadgePresentation::rows(
            {message("1", "P1", "GONE-PANEL-ID", "hi"), message("2", "B", "P1", "yo"),
             message("3", std::nullopt, "P1", "x"), message("4", std::nullopt, "P1", "y", PanelMessage::Kind::orlo)},
            "P1", titles);
        QCOMPARE(rows[0].outgoing, true);
        QCOMPARE(rows[0].otherPanelId, std::optional<QString>("GONE-PANEL-ID"));
        // A panel without an entry in titles is labelled with the first 8 characters of its id.
        QCOMPARE(rows[0].otherLabel, QStringLiteral("GONE-PAN"));
        QCOMPARE(rows[1].outgoing, false);
        QCOMPARE(rows[1].otherLabel, QStringLiteral("builder"));
        // Message 3 has the agent kind but no sender, message 4 has the orlo kind. Both are
        // credited to Orlo and carry no panel id.
        for (int i : {2, 3}) {
            QCOMPARE(rows[i].otherLabel, QStringLiteral("Orlo"));
            QCOMPARE(rows[i].otherPanelId, std::nullopt);
        }
        const auto many = [](int n) {
            QList<PanelMessage> list;
            for (int i = 0; i < n; ++i)
                list << message(QString::number(i), "B", "P1", "m");
            return list;
        };
        // At most 8 rows are listed and the note counts the rest: 9 leaves 1, in the singular, and
        // 20 leaves 12. Exactly 8 needs no note.
        const QList<std::pair<int, std::optional<QString>>> cases{
            {8, std::nullopt}, {9, QStringLiteral("1 older message not shown")}, {20, QStringLiteral("12 older messages not shown")}};
        for (const auto& [n, note] : cases) {
            const auto list = PanelMessageBadgePresentation::list(many(n), "P1", {});
            QCOMPARE(list.rows.size(), 8);
            QCOMPARE(list.olderNote, note);
        }
        // A time 300 s in the future reads as now instead of a negative age.
        QCOMPARE(PanelMessageBadgePresentation::ago(t0.addSecs(300), t0), QStringLiteral("now"));
        QCOMPARE(PanelMessageBadgePresentation::ago(t0.addSecs(-300), t0), QStringLiteral("5 minutes ago"));
    }

    void headerTitles_data()
    {
        QTest::addColumn<Panel>("panel");
        QTest::addColumn<QString>("title");
        Panel shell = agentPanel();
        shell.kind = PanelKind::shell;
        shell.title = "zsh — make";
        // A shell's own title, here "zsh — make", is passed over: without a custom title the
        // header says shell.
        QTest::newRow("shell without custom title") << shell << "shell";
        // Streaming into a row copies the panel, so changing the variable afterwards leaves
        // earlier rows intact.
        shell.customTitle = "build";
        QTest::newRow("shell with custom title") << shell << "build";
        Panel agent = agentPanel();
        agent.agentTitle = "";
        // An empty agent title counts as absent and falls back to the panel's title.
        QTest::newRow("agent with empty own title") << agent << "claude";
        agent.agentTitle = "Fixing the parser";
        QTest::newRow("agent's own title") << agent << "Fixing the parser";
    }
    void headerTitles()
    {
        QFETCH(Panel, panel);
        QFETCH(QString, title);
        QCOMPARE(PanelHeaderModel::titleOf(panel), title);
    }

    // Where the panel works and its checkout, from the ledger's context and the caches.
    void headerLocation_data()
    {
        QTest::addColumn<Panel>("panel");
        QTest::addColumn<std::optional<PanelContext>>("context");
        QTest::addColumn<QString>("location");
        QTest::addColumn<std::optional<QString>>("checkoutText");
        QTest::addColumn<std::optional<QString>>("activity");
        // Streamed values must have exactly the column's type, so absent ones are written as typed
        // optionals instead of std::nullopt.
        const auto none = std::optional<QString>();
        Panel plain = agentPanel();
        QTest::newRow("no context: cwd and main branch") << plain << std::optional<PanelContext>() << "~/src/app"
                                                     << std::optional<QString>("main") << none;
        Panel stored = agentPanel();
        stored.worktreeBranch = "Feat/A";
        // The diff stub in headerLocation() answers for any arguments, yet no counts are expected
        // here: a stored branch alone gives just the slugged name.
        QTest::newRow("no context, stored worktree: never dirty") << stored << std::optional<PanelContext>() << "~/src/app"
                                                              << std::optional<QString>("feat-a") << none;
        const auto wt = contextAt(PanelLocation::worktree("/home/ann/src/app", "/home/ann/src/app/.claude/worktrees/feat-b", "feat-b"));
        // The label's mark and +5 -1 come from the status and diff stubs. The activity joins the 3
        // from the status with the pull request number 42.
        QTest::newRow("worktree context without stored branch") << plain << std::optional(wt)
                                                            << "~/src/app/.claude/worktrees/feat-b"
                                                            << std::optional<QString>("feat-b ● +5 -1")
                                                            << std::optional<QString>("+3 #42");
        // /home/anna starts with the same letters as /home/ann but is not inside it. Shortening by
        // plain prefix would give ~a/x, so the match has to end at a path separator.
        QTest::newRow("outside: no checkout") << plain << std::optional(contextAt(PanelLocation::outside("/home/anna/x")))
                                          << "/home/anna/x" << none << none;
        // An unknown location still shows the cwd but claims no checkout, unlike a missing
        // context, which falls back to the current branch.
        QTest::newRow("unknown: cwd, no checkout") << plain << std::optional(contextAt(PanelLocation::unknown(PanelLocationGap::noCwd)))
                                               << "~/src/app" << none << none;
    }
    void headerLocation()
    {
        QFETCH(Panel, panel);
        QFETCH(std::optional<PanelContext>, context);
        QFETCH(QString, location);
        QFETCH(std::optional<QString>, checkoutText);
        QFETCH(std::optional<QString>, activity);
        PanelHeaderModel::Facts facts;
        facts.home = "/home/ann";
        facts.context = context;
        facts.currentBranch = [](const QString&) { return std::optional<QString>("main"); };
        // Answers only when given a worktree path, so a row without one can't be marked dirty.
        facts.status = [](const QString&, const std::optional<QString>& path) {
            return path ? std::optional(WorktreeStatus{"feat-b", true, 3}) : std::nullopt;
        };
        facts.diffStat = [](const QString&, const QString&) { return std::optional(BranchDiffStat{5, 1, 2}); };
        facts.prStatus = [](const QString&, const QString& branch) {
            PRStatus pr;
            pr.number = 42;
            pr.state = "OPEN";
            // Only feat-b has a pull request, which keeps the activity empty in the other rows.
            return branch == "feat-b" ? std::optional(pr) : std::nullopt;
        };
        const auto model = PanelHeaderModel::make(panel, facts);
        QCOMPARE(model.location, location);
        // Wrapping the label in an optional lets one comparison cover both a wrong text and a
        // checkout that should or shouldn't exist.
        QCOMPARE(model.checkout ? std::optional(CheckoutMarkLabel::text(*model.checkout, true)) : std::nullopt, checkoutText);
        QCOMPARE(model.activity, activity);
        QCOMPARE(model.showsReview, model.checkout && model.checkout->isWorktree());
    }

    void headerPullRequestAndControls()
    {
        Panel panel = agentPanel();
        panel.worktreeBranch = "b";
        panel.sessionId = "abc";
        // Only the facts a case needs are set, so make() has to cope with the remaining lookups at
        // their defaults.
        PanelHeaderModel::Facts facts;
        PRStatus pr;
        pr.number = 7;
        // Captures pr by reference: the loop below edits pr, and the next make() sees the new
        // state without a new stub.
        facts.prStatus = [&pr](const QString&, const QString&) { return std::optional(pr); };
        // A merged pull request shows neither number nor dot, even with passing checks. An open
        // one shows its number, and gains a dot here only when checks fail.
        const QList<std::tuple<QString, ChecksState, std::optional<QString>, std::optional<PanelHeaderModel::Dot>>> cases{
            {"MERGED", ChecksState::passing, std::nullopt, std::nullopt},
            {"OPEN", ChecksState::none, QStringLiteral("#7"), std::nullopt},
            {"OPEN", ChecksState::failing, QStringLiteral("#7"), PanelHeaderModel::Dot::failing},
        };
        for (const auto& [state, checks, text, dot] : cases) {
            pr.state = state;
            pr.checksState = checks;
            const auto model = PanelHeaderModel::make(panel, facts);
            QCOMPARE(model.activity, text);
            QCOMPARE(model.checksDot, dot);
        }
        // A session id shorter than 8 characters is shown whole; Derive Next
        // only without a running process and with a target.
        facts.hasDeriveTarget = true;
        QCOMPARE(PanelHeaderModel::make(panel, facts).sessionShort, std::optional<QString>("abc"));
        QVERIFY(PanelHeaderModel::make(panel, facts).showsDeriveNext);
        // The derive target is still set, so the running terminal alone hides the button.
        facts.hasTerminal = true;
        QVERIFY(!PanelHeaderModel::make(panel, facts).showsDeriveNext);
        // Wrapped panels: labelled, except when they run a local model.
        panel.launchOverride = "my-wrapper";
        QVERIFY(PanelHeaderModel::make(panel, facts).wrapper.has_value());
        // launchOverride stays set, so the model id alone removes the label.
        panel.modelId = "qwen3";
        QVERIFY(!PanelHeaderModel::make(panel, facts).wrapper.has_value());
        Panel browser = agentPanel();
        browser.kind = PanelKind::browser;
        const auto b = PanelHeaderModel::make(browser, facts);
        QVERIFY(!b.showsNoteCapture && !b.showsMessageBadge && !b.sessionShort);
    }

    void dormantSummary_data()
    {
        QTest::addColumn<std::optional<ThreadNextRecord>>("next");
        QTest::addColumn<std::optional<MemoryCardRecord>>("card");
        QTest::addColumn<std::optional<DormantSummary>>("summary");
        // The last activity time. "Newer" and "older" in the row names are measured against it,
        // not between card and Next.
        const QDateTime last = t0;
        ThreadNextRecord next;
        next.next = "write the tests";
        next.createdAt = t0.addSecs(60);
        MemoryCardRecord card;
        card.objective = "ship the parser";
        card.next = "tests";
        card.createdAt = t0.addSecs(30);
        MemoryCardRecord oldCard = card;
        oldCard.createdAt = t0.addSecs(-30);
        // Passes the time check but has neither objective nor next.
        MemoryCardRecord emptyCard;
        emptyCard.createdAt = t0.addSecs(30);
        // The dash stands in for the second text: dormantSummary() scrapes a list holding only a
        // system-reminder block, which is not shown.
        const DormantSummary scraped{QStringLiteral("Fix login"), QStringLiteral("—"), last};
        QTest::newRow("scrape alone") << std::optional<ThreadNextRecord>() << std::optional<MemoryCardRecord>()
                                      << std::optional(scraped);
        // The card is from 30 s after the last activity and the Next from 60 s after it. The card
        // still wins, so precedence goes by kind and not by age.
        QTest::newRow("newer card wins over newer Next")
            << std::optional(next) << std::optional(card)
            << std::optional(DormantSummary{QStringLiteral("ship the parser"), QStringLiteral("tests"), last});
        // A Next has a single text, which fills both fields.
        QTest::newRow("older card ignored, Next used")
            << std::optional(next) << std::optional(oldCard)
            << std::optional(DormantSummary{QStringLiteral("write the tests"), QStringLiteral("write the tests"), last});
        // A fresh card is final even when empty: there is no fallback to the Next or the scrape.
        QTest::newRow("card without fields: no summary") << std::optional(next) << std::optional(emptyCard)
                                                         << std::optional<DormantSummary>();
    }
    void dormantSummary()
    {
        QFETCH(std::optional<ThreadNextRecord>, next);
        QFETCH(std::optional<MemoryCardRecord>, card);
        QFETCH(std::optional<DormantSummary>, summary);
        const auto scrape = DormantSummary::scrape({QStringLiteral("Fix login")}, {QStringLiteral("<system-reminder>x</system-reminder>")});
        QCOMPARE(DormantSummary::make(t0, scrape, next, card), summary);
    }

    void briefingAndRetireTexts()
    {
        // Both parts are trimmed before they are joined.
        QCOMPARE(ThreadDispatch::briefing("  Ship it ", "\n  known facts \n"),
                 QStringLiteral("Your task: Ship it\n\nWhat is known about it:\nknown facts"));
        // Facts made only of spaces drop the whole section, heading included.
        QCOMPARE(ThreadDispatch::briefing("Ship it", "  "), QStringLiteral("Your task: Ship it"));
        QCOMPARE(RetireNextAlert::message("Ship the parser"),
                 QStringLiteral("Ship the parser\n\nRetiring hides it from your Next list rather than deleting it."));
    }
    // The message badge, shown while the theme switches to Dark (and back),
    // looks as one made afresh in that theme.
    void badgeFollowsALiveThemeSwitch()
    {
        // Badges are handed this object's address, so it is declared before them and destroyed
        // after them.
        PanelMessagingContext context;
        context.traffic.insert(QStringLiteral("P1"), 3);
        test::LiveThemeSwitch themes;
        // Builds a new holder and badge on each call, since the comparison needs fresh ones
        // besides the live one. The holder owns the badge as its Qt parent, so returning the
        // holder keeps both alive.
        const auto open = [&]() -> std::unique_ptr<QWidget> {
            auto holder = std::make_unique<QWidget>();
            auto* badge = new PanelMessageBadge(QStringLiteral("P1"), holder.get());
            badge->setContext(&context);
            badge->move(4, 4);
            holder->resize(80, 32);
            holder->show();
            // isVisible() also depends on the parent, so it can be true only after the holder is
            // shown. A null result tells the caller that there is nothing to compare.
            if (!QTest::qWaitForWindowExposed(holder.get()) || !badge->isVisible())
                return nullptr;
            return holder;
        };
        auto live = open();
        // QVERIFY2 returns from the test on failure, so the dereference below is never reached
        // with a null pointer.
        QVERIFY2(live, "the badge showed");
        const QString differences = themes.differences(*live, open);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }
};

// Supplies main() with the application object the widget test needs. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(PanelFrameTexts)
#include "tst_PanelFrameTexts.moc"
