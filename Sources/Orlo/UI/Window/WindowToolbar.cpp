/*
 * Paints the tool bar's background as a vertical gradient with one-pixel edge lines laid over it,
 * all as rectangle fills.
 */
#include "Orlo/UI/Window/WindowToolbar.h"

#include <QLinearGradient>
#include <QPainter>

namespace orlo {

WindowToolbar::WindowToolbar(const QString& title, QWidget* parent) : QToolBar(title, parent) {}

void WindowToolbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    const QColor window = palette().window().color();
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, window.lighter(104));
    gradient.setColorAt(1, window);
    painter.fillRect(r, gradient);
    const QColor light(255, 255, 255, 90);
    const QColor shadow(0, 0, 0, 60);
    const auto line = [&](int y, const QColor& colour) { painter.fillRect(QRect(r.left(), y, r.width(), 1), colour); };
    line(r.bottom(), light);
    // bottom() is the last row inside the rectangle: at height 40 the light line is row 39, this
    // one 38.
    line(r.bottom() - 1, shadow);
    line(r.top(), light);
}

} // namespace orlo
