/*
 * Works out where a dragged project would land among the cards and how a grid card's small picture
 * is laid out. The functions are pure: each takes the current values and returns a new one, so the
 * caller holds the drop indicator and stores what comes back.
 */
#include "Orlo/UI/Sidebar/SidebarGeometry.h"

#include <QFileInfo>

namespace orlo {

namespace ProjectDrop {

bool placesBefore(qreal y, std::optional<qreal> cardHeight)
{
    // On a 60 point card, y 29.9 places before and y 30 places after; without a measured height
    // the limit is 0.5.
    return y < cardHeight.value_or(1) / 2;
}

std::optional<DropIndicator> hovered(const std::optional<DropIndicator>&, const QString& projectId, bool placeBefore)
{
    // The previous indicator is ignored, since one indicator names one card and the latest hover
    // replaces it.
    return DropIndicator{projectId, placeBefore};
}

std::optional<DropIndicator> exited(const std::optional<DropIndicator>& current, const QString& projectId)
{
    // When the pointer enters card B before the exit from card A arrives, the indicator already
    // names B and stays.
    if (current && current->projectId == projectId)
        return std::nullopt;
    return current;
}

} // namespace ProjectDrop

namespace GridCardLayout {

qreal areaHeight(const PaneGrid& grid)
{
    // One pane of height 1 is enough to show that the grid is split into two rows.
    for (const Pane& pane : grid.panes) {
        if (pane.h == 1)
            return 48;
    }
    return 24;
}

QRectF memberRect(const Pane& pane, const PaneGrid& grid, const QSizeF& area)
{
    const qreal W = area.width(), H = area.height();
    // A pane spanning 2 takes the full width whatever its x. With an xRatio of 0.6 and a width of
    // 100, column 0 gets 60 from x 0 and column 1 gets 40 from x 60.
    const qreal width = pane.w == 2 ? W : (pane.x == 0 ? grid.xRatio * W : (1 - grid.xRatio) * W);
    const qreal height = pane.h == 2 ? H : (pane.y == 0 ? grid.yRatio * H : (1 - grid.yRatio) * H);
    const qreal x = pane.x == 1 && pane.w != 2 ? grid.xRatio * W : 0;
    const qreal y = pane.y == 1 && pane.h != 2 ? grid.yRatio * H : 0;
    return QRectF(x, y, width, height);
}

std::optional<PageTile> pageTile(const PaneContent& content)
{
    // The last branch takes every alternative not named before it, so a newly added content type
    // shows as a new pane until it gets a branch.
    return std::visit(
        [](const auto& value) -> std::optional<PageTile> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, PaneContent::Panel>)
                return std::nullopt;
            else if constexpr (std::is_same_v<T, PaneContent::Review>)
                return PageTile{QStringLiteral("checkmark.seal"), QStringLiteral("Review")};
            else if constexpr (std::is_same_v<T, PaneContent::AgentReview>)
                return PageTile{QStringLiteral("eyeglasses"), QStringLiteral("Agent review")};
            else if constexpr (std::is_same_v<T, PaneContent::Transcript>)
                return PageTile{QStringLiteral("clock.arrow.circlepath"), value.row.title};
            else if constexpr (std::is_same_v<T, PaneContent::Document>)
                return PageTile{QStringLiteral("doc.text"), QFileInfo(value.url.path()).fileName()};
            else if constexpr (std::is_same_v<T, PaneContent::Config>)
                return PageTile{QStringLiteral("gearshape"), QStringLiteral("Config")};
            else if constexpr (std::is_same_v<T, PaneContent::Changes>)
                return PageTile{QStringLiteral("arrow.triangle.branch"), QStringLiteral("Changes")};
            else
                return PageTile{QStringLiteral("plus.square.dashed"), QStringLiteral("New pane")};
        },
        content.value);
}

} // namespace GridCardLayout

} // namespace orlo
