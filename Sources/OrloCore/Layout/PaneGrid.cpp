/*
 * Arranges panes on a lattice of two columns and two rows, where x, y, w and h count cells.
 * Inserting halves an existing pane, and closing hands the freed cells to neighbours, so a grid
 * that covers each cell once keeps doing so. The operations return new grids and leave this one
 * alone; a request that cannot be met gives the same grid back, or nothing in the case of
 * inserting. Reconciling closes panes one after another until no vanished panel is shown.
 */
#include "OrloCore/Layout/PaneGrid.h"

#include <algorithm>

namespace orlo {

const std::array<PaneEdge, 4>& allPaneEdges()
{
    static const std::array<PaneEdge, 4> edges{PaneEdge::left, PaneEdge::right, PaneEdge::up, PaneEdge::down};
    return edges;
}

QString rawValue(PaneEdge edge)
{
    switch (edge) {
    case PaneEdge::left:
        return QStringLiteral("left");
    case PaneEdge::right:
        return QStringLiteral("right");
    case PaneEdge::up:
        return QStringLiteral("up");
    case PaneEdge::down:
        return QStringLiteral("down");
    }
    return {};
}

std::optional<QString> PaneContent::panelId() const
{
    if (const auto* panel = std::get_if<Panel>(&value))
        return panel->id;
    return std::nullopt;
}

bool PaneContent::showsPanel(const QString& id) const
{
    const auto* panel = std::get_if<Panel>(&value);
    return panel && panel->id == id;
}

namespace {

bool horizontalAxis(PaneEdge edge) { return edge == PaneEdge::left || edge == PaneEdge::right; }

// The length shared by the ranges that start at a and b with lengths m and n; zero or less when
// they do not overlap. For 0, 2 and 1, 1 it is 2 - 1 = 1; for 0, 1 and 1, 1 it is 1 - 1 = 0.
int overlap(int a, int m, int b, int n) { return std::min(a + m, b + n) - std::max(a, b); }

} // namespace

std::optional<Pane> PaneGrid::pane(const QString& id) const
{
    for (const Pane& p : panes)
        if (p.id == id)
            return p;
    return std::nullopt;
}

QSet<QString> PaneGrid::panelIds() const
{
    QSet<QString> ids;
    for (const Pane& p : panes)
        if (auto id = p.content.panelId())
            ids.insert(*id);
    return ids;
}

std::optional<Pane> PaneGrid::paneShowing(const QString& panelId) const
{
    for (const Pane& p : panes)
        if (p.content.showsPanel(panelId))
            return p;
    return std::nullopt;
}

namespace {

// True when the panes cover each of the four cells exactly once, without gaps or overlaps; an
// empty list also passes.
bool tiles(const QList<Pane>& panes)
{
    if (panes.isEmpty())
        return true;
    std::array<int, 4> cells{0, 0, 0, 0};
    for (const Pane& p : panes) {
        // Has to come before the counting, as a pane reaching outside the lattice would index past
        // the array.
        if (p.w < 1 || p.h < 1 || p.x < 0 || p.y < 0 || p.x + p.w > 2 || p.y + p.h > 2)
            return false;
        for (int r = p.y; r < p.y + p.h; ++r)
            for (int c = p.x; c < p.x + p.w; ++c)
                ++cells[2 * r + c];
    }
    return std::all_of(cells.begin(), cells.end(), [](int n) { return n == 1; });
}

} // namespace

bool PaneGrid::isWellFormed() const { return tiles(panes); }

bool PaneGrid::canInsert(PaneEdge edge, const QString& targetId) const
{
    const auto target = pane(targetId);
    if (!target)
        return false;
    // A pane can be halved only along an axis on which it spans both cells.
    return horizontalAxis(edge) ? target->w == 2 : target->h == 2;
}

// The new pane takes the half at the given edge and the target keeps the other. Splitting a full
// pane to the right leaves the target at x 0 with w 1 and puts the new one at x 1 with w 1, both
// of height 2. The id should be new to the grid, since lookups stop at the first match.
std::optional<PaneGrid> PaneGrid::inserting(const PaneContent& content, const QString& id, PaneEdge edge,
                                            const QString& targetId) const
{
    if (!canInsert(edge, targetId))
        return std::nullopt;
    PaneGrid result = *this;
    auto it = std::find_if(result.panes.begin(), result.panes.end(), [&](const Pane& p) { return p.id == targetId; });
    Pane& t = *it;
    // Copied before the target shrinks, so each case below changes only the fields that differ.
    Pane added{id, content, t.x, t.y, t.w, t.h};
    switch (edge) {
    case PaneEdge::left:
        added.w = 1;
        t.x += 1;
        t.w = 1;
        break;
    case PaneEdge::right:
        added.x = t.x + 1;
        added.w = 1;
        t.w = 1;
        break;
    case PaneEdge::up:
        added.h = 1;
        t.y += 1;
        t.h = 1;
        break;
    case PaneEdge::down:
        added.y = t.y + 1;
        added.h = 1;
        t.h = 1;
        break;
    }
    // Appending may move the list's elements and leave t dangling, so it follows the last use of
    // t.
    result.panes.append(added);
    result.focusedPaneId = id;
    return result;
}

PaneGrid PaneGrid::focusing(const QString& paneId) const
{
    if (!pane(paneId))
        return *this;
    PaneGrid result = *this;
    result.focusedPaneId = paneId;
    return result;
}

// Moves the focus to the pane that touches the focused one on that side and shares the longest
// stretch of border. Ties go to the upper, then the left pane: from a full-height left pane,
// moving right to two stacked panes picks the upper one. With no neighbour there the focus stays,
// without wrapping round.
PaneGrid PaneGrid::focusing(PaneEdge moving) const
{
    if (!focusedPaneId)
        return *this;
    const auto focused = pane(*focusedPaneId);
    if (!focused)
        return *this;
    const Pane& f = *focused;
    std::optional<Pane> best;
    int bestOverlap = 0;
    for (const Pane& c : panes) {
        if (c.id == f.id)
            continue;
        bool touches = false;
        int shared = 0;
        switch (moving) {
        case PaneEdge::left:
            touches = c.x + c.w == f.x;
            shared = overlap(f.y, f.h, c.y, c.h);
            break;
        case PaneEdge::right:
            touches = f.x + f.w == c.x;
            shared = overlap(f.y, f.h, c.y, c.h);
            break;
        case PaneEdge::up:
            touches = c.y + c.h == f.y;
            shared = overlap(f.x, f.w, c.x, c.w);
            break;
        case PaneEdge::down:
            touches = f.y + f.h == c.y;
            shared = overlap(f.x, f.w, c.x, c.w);
            break;
        }
        // Panes that meet only at a corner line up on one axis but share nothing on the other.
        if (!touches || shared <= 0)
            continue;
        const bool better = !best || shared > bestOverlap
            || (shared == bestOverlap && (c.y < best->y || (c.y == best->y && c.x < best->x)));
        if (better) {
            best = c;
            bestOverlap = shared;
        }
    }
    if (!best)
        return *this;
    PaneGrid result = *this;
    result.focusedPaneId = best->id;
    return result;
}

PaneGrid PaneGrid::filling(const QString& paneId, const PaneContent& content) const
{
    PaneGrid result = *this;
    for (Pane& p : result.panes) {
        if (p.id == paneId) {
            p.content = content;
            break;
        }
    }
    return result;
}

// Grows every pane that borders r above and below, or to its left and right, by r's extent, and
// returns the panes with the ids of those that grew. The result may overlap or leave gaps, so
// closing checks it. The list is taken by value, which lets closing try both directions from the
// same start.
std::pair<QList<Pane>, QStringList> PaneGrid::absorbing(const Pane& r, QList<Pane> others, bool vertically)
{
    QStringList grew;
    for (Pane& s : others) {
        if (vertically) {
            const bool spans = s.x < r.x + r.w && r.x < s.x + s.w;
            const bool above = s.y + s.h == r.y;
            const bool below = s.y == r.y + r.h;
            if (!spans || !(above || below))
                continue;
            // A pane below has to start where r started before it grows; one above only gets
            // taller.
            if (below)
                s.y = r.y;
            s.h += r.h;
        } else {
            const bool spans = s.y < r.y + r.h && r.y < s.y + s.h;
            const bool leftOf = s.x + s.w == r.x;
            const bool rightOf = s.x == r.x + r.w;
            if (!spans || !(leftOf || rightOf))
                continue;
            if (rightOf)
                s.x = r.x;
            s.w += r.w;
        }
        grew.append(s.id);
    }
    return {others, grew};
}

PaneGrid PaneGrid::closing(const QString& paneId) const
{
    const auto removed = pane(paneId);
    if (!removed)
        return *this;
    QList<Pane> others;
    for (const Pane& p : panes)
        if (p.id != removed->id)
            others.append(p);
    if (others.isEmpty())
        return PaneGrid{{}, std::nullopt, xRatio, yRatio};
    // Vertical growth is tried first. With single cells at (0, 0) and (1, 0) over a full-width
    // pane, closing the first makes the lower pane cover cell (1, 0) twice, so the horizontal try
    // wins and the upper right pane takes the whole row.
    auto chosen = absorbing(*removed, others, true);
    if (!tiles(chosen.first)) {
        chosen = absorbing(*removed, others, false);
        if (!tiles(chosen.first))
            return *this;
    }
    PaneGrid result{chosen.first, focusedPaneId, xRatio, yRatio};
    // Focus on another pane is kept. Focus on the closed one goes to the topmost, then leftmost,
    // of the panes that took its cells.
    if (focusedPaneId == removed->id) {
        std::optional<Pane> first;
        for (const Pane& p : result.panes) {
            if (!chosen.second.contains(p.id))
                continue;
            if (!first || p.y < first->y || (p.y == first->y && p.x < first->x))
                first = p;
        }
        result.focusedPaneId = first ? first->id : result.panes.first().id;
    }
    return result;
}

PaneGrid PaneGrid::reconciling(const QSet<QString>& ids) const
{
    PaneGrid result = *this;
    // The search starts afresh after each closing, because that yields a new list with changed
    // cells. Panes whose content is not a panel are never treated as vanished.
    for (;;) {
        auto vanished = std::find_if(result.panes.begin(), result.panes.end(), [&](const Pane& p) {
            const auto id = p.content.panelId();
            return id && !ids.contains(*id);
        });
        if (vanished == result.panes.end())
            return result;
        const QString id = vanished->id;
        PaneGrid closed = result.closing(id);
        if (closed == result) {
            // A grid that does not tile the lattice cannot give the pane's cells
            // to a neighbour: the pane goes without them, so the loop always ends
            // and a vanished panel is never left on screen.
            closed.panes.removeIf([&](const Pane& p) { return p.id == id; });
            if (closed.focusedPaneId == id)
                closed.focusedPaneId = closed.panes.isEmpty() ? std::nullopt : std::optional(closed.panes.first().id);
        }
        result = closed;
    }
}

// In a grid that tiles the lattice, a pane of width 1 in a row means another pane stands beside
// it. With a full-height left pane and two stacked right ones, both rows have a vertical split,
// but only column 1 has a horizontal one.
bool PaneGrid::rowHasVerticalSplit(int row) const
{
    return std::any_of(panes.begin(), panes.end(), [&](const Pane& p) { return p.w == 1 && p.y <= row && row < p.y + p.h; });
}

bool PaneGrid::columnHasHorizontalSplit(int column) const
{
    return std::any_of(panes.begin(), panes.end(),
                       [&](const Pane& p) { return p.h == 1 && p.x <= column && column < p.x + p.w; });
}

PaneGrid PaneGrid::single(const QString& paneId, const PaneContent& content)
{
    return PaneGrid{{Pane{paneId, content, 0, 0, 2, 2}}, paneId, 0.5, 0.5};
}

} // namespace orlo
