/*
 * Paints card borders, the focus ring and the drop highlight as one layer above the panes. It
 * keeps no copy of the layout: both methods read the grid, the pane rectangles and the drop slot
 * from the view. The view calls refresh after these change, which rebuilds the mask and schedules
 * paintEvent. What paintEvent draws has to lie inside the area refresh computed, or the mask cuts
 * it off, so the two must be changed together.
 */
#include "Orlo/UI/Panes/PaneDecor.h"

#include "Orlo/UI/Panes/PaneGridView.h"

#include <QPainter>
#include <QPainterPath>

namespace orlo {

PaneDecor::PaneDecor(PaneGridView* view)
    : QWidget(view)
    , m_view(view)
{
    // The view raises this layer above the panes, so without this the borders and the highlight
    // would catch the mouse.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

namespace {

constexpr double cornerRadius = 10;

QRegion roundedArea(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace

void PaneDecor::refresh()
{
    // A card's border lies on its edge, 1.5 px at the widest, with a pixel
    // of antialiasing either side; a drop highlight fills half a card.
    QRegion area;
    for (const Pane& pane : m_view->m_grid.panes) {
        const QRectF card = m_view->paneRect(pane).adjusted(PaneGridView::cardMargin, PaneGridView::cardMargin,
                                                            -PaneGridView::cardMargin, -PaneGridView::cardMargin);
        if (m_view->m_dropSlot && m_view->m_dropSlot->paneId == pane.id) {
            area += card.toAlignedRect().adjusted(-2, -2, 2, 2);
            continue;
        }
        // The ring is an outer shape minus an inner one. A card at (10, 10) of 200 by 100 gives
        // 204 by 104 at (8, 8) less 196 by 96 at (12, 12), a band 4 px wide.
        area += roundedArea(card.adjusted(-2, -2, 2, 2), cornerRadius + 2) - roundedArea(card.adjusted(2, 2, -2, -2), cornerRadius - 2);
    }
    // Qt takes an empty mask as no mask, which would make the layer cover the whole view; one
    // pixel stands for nothing to draw.
    setMask(area.isEmpty() ? QRegion(0, 0, 1, 1) : area);
    update();
}

void PaneDecor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const PaneGrid& grid = m_view->m_grid;
    const QColor accent = m_view->accent();
    for (const Pane& pane : grid.panes) {
        const QRectF card = m_view->paneRect(pane).adjusted(PaneGridView::cardMargin, PaneGridView::cardMargin,
                                                            -PaneGridView::cardMargin, -PaneGridView::cardMargin);
        // A lone pane gets no focus ring, as there is nothing to tell it apart from.
        const bool focused = grid.panes.size() >= 2 && grid.focusedPaneId == pane.id;
        QColor line = focused ? accent : palette().color(QPalette::WindowText);
        line.setAlphaF(focused ? 0.85 : 0.1);
        const double width = focused ? 1.5 : 1.0;
        painter.setPen(QPen(line, width));
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so the path moves in by half the width, 0.75 for the
        // ring, to keep the line within the card.
        painter.drawRoundedRect(card.adjusted(width / 2, width / 2, -width / 2, -width / 2), cornerRadius, cornerRadius);
        const auto& slot = m_view->m_dropSlot;
        if (slot && slot->paneId == pane.id) {
            QRectF half = card;
            // setWidth and setHeight keep the left or top side, while setLeft and setTop keep the
            // opposite one, so each case leaves the half next to its edge.
            switch (slot->edge) {
            case PaneEdge::left:
                half.setWidth(card.width() / 2);
                break;
            case PaneEdge::right:
                half.setLeft(card.center().x());
                break;
            case PaneEdge::up:
                half.setHeight(card.height() / 2);
                break;
            case PaneEdge::down:
                half.setTop(card.center().y());
                break;
            }
            QColor fill = accent;
            fill.setAlphaF(0.22);
            QColor border = accent;
            border.setAlphaF(0.8);
            painter.setPen(QPen(border, 2));
            painter.setBrush(fill);
            painter.drawRoundedRect(half.adjusted(1, 1, -1, -1), 10, 10);
        }
    }
}

} // namespace orlo
