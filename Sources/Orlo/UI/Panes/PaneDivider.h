/*
 * Measures how far the pointer has gone since the press, along one axis, for the parent grid view
 * to apply.
 */
#pragma once

#include <QPointF>
#include <QWidget>

namespace orlo {

class PaneGridView;

// A divider strip: drags one split ratio.
class PaneDivider : public QWidget {
    Q_OBJECT

public:
    PaneDivider(Qt::Orientation orientation, PaneGridView* view);
    Qt::Orientation orientation() const { return m_orientation; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The direction of the strip itself: a vertical one moves sideways and changes the x ratio.
    Qt::Orientation m_orientation;
    PaneGridView* m_view;
    QPointF m_pressedAt;
};

} // namespace orlo
