/*
 * Draws a review row by hand, with two real buttons laid over its right side. Each change of the
 * row passes through refresh, which updates tooltips and button visibility, asks the layout for a
 * new height and repaints. The height from sizeHint, the button places from placeButtons and the
 * text drawn by paintEvent rest on the same paddings and fonts, so a change to one of them has to
 * be carried through the others. Clicks reach the owner through two callbacks that can be swapped
 * at any time.
 */
#include "Orlo/UI/Home/ReviewRowView.h"

#include "OrloCore/Foundation/OutsideText.h"

#include "OrloCore/Review/ReviewSizeLabel.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Home/HomePalette.h"
#include "Orlo/UI/Sidebar/PullRequestRowAppearance.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <cmath>

namespace orlo {

namespace {

// Shared by measuring, button placement and painting. Both sides of the row get the padding, so
// the vertical one adds 14 to the height.
constexpr qreal padX = 8;
constexpr qreal padY = 7;
constexpr qreal lineGap = 3;

// One function for each kind of text, so that sizeHint measures with the very font paintEvent
// draws with.
QFont chipFont() { return HomePalette::font(9.5, QFont::Medium, true, 0.5); }
QFont smallFont() { return HomePalette::font(9.5); }
QFont branchFont() { return HomePalette::font(13, QFont::Normal, true); }
QFont secondFont() { return HomePalette::font(12.5); }
QFont sizeFont() { return HomePalette::font(11, QFont::Normal, true); }

} // namespace

ReviewRowView::ReviewRowView(const ReviewRow& row, std::function<void()> onReview,
                             std::function<void(const QString&)> onDismiss, QWidget* parent)
    : QWidget(parent)
    , m_row(row)
    , m_onReview(std::move(onReview))
    , m_onDismiss(std::move(onDismiss))
{
    setObjectName(QStringLiteral("reviewRow"));
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_review = new QPushButton(QStringLiteral("Review"), this);
    m_review->setObjectName(QStringLiteral("reviewButton"));
    m_review->setFont(HomePalette::font(11));
    m_review->setCursor(Qt::PointingHandCursor);
    // The callback is looked up at the click, not captured here, so setActions takes effect
    // without a new connection.
    connect(m_review, &QPushButton::clicked, this, [this] {
        if (m_onReview)
            m_onReview();
    });
    m_notNow = new QPushButton(QStringLiteral("Not now"), this);
    m_notNow->setObjectName(QStringLiteral("notNowButton"));
    m_notNow->setFlat(true);
    m_notNow->setFont(HomePalette::font(11));
    m_notNow->setCursor(Qt::PointingHandCursor);
    PaletteTone::follow(m_notNow, QPalette::ButtonText, ChromeColours::tertiary);
    // The tip is likewise read at the click: after setRow the callback gets the tip of the row now
    // shown. Without a tip nothing is called.
    connect(m_notNow, &QPushButton::clicked, this, [this] {
        if (m_onDismiss && m_row.tipSha)
            m_onDismiss(*m_row.tipSha);
    });
    refresh();
}

void ReviewRowView::setRow(const ReviewRow& row)
{
    // An equal row costs neither a new layout nor a repaint.
    if (row == m_row)
        return;
    m_row = row;
    refresh();
}

// Needs no refresh, as nothing drawn depends on the callbacks.
void ReviewRowView::setActions(std::function<void()> onReview, std::function<void(const QString&)> onDismiss)
{
    m_onReview = std::move(onReview);
    m_onDismiss = std::move(onDismiss);
}

std::optional<QString> ReviewRowView::secondLineOf(const ReviewRow& row)
{
    // A status wins over the title. A pull request with an empty title has no second line, and
    // sizeHint then reserves no height for one.
    if (row.status)
        return row.status;
    if (const PRStatus* pr = row.pullRequest())
        if (!pr->title.isEmpty())
            return pr->title;
    return std::nullopt;
}

QString ReviewRowView::helpText() const
{
    if (const PRStatus* pr = m_row.pullRequest()) {
        const PullRequestRowAppearance look = PullRequestRowAppearance::make(*pr);
        return look.number + QLatin1Char(' ') + OutsideText::line(look.title) + QStringLiteral(" \u2014 ")
            + OutsideText::line(look.range);
    }
    return OutsideText::line(m_row.branch);
}

std::optional<QString> ReviewRowView::sizeText() const
{
    if (!m_row.size)
        return std::nullopt;
    return ReviewSizeLabel::text(*m_row.size);
}

void ReviewRowView::refresh()
{
    PlainText::setToolTip(this, helpText());
    setAccessibleName(OutsideText::line(m_row.branch));
    // Has to come before placeButtons, which leaves room for this button only if it is visible.
    m_notNow->setVisible(m_row.tipSha.has_value());
    PlainText::setToolTip(m_notNow, QStringLiteral("Puts this row down until something new lands on ")
                                        + OutsideText::line(m_row.branch));
    // The second line and the size line may have come or gone, which changes sizeHint, so the
    // layout must ask for it again.
    updateGeometry();
    placeButtons();
    update();
}

QSize ReviewRowView::sizeHint() const
{
    // The first line is as high as the branch text or the chip with its 6 of padding, whichever is
    // more, also for a thread without a chip. With lines of 18, 15 and 13 the sum is 18 + 3 + 15 +
    // 3 + 13 = 52, and the padding makes it 66.
    qreal height = std::max(QFontMetricsF(branchFont()).height(), QFontMetricsF(chipFont()).height() + 6);
    if (secondLine())
        height += lineGap + QFontMetricsF(secondFont()).height();
    if (m_row.size)
        height += lineGap + QFontMetricsF(sizeFont()).height();
    // A row of a single line must still hold the button, which placeButtons sets one below the top
    // padding.
    height = std::max<qreal>(height, m_review->sizeHint().height() + 1);
    return {420, int(std::ceil(height + 2 * padY))};
}

QSize ReviewRowView::minimumSizeHint() const
{
    // Text is elided rather than wrapped, so the height is the same at any width.
    return {200, sizeHint().height()};
}

void ReviewRowView::placeButtons()
{
    const QSize review = m_review->sizeHint();
    const QSize notNow = m_notNow->sizeHint();
    // Works from the right edge to the left. At width 420, with "Not now" 60 wide and "Review" 70,
    // x goes from 412 to 352, then 346, and "Review" starts at 276. When "Not now" is hidden,
    // "Review" takes the right edge itself.
    qreal x = width() - padX;
    const int top = int(padY) + 1;
    // Asks relative to the row, since a row not yet on screen must reserve the room too.
    if (m_notNow->isVisibleTo(this)) {
        x -= notNow.width();
        m_notNow->setGeometry(int(x), top, notNow.width(), review.height());
        x -= 6;
    }
    x -= review.width();
    m_review->setGeometry(int(x), top, review.width(), review.height());
}

void ReviewRowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeButtons();
}

void ReviewRowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    if (m_hovering) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, ChromeColours::withAlpha(ChromeColours::primary(pal), 0.035));
    }
    // The text ends 6 before the "Review" button, so the painting relies on placeButtons having
    // run for the current width.
    const qreal right = m_review->geometry().left() - 6;
    qreal x = padX;
    qreal y = padY;
    const QFontMetricsF branchMetrics(branchFont());
    const qreal headHeight = std::max(branchMetrics.height(), QFontMetricsF(chipFont()).height() + 6);
    const qreal middle = y + headHeight / 2;
    if (const PRStatus* pr = m_row.pullRequest()) {
        const PullRequestRowAppearance look = PullRequestRowAppearance::make(*pr);
        const QColor accent = ChromeColours::systemAccent();
        const QFontMetricsF chipMetrics(chipFont());
        // The 6 and 12 are padding for both sides together: 3 above and below the number, 6 to its
        // left and right. The 6 is the same one that sizeHint adds to the chip's height.
        const QRectF chip(x, middle - (chipMetrics.height() + 6) / 2, chipMetrics.horizontalAdvance(look.number) + 12,
                          chipMetrics.height() + 6);
        QPainterPath chipShape;
        chipShape.addRoundedRect(chip, 4, 4);
        painter.fillPath(chipShape, ChromeColours::withAlpha(accent, 0.16));
        painter.setFont(chipFont());
        painter.setPen(accent);
        painter.drawText(chip, Qt::AlignCenter, look.number);
        x = chip.right() + 8;
        const QFontMetricsF smallMetrics(smallFont());
        painter.setFont(smallFont());
        // x moves on only past what is drawn, so absent checks or ownership leave no gap before
        // the branch.
        if (look.checks && look.checksTint) {
            painter.setPen(HomePalette::tint(*look.checksTint, pal));
            painter.drawText(QPointF(x, middle + smallMetrics.ascent() / 2 - 1), *look.checks);
            x += smallMetrics.horizontalAdvance(*look.checks) + 8;
        }
        if (look.ownership) {
            painter.setPen(ChromeColours::secondary(pal));
            painter.drawText(QPointF(x, middle + smallMetrics.ascent() / 2 - 1), *look.ownership);
            x += smallMetrics.horizontalAdvance(*look.ownership) + 8;
        }
    }
    painter.setFont(branchFont());
    painter.setPen(ChromeColours::primary(pal));
    // The point given is the text's baseline, hence half the ascent below the middle. The floor of
    // 20 keeps the width for eliding positive when the chip, checks and ownership have used up a
    // narrow row.
    painter.drawText(QPointF(x, middle + branchMetrics.ascent() / 2 - 1),
                     branchMetrics.elidedText(OutsideText::line(m_row.branch), Qt::ElideMiddle, std::max<qreal>(20, right - x)));
    y += headHeight;
    if (const std::optional<QString> second = secondLine()) {
        const QFontMetricsF metrics(secondFont());
        y += lineGap;
        painter.setFont(secondFont());
        painter.setPen(ChromeColours::secondary(pal));
        painter.drawText(QPointF(padX, y + metrics.ascent()), metrics.elidedText(OutsideText::line(*second), Qt::ElideRight, right - padX));
        y += metrics.height();
    }
    if (const std::optional<QString> size = sizeText()) {
        const QFontMetricsF metrics(sizeFont());
        y += lineGap;
        painter.setFont(sizeFont());
        painter.setPen(ChromeColours::tertiary(pal));
        painter.drawText(QPointF(padX, y + metrics.ascent()), *size);
    }
}

void ReviewRowView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    update();
}

void ReviewRowView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    update();
}

} // namespace orlo
