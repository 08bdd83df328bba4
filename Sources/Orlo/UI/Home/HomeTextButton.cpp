/*
 * Draws a text button by hand and sizes it from its font and padding alone. A change of colour or
 * tone only asks for a repaint, and paintEvent() then settles the label's colour from the tone,
 * the look, the enabled state and the press, in that order.
 */
#include "Orlo/UI/Home/HomeTextButton.h"

#include "Orlo/UI/Chrome/ChromeColours.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orlo {

HomeTextButton::HomeTextButton(const QString& text, Look look, QFont font, QMargins padding, QWidget* parent)
    : QAbstractButton(parent)
    , m_look(look)
    , m_font(std::move(font))
    , m_padding(padding)
    , m_colour(ChromeColours::systemAccent())
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void HomeTextButton::setColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

void HomeTextButton::setTone(std::function<QColor(const QPalette&)> tone)
{
    m_tone = std::move(tone);
    update();
}

QSize HomeTextButton::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    // Rounding up keeps the last glyph from being cut: a text 41.2 wide with 5 on either side asks
    // for 52.
    return {int(std::ceil(metrics.horizontalAdvance(text()) + m_padding.left() + m_padding.right())),
            int(std::ceil(metrics.height() + m_padding.top() + m_padding.bottom()))};
}

void HomeTextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel edge inside the widget: at a width of 40 it runs
    // from 0.5 to 39.5 and is not clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A tone wins over the set colour, but only for the label; a primary button's fill and edge
    // still use m_colour.
    QColor label = m_tone ? m_tone(palette()) : m_colour;
    if (m_look == Look::primary) {
        const bool enabled = isEnabled();
        QPainterPath shape;
        shape.addRoundedRect(box, 5, 5);
        painter.fillPath(shape, ChromeColours::withAlpha(m_colour, enabled ? 0.16 : 0.06));
        painter.setPen(QPen(ChromeColours::withAlpha(m_colour, enabled ? 0.45 : 0.15), 1));
        painter.drawPath(shape);
        if (!enabled)
            label = ChromeColours::tertiary(palette());
    } else if (m_look == Look::outlined) {
        painter.setPen(QPen(ChromeColours::withAlpha(ChromeColours::primary(palette()), 0.2), 1));
        painter.drawRoundedRect(box, 5, 5);
    }
    // The press scales the label's own alpha, so a label at 0.5 drops to 0.35.
    if (isDown())
        label = ChromeColours::withAlpha(label, label.alphaF() * 0.7);
    painter.setFont(m_font);
    painter.setPen(label);
    painter.drawText(QRectF(rect()).marginsRemoved(QMarginsF(m_padding)), Qt::AlignCenter, text());
}

} // namespace orlo
