/*
 * Checks the rules behind the sidebar by calling them with hand-made values: scroll events with
 * invented timestamps, panels and projects built in place, drop data created in memory. Most of
 * the rules are static functions, so a check is one call and one expected value. SpaceSwipe
 * differs, since it remembers the running gesture between calls; its events must be sent in time
 * order and each scenario starts with a fresh object. A few widgets are built as well, to check
 * their texts, callbacks and hover state.
 */
#include "Orlo/UI/Sidebar/PanelDrag.h"
#include "Orlo/UI/Sidebar/PanelRowFacts.h"
#include "Orlo/UI/Sidebar/PaperCard.h"
#include "Orlo/UI/Sidebar/PullRequestRowAppearance.h"
#include "Orlo/UI/Sidebar/SidebarGeometry.h"
#include "Orlo/UI/Sidebar/SidebarTexts.h"
#include "Orlo/UI/Sidebar/SpaceSwipe.h"
#include "Orlo/UI/Sidebar/UpdateStatusCard.h"
#include "OrloCore/Layout/PanelViewState.h"

#include <QApplication>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace orlo;

// Registered for the table columns of the data-driven slots, at global scope as the macro
// requires.
Q_DECLARE_METATYPE(std::optional<orlo::SpaceSwipe::Direction>)
Q_DECLARE_METATYPE(orlo::PRStatus)
Q_DECLARE_METATYPE(orlo::PullRequestRowAppearance)
Q_DECLARE_METATYPE(orlo::PaneGrid)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(orlo::Panel)

namespace {

// With the defaults this makes an event without phases, as a wheel sends it, so a test names only
// the flags that matter to it.
ScrollEvent scroll(double dx, double dy, bool began = false, bool momentum = false, bool ended = false)
{
    return {dx, dy, began, momentum, ended};
}

} // namespace

// The sidebar's decisions that need no workspace: swipes, the space slide,
// drops, grid card geometry, the update card, pull-request texts, wording.
class SidebarRulesTest : public QObject {
    Q_OBJECT

private slots:
    // One gesture switches at most one space; only clearly horizontal,
    // non-momentum deltas count; a 300 ms pause ends a gesture (wheels and
    // X11 report no phases).
    void swipe()
    {
        using D = SpaceSwipe::Direction;
        // Deltas add up within a gesture: -30 alone is too little, but -30 and -25 make -55, which
        // switches. Negative means next and positive previous.
        SpaceSwipe swipe;
        QCOMPARE(swipe.handle(scroll(-30, 0, true), 0), std::nullopt);
        QCOMPARE(swipe.handle(scroll(-25, 0), 10), std::optional(D::next));
        // After a switch the gesture is used up, so even -200 does nothing until a new one begins,
        // as the +60 event below does.
        QCOMPARE(swipe.handle(scroll(-200, 0), 20), std::nullopt); // spent
        QCOMPARE(swipe.handle(scroll(0, 0, false, false, true), 30), std::nullopt);
        QCOMPARE(swipe.handle(scroll(60, 0, true), 40), std::optional(D::previous));

        // Each event moves 30 sideways and 20 down, which is not clearly horizontal. All 50 are
        // dropped, although their sideways deltas would add up to -1500.
        SpaceSwipe diagonal;
        for (int i = 0; i < 50; ++i)
            QCOMPARE(diagonal.handle(scroll(-30, 20), i * 10), std::nullopt);

        // The -100 belongs to momentum and is discarded. Counted, it would bring the total to -110
        // and switch.
        SpaceSwipe momentum;
        momentum.handle(scroll(-10, 0, true), 0);
        QCOMPARE(momentum.handle(scroll(-100, 0, false, true), 10), std::nullopt);

        // Time alone separates gestures here. The second event comes 100 ms after the first and
        // belongs to the spent gesture; the third comes 400 ms after the second, past the 300 ms
        // pause, and switches again.
        SpaceSwipe wheel; // no phases at all
        QCOMPARE(wheel.handle(scroll(-60, 0), 0), std::optional(D::next));
        QCOMPARE(wheel.handle(scroll(-60, 0), 100), std::nullopt);
        QCOMPARE(wheel.handle(scroll(-60, 0), 500), std::optional(D::next));

        // The end event carries -40 of its own. Added to the earlier -40 it would make -80, but
        // ending resets the total to zero instead.
        SpaceSwipe ended;
        ended.handle(scroll(-40, 0, true), 0);
        QCOMPARE(ended.handle(scroll(-40, 0, false, false, true), 10), std::nullopt); // its delta never counts
        QCOMPARE(ended.accumulated, 0.0);

        // Swiping does not wrap: there is nothing before a or after c. A current space that is
        // unset or no longer in the list also gives no target.
        const QStringList ids{"a", "b", "c"};
        QCOMPARE(SpaceSwipe::target(ids, QString("a"), D::previous), std::nullopt);
        QCOMPARE(SpaceSwipe::target(ids, QString("c"), D::next), std::nullopt);
        QCOMPARE(SpaceSwipe::target(ids, QString("b"), D::next), std::optional<QString>("c"));
        QCOMPARE(SpaceSwipe::target(ids, std::nullopt, D::next), std::nullopt);
        QCOMPARE(SpaceSwipe::target(ids, QString("gone"), D::next), std::nullopt);
    }

