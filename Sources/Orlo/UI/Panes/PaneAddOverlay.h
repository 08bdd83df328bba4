#pragma once

#include "OrloCore/Layout/PaneGrid.h"
#include "OrloCore/Models/Project.h"

#include <QList>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <optional>

namespace orlo {

class PanelViewState;

// The hover zones along a pane's edges where a notch offers a new pane. The
// zones never take clicks: the grid view hit-tests pointer moves against them
// and shows the notch of the hovered edge.
class PaneAddOverlay {
public:
    PaneAddOverlay() = default;
    PaneAddOverlay(Pane pane, PaneGrid grid);

    const Pane& pane() const { return m_pane; }
    // The edges at which the grid can insert beside this pane, in the order
    // left, right, up, down.
    QList<PaneEdge> offeredEdges() const;
    std::optional<PaneEdge> hoveredEdge() const { return m_hovered; }

    // A zone in the pane's coordinates: a strip 38 thick whose centre line runs
    // 13 inside the edge, a third of the side long but at least 66.
    static QRectF hotZone(PaneEdge edge, QSizeF size);
    // The notch: 26 deep against the edge, 66 long, centred on the edge.
    static QRectF notchRect(PaneEdge edge, QSizeF size);
    static QString tooltip(PaneEdge edge);

    // The pointer moved to a point of the pane (or left it, with none); enters
    // and leaves of the zones update the hovered edge.
    void pointerMoved(std::optional<QPointF> point, QSizeF size);
    void entered(PaneEdge edge);
    void left(PaneEdge edge);

    // Inserts content at an edge of the pane into the project's grid as the
    // layout has it now; false when the pane cannot be split there.
    static bool insert(PanelViewState& state, const Project& project, const QSet<QString>& hiding, const QString& paneId,
                       const PaneContent& content, PaneEdge edge, const QString& newId);

private:
    Pane m_pane;
    PaneGrid m_grid;
    std::optional<PaneEdge> m_hovered;
    int m_inside = 0; // a bit per edge whose zone holds the pointer
};

} // namespace orlo
