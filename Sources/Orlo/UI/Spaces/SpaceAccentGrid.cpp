/*
 * Shows a space's accent choices as one row of swatches and reports the one that is pressed.
 * Layout, painting, presses and tooltips share one order of ids from swatchIds and one geometry
 * from swatchRect, so what is drawn and what is hit agree at any width. Nothing is cached: both
 * are worked out again from the tone table and the current width. A selection set by the owner
 * only repaints, while a press stores the id, repaints and emits selectionPicked.
 */
#include "Orlo/UI/Spaces/SpaceAccentGrid.h"

#include "Orlo/UI/Chrome/SpaceAccent.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace orlo {

namespace {

constexpr int swatch = 22;
constexpr int inset = 3;
// 22 + 2 * 3 = 28 px: the margin around the disc leaves room for the selection ring.
constexpr int cell = swatch + 2 * inset;
constexpr int spacing = 8;
// A column never narrows below this.
constexpr int smallestCell = 10;

// The cell's side for a width and count: its full size where all fit in one
// row, else as wide as the columns share, so none is cut off.
int cellFor(int width, int count)
{
    // The gaps are taken off before the width is shared. With nine swatches, a width of 200 gives
    // (200 - 64) / 9 = 15 px, 400 gives 37 and is cut to 28, and 100 gives 4 and is raised to 10.
    // The inner max keeps a count of zero from dividing by zero.
    return std::clamp((width - (count - 1) * spacing) / std::max(1, count), smallestCell, cell);
}

} // namespace

SpaceAccentGrid::SpaceAccentGrid(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("spaceAccentGrid"));
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Emits nothing, so an owner can push its state in without hearing it back as a pick.
void SpaceAccentGrid::setSelection(const QString& id)
{
    if (m_selection == id)
        return;
    m_selection = id;
    update();
}

QStringList SpaceAccentGrid::swatchIds() const
{
    QStringList ids{QString()};
    for (const SpaceAccent::Tone& tone : SpaceAccent::all())
        ids.append(tone.id);
    return ids;
}

// Centres the row: nine full cells take 9 * 28 + 8 * 8 = 316 px, so a width of 400 leaves 42 px on
// the left. A row wider than the widget starts at 0 rather than at a negative offset.
QRect SpaceAccentGrid::swatchRect(int index) const
{
    const int count = int(swatchIds().size());
    const int side = cellFor(width(), count);
    const int total = count * side + (count - 1) * spacing;
    const int left = std::max(0, (width() - total) / 2);
    return QRect(left + index * (side + spacing), 0, side, side);
}

QSize SpaceAccentGrid::sizeHint() const
{
    const int count = int(swatchIds().size());
    const int width = count * cell + (count - 1) * spacing;
    return QSize(width, heightForWidth(width));
}

// With nine swatches this is 9 * 10 + 64 = 154 px, the narrowest width at which the row still
// fits.
QSize SpaceAccentGrid::minimumSizeHint() const
{
    const int count = int(swatchIds().size());
    const int width = count * smallestCell + (count - 1) * spacing;
    return QSize(width, heightForWidth(width));
}

// There is a single row of square cells, so the height is the cell's side.
int SpaceAccentGrid::heightForWidth(int width) const { return cellFor(width, int(swatchIds().size())); }

void SpaceAccentGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QStringList ids = swatchIds();
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.4);
    for (int i = 0; i < ids.size(); ++i) {
        // The swatch keeps its share of the cell (22 of 28) at any size.
        const QRectF whole = swatchRect(i);
        // The width is a double, so nothing is rounded: a 28 px cell gets a margin of 3, a 14 px
        // cell 1.5.
        const double margin = whole.width() * inset / cell;
        const QRectF box = whole.adjusted(margin, margin, -margin, -margin);
        const bool selected = ids[i] == m_selection;
        // The empty id stands for no accent, which is passed on as nullopt and picks the dashed
        // drawing below.
        const std::optional<QString> id = ids[i].isEmpty() ? std::nullopt : std::optional<QString>(ids[i]);
        const QColor colour = SpaceAccent::colour(id);
        if (id) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(box);
        } else {
            QPen dashed(secondary, 1.5, Qt::CustomDashLine);
            // Qt measures dash patterns in pen widths, so dividing by 1.5 gives dashes and gaps of
            // 2 px.
            dashed.setDashPattern({2 / 1.5, 2 / 1.5});
            painter.setPen(dashed);
            painter.setBrush(Qt::NoBrush);
            // Half the pen's width inwards, so the stroke stays inside the box.
            painter.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
        }
        if (selected) {
            const QColor mark = id ? QColor(Qt::white) : palette().color(QPalette::PlaceholderText);
            const double markMargin = box.width() * 6 / swatch;
            SymbolImage::paint(painter, QStringLiteral("checkmark"), box.adjusted(markMargin, markMargin, -markMargin, -markMargin),
                               mark);
            painter.setPen(QPen(colour, 2));
            painter.setBrush(Qt::NoBrush);
            // The 2 px ring is centred 1 px inside the cell, so its outer edge meets the cell's
            // edge. At full size that leaves 1 px between ring and disc.
            painter.drawEllipse(QRectF(swatchRect(i)).adjusted(1, 1, -1, -1));
        }
    }
}

void SpaceAccentGrid::mousePressEvent(QMouseEvent* event)
{
    const QStringList ids = swatchIds();
    for (int i = 0; i < ids.size(); ++i) {
        // The whole square cell takes the press, not just the disc; a press in the gap between
        // cells does nothing.
        if (swatchRect(i).contains(event->position().toPoint())) {
            // Stored before the signal, so a listener that asks for selection() gets the new id.
            // Pressing the selected swatch emits again.
            m_selection = ids[i];
            update();
            emit selectionPicked(ids[i]);
            return;
        }
    }
}

bool SpaceAccentGrid::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QStringList ids = swatchIds();
        for (int i = 0; i < ids.size(); ++i) {
            if (swatchRect(i).contains(help->pos())) {
                // The default swatch comes first and is not in the tone table, so swatch i is tone
                // i - 1.
                QToolTip::showText(help->globalPos(), i == 0 ? QStringLiteral("Default") : SpaceAccent::all().at(i - 1).name, this);
                return true;
            }
        }
        QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace orlo