    void slide()
    {
        using E = SpaceSlide::Edge;
        const QStringList ids{"a", "b", "c"};
        // The edge follows the position in the list: going from c at index 2 to a at index 0
        // enters from the leading edge, and the opposite way from the trailing one. The last field
        // says whether the change slides.
        const SpaceSlide fromC{QString("c"), E::trailing, false};
        QCOMPARE(SpaceSlide::follow(fromC, QString("a"), ids), (SpaceSlide{QString("a"), E::leading, true}));
        const SpaceSlide fromA{QString("a"), E::leading, false};
        QCOMPARE(SpaceSlide::follow(fromA, QString("c"), ids), (SpaceSlide{QString("c"), E::trailing, true}));
        // A space that does not exist: shown at once, the edge kept.
        QCOMPARE(SpaceSlide::follow(fromA, QString("zz"), ids), (SpaceSlide{QString("zz"), E::leading, false}));
        // With no earlier space, the new one is treated as lying further on, so b slides in from
        // the trailing edge.
        QCOMPARE(SpaceSlide::follow({std::nullopt, E::leading, false}, QString("b"), ids),
                 (SpaceSlide{QString("b"), E::trailing, true}));
    }

    void projectDrop()
    {
        // The upper half of a card means before. The middle itself counts as after: with a height
        // of 100, 49.9 is before and 50 is not.
        QVERIFY(ProjectDrop::placesBefore(49.9, 100));
        QVERIFY(!ProjectDrop::placesBefore(50, 100));
        QVERIFY(!ProjectDrop::placesBefore(3, std::nullopt)); // unmeasured: after
        const DropIndicator onB{"b", true};
        // Moving to the other half of the same card replaces the mark, so b changes from before to
        // after.
        QCOMPARE(ProjectDrop::hovered(onB, "b", false), (std::optional(DropIndicator{"b", false})));
        QCOMPARE(ProjectDrop::exited(onB, "c"), std::optional(onB)); // another card's mark stays
        // Leaving the card that holds the mark removes it.
        QCOMPARE(ProjectDrop::exited(onB, "b"), std::nullopt);
    }

