/*
 * Drives the state that decides what a project shows: one panel alone, a grid of panes, nothing,
 * or a page such as a transcript or a document. The tests act through the public calls of
 * PanelViewState and read the result back through display, grid and gridSet, or through
 * CarouselPaging for pages. Earlier calls set the scene for later ones, since createGrid makes its
 * grid the live one and pane calls then act on that grid. Tests that expect exact ids install a
 * counter first. The last test makes random calls and has brokenRule check the grid sets after
 * each step.
 */
#include "OrloCore/Layout/CarouselPaging.h"
#include "OrloCore/Layout/PanelViewState.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace orlo;

namespace {

const QString pid = "project";
using Kind = PanelViewState::Displayed::Kind;

// Ids "id1", "id2", ... so expected grids can be written out.
void countIds(PanelViewState& state)
{
    // The counter is shared so that it outlives this function and so that copies of the lambda go
    // on counting from the same number. createGrid takes an id for the grid and then one for each
    // pane: the first grid is id1 with panes id2 and id3, the second is id4 with panes id5 and
    // id6.
    auto n = std::make_shared<int>(0);
    state.setIdSource([n] { return QStringLiteral("id%1").arg(++*n); });
}

// Builds the URL from the path alone. The tests create no such file, so they cover where a
// document is shown and not what it holds.
QUrl doc(const QString& name) { return QUrl::fromLocalFile("/docs/" + name); }

HistoryRow row(const QString& id) { return HistoryRow{id, "title " + id, QDateTime::fromSecsSinceEpoch(1000), {}, {}, HistoryRowStatus::completed}; }

// Checks what every grid set must hold, and says which rule broke.
QString brokenRule(const PanelViewState& state)
{
    // The first broken rule ends the search and is returned as text. An empty string means that
    // the sets of all projects passed.
    for (auto it = state.gridSets().begin(); it != state.gridSets().end(); ++it) {
        const GridSet& set = it.value();
        // Started afresh for each project. The random walk uses the same six panels in three
        // projects, so a panel may turn up in the sets of two projects, but not in two grids of
        // one set.
        QSet<QString> seenPanels;
        QSet<QString> seenIds;
        for (const GridSet::Entry& e : set.entries) {
            if (!e.grid.isWellFormed())
                return "grid " + e.id + " does not tile the lattice";
            // A grid that loses its second-last pane has to go, as
            // createGridThenCloseLeavesTheOtherAlone shows: what is left is a panel on its own,
            // not a grid with one pane.
            if (e.grid.panes.size() < 2)
                return "grid " + e.id + " has fewer than two panes";
            if (seenIds.contains(e.id))
                return "grid id " + e.id + " twice";
            seenIds.insert(e.id);
            const QSet<QString> panels = e.grid.panelIds();
            if (panels.intersects(seenPanels))
                return "a panel is in two grids";
            seenPanels.unite(panels);
            // The same limits that ratiosAreClamped expects of the setters. Exactly 0.15 and 0.85
            // pass.
            if (e.grid.xRatio < 0.15 || e.grid.xRatio > 0.85 || e.grid.yRatio < 0.15 || e.grid.yRatio > 0.85)
                return "ratio out of range";
            // Pane calls find their pane by id, so an id may occur once in a grid. A set drops
            // repeats: panes n1, n2, n2 give two ids for three panes.
            QSet<QString> paneIds;
            for (const Pane& p : e.grid.panes)
                paneIds.insert(p.id);
            if (paneIds.size() != e.grid.panes.size())
                return "pane id twice in grid " + e.id;
        }
        // Having no live grid is allowed, but an id left behind by a removed grid is not.
        if (set.liveId && !set.entry(*set.liveId))
            return "liveId names no grid";
    }
    return {};
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the slot of the same name without it. The tests build their own state, so their order
// does not matter.
class PanelViewStateTest : public QObject {
    Q_OBJECT

private slots:
    void freshStateShowsGridsWithNothingInThem()
    {
        PanelViewState state;
        QCOMPARE(state.display(pid).kind, Kind::grids);
        QCOMPARE(state.gridSet(pid), GridSet::empty());
        // With nothing stored, grid makes its answer from the active panel passed in. No panel
        // gives an empty grid, and "a" gives a single pane with the fixed id root, which later
        // tests use to address that pane.
        QCOMPARE(state.grid(pid, std::nullopt), PaneGrid{});
        QCOMPARE(state.grid(pid, QString("a")), PaneGrid::single("root", PaneContent::panel("a")));
        QCOMPARE(state.mode("a"), PanelMode::terminal);
    }

    void derivedPanelSkipsHiddenOnes()
    {
        Project project;
        project.panels = {Panel{.id = "a"}, Panel{.id = "b"}, Panel{.id = "c"}};
        project.activePanelId = "b";
        QCOMPARE(derivedPanePanelId(project, {}), std::optional<QString>("b"));
        // The active panel wins unless it is hidden. With b hidden, a is chosen rather than c, and
        // with all three hidden there is no panel to show.
        QCOMPARE(derivedPanePanelId(project, {"b"}), std::optional<QString>("a"));
        QCOMPARE(derivedPanePanelId(project, {"a", "b", "c"}), std::nullopt);
    }

    void createGridThenCloseLeavesTheOtherAlone()
    {
        PanelViewState state;
        countIds(state);
        QSignalSpy changes(&state, &PanelViewState::changed);
        QVERIFY(state.createGrid("a", "b", pid));
        QCOMPARE(changes.count(), 1);
        const PaneGrid grid = state.grid(pid, std::nullopt);
        // The numbers are x, y, width and height on a lattice of two columns and two rows. Panel a
        // fills the left column (0, 0, 1, 2) and b the right one (1, 0, 1, 2). Grid id1 took the
        // first id, so the panes start at id2, and the first pane gets the focus.
        QCOMPARE(grid.panes, (QList<Pane>{Pane{"id2", PaneContent::panel("a"), 0, 0, 1, 2}, Pane{"id3", PaneContent::panel("b"), 1, 0, 1, 2}}));
        QCOMPARE(grid.focusedPaneId, std::optional<QString>("id2"));
        // A panel cannot be paired with itself. The refusal must also be silent, so the signal
        // count stays at 1.
        QVERIFY(!state.createGrid("a", "a", pid));
        QCOMPARE(changes.count(), 1);

        // Closing one of two panes dissolves the grid: b is shown alone, the entry is gone and
        // there is nothing to return to. The lone panel is then closed under the id root, which
        // leaves nothing on view.
        state.closePane("id2", pid);
        QCOMPARE(state.display(pid), PanelViewState::Displayed::solo("b"));
        QVERIFY(state.gridSet(pid).entries.isEmpty());
        QVERIFY(!state.canReturnToGrid(pid));
        state.closePane("root", pid);
        QCOMPARE(state.display(pid).kind, Kind::nothing);
    }

    void soloMakesTheHoldingGridLive()
    {
        PanelViewState state;
        countIds(state);
        state.createGrid("a", "b", pid);
        state.createGrid("c", "d", pid);
        // The newest grid becomes the live one. Its id is id4 because the first grid used up id1
        // to id3.
        QCOMPARE(state.gridSet(pid).liveId, std::optional<QString>("id4"));
        // Showing a alone also makes its own grid the live one. That is why returnToGrid leads
        // back to id1 and not to id4, which was made later.
        state.solo("a", pid);
        QCOMPARE(state.gridSet(pid).liveId, std::optional<QString>("id1"));
        QCOMPARE(state.display(pid), PanelViewState::Displayed::solo("a"));
        QVERIFY(state.canReturnToGrid(pid));
        state.returnToGrid(pid);
        QVERIFY(state.isLiveGrid("id1", pid));
    }

    void ratiosAreClamped_data()
    {
        QTest::addColumn<double>("set");
        QTest::addColumn<double>("stored");
        // Values outside the range move to the nearer limit, so 0.05 is stored as 0.15 and 0.9 as
        // 0.85. Values inside it, and the limit itself, are stored as given.
        QTest::newRow("below") << 0.05 << 0.15;
        QTest::newRow("edge") << 0.15 << 0.15;
        QTest::newRow("inside") << 0.4 << 0.4;
        QTest::newRow("above") << 0.9 << 0.85;
    }
    void ratiosAreClamped()
    {
        QFETCH(double, set);
        QFETCH(double, stored);
        PanelViewState state;
        state.createGrid("a", "b", pid);
        state.setXRatio(set, pid);
        state.setYRatio(set, pid);
        QCOMPARE(state.grid(pid, std::nullopt).xRatio, stored);
        QCOMPARE(state.grid(pid, std::nullopt).yRatio, stored);
        state.solo("a", pid);
        // The spy is created after solo so that the signal of solo is not counted. While a panel
        // is shown alone, setting a ratio must not report a change, even though the grid is still
        // stored.
        QSignalSpy changes(&state, &PanelViewState::changed);
        state.setXRatio(0.5, pid);
        QCOMPARE(changes.count(), 0);
    }

    void openInSplitSplitsTheFocusedPane()
    {
        PanelViewState state;
        countIds(state);
        // Nothing is stored yet, so the active panel a is the pane that is split. It keeps the id
        // root and shrinks to the left column, while b takes column 1.
        QVERIFY(state.openInSplit("b", pid, QString("a")));
        QCOMPARE(state.display(pid).kind, Kind::grids);
        PaneGrid grid = state.grid(pid, std::nullopt);
        QCOMPARE(grid.pane("root")->w, 1);
        QCOMPARE(grid.paneShowing("b")->x, 1);
        // b already has a pane in the live grid, so opening it again is refused.
        QVERIFY(!state.openInSplit("b", pid, QString("a")));
        // Focus on the left column: the new panel goes below it.
        state.focusPane("root", pid);
        QVERIFY(state.openInSplit("c", pid, std::nullopt));
        grid = state.grid(pid, std::nullopt);
        QCOMPARE(grid.paneShowing("c")->y, 1);
        QCOMPARE(grid.paneShowing("c")->x, 0);
        // The left column now holds two single cells and the focus is in that column, so the
        // focused pane cannot be halved again. The full-height pane of b is not used as a
        // substitute.
        QVERIFY(!state.canOpenInSplit("d", pid, std::nullopt));
        QVERIFY(!state.openInSplit("d", pid, std::nullopt));
    }

    void reconcileSwitchesAVanishedSoloToGrids()
    {
        PanelViewState state;
        QSignalSpy changes(&state, &PanelViewState::changed);
        // Reconciling a project that has no grid set must neither create one nor report a change.
        state.reconcileGrid(pid, {"x"});
        QVERIFY(!state.gridSets().contains(pid));
        QCOMPARE(changes.count(), 0);
        state.solo("a", pid);
        // a is not among the panels that still exist, so the display goes back to grids and not to
        // nothing.
        state.reconcileGrid(pid, {"b"});
        QCOMPARE(state.display(pid).kind, Kind::grids);
    }

    void removeFromViewWithoutLiveGridShowsNothing()
    {
        PanelViewState state;
        // a was on view just because it is the active panel passed in. With no live grid to fall
        // back on, the removal is kept as an explicit "nothing".
        state.removeFromView("a", pid, QString("a"));
        QCOMPARE(state.display(pid).kind, Kind::nothing);
    }

    void focusPaneShowingBringsItsGridBack()
    {
        PanelViewState state;
        countIds(state);
        state.createGrid("a", "b", pid);
        state.createGrid("c", "d", pid);
        state.solo("c", pid);
        // Showing c alone made id4 live. Panel b sits in pane id3 of grid id1, so this call has to
        // change the live grid as well as the focus. A panel without a pane gives false.
        QVERIFY(state.focusPaneShowing("b", pid));
        QVERIFY(state.isLiveGrid("id1", pid));
        QCOMPARE(state.grid(pid, std::nullopt).focusedPaneId, std::optional<QString>("id3"));
        QVERIFY(!state.focusPaneShowing("zz", pid));
    }

    void fillPaneMovesAPanelOutOfOtherGrids()
    {
        PanelViewState state;
        countIds(state);
        state.createGrid("a", "b", pid);
        state.createGrid("c", "d", pid);
        // Panel d in id6 fills the right column, so there is room: d keeps the upper cell and the
        // empty pane e1 gets the lower one. place then stores the grid that inserting returned.
        state.place(*state.grid(pid, std::nullopt).inserting(PaneContent::empty(), "e1", PaneEdge::down, "id6"),
                    PaneContent::empty(), pid);
        // Taking a out of id1 leaves that grid with one pane, so the whole grid is dropped.
        state.fillPane("e1", PaneContent::panel("a"), pid);
        QVERIFY(!state.gridSet(pid).entry("id1"));
        QCOMPARE(state.grid(pid, std::nullopt).pane("e1")->content, PaneContent::panel("a"));
        // Already shown: nothing changes.
        const GridSet before = state.gridSet(pid);
        state.fillPane("id5", PaneContent::panel("a"), pid);
        QCOMPARE(state.gridSet(pid), before);
    }

    // ---- pages

    void openingAndFocusingPages()
    {
        PanelViewState state;
        const ReviewTarget target{"/repo", "feature", std::nullopt};
        state.openReview(target, pid);
        // Opening a page takes the focus from the page opened before it, but the review keeps its
        // target and can be focused again.
        state.openTranscript(row("s1"), pid);
        QCOMPARE(state.focusedTranscripts, QSet<QString>{pid});
        QVERIFY(!state.focusedReviews.contains(pid));
        QCOMPARE(state.review(pid), std::optional(target));

        state.openDocument(doc("a.md"), std::nullopt, pid, std::nullopt);
        QVERIFY(state.focusedDocuments.contains(pid));
        // focusTranscript leaves the document marked as focused. With both marked, the transcript
        // is the current page, so closing it brings the document back into view.
        state.focusTranscript(pid);
        QVERIFY(state.focusedDocuments.contains(pid));
        QCOMPARE(CarouselPaging::currentPage(state, pid), CarouselPage::transcript);
        state.closeTranscript(pid);
        QCOMPARE(CarouselPaging::currentPage(state, pid), CarouselPage::document);

        state.focusReview(true, pid);
        // focusConfig leaves the mark of the review in place, whereas openConfig clears it.
        state.focusConfig(true, pid);
        QVERIFY(state.focusedReviews.contains(pid));
        state.openConfig(pid);
        QVERIFY(!state.focusedReviews.contains(pid));
        // The selection lasts as long as the open config page: closing the page clears it.
        state.setConfigSelection(QString("node"), pid);
        state.closeConfig(pid);
        QCOMPARE(state.configSelection(pid), std::nullopt);
    }

    void openDocumentBesideASoloPanel()
    {
        PanelViewState state;
        countIds(state);
        state.openConfig(pid);
        state.solo("a", pid);
        // A panel shown alone has the full width, so there is room beside it. Panel a keeps the id
        // root at half width, the document gets the focused pane, and the config page gives up its
        // focus.
        state.openDocument(doc("a.md"), std::nullopt, pid, QString("a"));
        const PaneGrid grid = state.grid(pid, std::nullopt);
        QCOMPARE(state.display(pid).kind, Kind::grids);
        QCOMPARE(grid.panes.size(), 2);
        QCOMPARE(grid.pane("root")->w, 1);
        QCOMPARE(grid.pane(*grid.focusedPaneId)->content, PaneContent::document(doc("a.md")));
        QVERIFY(!state.focusedConfigs.contains(pid));
        // While a pane of the grid on view shows the document, it is not offered as a page as
        // well.
        QCOMPARE(state.documentPage(pid), std::nullopt);
        // Shown alone again, the document is a page.
        state.solo("a", pid);
        QCOMPARE(state.documentPage(pid), std::optional(doc("a.md")));
        state.returnToGrid(pid);
        // Closing its pane closes the document.
        state.closePane(*state.grid(pid, std::nullopt).focusedPaneId, pid);
        QVERIFY(!state.documents.contains(pid));
    }

    void openDocumentIntoAFullGridBecomesThePage()
    {
        PanelViewState state;
        // Beside a half-width pane there is no room: the document is a page.
        state.createGrid("x", "y", pid);
        state.openDocument(doc("a.md"), QString("x"), pid, std::nullopt);
        QCOMPARE(state.documentPage(pid), std::optional(doc("a.md")));

        state.solo("a", pid);
        state.openDocument(doc("a.md"), std::nullopt, pid, QString("a"));
        // The id is kept here because the next createGrid makes another grid live.
        const QString first = *state.gridSet(pid).gridId("a");
        state.createGrid("c", "d", pid);
        // createGrid left the focus on c, so e goes below c. With d focused, f goes below d. All
        // four cells are then taken, which leaves no room for a document pane.
        state.openInSplit("e", pid, std::nullopt);
        QVERIFY(state.focusPaneShowing("d", pid));
        state.openInSplit("f", pid, std::nullopt);
        QCOMPARE(state.grid(pid, std::nullopt).panes.size(), 4);
        state.openDocument(doc("b.md"), std::nullopt, pid, std::nullopt);
        QCOMPARE(state.documentPage(pid), std::optional(doc("b.md")));
        QVERIFY(state.focusedDocuments.contains(pid));
        // The other grid's document pane follows the new file.
        const PaneGrid firstGrid = state.gridSet(pid).entry(first)->grid;
        QVERIFY(std::any_of(firstGrid.panes.begin(), firstGrid.panes.end(),
                            [](const Pane& p) { return p.content == PaneContent::document(doc("b.md")); }));
    }

    void openDocumentReusesTheLiveDocumentPane()
    {
        PanelViewState state;
        state.solo("a", pid);
        state.openDocument(doc("a.md"), std::nullopt, pid, QString("a"));
        state.focusPane("root", pid);
        // The live grid already has a document pane, so that pane changes to b.md and no third one
        // is added. It also takes the focus back from root.
        state.openDocument(doc("b.md"), QString("a"), pid, std::nullopt);
        const PaneGrid grid = state.grid(pid, std::nullopt);
        QCOMPARE(grid.panes.size(), 2);
        QCOMPARE(grid.pane(*grid.focusedPaneId)->content, PaneContent::document(doc("b.md")));
        // Document panes of other grids close when it is placed in the live one.
        state.solo("a", pid);
        state.createGrid("c", "d", pid);
        state.openDocument(doc("c.md"), QString("c"), pid, std::nullopt); // a page: no room
        state.selectGrid(*state.gridSet(pid).gridId("a"), pid);
        state.openDocument(doc("d.md"), std::nullopt, pid, std::nullopt);
        // The grid of c and d had no room for a document pane, so it still has its two panels.
        QCOMPARE(state.gridSet(pid).entry(*state.gridSet(pid).gridId("c"))->grid.panes.size(), 2);
        // A document opened only as a page survives grid changes.
        PanelViewState pageOnly;
        // No active panel is passed, so there is no pane to split and the document starts out as a
        // page.
        pageOnly.openDocument(doc("c.md"), std::nullopt, pid, std::nullopt);
        pageOnly.createGrid("x", "y", pid);
        QCOMPARE(pageOnly.documentPage(pid), std::optional(doc("c.md")));
    }

    void steppingWrapsThroughOpenPages_data()
    {
        QTest::addColumn<bool>("allOpen");
        QTest::addColumn<int>("delta");
        QTest::addColumn<CarouselPage>("from");
        QTest::addColumn<CarouselPage>("to");
        // With nothing opened there are two pages, grid and config, so a step either way from the
        // grid lands on config.
        QTest::newRow("none open: next") << false << 1 << CarouselPage::grid << CarouselPage::config;
        QTest::newRow("none open: previous") << false << -1 << CarouselPage::grid << CarouselPage::config;
        QTest::newRow("none open: back to grid") << false << 1 << CarouselPage::config << CarouselPage::grid;
        QTest::newRow("all open: last to grid") << true << 1 << CarouselPage::document << CarouselPage::grid;
        QTest::newRow("all open: grid back to last") << true << -1 << CarouselPage::grid << CarouselPage::document;
        // A delta of 2 skips one page, so exactly one page lies between transcript and changes.
        QTest::newRow("all open: two on") << true << 2 << CarouselPage::transcript << CarouselPage::changes;
        QTest::newRow("agent review has a place") << true << 1 << CarouselPage::review << CarouselPage::agentReview;
    }
    void steppingWrapsThroughOpenPages()
    {
        QFETCH(bool, allOpen);
        QFETCH(int, delta);
        QFETCH(CarouselPage, from);
        QFETCH(CarouselPage, to);
        PanelViewState state;
        if (allOpen) {
            state.openTranscript(row("s"), pid);
            state.openChanges(pid);
            state.openReview({"/r", "b", {}}, pid);
            state.openAgentReview({"/r", "b", {}}, pid);
            state.openDocument(doc("a.md"), std::nullopt, pid, std::nullopt);
            // Grid and config count without being opened; with the five pages opened above that
            // makes seven.
            QCOMPARE(CarouselPaging::pages(state, pid).size(), 7);
        }
        // Opening the pages left the document in front, so show has to bring the starting page
        // forward. Checking it before the step keeps a fault in show apart from one in step.
        CarouselPaging::show(state, pid, from);
        QCOMPARE(CarouselPaging::currentPage(state, pid), from);
        CarouselPaging::step(state, pid, delta);
        QCOMPARE(CarouselPaging::currentPage(state, pid), to);
    }

    // A random walk over every layout operation on three projects, checking
    // after each step what the grid sets must always hold.
    void randomWalkKeepsTheRules()
    {
        // Without the variable each run draws a new seed, so different runs take different walks.
        const quint32 seed = qEnvironmentVariableIsSet("ORLO_WALK_SEED") ? qEnvironmentVariableIntValue("ORLO_WALK_SEED")
                                                                          : QRandomGenerator::global()->generate();
        qInfo("random walk seed %u (ORLO_WALK_SEED to repeat)", seed);
        QRandomGenerator random(seed);
        PanelViewState state;
        const QStringList projects{"p1", "p2", "p3"};
        const QStringList panels{"a", "b", "c", "d", "e", "f"};
        const auto pick = [&](const QStringList& list) { return list[random.bounded(int(list.size()))]; };
        const auto maybePanel = [&]() -> std::optional<QString> {
            return random.bounded(4) == 0 ? std::nullopt : std::optional(pick(panels));
        };
        for (int i = 0; i < 4000; ++i) {
            const QString p = pick(projects);
            const std::optional<QString> active = maybePanel();
            const PaneGrid g = state.grid(p, active);
            // Ids that may match no pane are mixed in, so that the calls also meet targets they
            // have to ignore.
            QStringList paneIds{"root", "nope"};
            for (const Pane& pane : g.panes)
                paneIds << pane.id;
            QStringList gridIds{"nope"};
            for (const auto& e : state.gridSet(p).entries)
                gridIds << e.id;
            const PaneEdge edge = allPaneEdges()[random.bounded(4)];
            QString op;
            switch (random.bounded(20)) {
            case 0: op = "solo"; state.solo(pick(panels), p); break;
            case 1: op = "stopShowing"; state.stopShowing(pick(panels), p); break;
            case 2: op = "focusPaneShowing"; state.focusPaneShowing(pick(panels), p); break;
            case 3: op = "removeFromView"; state.removeFromView(pick(panels), p, active); break;
            case 4: op = "selectGrid"; state.selectGrid(pick(gridIds), p); break;
            case 5: op = "returnToGrid"; state.returnToGrid(p); break;
            case 6: op = "closePane"; state.closePane(pick(paneIds), p); break;
            case 7: {
                op = "fillPane";
                const PaneContent content = random.bounded(2) ? PaneContent::panel(pick(panels)) : PaneContent::config();
                state.fillPane(pick(paneIds), content, p);
                break;
            }
            case 8: op = "focusPane"; state.focusPane(pick(paneIds), p); break;
            case 9: op = "moveFocus"; state.moveFocus(edge, p); break;
            // The x value runs from -0.2 to just under 1.2, so both limits are overstepped. A draw
            // of 0.9 gives 0.9 * 1.4 - 0.2 = 1.06, which has to be stored as 0.85.
            case 10: op = "ratios"; state.setXRatio(random.generateDouble() * 1.4 - 0.2, p); state.setYRatio(random.generateDouble(), p); break;
            case 11: {
                op = "place";
                const PaneContent content = random.bounded(2) ? PaneContent::panel(pick(panels)) : PaneContent::empty();
                // A panel already shown in this grid is left out, since inserting it would show it
                // twice. It may still sit in another grid of the project, and place must then take
                // it out of there.
                if (content.panelId() && g.paneShowing(*content.panelId()))
                    break;
                // The step number makes the pane id new within the walk. inserting may return no
                // grid, and the step then changes nothing.
                if (const auto inserted = g.inserting(content, QString("n%1").arg(i), edge, pick(paneIds)))
                    state.place(*inserted, content, p);
                break;
            }
            case 12: {
                op = "reconcileGrid";
                QSet<QString> kept;
                // bounded(5) is 0 for one draw in five, so a panel is kept with a chance of four
                // in five.
                for (const QString& id : panels)
                    if (random.bounded(5))
                        kept.insert(id);
                state.reconcileGrid(p, kept);
                break;
            }
            case 13: op = "createGrid"; state.createGrid(pick(panels), pick(panels), p); break;
            case 14: op = "addPanel"; state.addPanel(pick(panels), pick(gridIds), p); break;
            case 15: op = "openInSplit"; state.openInSplit(pick(panels), p, active); break;
            case 16: op = "removeFromSplit"; state.removeFromSplit(pick(panels), p); break;
            case 17: op = "openDocument"; state.openDocument(doc(pick(panels)), maybePanel(), p, active); break;
            case 18: op = "retargetDocument"; state.retargetDocument(doc(pick(panels)), p); break;
            default: op = "closeDocument"; state.closeDocument(p); break;
            }
            // Looks at all three projects and not just p, so a call that upsets another project is
            // noticed at the same step.
            const QString broken = brokenRule(state);
            if (!broken.isEmpty())
                QFAIL(qPrintable(QStringLiteral("seed %1, step %2 (%3): %4").arg(seed).arg(i).arg(op, broken)));
        }
    }
};

// Runs the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(PanelViewStateTest)
#include "tst_PanelViewState.moc"
