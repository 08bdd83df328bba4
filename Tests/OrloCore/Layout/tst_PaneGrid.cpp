/*
 * Exercises pane layouts on a lattice two cells wide and two high, ordered sets of such grids, and
 * the helpers behind dragging a panel onto a pane. Small builders make grids from cell rectangles,
 * a test applies one operation, and the value it returns is compared with an expected grid or set.
 * Qt Test runs the private slots; where a slot has a partner ending in _data, that partner fills a
 * table first and the slot runs once per row, reading it with QFETCH. Tests share no mutable
 * state, so their order does not matter.
 */
#include "OrloCore/Layout/GridSet.h"
#include "OrloCore/Layout/PaneDropSlot.h"
#include "OrloCore/Layout/PaneGrid.h"

#include <QTest>

using namespace orlo;

namespace {

// The numbers are column, row, width and height in lattice cells. The id doubles as the panel's
// id, so tests can look up panes and panels by the same short string.
Pane P(const QString& id, int x, int y, int w, int h) { return Pane{id, PaneContent::panel(id), x, y, w, h}; }

// Both split ratios are fixed at 0.5, so grids built here differ just in their panes and focus.
// The order of the panes counts too, since grids with the same panes in another order compare
// unequal.
PaneGrid G(QList<Pane> panes, std::optional<QString> focus = std::nullopt)
{
    return PaneGrid{std::move(panes), std::move(focus), 0.5, 0.5};
}

// The shapes the lattice allows, by name.
PaneGrid columns(std::optional<QString> focus = std::nullopt) { return G({P("L", 0, 0, 1, 2), P("R", 1, 0, 1, 2)}, focus); }
PaneGrid rows(std::optional<QString> focus = std::nullopt) { return G({P("T", 0, 0, 2, 1), P("B", 0, 1, 2, 1)}, focus); }
PaneGrid fourCells(std::optional<QString> focus = std::nullopt)
{
    return G({P("a", 0, 0, 1, 1), P("b", 1, 0, 1, 1), P("c", 0, 1, 1, 1), P("d", 1, 1, 1, 1)}, focus);
}
PaneGrid topRowOverTwo(std::optional<QString> focus = std::nullopt)
{
    return G({P("T", 0, 0, 2, 1), P("l", 0, 1, 1, 1), P("r", 1, 1, 1, 1)}, focus);
}
PaneGrid leftBesideTwo(std::optional<QString> focus = std::nullopt)
{
    return G({P("L", 0, 0, 1, 2), P("tr", 1, 0, 1, 1), P("br", 1, 1, 1, 1)}, focus);
}

} // namespace

class PaneGridTest : public QObject {
    Q_OBJECT

private slots:
    void wellFormedShapes_data()
    {
        QTest::addColumn<PaneGrid>("grid");
        QTest::addColumn<bool>("wellFormed");
        // A grid without panes counts as well formed although it covers no cell; once there are
        // panes, they must cover the lattice exactly.
        QTest::newRow("empty") << G({}) << true;
        QTest::newRow("whole") << G({P("a", 0, 0, 2, 2)}) << true;
        QTest::newRow("columns") << columns() << true;
        QTest::newRow("rows") << rows() << true;
        QTest::newRow("three") << topRowOverTwo() << true;
        QTest::newRow("four") << fourCells() << true;
        // Covers two of the four cells; column 1 stays bare.
        QTest::newRow("gap") << G({P("a", 0, 0, 1, 2)}) << false;
        QTest::newRow("overlap") << G({P("a", 0, 0, 2, 2), P("b", 1, 1, 1, 1)}) << false;
        // Starts at column 1 with width 2, so it ends at column 3, past the lattice edge at 2.
        QTest::newRow("outside") << G({P("a", 1, 0, 2, 2)}) << false;
        // Pane b alone tiles all four cells and a covers none, so counting covered cells would not
        // reject this grid. The zero width itself has to be refused.
        QTest::newRow("zero width") << G({P("a", 0, 0, 0, 2), P("b", 0, 0, 2, 2)}) << false;
    }
    void wellFormedShapes()
    {
        QFETCH(PaneGrid, grid);
        QFETCH(bool, wellFormed);
        QCOMPARE(grid.isWellFormed(), wellFormed);
    }

