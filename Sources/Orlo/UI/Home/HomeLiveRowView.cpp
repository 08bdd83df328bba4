/*
 * Draws one live row by hand and turns clicks on it into a callback. The row's data is the source:
 * painting, measuring and the tooltips derive the look from it again when needed, so a new row
 * only has to be stored and a repaint asked for. Showing the widget or changing its row decides
 * whether a timer runs; each tick changes the dot's opacity and repaints just that corner.
 * Painting also records where the fork mark landed, which the tooltip handling reads later.
 * Measuring and painting add up the same line heights and must change together.
 */
#include "Orlo/UI/Home/HomeLiveRowView.h"

#include "OrloCore/Foundation/OutsideText.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Home/HomeLiveRowAppearance.h"
#include "Orlo/UI/Home/HomePalette.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

namespace orlo {

namespace {

// These distances are shared by heightFor, dotRect and paintEvent. The text column starts at padX
// + dotSide + gap, which is 10 + 7 + 10 = 27.
constexpr qreal padX = 10;
constexpr qreal padY = 6;
constexpr qreal dotSide = 7;
constexpr qreal gap = 10;
constexpr qreal meterWidth = 42;
constexpr qreal meterHeight = 4;
// One breath: 1.2 s from full to faint, 1.2 s back.
constexpr double breathSeconds = 1.2;
constexpr qreal faint = 0.35;

QFont labelFont() { return HomePalette::font(13.5, QFont::Medium); }
QFont activityFont() { return HomePalette::font(12.5); }
QFont metaFont() { return HomePalette::font(11, QFont::Normal, true); }

QString keyHint()
{
    return QStringLiteral("Ctrl+Shift+Enter");
}

} // namespace

HomeLiveRowView::HomeLiveRowView(const LiveRow& row, std::function<void()> onFocus, QWidget* parent)
    : QWidget(parent)
    , m_row(row)
    , m_onFocus(std::move(onFocus))
{
    setObjectName(QStringLiteral("homeLiveRow"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The height is fixed to what sizeHint says, so a row whose lines change has to call
    // updateGeometry to get a new one.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // 30 repaints a second at most.
    m_breath.setInterval(33);
    // A coarse timer may drift by some percent of its interval, which would make the fade uneven.
    // The timer is only set up here; followTint starts it.
    m_breath.setTimerType(Qt::PreciseTimer);
    connect(&m_breath, &QTimer::timeout, this, &HomeLiveRowView::breathe);
    setToolTip(HomeLiveRowAppearance::make(m_row).help);
    setAccessibleName(OutsideText::line(m_row.label));
}

void HomeLiveRowView::setRow(const LiveRow& row)
{
    if (row == m_row)
        return;
    // The activity line is left out while idle, so the tint can change the height as well as the
    // activity coming or going. A different activity text alone does not, since it is cut to one
    // line.
    const bool heightChanges = row.activity.has_value() != m_row.activity.has_value() || row.tint != m_row.tint;
    m_row = row;
    setToolTip(HomeLiveRowAppearance::make(m_row).help);
    setAccessibleName(OutsideText::line(m_row.label));
    // Must follow the assignment to m_row, which followTint reads to decide whether the dot
    // breathes.
    followTint();
    if (heightChanges)
        updateGeometry();
    update();
}

QString HomeLiveRowView::forkTooltip() const
{
    return QString::number(m_row.forkCount) + QStringLiteral(" subagent") + (m_row.forkCount == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" forked from this session");
}

// paintEvent builds these same strings on its own in the same order, so a change to one has to be
// made in the other. An idle row with 330 seconds elapsed gives "idle · 5m".
QStringList HomeLiveRowView::metaItems() const
{
    const HomeLiveRowAppearance look = HomeLiveRowAppearance::make(m_row);
    QStringList items;
    if (m_row.model)
        items.append(*m_row.model);
    if (look.showsMeter)
        items.append(QString::number(*m_row.contextRemaining) + QStringLiteral("% left"));
    if (m_row.elapsed)
        items.append((look.isIdle ? QStringLiteral("idle \u00b7 ") : QString()) + HomeLiveRowAppearance::shortElapsed(*m_row.elapsed));
    if (m_row.forkCount >= 1)
        items.append(QStringLiteral("\u21b3") + QString::number(m_row.forkCount));
    return items;
}

QRect HomeLiveRowView::dotRect() const
{
    // One pixel wider than the dot on each side, so its smoothed edge is repainted too: the dot at
    // 10, 11 with side 7 gives 9, 10 with side 9.
    return QRectF(padX - 1, padY + 5 - 1, dotSide + 2, dotSide + 2).toAlignedRect();
}

int HomeLiveRowView::heightFor(const LiveRow& row)
{
    const HomeLiveRowAppearance look = HomeLiveRowAppearance::make(row);
    qreal height = QFontMetricsF(labelFont()).height();
    if (row.activity && !look.isIdle)
        height += 2 + QFontMetricsF(activityFont()).height();
    // The two 2s are the space paintEvent leaves above the meta line with its step of 4. The meta
    // line's height is counted even when the row has nothing to put in it.
    height += 2 + 2 + QFontMetricsF(metaFont()).height();
    return int(std::ceil(height + 2 * padY));
}

QSize HomeLiveRowView::sizeHint() const
{
    return {420, heightFor(m_row)};
}

QSize HomeLiveRowView::minimumSizeHint() const
{
    return {160, sizeHint().height()};
}

// Starts or stops the breathing only when the wanted state differs from the timer's, so a row
// updated while working keeps its rhythm. The clock restarts with the timer, so a new breath
// begins at full opacity.
void HomeLiveRowView::followTint()
{
    const HomeLiveRowAppearance look = HomeLiveRowAppearance::make(m_row);
    const bool breathes = look.isWorking && m_pulsing && isVisible();
    if (breathes && !m_breath.isActive()) {
        m_breathClock.start();
        m_breath.start();
    } else if (!breathes && m_breath.isActive()) {
        m_breath.stop();
        // Back to full opacity once.
        m_dotOpacity = 1.0;
        update(dotRect());
    }
}

void HomeLiveRowView::breathe()
{
    // t runs from 0 to 2 over a whole breath of 2.4 s. At 3.0 s, 0.6 s into the second breath, t
    // is 0.5, eased is 0.5 and the opacity is 1 - 0.65 * 0.5 = 0.675.
    const double t = std::fmod(m_breathClock.elapsed() / 1000.0, 2 * breathSeconds) / breathSeconds;
    // Ease in and out: full at 0, faint at 1, full again at 2.
    const double leg = t <= 1 ? t : 2 - t;
    const double eased = 0.5 - 0.5 * std::cos(leg * M_PI);
    const qreal opacity = 1.0 - (1.0 - faint) * eased;
    // Steps too small to matter cost no repaint, mostly near full and faint where the curve is
    // flat. m_dotOpacity keeps the last drawn value, so small steps add up until they pass the
    // limit.
    if (std::abs(opacity - m_dotOpacity) < 0.004)
        return;
    m_dotOpacity = opacity;
    ++m_breathRepaints;
    update(dotRect());
}

void HomeLiveRowView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_pulsing = true;
    followTint();
}

void HomeLiveRowView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden row needs no ticks; showEvent starts them again through followTint if the agent is
    // still working.
    m_breath.stop();
}

void HomeLiveRowView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const HomeLiveRowAppearance look = HomeLiveRowAppearance::make(m_row);
    const QColor tint = HomePalette::tint(m_row.tint, pal);
    const QRectF bounds = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, 7, 7);
    // Waiting on the user wins over hovering, so such a row keeps its tinted background under the
    // pointer.
    if (look.wantsYou)
        painter.fillPath(shape, ChromeColours::withAlpha(tint, 0.11));
    else if (m_hovering)
        painter.fillPath(shape, ChromeColours::withAlpha(ChromeColours::primary(pal), 0.035));
    if (look.wantsYou) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(0, 0, 2, height()), 1, 1);
        painter.fillPath(bar, tint);
    }
    // The dot.
    painter.save();
    painter.setOpacity(m_dotOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawEllipse(QRectF(padX, padY + 5, dotSide, dotSide));
    painter.restore();
    // Only the dot asked for a repaint: nothing else changed.
    if (dotRect().contains(event->rect()))
        return;

    const qreal left = padX + dotSide + gap;
    const QString hint = keyHint();
    const QFontMetricsF metaMetrics(metaFont());
    const qreal hintWidth = metaMetrics.horizontalAdvance(hint);
    // Room for the hint is taken off whether or not it shows, so the title and activity are not
    // cut differently when the pointer enters.
    const qreal right = width() - padX - hintWidth - 6;
    const qreal textWidth = std::max<qreal>(20, right - left);
    qreal y = padY;
    const QFontMetricsF labelMetrics(labelFont());
    painter.setFont(labelFont());
    painter.setPen(ChromeColours::primary(pal));
    // Cutting in the middle keeps both the start and the end of a long title readable.
    painter.drawText(QPointF(left, y + labelMetrics.ascent()), labelMetrics.elidedText(OutsideText::line(m_row.label), Qt::ElideMiddle, textWidth));
    y += labelMetrics.height();
    if (m_row.activity && !look.isIdle) {
        const QFontMetricsF metrics(activityFont());
        y += 2;
        painter.setFont(activityFont());
        painter.setPen(look.wantsYou ? tint : ChromeColours::secondary(pal));
        painter.drawText(QPointF(left, y + metrics.ascent()), metrics.elidedText(OutsideText::line(*m_row.activity), Qt::ElideRight, textWidth));
        y += metrics.height();
    }
    // The meta line.
    y += 4;
    painter.setFont(metaFont());
    qreal x = left;
    const qreal baseline = y + metaMetrics.ascent();
    const qreal middle = y + metaMetrics.height() / 2;
    // Draws one item and moves x past it with a gap of 8, so an item that is absent leaves no hole
    // in the line.
    const auto text = [&](const QString& s, const QColor& colour) {
        painter.setPen(colour);
        painter.drawText(QPointF(x, baseline), s);
        x += metaMetrics.horizontalAdvance(s) + 8;
    };
    const QColor tertiary = ChromeColours::tertiary(pal);
    if (m_row.model)
        text(*m_row.model, tertiary);
    if (look.showsMeter) {
        const QColor fill = look.isLowContext ? ChromeColours::orange() : HomePalette::green();
        QPainterPath track;
        track.addRoundedRect(QRectF(x, middle - meterHeight / 2, meterWidth, meterHeight), 2, 2);
        painter.fillPath(track, ChromeColours::withAlpha(ChromeColours::primary(pal), 0.12));
        // At 0 the track stands alone; at 50 the fill is 21 of its 42 pixels.
        if (look.meterFraction > 0) {
            QPainterPath filled;
            filled.addRoundedRect(QRectF(x, middle - meterHeight / 2, meterWidth * look.meterFraction, meterHeight), 2, 2);
            painter.fillPath(filled, fill);
        }
        x += meterWidth + 6;
        text(QString::number(*m_row.contextRemaining) + QStringLiteral("% left"),
             look.isLowContext ? ChromeColours::orange() : tertiary);
    }
    if (m_row.elapsed)
        text((look.isIdle ? QStringLiteral("idle \u00b7 ") : QString()) + HomeLiveRowAppearance::shortElapsed(*m_row.elapsed), tertiary);
    if (m_row.forkCount >= 1) {
        const QString mark = QStringLiteral("\u21b3") + QString::number(m_row.forkCount);
        // Taken before text() moves x on, so the rectangle covers the mark itself, in the widget's
        // own coordinates.
        m_forkRect = QRectF(x, y, metaMetrics.horizontalAdvance(mark), metaMetrics.height());
        text(mark, tertiary);
    } else {
        // Cleared so that event() does not offer the fork tooltip where a mark used to be.
        m_forkRect = {};
    }
    // The key hint keeps its place; it shows while the pointer is over the row.
    if (m_hovering) {
        painter.setPen(tertiary);
        painter.drawText(QPointF(width() - padX - hintWidth, padY + 2 + metaMetrics.ascent()), hint);
    }
}

void HomeLiveRowView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    update();
}

void HomeLiveRowView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    update();
}

void HomeLiveRowView::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that was pressed even if the pointer has left it, so the
    // position test lets the user drag off the row to cancel. Without a callback the event goes on
    // to QWidget.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onFocus) {
        m_onFocus();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

bool HomeLiveRowView::event(QEvent* event)
{
    // Over the fork mark its own tooltip replaces the row's; elsewhere, and before the first paint
    // has set the rectangle, QWidget shows the text given to setToolTip.
    if (event->type() == QEvent::ToolTip && !m_forkRect.isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (m_forkRect.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), forkTooltip(), this);
            return true;
        }
    }
    return QWidget::event(event);
}

} // namespace orlo
