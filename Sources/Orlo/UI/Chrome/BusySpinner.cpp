/*
 * A looping animation feeds an angle from 0 to 360 into the widget every 900 ms, and each step
 * asks for a repaint. Painting draws a faint full ring and over it a solid arc turned by that
 * angle. Show and hide events start and stop the animation, so a hidden spinner causes no
 * repaints.
 */
#include "BusySpinner.h"

#include <QPainter>

namespace orlo {

BusySpinner::BusySpinner(int side, QWidget* parent) : QWidget(parent), m_side(side)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(900);
    m_turn.setLoopCount(-1);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
}

void BusySpinner::setColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

void BusySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_turn.start();
}

void BusySpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_turn.stop();
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = m_colour.value_or(palette().color(QPalette::WindowText));
    const qreal pen = qMax<qreal>(1.5, m_side / 8.0);
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = ink;
    track.setAlphaF(0.2f);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(ink, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // minus sign makes the turn clockwise: an angle of 90 gives -1440, so the arc starts at six
    // o'clock.
    painter.drawArc(box, int(-m_angle * 16), 100 * 16);
}

} // namespace orlo