    void insertingHalvesTheTarget_data()
    {
        QTest::addColumn<PaneEdge>("edge");
        QTest::addColumn<Pane>("target");
        QTest::addColumn<Pane>("added");
        // The edge names the side the new pane takes. For left, N gets column 0 and the target R,
        // which was 2 by 2, shrinks and moves to column 1. For right, R keeps its origin and just
        // loses width.
        QTest::newRow("left") << PaneEdge::left << P("R", 1, 0, 1, 2) << P("N", 0, 0, 1, 2);
        QTest::newRow("right") << PaneEdge::right << P("R", 0, 0, 1, 2) << P("N", 1, 0, 1, 2);
        QTest::newRow("up") << PaneEdge::up << P("R", 0, 1, 2, 1) << P("N", 0, 0, 2, 1);
        QTest::newRow("down") << PaneEdge::down << P("R", 0, 0, 2, 1) << P("N", 0, 1, 2, 1);
    }
    void insertingHalvesTheTarget()
    {
        QFETCH(PaneEdge, edge);
        QFETCH(Pane, target);
        QFETCH(Pane, added);
        PaneGrid whole = G({P("R", 0, 0, 2, 2)}, "R");
        // Differs from the builder's 0.5, so the later check shows that the ratio is carried over
        // and not reset.
        whole.xRatio = 0.3;
        const auto result = whole.inserting(PaneContent::panel("N"), "N", edge, "R");
        // A failed QVERIFY returns from the slot, so the dereferences below are not reached with
        // an empty optional.
        QVERIFY(result);
        // List order is compared as well: the halved target keeps its place and the new pane
        // follows it.
        QCOMPARE(result->panes, (QList<Pane>{target, added}));
        QCOMPARE(result->focusedPaneId, std::optional<QString>("N"));
        QCOMPARE(result->xRatio, 0.3);
        QVERIFY(result->isWellFormed());
    }

    void insertionNeedsTwoCellsAlongTheAxis()
    {
        const PaneGrid grid = columns();
        // L is one cell wide and two high, so it can be halved downward but not sideways. An id
        // that names no pane allows no edge, and a single cell allows no split at all.
        QVERIFY(!grid.canInsert(PaneEdge::right, "L"));
        QVERIFY(!grid.inserting(PaneContent::empty(), "n", PaneEdge::right, "L"));
        QVERIFY(grid.canInsert(PaneEdge::down, "L"));
        QVERIFY(!grid.canInsert(PaneEdge::down, "missing"));
        QVERIFY(!fourCells().canInsert(PaneEdge::up, "a"));
    }

    // The worked shapes: which panes grow, and where the focus goes.
    void closingGivesCellsToNeighbours_data()
    {
        QTest::addColumn<PaneGrid>("grid");
        QTest::addColumn<QString>("closed");
        QTest::addColumn<PaneGrid>("expected");
        // Both b and c touch the freed cell (0,0) along one full side. The one below wins: c grows
        // from (0,1) 1x1 to (0,0) 1x2, and it also receives the focus.
        QTest::newRow("focused top-left of four") << fourCells("a") << "a"
                                                  << G({P("b", 1, 0, 1, 1), P("c", 0, 0, 1, 2), P("d", 1, 1, 1, 1)}, "c");
        QTest::newRow("focused left column") << columns("L") << "L" << G({P("R", 0, 0, 2, 2)}, "R");
        // No single pane spans the freed row, so l and r each grow upward by one cell. Focus goes
        // to l, the first of them.
        QTest::newRow("top row, focused") << topRowOverTwo("T") << "T" << G({P("l", 0, 0, 1, 2), P("r", 1, 0, 1, 2)}, "l");
        // T is two cells wide and could not grow down without covering r, so r widens to the left
        // instead. T had the focus and keeps it.
        QTest::newRow("bottom-left under a row") << topRowOverTwo("T") << "l"
                                                 << G({P("T", 0, 0, 2, 1), P("r", 0, 1, 2, 1)}, "T");
        QTest::newRow("unfocused keeps focus") << fourCells("d") << "a"
                                               << G({P("b", 1, 0, 1, 1), P("c", 0, 0, 1, 2), P("d", 1, 1, 1, 1)}, "d");
        QTest::newRow("no focus stays none") << rows() << "T" << G({P("B", 0, 0, 2, 2)});
        // Closing the last pane leaves an empty grid, and the focus is cleared with it.
        QTest::newRow("last pane") << G({P("a", 0, 0, 2, 2)}, "a") << "a" << G({});
        QTest::newRow("unknown id") << fourCells("a") << "zz" << fourCells("a");
    }
    void closingGivesCellsToNeighbours()
    {
        QFETCH(PaneGrid, grid);
        QFETCH(QString, closed);
        QFETCH(PaneGrid, expected);
        QCOMPARE(grid.closing(closed), expected);
    }

