/*
 * Lays out a fixed set of symbols as square tiles, paints them and turns a mouse press into a
 * selection. Painting and hit testing both take a tile's rectangle from iconRect, so what is drawn
 * and what is clickable stay the same. The tile side follows from the width, and heightForWidth
 * uses the same calculation, so a layout can give the grid the height its tiles need. The
 * selection is kept as a symbol name, not an index.
 */
#include "Orlo/UI/Spaces/SpaceIconGrid.h"

#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orlo {

namespace {

constexpr int tile = 30;
constexpr int spacing = 6;
constexpr int columns = 8;
// A column never narrows below this.
constexpr int smallestTile = 10;

// Rounds up, so a partly filled last row still counts: 16 icons give 23 / 8 = 2 rows, and 17 would
// give 24 / 8 = 3.
int rowCount() { return int((SpaceIconGrid::icons().size() + columns - 1) / columns); }

// The tile's side for a width: its full size where eight fit, else as wide
// as the eight columns share, so a narrow column never cuts the last ones off.
int tileFor(int width) { return std::clamp((width - (columns - 1) * spacing) / columns, smallestTile, tile); }

} // namespace

const QStringList& SpaceIconGrid::icons()
{
    static const QStringList list{QStringLiteral("person"),   QStringLiteral("briefcase"), QStringLiteral("building.2"),
                                  QStringLiteral("hammer"),   QStringLiteral("flask"),     QStringLiteral("chart.line.uptrend.xyaxis"),
                                  QStringLiteral("heart"),    QStringLiteral("sparkles"),  QStringLiteral("folder"),
                                  QStringLiteral("star"),     QStringLiteral("bolt"),      QStringLiteral("leaf"),
                                  QStringLiteral("cube"),     QStringLiteral("paintbrush"), QStringLiteral("book"),
                                  QStringLiteral("globe")};
    return list;
}

SpaceIconGrid::SpaceIconGrid(QWidget* parent)
    : QWidget(parent)
    , m_tint(palette().color(QPalette::Highlight))
{
    setObjectName(QStringLiteral("spaceIconGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SpaceIconGrid::setSelection(const QString& icon)
{
    // Setting the selection from code emits no signal, so a slot of selectionPicked can call this
    // without looping. A name that isn't in icons() leaves no tile highlighted.
    if (m_selection == icon)
        return;
    m_selection = icon;
    update();
}

void SpaceIconGrid::setTint(const QColor& tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    update();
}

QRect SpaceIconGrid::iconRect(int index) const
{
    // At width 200 the side is (200 - 42) / 8 = 19, the eight columns take 194 and the left margin
    // is 3.
    const int side = tileFor(width());
    const int total = columns * side + (columns - 1) * spacing;
    // Below 122 px the smallest tiles no longer fit; the grid then starts at 0 and runs over on
    // the right instead of starting at a negative x.
    const int left = std::max(0, (width() - total) / 2);
    return QRect(left + (index % columns) * (side + spacing), (index / columns) * (side + spacing), side, side);
}

QSize SpaceIconGrid::sizeHint() const
{
    const int width = columns * tile + (columns - 1) * spacing;
    return QSize(width, heightForWidth(width));
}

QSize SpaceIconGrid::minimumSizeHint() const
{
    const int width = columns * smallestTile + (columns - 1) * spacing;
    return QSize(width, heightForWidth(width));
}

int SpaceIconGrid::heightForWidth(int width) const
{
    const int rows = rowCount();
    return rows * tileFor(width) + (rows - 1) * spacing;
}

void SpaceIconGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    for (int i = 0; i < icons().size(); ++i) {
        const QRectF box = iconRect(i);
        const bool selected = icons()[i] == m_selection;
        QColor fill = selected ? m_tint : secondary;
        fill.setAlphaF(selected ? 0.18 : 0.08);
        QPainterPath shape;
        // Half a pixel in on each side, so the 1 px ring stroked along this path stays inside the
        // tile.
        shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        painter.fillPath(shape, fill);
        if (selected) {
            QColor ring = m_tint;
            ring.setAlphaF(0.5);
            painter.setPen(QPen(ring, 1));
            painter.drawPath(shape);
        }
        // The symbol keeps its share of the tile (15 of 30) at any size.
        const double margin = box.width() / 4;
        SymbolImage::paint(painter, icons()[i], box.adjusted(margin, margin, -margin, -margin), selected ? m_tint : secondary);
    }
}

void SpaceIconGrid::mousePressEvent(QMouseEvent* event)
{
    for (int i = 0; i < icons().size(); ++i) {
        if (iconRect(i).contains(event->position().toPoint())) {
            // Stored before the signal, so a slot that reads selection() gets the new value.
            // Pressing the tile already chosen signals again; a press in a gap between tiles does
            // nothing.
            m_selection = icons()[i];
            update();
            emit selectionPicked(m_selection);
            return;
        }
    }
}

} // namespace orlo
