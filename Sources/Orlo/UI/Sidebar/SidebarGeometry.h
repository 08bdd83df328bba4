#pragma once

#include "OrloCore/Layout/PaneGrid.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace orlo {

// Where a dragged project would land: before or after the card under the
// pointer.
struct DropIndicator {
    QString projectId;
    bool placeBefore = false;
    bool operator==(const DropIndicator&) const = default;
};

namespace ProjectDrop {
// The upper half of a card (strictly) places before it; an unmeasured card
// counts as 1 point tall.
bool placesBefore(qreal y, std::optional<qreal> cardHeight);
// The indicator after the pointer hovers over a card's side.
std::optional<DropIndicator> hovered(const std::optional<DropIndicator>& current, const QString& projectId,
                                     bool placeBefore);
// The indicator after the pointer leaves a card: cleared only when it names it.
std::optional<DropIndicator> exited(const std::optional<DropIndicator>& current, const QString& projectId);
} // namespace ProjectDrop

// A grid card's small picture of its grid: 24 points tall for one row of
// panes, 48 for two; each pane placed by its cell and the grid's ratios.
namespace GridCardLayout {
qreal areaHeight(const PaneGrid& grid);
QRectF memberRect(const Pane& pane, const PaneGrid& grid, const QSizeF& area);
// The symbol and label of a pane that shows a page; none for a panel pane.
struct PageTile {
    QString symbol;
    QString title;
    bool operator==(const PageTile&) const = default;
};
std::optional<PageTile> pageTile(const PaneContent& content);
} // namespace GridCardLayout

} // namespace orlo