    void focusMovesToTheLongestSharedSide_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<PaneEdge>("edge");
        QTest::addColumn<QString>("to");
        // The right side of L touches tr and br by one cell each. That tie goes to the upper pane,
        // tr.
        QTest::newRow("right from the column: top first") << "L" << PaneEdge::right << "tr";
        QTest::newRow("left from bottom-right") << "br" << PaneEdge::left << "L";
        QTest::newRow("up from bottom-right") << "br" << PaneEdge::up << "tr";
        QTest::newRow("down from bottom-right: nothing") << "br" << PaneEdge::down << "br";
        QTest::newRow("left from the column: no wrap") << "L" << PaneEdge::left << "L";
    }
    void focusMovesToTheLongestSharedSide()
    {
        QFETCH(QString, from);
        QFETCH(PaneEdge, edge);
        QFETCH(QString, to);
        const PaneGrid moved = leftBesideTwo(from).focusing(edge);
        QCOMPARE(moved.focusedPaneId, std::optional<QString>(to));
        QCOMPARE(moved.panes, leftBesideTwo().panes);
        // A focus id that matches no pane gives no starting point, so the grid comes back
        // unchanged; the same holds for an empty grid.
        QCOMPARE(leftBesideTwo("gone").focusing(edge), leftBesideTwo("gone"));
        QCOMPARE(G({}).focusing(edge), G({}));
    }

    void fillingAndFocusingKeepCells()
    {
        const PaneGrid grid = fourCells("a");
        const PaneGrid filled = grid.filling("b", PaneContent::config());
        QCOMPARE(filled.pane("b")->content, PaneContent::config());
        QCOMPARE(filled.pane("b")->x, 1);
        QCOMPARE(filled.focusedPaneId, std::optional<QString>("a"));
        QCOMPARE(grid.focusing("zz"), grid);
        QCOMPARE(grid.filling("zz", PaneContent::config()), grid);
        PaneGrid reordered = grid;
        // Swapping two panes leaves the picture the same but makes the grids unequal, so the
        // expected grids in these tests must list their panes in the right order.
        std::swap(reordered.panes[0], reordered.panes[1]);
        QVERIFY(reordered != grid);
    }

    void reconcilingClosesOnlyVanishedPanels()
    {
        // Pane d now holds a document, so the first reconcile leaves it alone although "d" is not
        // among the surviving panel ids.
        PaneGrid grid = fourCells("a").filling("d", PaneContent::document(QUrl::fromLocalFile("/tmp/x.md")));
        QCOMPARE(grid.reconciling({"a", "b", "c"}), grid);
        const PaneGrid none = grid.reconciling({});
        QCOMPARE(none.panes.size(), 1);
        QVERIFY(none.panes.first().content.isDocument());
        // With a, b and c closed, the document pane must have taken over all four cells.
        QVERIFY(none.isWellFormed());
    }

    // A grid that does not tile the lattice cannot always give a closed pane's
    // cells away; reconciling must still end and drop the vanished panels.
    void reconcilingEndsOnAGridThatDoesNotTile()
    {
        const PaneGrid broken = G({P("a", 0, 0, 2, 2), P("b", 0, 0, 2, 2), P("c", 1, 1, 1, 1)}, "c");
        // No neighbour can take over the cell of c, so closing returns the grid with c still in
        // it. Repeating that step until the id is gone would never finish.
        QCOMPARE(broken.closing("c"), broken);
        const PaneGrid result = broken.reconciling({"a"});
        QCOMPARE(result.panelIds(), QSet<QString>{"a"});
        QCOMPARE(result.focusedPaneId, std::optional<QString>("a"));
    }

    void splitsByRowAndColumn()
    {
        const PaneGrid three = topRowOverTwo();
        // T spans both columns, so row 0 has no vertical split, while l and r divide row 1. Both
        // columns are cut where T meets the pane below it.
        QVERIFY(!three.rowHasVerticalSplit(0));
        QVERIFY(three.rowHasVerticalSplit(1));
        QVERIFY(three.columnHasHorizontalSplit(0));
        QVERIFY(three.columnHasHorizontalSplit(1));
        QVERIFY(!columns().columnHasHorizontalSplit(0));
    }

    // ---- grid sets

    void addingRefusesSmallGridsTakenIdsAndSharedPanels()
    {
        GridSet set = GridSet::empty().adding(columns(), "g1");
        QCOMPARE(set.liveId, std::optional<QString>("g1"));
        // Each refusal returns the set unchanged: here a grid with one pane, then an id already in
        // use, then a grid holding panel L, which g1 already has.
        QCOMPARE(set.adding(G({P("x", 0, 0, 2, 2)}), "g2"), set);
        QCOMPARE(set.adding(rows(), "g1"), set);
        QCOMPARE(set.adding(G({P("L", 0, 0, 1, 2), P("z", 1, 0, 1, 2)}), "g2"), set);
        const GridSet two = set.adding(rows(), "g2");
        // A newly added grid goes to the front and becomes the live one.
        QCOMPARE(two.entries.first().id, QString("g2"));
        QCOMPARE(two.liveId, std::optional<QString>("g2"));
        QCOMPARE(two.settingLive("nope"), two);
        QCOMPARE(two.gridId("B"), std::optional<QString>("g2"));
    }

    void replacingAndRemovingDropSmallGrids()
    {
        const GridSet set = GridSet::empty().adding(columns(), "A").adding(rows(), "B").settingLive("A");
        // Without T, grid B is down to one pane and is dropped. A was live and stays so.
        const GridSet withoutB = set.removingPanel("T");
        QCOMPARE(withoutB.entries.size(), 1);
        QCOMPARE(withoutB.liveId, std::optional<QString>("A"));
        const GridSet withoutA = set.replacing("A", G({P("L", 0, 0, 2, 2)}));
        // Dropping the live grid leaves no live id; B is not promoted in its place.
        QCOMPARE(withoutA.liveId, std::nullopt);
        QCOMPARE(set.removingPanel("nobody"), set);
        QCOMPARE(set.reconciling({"L", "R", "T", "B"}), set);
        QCOMPARE(set.reconciling({"L", "R"}).entries.size(), 1);
    }

    void insertingPanelPicksTheAnchor_data()
    {
        QTest::addColumn<PaneGrid>("grid");
        QTest::addColumn<std::optional<Pane>>("newPane");
        QTest::newRow("focused column halves downward") << columns("L") << std::optional(P("n", 0, 1, 1, 1));
        QTest::newRow("focused row halves rightward") << rows("B") << std::optional(P("n", 1, 1, 1, 1));
        // The focused l is a single cell and cannot be halved, so the search goes on in reading
        // order. T is 2x1 and comes first, which puts n at (1,0).
        QTest::newRow("single cell focused: reading order") << topRowOverTwo("l") << std::optional(P("n", 1, 0, 1, 1));
        QTest::newRow("four cells: refused") << fourCells("a") << std::optional<Pane>();
    }
    void insertingPanelPicksTheAnchor()
    {
        QFETCH(PaneGrid, grid);
        QFETCH(std::optional<Pane>, newPane);
        // Panel n starts out in grid o, which is live because it was added last. A successful
        // insert must therefore move the panel and also switch the live grid to g.
        const GridSet set = GridSet::empty().adding(grid, "g").adding(G({P("n", 0, 0, 1, 2), P("m", 1, 0, 1, 2)}), "o");
        const GridSet result = set.insertingPanel("n", "g", "n");
        // In the refused row the whole set must be unchanged, so n also remains in o.
        if (!newPane) {
            QCOMPARE(result, set);
            return;
        }
        QCOMPARE(result.entry("g")->grid.pane("n"), newPane);
        QCOMPARE(result.entry("g")->grid.focusedPaneId, std::optional<QString>("n"));
        QCOMPARE(result.liveId, std::optional<QString>("g"));
        // Moved out of the other grid, which was left with one pane.
        QVERIFY(!result.entry("o"));
        // Panel n already sits in g, so asking again changes nothing, even where a pane such as R
        // could still be halved.
        QCOMPARE(result.insertingPanel("n", "g", "n2"), result);
    }

    // ---- drop slots

    void dropEdgeIsTheNearestAllowed_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QList<PaneEdge>>("allowed");
        QTest::addColumn<std::optional<PaneEdge>>("edge");
        // Up is listed before left on purpose of the tie row below: left still wins there, so ties
        // are not settled by the order of this list.
        const QList<PaneEdge> all{PaneEdge::up, PaneEdge::left, PaneEdge::down, PaneEdge::right};
        const QSizeF s(100, 100);
        QTest::newRow("left") << QPointF(10, 50) << s << all << std::optional(PaneEdge::left);
        QTest::newRow("right") << QPointF(90, 50) << s << all << std::optional(PaneEdge::right);
        QTest::newRow("up") << QPointF(50, 10) << s << all << std::optional(PaneEdge::up);
        QTest::newRow("down") << QPointF(50, 95) << s << all << std::optional(PaneEdge::down);
        // All four edges are equally far away, and right takes precedence.
        QTest::newRow("centre goes right") << QPointF(50, 50) << s << all << std::optional(PaneEdge::right);
        QTest::newRow("left beats up on a tie") << QPointF(25, 25) << s << all << std::optional(PaneEdge::left);
        // The nearest edge is picked among the allowed ones, however far off: down wins at 95
        // units although left and up are 5 away.
        QTest::newRow("only down") << QPointF(5, 5) << s << QList<PaneEdge>{PaneEdge::down} << std::optional(PaneEdge::down);
        QTest::newRow("none allowed") << QPointF(5, 5) << s << QList<PaneEdge>{} << std::optional<PaneEdge>();
        // A pane without area yields no edge, even with all four allowed.
        QTest::newRow("empty pane") << QPointF(0, 0) << QSizeF(0, 0) << all << std::optional<PaneEdge>();
    }
    void dropEdgeIsTheNearestAllowed()
    {
        QFETCH(QPointF, point);
        QFETCH(QSizeF, size);
        QFETCH(QList<PaneEdge>, allowed);
        QFETCH(std::optional<PaneEdge>, edge);
        QCOMPARE(PaneDropSlot::edgeAt(point, size, allowed), edge);
    }

    void allowedEdgesFollowTheSpan()
    {
        // Left and right need a width of two cells, up and down a height of two, so a full pane
        // offers four edges and a single cell none.
        QCOMPARE(PaneDropSlot::allowedEdges(P("a", 0, 0, 2, 2)),
                 (QList<PaneEdge>{PaneEdge::left, PaneEdge::right, PaneEdge::up, PaneEdge::down}));
        QCOMPARE(PaneDropSlot::allowedEdges(P("a", 0, 0, 1, 1)), QList<PaneEdge>{});
    }

    void dragPayloadNamesAPanel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("panelId");
        QTest::newRow("panel") << "orlo-panel:P-1" << std::optional<QString>("P-1");
        // The prefix alone is not a payload; an id must follow it. The prefix is also matched by
        // case.
        QTest::newRow("empty id") << "orlo-panel:" << std::optional<QString>();
        QTest::newRow("other prefix") << "file:///etc/passwd" << std::optional<QString>();
        QTest::newRow("case differs") << "ORLO-PANEL:x" << std::optional<QString>();
    }
    void dragPayloadNamesAPanel()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, panelId);
        QCOMPARE(PanelDragPayload::panelId(text), panelId);
        // Rows with an id are checked in both directions: building the text from the id must
        // reproduce the input exactly.
        if (panelId)
            QCOMPARE(PanelDragPayload::text(*panelId), text);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(PaneGridTest)
#include "tst_PaneGrid.moc"
