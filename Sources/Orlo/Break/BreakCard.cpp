/*
 * Draws a small fixed-width card for one inbox row and turns clicks into a jump or a dismissal.
 * The constructor breaks the reason into lines and fixes the height from them; paintEvent then
 * walks down the same spacings, so a change to one has to be made in the other. Whether the row
 * has a session id decides three things together: the pointing cursor, the hint line and whether a
 * click jumps.
 */
#include "Orlo/Break/BreakCard.h"

#include "OrloCore/Overlays/BreakField.h"
#include "Orlo/Break/BreakLook.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace orlo {

namespace {

constexpr int padding = 11;
constexpr int lineGap = 4;
constexpr int closeSide = 16;

QFont titleFont() { return BreakLook::font(11, QFont::DemiBold); }
QFont reasonFont() { return BreakLook::font(12); }
QFont hintFont() { return BreakLook::font(10); }

QString jumpHint() { return BreakCard::tr("\u21B5 jump to panel"); }

} // namespace

BreakCard::BreakCard(InboxRow row, std::function<void()> onJump, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), m_row(std::move(row)), m_onJump(std::move(onJump)), m_onDismiss(std::move(onDismiss))
{
    setObjectName(QStringLiteral("breakCard"));
    // Keeps clicks on the card from also reaching the widget beneath it.
    setAttribute(Qt::WA_NoMousePropagation);
    setAccessibleName(title() + QStringLiteral(": ") + reason());
    if (m_row.sessionId)
        setCursor(Qt::PointingHandCursor);
    // Must come before setFixedSize, which uses the height worked out here.
    layOut();
    setFixedSize(cardWidth, m_height);
}

QString BreakCard::title() const { return BreakField::cardTitle(m_row); }

// A missing detail and an empty one both give the general sentence, so the card has text to lay
// out.
QString BreakCard::reason() const
{
    if (m_row.detail && !m_row.detail->isEmpty())
        return *m_row.detail;
    return tr("Waiting on an answer from you.");
}

// Centred on the title's line, not on the card. With a title height of 20 the top is 11 + (20 -
// 16) / 2 = 13.
QRect BreakCard::closeButtonRect() const
{
    const int titleHeight = QFontMetrics(titleFont()).height();
    return QRect(cardWidth - padding - closeSide, padding + (titleHeight - closeSide) / 2, closeSide, closeSide);
}

QSize BreakCard::sizeHint() const { return QSize(cardWidth, m_height); }

void BreakCard::layOut()
{
    // The reason wraps at the card's inner width and stops after three
    // lines; the third is cut with an ellipsis when text remains.
    const int width = cardWidth - 2 * padding;
    const QFont font = reasonFont();
    const QFontMetrics metrics(font);
    const QString text = reason();
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    m_reasonLines.clear();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (m_reasonLines.size() == maximumReasonLines - 1) {
            // The last permitted line takes all the remaining text, with line breaks and runs of
            // spaces folded into single spaces, and leaves the cutting to elidedText. Text that
            // fits the width stays whole.
            const QString rest = text.mid(line.textStart()).simplified();
            m_reasonLines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        m_reasonLines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // With a title height of 14, two reason lines of 15 and a hint of 12, this gives 11 + 14 + 4 +
    // 30 = 59, then 4 + 12 more for the hint, and 86 with the bottom padding.
    int height = padding + QFontMetrics(titleFont()).height() + lineGap + int(m_reasonLines.size()) * metrics.lineSpacing();
    if (m_row.sessionId)
        height += lineGap + QFontMetrics(hintFont()).height();
    m_height = height + padding;
}

void BreakCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = BreakLook::colour(BreakField::accent(m_row.kind));
    // Inset by half a pixel so that the one-pixel outline falls on whole pixels and is not cut off
    // at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    painter.fillPath(shape, BreakLook::material(palette()));
    // The edge bar at the leading edge, inset from top and bottom.
    QPainterPath bar;
    bar.addRoundedRect(QRectF(0.5, 6, 3, height() - 12), 1.5, 1.5);
    painter.fillPath(bar, accent);
    painter.setPen(QPen(ChromeColours::withAlpha(accent, 0.45), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    int y = padding;
    const int width = cardWidth - 2 * padding;
    painter.setFont(titleFont());
    painter.setPen(accent);
    const QFontMetrics titleMetrics(titleFont());
    const QRect close = closeButtonRect();
    // The title ends 4 pixels before the close button and is elided there, so the two never
    // overlap.
    painter.drawText(QRect(padding, y, close.left() - 4 - padding, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title(), Qt::ElideRight, close.left() - 4 - padding));
    // The cross is drawn in the middle 8 pixels, while the whole 16-pixel square takes the click.
    SymbolImage::paint(painter, QStringLiteral("xmark"), QRectF(close).adjusted(4, 4, -4, -4),
                       ChromeColours::tertiary(palette()));
    y += titleMetrics.height() + lineGap;

    painter.setFont(reasonFont());
    painter.setPen(ChromeColours::primary(palette()));
    const QFontMetrics reasonMetrics(reasonFont());
    for (const QString& line : m_reasonLines) {
        painter.drawText(QRect(padding, y, width, reasonMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += reasonMetrics.lineSpacing();
    }
    if (m_row.sessionId) {
        y += lineGap;
        painter.setFont(hintFont());
        painter.setPen(ChromeColours::secondary(palette()));
        painter.drawText(QRect(padding, y, width, QFontMetrics(hintFont()).height()), Qt::AlignLeft | Qt::AlignVCenter,
                         jumpHint());
    }
}

void BreakCard::mousePressEvent(QMouseEvent* event)
{
    // Remembered for the release, which acts on where the press began.
    m_pressedClose = closeButtonRect().contains(event->position().toPoint());
    event->accept();
}

void BreakCard::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!rect().contains(event->position().toPoint()))
        return;
    // A press on the cross dismisses only if it is also released there; sliding off cancels it and
    // does not jump. A press elsewhere jumps wherever on the card it is released, the cross
    // included. The callbacks come last, so no member is used after them.
    if (m_pressedClose) {
        if (closeButtonRect().contains(event->position().toPoint()) && m_onDismiss)
            m_onDismiss();
        return;
    }
    if (m_row.sessionId && m_onJump)
        m_onJump();
}

} // namespace orlo
