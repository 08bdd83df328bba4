/*
 * Makes the labels, link buttons and rounded cards from which the settings views are built. Sizes
 * are multiples of the font a widget already has, and colours come from palette roles, so both fit
 * the surrounding theme. The secondary label and the section header start from label() and then
 * restyle its result.
 */
#include "Orlo/UI/Settings/SettingsStyle.h"

#include "Orlo/UI/Chrome/PaletteTone.h"

#include <QPainter>
#include <QPainterPath>

namespace orlo::SettingsStyle {

QLabel* label(const QString& text, QWidget* parent, double scale, bool bold)
{
    auto* label = new QLabel(text, parent);
    // By default QLabel guesses the format, and text that looks like markup would be rendered;
    // this shows it as written.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    // A 10 point font at scale 0.85 becomes 8.5 points.
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent, double scale)
{
    QLabel* result = label(text, parent, scale);
    result->setForegroundRole(QPalette::PlaceholderText);
    return result;
}

QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    QLabel* header = label(text.toUpper(), parent, 0.8, true);
    // Read back after label() has set size and weight, so the letter spacing is added to them and
    // does not replace them.
    QFont font = header->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    header->setFont(font);
    header->setForegroundRole(QPalette::PlaceholderText);
    return header;
}

QPushButton* linkButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    PaletteTone::keepStyleSheet(button, QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: palette(link); }"));
    return button;
}

QColor textTint(const QWidget* widget, double opacity)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    // Changes a copy of the colour; the widget's palette stays as it was.
    colour.setAlphaF(opacity);
    return colour;
}

Card::Card(QWidget* parent, double fill, double radius)
    : QFrame(parent)
    , m_fill(fill)
    , m_radius(radius)
{
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    // The fill goes first so that the rim, whose opacity is fixed at 0.08 whatever m_fill is,
    // stays visible on top of its edge.
    painter.fillPath(shape, textTint(this, m_fill));
    painter.setPen(QPen(textTint(this, 0.08), 1));
    painter.drawPath(shape);
}

} // namespace orlo::SettingsStyle