    // Payloads: exact prefix and a non-empty id; anything with text is taken.
    void panelPayloads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("panelId");
        QTest::newRow("panel") << "orlo-panel:P1" << std::optional<QString>("P1");
        // The prefix without an id is not a panel payload, so it yields no id rather than an empty
        // one.
        QTest::newRow("prefix only") << "orlo-panel:" << std::optional<QString>();
        QTest::newRow("other text") << "hello" << std::optional<QString>();
        QTest::newRow("project id") << "3F2C-AA" << std::optional<QString>();
        QTest::newRow("case differs") << "ORLO-PANEL:P1" << std::optional<QString>();
    }
    void panelPayloads()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, panelId);
        QCOMPARE(PanelDrag::panelId(text), panelId);
        // Collects both callbacks of the delegate so that a row can check what was reported and
        // how often.
        QStringList targeted, dropped;
        PanelDropDelegate delegate{[&](bool on) { targeted.append(on ? "on" : "off"); },
                                   [&](const QString& id) { dropped.append(id); }};
        QMimeData data;
        data.setText(text);
        // The return value says whether the drop was accepted, not whether it named a panel:
        // "hello" is accepted too but reports no id.
        QVERIFY(delegate.performDrop(&data));
        // Lets anything posted to the event loop arrive before the lists are compared.
        QCoreApplication::processEvents();
        // The highlight is switched off exactly once for each row, including those without a panel
        // id.
        QCOMPARE(targeted, QStringList{"off"});
        QCOMPARE(dropped, panelId ? QStringList{*panelId} : QStringList());
    }
    // Data without text is refused, and the drop callback must not run. The highlight still has to
    // be cleared, or the target would stay marked.
    void dropWithoutText()
    {
        int offs = 0;
        PanelDropDelegate delegate{[&](bool on) { offs += on ? 0 : 1; }, [](const QString&) { QFAIL("no drop"); }};
        QMimeData data;
        data.setData("image/png", QByteArray("png"));
        QVERIFY(!delegate.performDrop(&data));
        QCOMPARE(offs, 1);
        QVERIFY(!PanelDrag::isDraggingPanel());
        {
            // The drag counts as running for as long as this object lives, so leaving the block,
            // by whatever path, ends it.
            PanelDrag::Scope dragging("P1");
            QVERIFY(PanelDrag::isDraggingPanel());
        }
        QVERIFY(!PanelDrag::isDraggingPanel());
    }

    void gridGeometry()
    {
        PaneGrid sideBySide;
        sideBySide.xRatio = 0.3;
        // After the content come column, row, column span and row span. Both panes span two rows
        // side by side, so the card needs only one line, 24 high.
        sideBySide.panes = {{"l", PaneContent::panel("a"), 0, 0, 1, 2}, {"r", PaneContent::panel("b"), 1, 0, 1, 2}};
        QCOMPARE(GridCardLayout::areaHeight(sideBySide), 24.0);
        const QSizeF area(200, 24);
        // The column split is at 0.3 of the width: 0.3 × 200 = 60, so the left pane is 60 wide and
        // the right one takes the remaining 140.
        QCOMPARE(GridCardLayout::memberRect(sideBySide.panes[0], sideBySide, area), QRectF(0, 0, 60, 24));
        QCOMPARE(GridCardLayout::memberRect(sideBySide.panes[1], sideBySide, area), QRectF(60, 0, 140, 24));

        PaneGrid three;
        // The horizontal split is at a quarter of the height: 0.25 × 48 = 12, leaving 36 for the
        // lower panes. The column ratio is not set, and the expected 50 of 100 shows that it
        // defaults to half.
        three.yRatio = 0.25;
        three.panes = {{"t", PaneContent::panel("a"), 0, 0, 2, 1}, {"bl", PaneContent::config(), 0, 1, 1, 1},
                       {"br", PaneContent::empty(), 1, 1, 1, 1}};
        // Here one pane lies above two others, so two lines are needed: 2 × 24 = 48.
        QCOMPARE(GridCardLayout::areaHeight(three), 48.0);
        QCOMPARE(GridCardLayout::memberRect(three.panes[0], three, QSizeF(100, 48)), QRectF(0, 0, 100, 12));
        QCOMPARE(GridCardLayout::memberRect(three.panes[2], three, QSizeF(100, 48)), QRectF(50, 12, 50, 36));
        // Only panes showing a page get a tile; a pane holding a panel gives none. A document's
        // tile is titled with its file name, without the folder.
        QCOMPARE(GridCardLayout::pageTile(PaneContent::panel("a")), std::nullopt);
        QCOMPARE(GridCardLayout::pageTile(PaneContent::document(QUrl::fromLocalFile("/x/notes.md")))->title,
                 QString("notes.md"));
        QCOMPARE(GridCardLayout::pageTile(PaneContent::empty())->symbol, QString("plus.square.dashed"));
    }

    void updateCard()
    {
        using S = UpdateCardState;
        // A finished update is reported even when no version is on offer.
        QCOMPARE(UpdateCard::state(true, std::nullopt, std::nullopt), std::optional(S::complete));
        QCOMPARE(UpdateCard::state(false, std::nullopt, std::nullopt), std::nullopt);
        QCOMPARE(UpdateCard::state(false, QString("2.0"), std::nullopt), std::optional(S::available));
        // Dismissal is remembered per version: the offer of 2.0 stays hidden once 2.0 was
        // dismissed, but 2.1 appears again.
        QCOMPARE(UpdateCard::state(false, QString("2.0"), QString("2.0")), std::nullopt);
        QCOMPARE(UpdateCard::state(false, QString("2.1"), QString("2.0")), std::optional(S::available));

        // Two counters show that each button reaches its own callback and not the other:
        // dismissing gives 0 and 1, and the action then gives 1 and 1.
        int actions = 0, dismissals = 0;
        UpdateStatusCard complete(S::complete, [&] { ++actions; }, [&] { ++dismissals; });
        QCOMPARE(complete.actionButton()->text(), QString("See What's New"));
        complete.dismissButton()->click();
        QCOMPARE((QList<int>{actions, dismissals}), (QList<int>{0, 1}));
        complete.actionButton()->click();
        QCOMPARE((QList<int>{actions, dismissals}), (QList<int>{1, 1}));
        QCOMPARE(UpdateCard::title(S::available), QString("Update Available"));
        QCOMPARE(UpdateCard::actionSymbol(S::available), QString("arrow.down.circle"));
        QCOMPARE(UpdateCard::actionText(S::available), QString("Update"));
        QCOMPARE(UpdateCard::title(S::complete), QString("Update Complete!"));
    }

    void pullRequestRow_data()
    {
        QTest::addColumn<PRStatus>("pr");
        QTest::addColumn<PullRequestRowAppearance>("expected");
        using T = NotchChipState::Tint;
        // The later rows are copies of this one with single fields changed, so a change here
        // reaches them too. The expected text puts the base branch first: "main → fix".
        PRStatus passing{12, "Fix the thing", "OPEN", ChecksState::passing, std::nullopt, "main", "fix", true};
        QTest::newRow("passing, review asked")
            << passing
            << PullRequestRowAppearance{"#12", "Fix the thing", "main → fix", "checks pass", T::done, "review requested"};
        PRStatus failing = passing;
        failing.checksState = ChecksState::failing;
        // Clearing the request removes the last field of the row. The pending case is copied from
        // this one and therefore has no review text either.
        failing.reviewRequested = false;
        QTest::newRow("failing") << failing
                                 << PullRequestRowAppearance{"#12", "Fix the thing", "main → fix", "checks failing",
                                                             T::broken, std::nullopt};
        PRStatus pending = failing;
        pending.checksState = ChecksState::pending;
        QTest::newRow("pending") << pending
                                 << PullRequestRowAppearance{"#12", "Fix the thing", "main → fix", "checks running",
                                                             T::working, std::nullopt};
        // Without checks both the text and the tint are absent, so the row shows no status instead
        // of a neutral one.
        PRStatus bare{7, "T", "OPEN", ChecksState::none, std::nullopt, "", "", false};
        QTest::newRow("no checks, empty branches")
            << bare << PullRequestRowAppearance{"#7", "T", " → ", std::nullopt, std::nullopt, std::nullopt};
    }
    void pullRequestRow()
    {
        QFETCH(PRStatus, pr);
        QFETCH(PullRequestRowAppearance, expected);
        QCOMPARE(PullRequestRowAppearance::make(pr), expected);
    }

    void texts()
    {
        using T = NotchChipState::Tint;
        // The wording depends on the tint: needing the user mentions approval, while done gives
        // the general sentence.
        QCOMPARE(SidebarTexts::pendingTooltip(T::needsYou), QString("A session in this Space is waiting on your approval"));
        QCOMPARE(SidebarTexts::pendingTooltip(T::done), QString("A session in this Space is waiting on you"));
        QCOMPARE(SidebarTexts::driftTooltip(1), QString("1 session is running under a different account"));
        QCOMPARE(SidebarTexts::driftTooltip(2), QString("2 sessions are running under a different account"));
        // Only a count of 1 takes the singular; the title further down shows that 0 takes the
        // plural.
        QCOMPARE(SidebarTexts::idleSweepItem(1), QString("Close 1 Idle Session"));
        QCOMPARE(SidebarTexts::idleSweepItem(3), QString("Close 3 Idle Sessions"));
        QCOMPARE(SidebarTexts::idleSweepAlertTitle(0), QString("Close 0 idle sessions?"));
        QCOMPARE(SidebarTexts::shellsTooltip(1), QString("1 shell running"));
        QCOMPARE(SidebarTexts::shellsTooltip(2), QString("2 shells running"));
        QCOMPARE(SidebarTexts::agentsTooltip(1), QString("1 Claude session live"));
        QCOMPARE(SidebarTexts::spaceDeletionTitle("Work"), QString("Delete “Work”?"));

        // The closing sentence of each warning. With no panel to warn about, it is the whole text.
        const QString tail = "Its projects and panels are removed from Orlo. Sessions already on disk are kept.";
        QCOMPARE(SidebarTexts::removalWarning({}), tail);
        // The parts come in a fixed order with blank lines between them: a bulleted list of names,
        // the loss of the handoff note, then the closing sentence.
        QCOMPARE(SidebarTexts::removalWarning({{"1", "A", PanelKind::agent, true, std::nullopt}}),
                 "• A\n\nThat agent is still working. Removing this closes it without the handoff note it would have "
                 "written, and that note cannot be recovered.\n\n" + tail);
        // Two agents give two bullets and the plural wording. Only the beginning is compared,
        // since the rest is covered by the single case.
        QVERIFY(SidebarTexts::removalWarning({{"1", "A", PanelKind::agent, true, std::nullopt},
                                              {"2", "B", PanelKind::agent, true, std::nullopt}})
                    .startsWith("• A\n• B\n\nThose agents are still working. Removing this closes them without the "
                                "handoff note they would"));
    }

    // Which sessions count as live on a row, by kind and terminal.
    void liveSession()
    {
        // Session s1 is the only live one. A row without a terminal relies on this set, while a
        // row with one relies on its process, even though the set still names the session.
        const QSet<QString> live{"s1"};
        Panel agent{"a", PanelKind::agent};
        agent.sessionId = "s1";
        QVERIFY(PanelRowFacts::isLiveSession(agent, false, false, false, live));     // no terminal: by session
        QVERIFY(!PanelRowFacts::isLiveSession(agent, false, true, false, live));     // terminal, process gone
        Panel unbound{"b", PanelKind::agent};
        // Without a terminal and without a session id there is nothing to look up, so the agent is
        // not live.
        QVERIFY(!PanelRowFacts::isLiveSession(unbound, false, false, false, live));
        QVERIFY(PanelRowFacts::isLiveSession(unbound, true, true, true, {}));       // terminal, busy
        // Shells and browsers are not live sessions, whatever their flags say.
        QVERIFY(!PanelRowFacts::isLiveSession(Panel{"s", PanelKind::shell}, false, true, true, live));
        QVERIFY(!PanelRowFacts::isLiveSession(Panel{"w", PanelKind::browser}, true, false, true, live));
    }

    void selection()
    {
        PanelViewState view;
        // A panel is marked only if it is the project's active panel and the project is the
        // current one. The next checks break one condition at a time.
        Project project{"p", "P", "/p"};
        project.activePanelId = "a";
        QVERIFY(PanelRowFacts::isSelected(project, "a", QString("p"), view));
        QVERIFY(!PanelRowFacts::isSelected(project, "b", QString("p"), view));
        QVERIFY(!PanelRowFacts::isSelected(project, "a", QString("q"), view));
        // While the project's configuration page has the focus, no panel keeps the mark.
        view.focusedConfigs.insert("p");
        QVERIFY(!PanelRowFacts::isSelected(project, "a", QString("p"), view));
        // Cleared first so that the document page is tested on its own; otherwise the
        // configuration page would still remove the mark.
        view.focusedConfigs.clear();
        view.focusedDocuments.insert("p"); // a document page keeps the mark
        QVERIFY(PanelRowFacts::isSelected(project, "a", QString("p"), view));
    }

    void checkout()
    {
        // One repository lies inside the other, so "/repo/nested/x" matches both. The longest
        // match must win, giving dev; taking the first would depend on QHash, which has no fixed
        // order.
        const QHash<QString, QString> branches{{"/repo", "main"}, {"/repo/nested", "dev"}};
        Panel shell{"s", PanelKind::shell};
        shell.cwd = "/repo/src";
        QCOMPARE(PanelRowFacts::checkout(shell, branches, std::nullopt, std::nullopt), std::optional(Checkout::main("main")));
        shell.cwd = "/repo/nested/x";
        QCOMPARE(PanelRowFacts::checkout(shell, branches, std::nullopt, std::nullopt), std::optional(Checkout::main("dev")));
        // The match has to end at a folder boundary. As plain text "/repository" begins with
        // "/repo", which would wrongly give it the branch main.
        shell.cwd = "/repository"; // a sibling whose name extends the repository's
        QCOMPARE(PanelRowFacts::checkout(shell, branches, std::nullopt, std::nullopt), std::nullopt);
        // The repository's own folder, with or without a closing slash, and a
        // repository recorded with one.
        for (const QString& cwd : {QStringLiteral("/repo"), QStringLiteral("/repo/")}) {
            shell.cwd = cwd;
            QCOMPARE(PanelRowFacts::checkout(shell, branches, std::nullopt, std::nullopt), std::optional(Checkout::main("main")));
        }
        // The recorded path already ends in a slash. Adding another before comparing would look
        // for "/slashed//" and miss this folder.
        shell.cwd = "/slashed/src";
        QCOMPARE(PanelRowFacts::checkout(shell, {{"/slashed/", "trunk"}}, std::nullopt, std::nullopt),
                 std::optional(Checkout::main("trunk")));
        // This folder also lies under "/repo", but the panel's own worktree branch takes
        // precedence, so the result is a worktree and not the main checkout.
        Panel agent{"a", PanelKind::agent};
        agent.cwd = "/repo/.claude/worktrees/claude-1";
        agent.worktreeBranch = "claude/1";
        const WorktreeStatus dirty{"claude/1", true, 0};
        const BranchDiffStat stat{12, 3, 2};
        const std::optional<Checkout> worktree = PanelRowFacts::checkout(agent, branches, dirty, stat);
        QCOMPARE(worktree, std::optional(Checkout::worktree("claude/1", true, stat)));
        // Only added and removed lines are shown; the third number, 2, does not appear.
        QCOMPARE(CheckoutMarkLabel::diffStat(*worktree), std::optional<QString>("+12 -3"));
        QCOMPARE(CheckoutMarkLabel::help(*worktree), QString("Worktree: claude-1 — uncommitted changes"));
        QCOMPARE(CheckoutMarkLabel::help(Checkout::main("main")),
                 QString("Main checkout: main — shared with every other panel here"));
        // With nothing added or removed there is no text, even though the third number is 1.
        QCOMPARE(CheckoutMarkLabel::diffStat(Checkout::worktree("x", false, BranchDiffStat{0, 0, 1})), std::nullopt);
        QCOMPARE(PanelRowFacts::checkout(Panel{"w", PanelKind::browser}, branches, std::nullopt, std::nullopt),
                 std::nullopt);
    }

    void paperCard()
    {
        PaperCardFace::Content content;
        content.title = "Title";
        content.tint = PaperCardTint::memory;
        // Without an excerpt the tooltip is just the title. Adding one puts it below a blank line.
        QCOMPARE(PaperCardFace::tooltip(content), QString("Title"));
        content.badge = "";
        content.excerpt = "Excerpt";
        QCOMPARE(PaperCardFace::tooltip(content), QString("Title\n\nExcerpt"));
        content.isDimmed = true;
        PaperCardFace face(content, QSize(272, 48));
        QCOMPARE(face.size(), QSize(272, 48));
        // Dimming lowers the opacity of the ink and leaves its colour alone, which the next check
        // confirms.
        QCOMPARE(face.titleInk().alphaF(), 0.55f);
        QCOMPARE(face.titleInk().rgb(), PaperCardPalette::ink().rgb());
        // The text depends on the clock, so only the separator at its start is compared.
        QVERIFY(face.timeLine(QDateTime::currentDateTime()).startsWith(" · "));

        // The flag decides whether hovering lifts the card. It is off here, so the card stays
        // down; the second one has it on and rises.
        PaperCardChrome still(new QWidget, false, PaperCardSurface::glass);
        still.setHovering(true);
        QVERIFY(!still.isLifted());
        QCOMPARE(still.glowColour(), PaperCardPalette::teal());
        PaperCardChrome lifting(new QWidget, true, PaperCardSurface::paper);
        lifting.setHovering(true);
        QVERIFY(lifting.isLifted());
    }
};

// Provides main() and the application object that the widgets above need.
QTEST_MAIN(SidebarRulesTest)
#include "tst_SidebarRules.moc"
