/*
 * Turns a pointer position over a pane into the edge where a dropped panel would go, and packs a
 * panel id into prefixed drag text and back. A pane's allowed edges depend on its size in grid
 * cells, while the nearest edge is judged by its size on screen.
 */
#include "OrloCore/Layout/PaneDropSlot.h"

namespace orlo {

std::optional<PaneEdge> PaneDropSlot::edgeAt(QPointF point, QSizeF size, const QList<PaneEdge>& allowed)
{
    if (!(size.width() > 0) || !(size.height() > 0))
        return std::nullopt;
    const double w = size.width();
    const double h = size.height();
    // Distances are fractions of the pane's size, not pixels: at (160, 70) in a 200 by 100 pane,
    // right is 0.2 away and down 0.3, so right wins although the bottom is nearer in pixels.
    const auto distance = [&](PaneEdge e) {
        switch (e) {
        case PaneEdge::left:
            return point.x() / w;
        case PaneEdge::right:
            return (w - point.x()) / w;
        case PaneEdge::up:
            return point.y() / h;
        case PaneEdge::down:
            return (h - point.y()) / h;
        }
        return 0.0;
    };
    std::optional<PaneEdge> best;
    double bestDistance = 0;
    for (PaneEdge e : {PaneEdge::right, PaneEdge::left, PaneEdge::down, PaneEdge::up}) {
        if (!allowed.contains(e))
            continue;
        const double d = distance(e);
        // Only a strictly smaller distance replaces the best, so the loop order settles ties: at
        // the centre all four are 0.5 and right is kept if allowed.
        if (!best || d < bestDistance) {
            best = e;
            bestDistance = d;
        }
    }
    return best;
}

QList<PaneEdge> PaneDropSlot::allowedEdges(const Pane& pane)
{
    QList<PaneEdge> edges;
    // Must agree with PaneGrid::canInsert, or an edge would be offered that inserting refuses.
    if (pane.w == 2)
        edges << PaneEdge::left << PaneEdge::right;
    if (pane.h == 2)
        edges << PaneEdge::up << PaneEdge::down;
    return edges;
}

QString PanelDragPayload::text(const QString& panelId) { return QLatin1String(prefix) + panelId; }

std::optional<QString> PanelDragPayload::panelId(const QString& text)
{
    if (!text.startsWith(QLatin1String(prefix)))
        return std::nullopt;
    const QString id = text.mid(int(qstrlen(prefix)));
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

} // namespace orlo
