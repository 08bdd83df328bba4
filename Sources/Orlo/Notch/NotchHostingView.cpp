/*
 * Holds the one surface on show and the openness at which it is painted, clicked and asked for
 * tooltips, so all three work on the same geometry. A new surface comes in through setSurface(),
 * which starts or stops the two drivers: an animation that moves the openness between 0 and 1, and
 * a timer that advances the turn of a moving backdrop. Both only change a number and ask for a
 * repaint. Hovering is passed on through onHoverChange when that is set.
 */
#include "NotchHostingView.h"

#include "Orlo/Notch/OrloMark.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

namespace orlo {

NotchHostingView::NotchHostingView(QWidget* parent)
    : QWidget(parent), m_animation(new QVariantAnimation(this)), m_circling(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    m_animation->setDuration(openMilliseconds);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_openness = value.toDouble();
        update();
    });
    m_circling->setInterval(50);
    connect(m_circling, &QTimer::timeout, this, [this] {
        // Each tick adds its share of a full circle, and the turn wraps to stay below 1.
        m_turn += double(m_circling->interval()) / StateDot::circlingMilliseconds;
        if (m_turn >= 1)
            m_turn -= 1;
        update();
    });
}

void NotchHostingView::setSurface(NotchSurface surface)
{
    const bool wasExpanded = m_surface.expanded;
    m_surface = std::move(surface);
    const double target = m_surface.expanded ? 1 : 0;
    if (!m_hasSurface) {
        m_hasSurface = true;
        m_openness = target;
    } else if (m_surface.expanded != wasExpanded) {
        // A reversal in mid-flight starts from the openness now shown, so closing at 0.4 runs from
        // 0.4 to 0 without a jump.
        m_animation->stop();
        m_animation->setStartValue(m_openness);
        m_animation->setEndValue(target);
        m_animation->start();
    }
    const bool circles = OrloMarkAppearance::forTint(m_surface.state.tint(), false).backdropMoves;
    if (circles && !m_circling->isActive())
        m_circling->start();
    else if (!circles) {
        m_circling->stop();
        m_turn = 0;
    }
    update();
}

void NotchHostingView::paintEvent(QPaintEvent*)
{
    if (!m_hasSurface)
        return;
    QPainter painter(this);
    m_surface.paint(painter, size(), m_openness, QDateTime::currentDateTimeUtc(), m_turn);
}

void NotchHostingView::mousePressEvent(QMouseEvent* event)
{
    // The click may end in setSurface() replacing m_surface, so only the event is used afterwards.
    if (event->button() == Qt::LeftButton && m_surface.click(size(), m_openness, event->position()))
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

bool NotchHostingView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = m_surface.toolTip(size(), m_openness, help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

void NotchHostingView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (onHoverChange)
        onHoverChange(true);
}

void NotchHostingView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (onHoverChange)
        onHoverChange(false);
}

} // namespace orlo
