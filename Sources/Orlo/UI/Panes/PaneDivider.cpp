/*
 * Turns a mouse drag on the strip into dragDivider calls on the grid view and closes it with
 * endDividerDrag, holding no ratio itself.
 */
#include "Orlo/UI/Panes/PaneDivider.h"

#include "Orlo/UI/Panes/PaneGridView.h"

#include <QMouseEvent>

namespace orlo {

PaneDivider::PaneDivider(Qt::Orientation orientation, PaneGridView* view)
    : QWidget(view)
    , m_orientation(orientation)
    , m_view(view)
{
    setCursor(orientation == Qt::Vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    setAttribute(Qt::WA_NoSystemBackground);
}

void PaneDivider::mousePressEvent(QMouseEvent* event)
{
    // Global coordinates, because the strip moves along with the ratio and positions local to it
    // would shift during the drag.
    m_pressedAt = event->globalPosition();
    event->accept();
}

void PaneDivider::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF moved = event->globalPosition() - m_pressedAt;
    m_view->dragDivider(m_orientation, m_orientation == Qt::Vertical ? moved.x() : moved.y());
}

void PaneDivider::mouseReleaseEvent(QMouseEvent*) { m_view->endDividerDrag(m_orientation); }

} // namespace orlo
