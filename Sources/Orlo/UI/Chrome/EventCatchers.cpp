/*
 * Two invisible widgets that watch wheel and pointer events over their own area without taking
 * them from the widgets there. Each is transparent to the mouse, so it installs a filter on the
 * application, maps the event's position to its own rectangle and calls its callback. The filters
 * return false on every path, so the events still reach their targets. The destructors remove the
 * filters again.
 */
#include "Orlo/UI/Chrome/EventCatchers.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

namespace orlo {

namespace {

// The widget an event was sent to, when it lies in the same window as `view`.
const QWidget* sameWindow(const QObject* watched, const QWidget* view)
{
    const auto* target = qobject_cast<const QWidget*>(watched);
    if (!target || !view->window() || target->window() != view->window())
        return nullptr;
    return target;
}

} // namespace

HorizontalScrollCatcher::HorizontalScrollCatcher(std::function<void(const ScrollEvent&)> onScroll, QWidget* parent)
    : QWidget(parent)
    , m_onScroll(std::move(onScroll))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    qApp->installEventFilter(this);
}

HorizontalScrollCatcher::~HorizontalScrollCatcher()
{
    qApp->removeEventFilter(this);
}

ScrollEvent HorizontalScrollCatcher::read(const QWheelEvent& event)
{
    ScrollEvent scroll;
    // Pixel deltas win when the device supplies them. Angle deltas come in eighths of a degree, so
    // a common wheel notch of 120 becomes 15.
    const QPointF delta = !event.pixelDelta().isNull() ? QPointF(event.pixelDelta()) : QPointF(event.angleDelta()) / 8.0;
    scroll.deltaX = delta.x();
    scroll.deltaY = delta.y();
    scroll.began = event.phase() == Qt::ScrollBegin;
    scroll.isMomentum = event.phase() == Qt::ScrollMomentum;
    scroll.ended = event.phase() == Qt::ScrollEnd;
    return scroll;
}

bool HorizontalScrollCatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel || !m_onScroll || !isVisible())
        return false;
    const QWidget* target = sameWindow(watched, this);
    if (!target)
        return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint global = target->mapToGlobal(wheel->position().toPoint());
    // An unused wheel event travels on to the parents of the widget it was
    // made for; only that first delivery counts.
    const QWidget* under = window()->childAt(window()->mapFromGlobal(global));
    // childAt skips widgets that are transparent to the mouse, this one included, and gives null
    // where only the window itself lies under the pointer.
    if (target != (under ? under : window()))
        return false;
    if (rect().contains(mapFromGlobal(global)))
        m_onScroll(read(*wheel));
    return false;
}

HoverCatcher::HoverCatcher(std::function<void(bool)> onHoverChange, QWidget* parent)
    : QWidget(parent)
    , m_onHoverChange(std::move(onHoverChange))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    qApp->installEventFilter(this);
}

HoverCatcher::~HoverCatcher()
{
    qApp->removeEventFilter(this);
}

void HoverCatcher::setInside(bool inside)
{
    // Many events repeat the same answer, so the callback runs only when it changes.
    if (inside == m_inside)
        return;
    m_inside = inside;
    if (m_onHoverChange)
        m_onHoverChange(inside);
}

void HoverCatcher::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden catcher ignores pointer movement, so the hover has to end here or it would stay on.
    setInside(false);
}

bool HoverCatcher::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::Enter: {
        if (QGuiApplication::applicationState() != Qt::ApplicationActive || !isVisible())
            return false;
        const QWidget* target = sameWindow(watched, this);
        if (!target)
            return false;
        QPointF position;
        if (event->type() == QEvent::MouseMove)
            position = static_cast<QMouseEvent*>(event)->position();
        else if (event->type() == QEvent::HoverMove)
            position = static_cast<QHoverEvent*>(event)->position();
        else
            position = static_cast<QEnterEvent*>(event)->position();
        // The position is relative to the widget that received the event, so it goes through
        // global coordinates to be compared with this one's rectangle.
        const QPoint global = target->mapToGlobal(position.toPoint());
        setInside(rect().contains(mapFromGlobal(global)));
        return false;
    }
    case QEvent::Leave:
        // The pointer left the window.
        if (watched == window())
            setInside(false);
        return false;
    case QEvent::ApplicationStateChange:
        // Movement is ignored while the application is inactive, so a hover in progress ends as
        // soon as it loses that state.
        if (QGuiApplication::applicationState() != Qt::ApplicationActive)
            setInside(false);
        return false;
    default:
        return false;
    }
}

} // namespace orlo
