#include "Orlo/UI/Spaces/SpaceIconGrid.h"

#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace orlo {

namespace {

constexpr int tile = 30;
constexpr int spacing = 6;
constexpr int columns = 8;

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
}

void SpaceIconGrid::setSelection(const QString& icon)
{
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
    const int total = columns * tile + (columns - 1) * spacing;
    const int left = std::max(0, (width() - total) / 2);
    return QRect(left + (index % columns) * (tile + spacing), (index / columns) * (tile + spacing), tile, tile);
}

QSize SpaceIconGrid::sizeHint() const
{
    const int rows = int((icons().size() + columns - 1) / columns);
    return QSize(columns * tile + (columns - 1) * spacing, rows * tile + (rows - 1) * spacing);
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
        shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        painter.fillPath(shape, fill);
        if (selected) {
            QColor ring = m_tint;
            ring.setAlphaF(0.5);
            painter.setPen(QPen(ring, 1));
            painter.drawPath(shape);
        }
        SymbolImage::paint(painter, icons()[i], box.adjusted(7.5, 7.5, -7.5, -7.5), selected ? m_tint : secondary);
    }
}

void SpaceIconGrid::mousePressEvent(QMouseEvent* event)
{
    for (int i = 0; i < icons().size(); ++i) {
        if (iconRect(i).contains(event->position().toPoint())) {
            m_selection = icons()[i];
            update();
            emit selectionPicked(m_selection);
            return;
        }
    }
}

} // namespace orlo
