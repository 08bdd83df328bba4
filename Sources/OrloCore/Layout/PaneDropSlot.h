#pragma once

#include "OrloCore/Layout/PaneGrid.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace orlo {

// Where a dragged panel would go: a pane and one of its edges.
struct PaneDropSlot {
    QString paneId{};
    PaneEdge edge = PaneEdge::right;

    bool operator==(const PaneDropSlot&) const = default;

    // The allowed edge nearest to a point in the pane's own coordinates (origin
    // top-left), relative to the pane's extent; ties go to right, left, down,
    // up in that order. None for an empty size or no allowed edge.
    static std::optional<PaneEdge> edgeAt(QPointF point, QSizeF size, const QList<PaneEdge>& allowed);
    // The edges at which a pane can take a new pane, in the order left, right,
    // up, down.
    static QList<PaneEdge> allowedEdges(const Pane& pane);
};

// The text a dragged panel carries: "orlo-panel:" and the panel id.
namespace PanelDragPayload {

inline constexpr const char* prefix = "orlo-panel:";
QString text(const QString& panelId);
// The panel id of a payload; none for another text or an empty id.
std::optional<QString> panelId(const QString& text);

} // namespace PanelDragPayload

} // namespace orlo
