/*
 * Draws one space as a column of header, project cards with their session rows, an optional note
 * and a footer, and turns mouse input on it into overlay actions. setBlock() takes the data and
 * has layOut() compute the rectangles; painting, hover, clicks and tooltips then work from those
 * same rectangles, so what is hit is what was drawn. Selection, drop target and action callbacks
 * belong to the overlay and are read from it when needed. Data must therefore come in through
 * setBlock(), or the boxes no longer match the block.
 */
#include "Orlo/Sky/SkyColumnView.h"

#include "Orlo/Sky/SkyOverlayView.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/SpaceAccent.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Spaces/SpaceDropDelegate.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QToolTip>

namespace orlo {

namespace {

constexpr int columnWidth = SkyOverlayView::columnWidth;
constexpr int sectionGap = 10;
constexpr int cardGap = 12;
constexpr int rowGap = 4;
// Also the least height the header's content gets, and the height of the footer.
constexpr int menuSide = 20;

// layOut() measures and paintEvent() draws with fonts made here; a size changed in one of them has
// to change in the other, or text no longer fits its box.
QFont skyFont(int pixels, QFont::Weight weight = QFont::Normal, bool monospaced = false)
{
    QFont f;
    if (monospaced)
        f.setFamily(QStringLiteral("monospace"));
    f.setStyleHint(monospaced ? QFont::Monospace : QFont::AnyStyle);
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

int lineHeight(const QFont& f) { return QFontMetrics(f).height(); }

// A free function has no tr() of its own, so the class's is named to keep the text in its
// translation context.
QString gripTip() { return SkyColumnView::tr("Drag the column to reorder"); }

// A rounded box, filled and edged, as a picture made once per size and
// colours: a full view draws forty-eight cards and two hundred rows, whose
// antialiased outlines would otherwise be rasterised on every paint.
QPixmap roundedBox(QSize size, qreal radius, const QColor& fill, const QColor& edge, qreal ratio)
{
    // The key holds all that affects the picture. A new parameter must be added to it, or the
    // cache would hand back a box drawn with other values.
    const QString key = QStringLiteral("sky-box:%1x%2:%3:%4:%5:%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(fill.rgba(), 0, 16)
                            .arg(edge.rgba(), 0, 16)
                            .arg(ratio);
    QPixmap box;
    if (QPixmapCache::find(key, &box))
        return box;
    // The pixmap is allocated in device pixels but painted in logical ones: 100 × 20 at a ratio of
    // 1.5 makes 150 × 30.
    box = QPixmap((QSizeF(size) * ratio).toSize());
    box.setDevicePixelRatio(ratio);
    box.fill(Qt::transparent);
    QPainter painter(&box);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel inwards, so that the 1-pixel edge falls within the picture instead of being cut
    // in half by its border.
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    // Painting has to end before the pixmap is shared with the cache.
    painter.end();
    QPixmapCache::insert(key, box);
    return box;
}

// A symbol at a size and colour, drawn once.
QPixmap symbol(const QString& name, int side, const QColor& colour, qreal ratio)
{
    const QString key = QStringLiteral("sky-symbol:%1:%2:%3:%4").arg(name).arg(side).arg(colour.rgba(), 0, 16).arg(ratio);
    QPixmap picture;
    if (QPixmapCache::find(key, &picture))
        return picture;
    // The size is rounded to whole device pixels, so a side of 10 at a ratio of 1.25 gives 13.
    picture = QPixmap(QSize(side, side) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    SymbolImage::paint(painter, name, QRectF(0, 0, side, side), colour);
    painter.end();
    QPixmapCache::insert(key, picture);
    return picture;
}

} // namespace

SkyColumnView::SkyColumnView(SkyOverlayView* overlay, QWidget* parent) : QWidget(parent), m_overlay(overlay)
{
    setObjectName(QStringLiteral("skyColumn"));
    // Without tracking, move events would arrive only while a button is held, and hovering over
    // rows would go unnoticed.
    setMouseTracking(true);
    setAcceptDrops(true);
}

void SkyColumnView::setBlock(const SkySpaceBlock& block)
{
    // The drop delegate and its callbacks are tied to one space id, so a new id needs a new
    // delegate, while fresh data for the same space keeps the present one. The second test covers
    // the first call, when there is no delegate yet.
    const bool newSpace = block.spaceId != m_block.spaceId || !m_drop;
    m_block = block;
    if (newSpace) {
        delete m_drop;
        m_drop = new SpaceDropDelegate(this, block.spaceId, SpaceDropDelegate::Axis::horizontal);
        // The callbacks hold a guarded pointer and their own copy of the id, so they neither reach
        // a destroyed overlay nor depend on m_block, which later calls overwrite.
        QPointer<SkyOverlayView> overlay(m_overlay);
        const QString spaceId = block.spaceId;
        m_drop->onHover = [overlay, spaceId](bool placeBefore) {
            if (overlay)
                overlay->dropHovered(spaceId, placeBefore);
        };
        m_drop->onExit = [overlay, spaceId] {
            if (overlay)
                overlay->dropExited(spaceId);
        };
        m_drop->onMove = [overlay](const QString& draggedId, const QString& targetId, bool placeBefore) {
            if (overlay)
                overlay->dropped(draggedId, targetId, placeBefore);
        };
    }
    setObjectName(QStringLiteral("skyColumn:") + block.spaceId);
    // Has to run after m_block is replaced and before the repaint, which pairs the block's cards
    // with the new boxes by index.
    layOut();
    updateGeometry();
    update();
}

QColor SkyColumnView::accent() const { return SpaceAccent::colour(m_block.accentId); }

// Walks down the column with y as the top of the next part and stores each box in widget
// coordinates. m_rows is one flat list across all cards, in the block's order, which paintEvent()
// relies on.
void SkyColumnView::layOut()
{
    m_cards.clear();
    m_rows.clear();
    int nameLines = lineHeight(skyFont(13, QFont::DemiBold));
    if (m_block.identityLabel)
        nameLines += 1 + lineHeight(skyFont(10, QFont::Normal, true));
    // With a 17-pixel name line and no label this is max(20, 17) + 10 = 30; a 13-pixel label makes
    // it 31 + 10 = 41.
    const int headerHeight = std::max(menuSide, nameLines) + 10;
    m_header = QRect(0, 0, columnWidth, headerHeight);
    m_headerMenu = QRect(columnWidth - 8 - menuSide, (headerHeight - menuSide) / 2, menuSide, menuSide);
    int y = headerHeight + sectionGap;

    const int cardName = lineHeight(skyFont(13, QFont::DemiBold));
    const int rowHeight = std::max(lineHeight(skyFont(12)), 6) + 10;
    bool firstCard = true;
    for (const SkyProjectCard& card : m_block.cards) {
        if (!firstCard)
            y += cardGap;
        firstCard = false;
        const int top = y;
        int inner = top + 10;
        const QRect name(10 + 8, inner, columnWidth - 20 - 16, cardName);
        inner += cardName + 2;
        for (const SkySessionRow& row : card.rows) {
            inner += rowGap;
            m_rows.append({row.panelId, QRect(10, inner, columnWidth - 20, rowHeight)});
            inner += rowHeight;
        }
        // With a 17-pixel name and two 25-pixel rows, inner reaches top + 10 + 19 + 2 × 29 = top +
        // 87, and the bottom padding makes the card 97 tall.
        y = inner + 10;
        m_cards.append({QRect(0, top, columnWidth, y - top), name});
    }
    if (m_block.isQuiet()) {
        if (!m_block.cards.isEmpty())
            y += cardGap;
        m_note = QRect(10, y, columnWidth - 20, lineHeight(skyFont(12)));
        // QRect::bottom() is the last row of pixels inside the box, so the next free one is a
        // pixel further; the same holds for m_height below.
        y = m_note.bottom() + 1;
    } else {
        // A null rectangle tells paintEvent() that there is no note, and clears the one left by an
        // earlier block.
        m_note = QRect();
    }
    y += sectionGap;
    m_footer = QRect(0, y, columnWidth, menuSide);
    m_grip = QRect(8, y + (menuSide - 10) / 2, 10, 10);
    m_footerMenu = QRect(columnWidth - 8 - menuSide, y, menuSide, menuSide);
    m_height = m_footer.bottom() + 1;
}

std::optional<QRect> SkyColumnView::rowRect(const QString& panelId) const
{
    for (const RowBox& row : m_rows) {
        if (row.panelId == panelId)
            return row.rect;
    }
    return std::nullopt;
}

// The gaps between rows, and a card's name, belong to no row and give nothing.
std::optional<QString> SkyColumnView::rowAt(const QPoint& point) const
{
    for (const RowBox& row : m_rows) {
        if (row.rect.contains(point))
            return row.panelId;
    }
    return std::nullopt;
}

// A quiet column either has no cards at all or has cards with nothing running, and the wording
// tells the two apart.
QString SkyColumnView::noteText() const
{
    if (!m_block.isQuiet())
        return {};
    return m_block.cards.isEmpty() ? tr("No projects yet") : tr("Nothing running");
}

void SkyColumnView::paintEvent(QPaintEvent* event)
{
    // What lies outside the area asked for is not drawn at all: a step of
    // the highlight repaints two rows.
    const QRect area = event->rect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = accent();
    const QColor primary = ChromeColours::primary(palette());
    const QColor secondary = ChromeColours::secondary(palette());
    const QColor tertiary = ChromeColours::tertiary(palette());
    const qreal ratio = devicePixelRatioF();
    const auto selectionBox = [&](const QRect& box) {
        painter.drawPixmap(box.topLeft(), roundedBox(box.size(), 7, ChromeColours::withAlpha(tint, 0.16),
                                                     ChromeColours::withAlpha(tint, 0.35), ratio));
    };

    // The header: the active space tinted and bordered in its accent.
    if (m_block.isActive && area.intersects(m_header))
        selectionBox(m_header);
    const QRect icon(8, (m_header.height() - 12) / 2, 12, 12);
    painter.drawPixmap(icon.topLeft(), symbol(m_block.icon, icon.width(), tint, ratio));
    // The icon covers 8 to 19, as right() is inclusive, so the text starts at 27. The width below
    // ends it 4 pixels before the menu button.
    const int textLeft = icon.right() + 1 + 7;
    const int textWidth = m_headerMenu.left() - 4 - textLeft;
    const QFont nameFont = skyFont(13, QFont::DemiBold);
    const QFont labelFont = skyFont(10, QFont::Normal, true);
    // The same sum as in layOut(); if the two drift apart, the text is no longer centred in the
    // header.
    int nameHeight = lineHeight(nameFont) + (m_block.identityLabel ? 1 + lineHeight(labelFont) : 0);
    int ty = (m_header.height() - nameHeight) / 2;
    painter.setFont(nameFont);
    painter.setPen(tint);
    painter.drawText(QRect(textLeft, ty, textWidth, lineHeight(nameFont)), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(nameFont).elidedText(m_block.name, Qt::ElideRight, textWidth));
    if (m_block.identityLabel) {
        ty += lineHeight(nameFont) + 1;
        painter.setFont(labelFont);
        painter.setPen(secondary);
        painter.drawText(QRect(textLeft, ty, textWidth, lineHeight(labelFont)), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(labelFont).elidedText(*m_block.identityLabel, Qt::ElideRight, textWidth));
    }
    // The symbol is 11 wide in a 20-wide button, which leaves 4.5 on each side.
    for (const QRect& menu : {m_headerMenu, m_footerMenu})
        painter.drawPixmap(QRectF(menu).topLeft() + QPointF(4.5, 4.5), symbol(QStringLiteral("ellipsis"), menuSide - 9, tertiary, ratio));

    // The cards and their rows.
    const std::optional<QString>& selected = m_overlay->selectedPanelId();
    const QFontMetrics nameMetrics(nameFont);
    const QFont rowFont = skyFont(12);
    const QFontMetrics rowMetrics(rowFont);
    const QFont forkFont = skyFont(9);
    const QFontMetrics forkMetrics(forkFont);
    // Index into the flat m_rows across all cards. It has to move past undrawn rows as well: after
    // a skipped card with three rows, the next card's first row is at 3.
    qsizetype rowIndex = 0;
    for (qsizetype c = 0; c < m_block.cards.size() && c < m_cards.size(); ++c) {
        const SkyProjectCard& card = m_block.cards.at(c);
        const CardBox& box = m_cards.at(c);
        if (!area.intersects(box.rect)) {
            rowIndex += card.rows.size();
            continue;
        }
        painter.drawPixmap(box.rect.topLeft(), roundedBox(box.rect.size(), 12, ChromeColours::withAlpha(primary, 0.05),
                                                          ChromeColours::withAlpha(primary, 0.08), ratio));
        painter.setFont(nameFont);
        painter.setPen(primary);
        painter.drawText(box.nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(card.name, Qt::ElideRight, box.nameRect.width()));
        for (const SkySessionRow& row : card.rows) {
            if (rowIndex >= m_rows.size())
                break;
            // Advanced before the area test, so that a row outside the area still uses up its
            // index.
            const QRect r = m_rows.at(rowIndex++).rect;
            if (!area.intersects(r))
                continue;
            if (selected && *selected == row.panelId)
                selectionBox(r);
            int x = r.left() + 8;
            // Integer centring gives top + 12 for a 25-pixel row whose middle is at 12.5; the half
            // pixel added to the dot and symbol makes up for that.
            const int cy = r.center().y();
            painter.setPen(Qt::NoPen);
            painter.setBrush(row.needsAttention ? ChromeColours::orange() : QColor(48, 209, 88));
            painter.drawEllipse(QRectF(x, cy - 3 + 0.5, 6, 6));
            x += 6 + 8;
            painter.drawPixmap(QPointF(x, cy - 5 + 0.5), symbol(row.agentSymbol, 10, secondary, ratio));
            x += 10 + 8;
            QString forks;
            int forkWidth = 0;
            // A count of zero draws nothing and leaves the whole width to the label. Otherwise
            // room is kept for the number, a gap of 2, the 9-wide arrow and a gap of 8.
            if (row.forkCount >= 1) {
                forks = QString::number(row.forkCount);
                forkWidth = forkMetrics.horizontalAdvance(forks) + 2 + 9 + 8;
            }
            const int labelWidth = r.right() - 8 - forkWidth - x;
            painter.setFont(rowFont);
            painter.setPen(primary);
            painter.drawText(QRect(x, r.top(), labelWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             rowMetrics.elidedText(row.label, Qt::ElideRight, labelWidth));
            if (!forks.isEmpty()) {
                // The count follows the label's text, not the row's edge: with 120 pixels
                // available, a 50-pixel label puts it at x + 58, and a 200-pixel one, cut to fit,
                // at x + 128.
                const int fx = x + std::min(labelWidth, rowMetrics.horizontalAdvance(row.label)) + 8;
                painter.setFont(forkFont);
                painter.setPen(tertiary);
                const int numberWidth = forkMetrics.horizontalAdvance(forks);
                painter.drawText(QRect(fx, r.top(), numberWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter, forks);
                painter.drawPixmap(QPointF(fx + numberWidth + 2, cy - 4.5),
                                   symbol(QStringLiteral("arrow.turn.down.right"), 9, tertiary, ratio));
            }
        }
    }
    if (!m_note.isNull()) {
        painter.setFont(skyFont(12));
        painter.setPen(tertiary);
        painter.drawText(m_note, Qt::AlignLeft | Qt::AlignVCenter, noteText());
    }
    painter.drawPixmap(m_grip.topLeft(),
                       symbol(QStringLiteral("arrow.up.and.down.and.arrow.left.and.right"), m_grip.width(), tertiary, ratio));

    // Where a dragged column would land.
    const std::optional<SpaceDropIndicator>& drop = m_overlay->dropTarget();
    if (drop && drop->spaceId == m_block.spaceId) {
        QPainterPath bar;
        // The bar is 3 wide and stands at the left edge for a drop before this column, at the
        // right edge for one after it.
        bar.addRoundedRect(QRectF(drop->placeBefore ? 0 : this->width() - 3, 0, 3, height()), 1.5, 1.5);
        painter.fillPath(bar, ChromeColours::withAlpha(secondary, 0.7 * secondary.alphaF()));
    }
}

// Only notes where a left press began; the click takes effect on release, because the press may
// still turn into a drag.
void SkyColumnView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        m_pressAt = event->position().toPoint();
}

void SkyColumnView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // Below the platform's drag distance the press still counts as a click, so a slightly unsteady
    // hand does not start a drag.
    if (m_pressAt && (event->buttons() & Qt::LeftButton) && !m_dragging
        && (at - *m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        // The whole column drags as its space's id.
        m_dragging = true;
        const QString spaceId = m_block.spaceId;
        const QString name = m_block.name;
        // Forgetting the press here keeps a release that follows the drag from counting as a click
        // on a row or the header.
        m_pressAt.reset();
        SpaceDropDelegate::startDrag(this, spaceId, name);
        m_dragging = false;
        return;
    }
    const std::optional<QString> row = rowAt(at);
    // The callback runs when the pointer enters another row, not on each move. Moving into a gap
    // clears m_hovered without a call, so coming back to the same row is reported again.
    if (row != m_hovered) {
        m_hovered = row;
        if (row && m_overlay->actions().onHover)
            m_overlay->actions().onHover(*row);
    }
}

void SkyColumnView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovered.reset();
}

void SkyColumnView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Other buttons never set m_pressAt, and a drag has cleared it, so neither gets past this
    // point.
    if (!m_pressAt || event->button() != Qt::LeftButton)
        return;
    m_pressAt.reset();
    // The hit test uses the release point. Menus come first because the header's menu button lies
    // inside the header, which would otherwise take the click as a switch of space.
    const QPoint at = event->position().toPoint();
    const SkyOverlayView::Actions& actions = m_overlay->actions();
    for (const QRect& menu : menuRects()) {
        if (menu.contains(at)) {
            QMenu* popup = m_overlay->makeSpaceMenu(m_block, this);
            // popup() returns at once while the menu stays open, so the menu has to delete itself
            // when it closes.
            popup->setAttribute(Qt::WA_DeleteOnClose);
            popup->popup(mapToGlobal(menu.bottomLeft()));
            return;
        }
    }
    if (const std::optional<QString> row = rowAt(at)) {
        if (actions.onCommit)
            actions.onCommit(*row);
        return;
    }
    if (m_header.contains(at)) {
        if (actions.onSwitchToSpace)
            actions.onSwitchToSpace(m_block.spaceId);
        return;
    }
    // Between the column's parts is the backdrop.
    if (actions.onCancel)
        actions.onCancel();
}

bool SkyColumnView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // The 10-pixel grip is widened by 4 on each side, so the tip answers over an 18-pixel
        // square.
        if (m_grip.adjusted(-4, -4, 4, 4).contains(help->pos()))
            QToolTip::showText(help->globalPos(), gripTip(), this, m_grip);
        else
            QToolTip::hideText();
        // Reports the tooltip event as handled in both cases, so it is not passed on for default
        // handling.
        return true;
    }
    return QWidget::event(event);
}

} // namespace orlo
