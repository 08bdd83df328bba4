/*
 * Draws a shaped background for the widgets laid in it, by one of two routes. Under an opaque
 * treatment paintEvent fills the shape itself; under glass it paints nothing and a child
 * FrostBacking shows instead. setTreatment switches between the routes, while the resize and child
 * handlers keep the frost at full size and lowest in the stack.
 */
#include "Orlo/UI/Chrome/GlassBacking.h"

#include "Orlo/UI/Chrome/FrostBacking.h"

#include <QChildEvent>
#include <QPainter>

namespace orlo {

GlassBacking::Shape GlassBacking::rectangle()
{
    return [](const QRectF& rect) {
        QPainterPath path;
        path.addRect(rect);
        return path;
    };
}

GlassBacking::Shape GlassBacking::roundedRectangle(qreal radius)
{
    return [radius](const QRectF& rect) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        return path;
    };
}

GlassBacking::GlassBacking(GlassTreatment treatment, QColor opaque, Shape shape, QWidget* parent)
    : QWidget(parent)
    , m_opaque(std::move(opaque))
    , m_shape(std::move(shape))
{
    setTreatment(std::move(treatment));
}

void GlassBacking::setTreatment(GlassTreatment treatment)
{
    m_treatment = std::move(treatment);
    // Points into m_treatment, so it must be taken after the assignment above.
    const GlassTreatment::Glass* glass = m_treatment.glassValue();
    // Built on the first glass treatment and then kept: a later opaque one only hides it.
    if (glass && !m_frost) {
        m_frost = new FrostBacking(this);
        m_frost->setShape(m_shape);
        m_frost->setGeometry(rect());
        m_frost->lower();
    }
    if (m_frost) {
        m_frost->setVisible(glass != nullptr);
        if (glass) {
            // Frosted: a white veil of the tint. The plain glass variant is
            // drawn with the same blur here, under a black veil of the tint.
            QColor veil = glass->frost ? QColor(Qt::white) : QColor(Qt::black);
            veil.setAlphaF(std::clamp(glass->tint, 0.0, 1.0));
            m_frost->setOverlay(veil);
        }
    }
    update();
}

void GlassBacking::paintEvent(QPaintEvent*)
{
    if (!m_treatment.isOpaque())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(m_shape(QRectF(rect())), m_opaque);
}

void GlassBacking::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_frost)
        m_frost->setGeometry(rect());
}

void GlassBacking::childEvent(QChildEvent* event)
{
    // The frost's own arrival comes while m_frost is still null, so it triggers no restacking.
    QWidget::childEvent(event);
    // The backing stays under every child laid in it.
    if (event->added() && m_frost && event->child() != m_frost)
        m_frost->lower();
}

} // namespace orlo
