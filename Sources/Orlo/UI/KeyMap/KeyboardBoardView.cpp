/*
 * Draws a keyboard scaled from a single number, the board width, and tells a callback which key
 * the pointer is over. Key unit, cap height, function row height and corner radius all derive from
 * that width and the gap. Painting, hit testing and capRect() share placedCaps(), which recomputes
 * the rectangles on each call, so what is drawn and what reacts to the pointer cannot drift apart.
 * Key states affect only colours and borders, not positions.
 */
#include "Orlo/UI/KeyMap/KeyboardBoardView.h"

#include "Orlo/UI/KeyMap/KeyMapColours.h"
#include "OrloCore/Shortcuts/ChordMap.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace orlo {

KeyboardBoardView::KeyboardBoardView(std::shared_ptr<const KeyboardLayoutSource> layout, qreal width, qreal gap,
                                     QWidget* parent)
    : QWidget(parent)
    , m_layout(std::move(layout))
    , m_width(width)
    , m_gap(gap)
{
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setFixedSize(sizeHint());
}

void KeyboardBoardView::setStates(QHash<PhysicalKey, KeyMapKeyState> states)
{
    if (states == m_states)
        return;
    m_states = std::move(states);
    update();
}

void KeyboardBoardView::setBoardWidth(qreal width)
{
    if (qFuzzyCompare(width, m_width))
        return;
    // The new width must be stored first because sizeHint() computes from it. The explicit
    // update() covers a change too small to alter the rounded-up size.
    m_width = width;
    setFixedSize(sizeHint());
    update();
}

// A full row is 60 units wide, and a standard cap takes 4, so 15 such caps have 14 gaps between
// them. At width 760 and gap 5 the unit is (760 - 70) / 60 = 11.5, which makes a cap 46 high.
qreal KeyboardBoardView::keyUnit() const
{
    return (m_width - 14 * m_gap) / 60;
}

qreal KeyboardBoardView::functionRowHeight() const
{
    // Half a cap's height, but at least 12: a 420 wide board with gap 5 has caps about 23.3 high,
    // so the floor applies.
    return std::max(keyHeight() * 0.5, 12.0);
}

qreal KeyboardBoardView::cornerRadius() const
{
    return std::max(keyHeight() * 0.14, 3.0);
}

QSizeF KeyboardBoardView::boardSize() const
{
    // Counts five full rows, one function row and the five gaps between them: 25 + 230 + 23 = 278
    // at width 760 and gap 5.
    return {m_width, 5 * m_gap + 5 * keyHeight() + functionRowHeight()};
}

QSize KeyboardBoardView::sizeHint() const
{
    const QSizeF size = boardSize();
    return {qCeil(size.width()), qCeil(size.height())};
}

QList<KeyboardBoardView::PlacedCap> KeyboardBoardView::placedCaps() const
{
    QList<PlacedCap> placed;
    const qreal u = keyUnit();
    const qreal h = keyHeight();
    qreal y = 0;
    const QList<QList<KeyCap>>& rows = m_layout->geometry().rows;
    for (int r = 0; r < rows.size(); ++r) {
        // The first cap decides the height of the whole row, while each cap below picks its own
        // height.
        const bool functionRow = !rows.at(r).isEmpty() && rows.at(r).first().isFunctionRow;
        const qreal rowHeight = functionRow ? functionRowHeight() : h;
        QList<qreal> widths;
        qreal rowWidth = 0;
        for (const KeyCap& cap : rows.at(r)) {
            // A wide cap also absorbs the gaps it spans. With unit 11.5 and gap 5, a width of 8
            // gives 92 + 5 = 97, the same as two caps of 46 and the gap between them. Rows
            // totalling 60 units therefore come out equally wide however they are divided, as long
            // as the floor of 8 is not reached.
            const qreal width = std::max(cap.width * u + (cap.width / 4 - 1) * m_gap, 8.0);
            widths << width;
            rowWidth += width;
        }
        rowWidth += std::max<qsizetype>(0, widths.size() - 1) * m_gap;
        // Rows that do not fill the board are centred.
        qreal x = (m_width - rowWidth) / 2;
        for (int c = 0; c < rows.at(r).size(); ++c) {
            const KeyCap& cap = rows.at(r).at(c);
            const qreal capHeight = cap.isFunctionRow ? functionRowHeight() : h;
            // A half-height cap in a full-height row is centred vertically: 46 against 23 moves it
            // down 11.5.
            placed.append({cap, QRectF(x, y + (rowHeight - capHeight) / 2, widths.at(c), capHeight)});
            x += widths.at(c) + m_gap;
        }
        y += rowHeight + m_gap;
    }
    return placed;
}

