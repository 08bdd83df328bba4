/*
 * Paints one shortcut row directly, without child widgets, and reports the pointer entering or
 * leaving through a callback. The chips are measured first, and the text gets the width they and
 * the padding leave over. That text width is worked out both when the layout asks for a height and
 * when the row is painted, so the two calculations must stay equal or a wrapped note no longer
 * fits its row. Highlighting and dimming only schedule a repaint and leave the size alone.
 */
#include "Orlo/UI/KeyMap/KeyMapRowView.h"

#include "Orlo/UI/KeyMap/KeyMapColours.h"

#include <QPainter>
#include <QPainterPath>

namespace orlo {

namespace {

constexpr qreal paddingX = 7;
constexpr qreal paddingY = 6;
constexpr qreal spacing = 8;
constexpr qreal lineGap = 2;
constexpr qreal chipGap = 3;
constexpr qreal chipPaddingX = 4;
constexpr qreal chipPaddingY = 1;

QFont titleFont() { return KeyMapColours::font(12.5); }
QFont noteFont() { return KeyMapColours::font(11); }
QFont chipFont() { return KeyMapColours::font(10.5); }

// The ordinary tone breaks out to the final return and takes its colour from the palette; the
// other two ignore the palette.
QColor noteColour(Consequence tone, const QPalette& palette)
{
    switch (tone) {
    case Consequence::irreversible: return KeyMapColours::irreversibleNote();
    case Consequence::conditional: return KeyMapColours::orange();
    case Consequence::ordinary: break;
    }
    return KeyMapColours::secondaryText(palette);
}

} // namespace

KeyMapRowView::KeyMapRowView(KeyMapRow row, QWidget* parent)
    : QWidget(parent)
    , m_row(std::move(row))
{
    // A narrower row may wrap its note onto more lines, so the height is declared to depend on the
    // width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_Hover);
}

void KeyMapRowView::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void KeyMapRowView::setLegible(bool legible)
{
    if (legible == m_legible)
        return;
    m_legible = legible;
    update();
}

// Each chip is its text plus padding on both sides, with gaps only between chips: texts 10 and 12
// wide give 18 + 20 + 3 = 41.
qreal KeyMapRowView::chipsWidth() const
{
    const QFontMetricsF metrics(chipFont());
    qreal width = 0;
    for (const QString& chip : m_row.chips)
        width += metrics.horizontalAdvance(chip) + 2 * chipPaddingX;
    // Without chips the gap count would be -1, so it is held at 0.
    return width + std::max<qsizetype>(0, m_row.chips.size() - 1) * chipGap;
}

QRectF KeyMapRowView::noteRect(int width) const
{
    // A 300 wide row with 41 of chips leaves 300 - 14 - 8 - 41 = 237 for text. The floor of 20
    // keeps the wrap width positive in a very narrow row.
    const qreal textWidth = std::max(20.0, width - 2 * paddingX - spacing - chipsWidth());
    if (m_row.note.isEmpty())
        return {};
    return QFontMetricsF(noteFont()).boundingRect(QRectF(0, 0, textWidth, 10000), Qt::TextWordWrap, m_row.note);
}

// The title counts as one line because painting elides it and only the note wraps. The taller of
// the text block and the chips sets the height.
int KeyMapRowView::heightForWidth(int width) const
{
    qreal text = QFontMetricsF(titleFont()).height();
    if (!m_row.note.isEmpty())
        text += lineGap + noteRect(width).height();
    const qreal chips = QFontMetricsF(chipFont()).height() + 2 * chipPaddingY;
    return qCeil(std::max(text, chips) + 2 * paddingY);
}

QSize KeyMapRowView::sizeHint() const
{
    return {300, heightForWidth(300)};
}

QSize KeyMapRowView::minimumSizeHint() const
{
    return {qCeil(chipsWidth() + 2 * paddingX + spacing + 40), heightForWidth(300)};
}

void KeyMapRowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so it fades the background, text and chips alike.
    painter.setOpacity(m_legible ? 1.0 : 0.28);
    if (m_highlighted) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(background, KeyMapColours::withAlpha(Qt::white, 0.1));
    }

    const qreal chips = chipsWidth();
    const qreal textWidth = std::max(20.0, width() - 2 * paddingX - spacing - chips);
    const QFontMetricsF titleMetrics(titleFont());
    painter.setFont(titleFont());
    painter.setPen(KeyMapColours::primaryText(palette()));
    painter.drawText(QRectF(paddingX, paddingY, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                     titleMetrics.elidedText(m_row.title, Qt::ElideRight, textWidth));
    if (!m_row.note.isEmpty()) {
        painter.setFont(noteFont());
        painter.setPen(noteColour(m_row.tone, palette()));
        // The top offset adds up the same parts as heightForWidth(); change them together.
        painter.drawText(QRectF(paddingX, paddingY + titleMetrics.height() + lineGap, textWidth, 10000),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_row.note);
    }

    const QFontMetricsF chipMetrics(chipFont());
    painter.setFont(chipFont());
    // Starting here makes the last chip end exactly at the right padding.
    qreal x = width() - paddingX - chips;
    for (const QString& chip : m_row.chips) {
        const QRectF box(x, paddingY, chipMetrics.horizontalAdvance(chip) + 2 * chipPaddingX,
                         chipMetrics.height() + 2 * chipPaddingY);
        QPainterPath shape;
        shape.addRoundedRect(box, 4, 4);
        painter.fillPath(shape, KeyMapColours::withAlpha(Qt::white, 0.1));
        painter.setPen(KeyMapColours::primaryText(palette()));
        painter.drawText(box, Qt::AlignCenter, chip);
        x += box.width() + chipGap;
    }
}

void KeyMapRowView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (onHoverRow)
        onHoverRow(m_row.id);
}

void KeyMapRowView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (onHoverRow)
        onHoverRow(std::nullopt);
}

} // namespace orlo
