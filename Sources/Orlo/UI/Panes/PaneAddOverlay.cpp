/*
 * Works out where a new pane can go beside one pane and turns pointer positions into a single
 * hovered edge. pointerMoved tests the point against the hot zones of the offered edges and
 * reports crossings to entered and left, whose outcome is read through hoveredEdge. Zones and
 * notches are in the pane's own coordinates, with the origin at its top left. insert is static and
 * uses no overlay state: it reads the grid from the layout state at the time of the call.
 */
#include "Orlo/UI/Panes/PaneAddOverlay.h"

#include "OrloCore/Layout/PanelViewState.h"

#include <algorithm>

namespace orlo {

PaneAddOverlay::PaneAddOverlay(Pane pane, PaneGrid grid)
    : m_pane(std::move(pane))
    , m_grid(std::move(grid))
{
}

QList<PaneEdge> PaneAddOverlay::offeredEdges() const
{
    QList<PaneEdge> edges;
    for (PaneEdge edge : allPaneEdges())
        if (m_grid.canInsert(edge, m_pane.id))
            edges.append(edge);
    return edges;
}

// For a pane of 300 by 120 the left zone is centred at (13, 60) and 66 high, since 120 / 3 = 40 is
// under the minimum. It covers x from -6 to 32 and y from 27 to 93.
QRectF PaneAddOverlay::hotZone(PaneEdge edge, QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    const auto centred = [](QPointF centre, double width, double height) {
        return QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
    };
    switch (edge) {
    case PaneEdge::left:
        return centred({13, h / 2}, 38, std::max(h / 3, 66.0));
    case PaneEdge::right:
        return centred({w - 13, h / 2}, 38, std::max(h / 3, 66.0));
    case PaneEdge::up:
        return centred({w / 2, 13}, std::max(w / 3, 66.0), 38);
    case PaneEdge::down:
        return centred({w / 2, h - 13}, std::max(w / 3, 66.0), 38);
    }
    return {};
}

// Shares the centre of the hot zone and fits inside it, so a pointer moving onto the notch stays
// in the zone and the notch stays up.
QRectF PaneAddOverlay::notchRect(PaneEdge edge, QSizeF size)
{
    const QPointF centre = hotZone(edge, size).center();
    const bool across = edge == PaneEdge::left || edge == PaneEdge::right;
    const double width = across ? 26 : 66;
    const double height = across ? 66 : 26;
    return QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
}

QString PaneAddOverlay::tooltip(PaneEdge edge)
{
    switch (edge) {
    case PaneEdge::left:
        return QStringLiteral("Add a pane to the left");
    case PaneEdge::right:
        return QStringLiteral("Add a pane to the right");
    case PaneEdge::up:
        return QStringLiteral("Add a pane above");
    case PaneEdge::down:
        return QStringLiteral("Add a pane below");
    }
    return {};
}

void PaneAddOverlay::entered(PaneEdge edge) { m_hovered = edge; }

void PaneAddOverlay::left(PaneEdge edge)
{
    // Zones can overlap near a corner. If another edge was entered meanwhile, leaving this one
    // must not clear it.
    if (m_hovered == edge)
        m_hovered.reset();
}

void PaneAddOverlay::pointerMoved(std::optional<QPointF> point, QSizeF size)
{
    for (PaneEdge edge : offeredEdges()) {
        const int bit = 1 << int(edge);
        const bool inside = point && hotZone(edge, size).contains(*point);
        // The bit remembers the last answer, so entered and left run on a crossing and not on each
        // move inside a zone.
        if (inside && !(m_inside & bit)) {
            m_inside |= bit;
            entered(edge);
        } else if (!inside && (m_inside & bit)) {
            m_inside &= ~bit;
            left(edge);
        }
    }
}

bool PaneAddOverlay::insert(PanelViewState& state, const Project& project, const QSet<QString>& hiding,
                            const QString& paneId, const PaneContent& content, PaneEdge edge, const QString& newId)
{
    // The grid the view draws: with the same panels hidden, so a panel whose
    // close is under way does not come back in the fallback grid.
    const PaneGrid current = state.grid(project.id, derivedPanePanelId(project, hiding));
    // A panel already in the grid is refused, so it does not get a second pane.
    if (const auto id = content.panelId(); id && current.paneShowing(*id))
        return false;
    const auto updated = current.inserting(content, newId, edge, paneId);
    if (!updated)
        return false;
    state.place(*updated, content, project.id);
    return true;
}

} // namespace orlo