QRectF KeyboardBoardView::capRect(const PhysicalKey& key) const
{
    for (const PlacedCap& placed : placedCaps()) {
        if (placed.cap.key == key)
            return placed.rect;
    }
    return {};
}

std::optional<QString> KeyboardBoardView::legendText(const PhysicalKey& key) const
{
    return ChordMap::capFace(key, *m_layout);
}

void KeyboardBoardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal radius = cornerRadius();
    for (const PlacedCap& placed : placedCaps()) {
        const std::optional<KeyMapKeyState> state =
            m_states.contains(placed.cap.key) ? std::optional(m_states.value(placed.cap.key)) : std::nullopt;
        QPainterPath shape;
        shape.addRoundedRect(placed.rect, radius, radius);
        painter.fillPath(shape, KeyMapColours::keyFill(state));
        const qreal borderWidth = KeyMapColours::keyBorderWidth(state);
        // A pen paints half its width on either side of the path, so insetting by half keeps the
        // border inside the cap. The corner radius shrinks by the same amount to stay parallel.
        const QRectF inner = placed.rect.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
        painter.setPen(QPen(KeyMapColours::keyBorder(state), borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inner, radius - borderWidth / 2, radius - borderWidth / 2);

        const std::optional<QString> legend = legendText(placed.cap.key);
        if (!legend || legend->isEmpty())
            continue;
        const qreal size = placed.cap.isFunctionRow ? std::max(keyHeight() * 0.22, 6.0) : std::max(keyHeight() * 0.34, 9.0);
        QFont font = KeyMapColours::font(size);
        const QRectF textArea = placed.rect.adjusted(2, 0, -2, 0);
        // One line that may shrink to 0.6 of its size to fit the cap.
        const qreal natural = QFontMetricsF(font).horizontalAdvance(*legend);
        // At size 15.64 in a 42 wide area, text 60 wide scales by 0.7 to 11 pixels, while text 100
        // wide stops at 0.6 and gets 9. The minimum of 1 is there because Qt rejects a pixel size
        // of zero.
        if (natural > textArea.width() && natural > 0)
            font.setPixelSize(std::max(1, qRound(size * std::max(0.6, textArea.width() / natural))));
        painter.setFont(font);
        painter.setPen(state ? KeyMapColours::primaryText(palette()) : KeyMapColours::tertiaryText(palette()));
        painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine, *legend);
    }
}

// Reports changes only, so moving within one cap calls back once. The new key is stored before the
// call, so the callback already sees the current state if it leads back here.
void KeyboardBoardView::hover(std::optional<PhysicalKey> key)
{
    if (key == m_hovered)
        return;
    m_hovered = key;
    if (onHoverKey)
        onHoverKey(key);
}

void KeyboardBoardView::mouseMoveEvent(QMouseEvent* event)
{
    std::optional<PhysicalKey> under;
    for (const PlacedCap& placed : placedCaps()) {
        if (placed.rect.contains(event->position())) {
            under = placed.cap.key;
            break;
        }
    }
    // Over a gap between caps nothing matches, and the empty value clears the hover.
    hover(under);
    QWidget::mouseMoveEvent(event);
}

void KeyboardBoardView::leaveEvent(QEvent* event)
{
    hover(std::nullopt);
    QWidget::leaveEvent(event);
}

} // namespace orlo
