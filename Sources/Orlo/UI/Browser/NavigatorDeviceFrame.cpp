/*
 * Places a browser page inside a drawn device and keeps the page, the controller and the painted
 * frame at one scale. refresh hands the controller's device, rotation and tint to the hidden
 * chrome widget, then relayout computes the geometry, positions the surface and reports the scale.
 * paintEvent draws from that stored geometry and takes the system bars from a cached pixmap.
 * Without a controller or device, these steps do nothing.
 */
#include "Orlo/UI/Browser/NavigatorDeviceFrame.h"

#include "Orlo/UI/Browser/NavigatorSurface.h"
#include "Orlo/UI/Chrome/DeviceSystemChrome.h"
#include "OrloShell/Browser/NavigatorController.h"

#include <QPainter>
#include <QPainterPath>

namespace orlo {

// Body and screen share the area's centre. A 400 by 800 screen with a bezel of 12 makes a 424 by
// 824 frame; at scale 0.5 the body is 212 by 412 and the screen 200 by 400, leaving a rim of 6.
NavigatorDeviceFrame::Geometry NavigatorDeviceFrame::geometry(const NavigatorDevice& device, bool rotated, const QSizeF& area)
{
    Geometry g;
    const QSizeF screen = device.size(rotated);
    const NavigatorDeviceInsets insets = device.insets(rotated);
    g.bezel = device.notch == NavigatorDevice::Notch::homeButton ? 14 : 12;
    const QSizeF frame(screen.width() + 2 * g.bezel, screen.height() + 2 * g.bezel);
    g.scale = NavigatorDeviceLayout::fit(frame, area, 24).scale;
    const double s = g.scale;
    const QPointF centre(area.width() / 2, area.height() / 2);
    g.body = QRectF(QPointF(), frame * s);
    g.body.moveCenter(centre);
    // Adding the bezel to the screen's radius keeps both corners concentric, so the rim is equally
    // thick around the bends.
    g.bodyRadius = s * (g.bezel + device.cornerRadius);
    g.screen = QRectF(QPointF(), screen * s);
    g.screen.moveCenter(centre);
    g.screenRadius = s * device.cornerRadius;
    g.pageSize = device.viewportSize(rotated);
    g.page = QRectF(g.screen.left() + s * insets.leading, g.screen.top() + s * insets.top, g.pageSize.width() * s,
                    g.pageSize.height() * s);
    return g;
}

NavigatorDeviceFrame::NavigatorDeviceFrame(NavigatorController* controller, NavigatorSurface* surface, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_surface(surface)
{
    setObjectName(QStringLiteral("navigatorDeviceFrame"));
    // The device given here only lasts until refresh finds one in the controller. The widget stays
    // hidden because systemBars renders it into a pixmap.
    m_chrome = new DeviceSystemChrome(NavigatorDevice::iPhoneSE(), false, std::nullopt, this);
    m_chrome->hide();
    refresh();
}

void NavigatorDeviceFrame::refresh()
{
    if (!m_controller || !m_controller->device())
        return;
    m_chrome->setState(*m_controller->device(), m_controller->isDeviceRotated(), m_controller->pageTint());
    relayout();
    update();
}

void NavigatorDeviceFrame::relayout()
{
    if (!m_controller || !m_controller->device())
        return;
    m_geometry = geometry(*m_controller->device(), m_controller->isDeviceRotated(), size());
    // Kept at the device's unscaled size; systemBars scales the painter instead.
    m_chrome->resize(m_controller->device()->size(m_controller->isDeviceRotated()).toSize());
    if (m_surface) {
        m_surface->setGeometry(m_geometry.page.toAlignedRect());
        m_surface->setScale(m_geometry.scale);
    }
    // Reported once per change of the scale, the first time included.
    if (m_reportedScale != m_geometry.scale) {
        // Stored before the call, so a relayout set off by the controller does not report the same
        // scale again.
        m_reportedScale = m_geometry.scale;
        m_controller->setDeviceFitScale(m_geometry.scale);
    }
}

void NavigatorDeviceFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void NavigatorDeviceFrame::paintEvent(QPaintEvent*)
{
    if (!m_controller || !m_controller->device())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 13));
    QPainterPath body;
    body.addRoundedRect(m_geometry.body, m_geometry.bodyRadius, m_geometry.bodyRadius);
    painter.fillPath(body, Qt::black);
    QPainterPath screen;
    screen.addRoundedRect(m_geometry.screen, m_geometry.screenRadius, m_geometry.screenRadius);
    // Keeps the bars out of the screen's rounded corners.
    painter.setClipPath(screen);
    painter.drawPixmap(m_geometry.screen.topLeft(), systemBars());
}

// Dereferences the controller and its device unchecked, so callers must test both first, as
// paintEvent does.
const QPixmap& NavigatorDeviceFrame::systemBars()
{
    // Drawn once per device, rotation, tint and scale; a dragged divider
    // only moves it.
    const NavigatorController& c = *m_controller;
    const qreal ratio = devicePixelRatioF();
    const auto colour = [](const std::optional<NavigatorTintColor>& tint) {
        return tint ? QStringLiteral("%1,%2,%3").arg(tint->red).arg(tint->green).arg(tint->blue) : QStringLiteral("-");
    };
    const QString key = c.device()->id + (c.isDeviceRotated() ? u'r' : u'u')
        + (c.pageTint() ? colour(c.pageTint()->top) + u'/' + colour(c.pageTint()->bottom) : QStringLiteral("none"))
        + u'@' + QString::number(m_geometry.scale) + u'x' + QString::number(ratio);
    if (key != m_systemBarsKey) {
        m_systemBarsKey = key;
        // Sized in device pixels: a 200 by 400 screen at ratio 2 needs 400 by 800, while painting
        // continues in logical units.
        m_systemBars = QPixmap((m_geometry.screen.size() * ratio).toSize());
        m_systemBars.setDevicePixelRatio(ratio);
        m_systemBars.fill(Qt::transparent);
        QPainter painter(&m_systemBars);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(m_geometry.scale, m_geometry.scale);
        // DrawChildren alone leaves out the window background, so the pixmap stays transparent
        // where the chrome paints nothing.
        m_chrome->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    return m_systemBars;
}

} // namespace orlo
