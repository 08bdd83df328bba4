/*
 * Keeps a project's grids as a value: each changing method leaves this set alone and returns a
 * copy, which equals the original when the request cannot be met. Pane geometry is left to
 * PaneGrid. Removing a panel and reconciling both end in replacing, which drops a grid that has
 * shrunk below two panes and clears liveId if it named that grid.
 */
#include "OrloCore/Layout/GridSet.h"

#include <algorithm>

namespace orlo {

std::optional<GridSet::Entry> GridSet::entry(const QString& id) const
{
    for (const Entry& e : entries)
        if (e.id == id)
            return e;
    return std::nullopt;
}

QSet<QString> GridSet::panelIds() const
{
    QSet<QString> ids;
    for (const Entry& e : entries)
        ids.unite(e.grid.panelIds());
    return ids;
}

std::optional<QString> GridSet::gridId(const QString& containingPanel) const
{
    for (const Entry& e : entries)
        if (e.grid.paneShowing(containingPanel))
            return e.id;
    return std::nullopt;
}

std::optional<GridSet::Entry> GridSet::liveEntry() const
{
    if (!liveId)
        return std::nullopt;
    return entry(*liveId);
}

GridSet GridSet::settingLive(const QString& id) const
{
    if (!entry(id))
        return *this;
    GridSet result = *this;
    result.liveId = id;
    return result;
}

GridSet GridSet::adding(const PaneGrid& grid, const QString& id) const
{
    if (grid.panes.size() < 2 || entry(id) || grid.panelIds().intersects(panelIds()))
        return *this;
    GridSet result = *this;
    result.entries.prepend(Entry{id, grid});
    result.liveId = id;
    return result;
}

GridSet GridSet::replacing(const QString& gridId, const PaneGrid& grid) const
{
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == gridId; });
    if (it == entries.end())
        return *this;
    GridSet result = *this;
    // An index, unlike the iterator into this set's own list, also fits the copy, whose entries
    // have the same order.
    const auto index = it - entries.begin();
    if (grid.panes.size() >= 2) {
        result.entries[index].grid = grid;
    } else {
        result.entries.removeAt(index);
        // No other grid is made live in its place; liveId must not name an entry that has gone.
        if (result.liveId == gridId)
            result.liveId.reset();
    }
    return result;
}

GridSet GridSet::removingPanel(const QString& panelId) const
{
    const auto id = gridId(panelId);
    if (!id)
        return *this;
    const PaneGrid grid = entry(*id)->grid;
    // The id came from a grid that shows the panel, so both lookups find something. Closing one of
    // two panes leaves a single one, and replacing then removes the whole entry.
    return replacing(*id, grid.closing(grid.paneShowing(panelId)->id));
}

GridSet GridSet::insertingPanel(const QString& panelId, const QString& gridId, const QString& paneId) const
{
    const auto target = entry(gridId);
    if (!target || target->grid.paneShowing(panelId))
        return *this;
    const PaneGrid& grid = target->grid;
    QStringList candidates;
    if (grid.focusedPaneId)
        candidates.append(*grid.focusedPaneId);
    QList<Pane> reading = grid.panes;
    std::stable_sort(reading.begin(), reading.end(),
                     [](const Pane& a, const Pane& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    for (const Pane& p : reading)
        candidates.append(p.id);
    std::optional<Pane> anchor;
    // The focused pane is tried first, then the rest from top to bottom and left to right. Four
    // single-cell panes offer no anchor, and the set stays as it is.
    for (const QString& id : candidates) {
        const auto p = grid.pane(id);
        if (p && (p->w == 2 || p->h == 2)) {
            anchor = p;
            break;
        }
    }
    if (!anchor)
        return *this;
    // A pane of full width is split to the right; otherwise its height is 2 and it is split
    // downwards. Either choice meets the condition of PaneGrid::canInsert.
    const PaneEdge edge = anchor->w == 2 ? PaneEdge::right : PaneEdge::down;
    const auto inserted = grid.inserting(PaneContent::panel(panelId), paneId, edge, anchor->id);
    if (!inserted)
        return *this;
    GridSet result = *this;
    // Out of whichever other grid shows it; that grid may leave the set.
    const auto other = gridId == this->gridId(panelId) ? std::nullopt : this->gridId(panelId);
    if (other)
        result = result.removingPanel(panelId);
    // The entry is looked up by id because removing the panel elsewhere may have taken out an
    // entry and shifted the positions.
    for (Entry& e : result.entries)
        if (e.id == gridId)
            e.grid = *inserted;
    result.liveId = gridId;
    return result;
}

GridSet GridSet::reconciling(const QSet<QString>& ids) const
{
    GridSet result = *this;
    // The loop runs over this set's entries while result changes, so dropping a grid from result
    // does not disturb it.
    for (const Entry& e : entries)
        result = result.replacing(e.id, e.grid.reconciling(ids));
    return result;
}

} // namespace orlo
