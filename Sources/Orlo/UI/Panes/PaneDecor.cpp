#include "Orlo/UI/Panes/PaneDecor.h"

#include "Orlo/UI/Panes/PaneGridView.h"

#include <QPainter>

namespace orlo {

PaneDecor::PaneDecor(PaneGridView* view)
    : QWidget(view)
    , m_view(view)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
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
        const bool focused = grid.panes.size() >= 2 && grid.focusedPaneId == pane.id;
        QColor line = focused ? accent : palette().color(QPalette::WindowText);
        line.setAlphaF(focused ? 0.85 : 0.1);
        const double width = focused ? 1.5 : 1.0;
        painter.setPen(QPen(line, width));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(card.adjusted(width / 2, width / 2, -width / 2, -width / 2), 10, 10);
        const auto& slot = m_view->m_dropSlot;
        if (slot && slot->paneId == pane.id) {
            QRectF half = card;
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
