/*
 * Paints a fixed 36-pixel rounded tile, with a white symbol centred on a vertical gradient made
 * from the named tint.
 */
#include "Orlo/UI/Settings/AccountCardTile.h"

#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QPainter>
#include <QPainterPath>

namespace orlo {

AccountCardTile::AccountCardTile(QString symbol, QString tintName, QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_tint(std::move(tintName))
{
    setFixedSize(36, 36);
}

void AccountCardTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = palette().color(QPalette::PlaceholderText);
    if (m_tint == QLatin1String("orange"))
        tint = QColor(0xf0, 0x8a, 0x24);
    else if (m_tint == QLatin1String("teal"))
        tint = QColor(0x2a, 0xa8, 0xa0);
    // The placeholder colour can be translucent, which would let the card show through the tile.
    tint.setAlpha(255);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, tint.lighter(115));
    gradient.setColorAt(1, tint.darker(110));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, gradient);
    // A margin of 10 on each side of the 36-pixel tile leaves a 16-pixel symbol.
    SymbolImage::paint(painter, m_symbol, QRectF(rect()).adjusted(10, 10, -10, -10), Qt::white);
}

} // namespace orlo
