/*
 * Paints the background behind a window's columns and keeps the compositor's blur area in step
 * with it. setLook reduces the treatment and the desktop's abilities to one see-through flag,
 * which then drives both the painting and the blur region; a resize recomputes the region.
 */
#include "Orlo/UI/Window/WindowBacking.h"

#include "Orlo/UI/Chrome/CompositorBlur.h"

#include <QPainter>

namespace orlo {

WindowBacking::WindowBacking(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
}

void WindowBacking::setLook(const GlassTreatment& treatment, const QColor& opaque, bool compositing)
{
    m_treatment = treatment;
    m_opaque = opaque;
    m_seeThrough = compositing && !treatment.isOpaque();
    updateBlur();
    update();
}

void WindowBacking::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Source mode replaces the pixels, alpha included, so the veil's transparency reaches the
    // window instead of being blended over old content.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (!m_seeThrough) {
        painter.fillRect(rect(), m_opaque);
        return;
    }
    const double tint = m_treatment.glassValue() ? m_treatment.glassValue()->tint : 0;
    painter.fillRect(rect(), QColor(24, 24, 26, 140));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // A tint of 0.1 gives int(25.5), an alpha of 25.
    painter.fillRect(rect(), QColor(255, 255, 255, int(tint * 255)));
}

void WindowBacking::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateBlur();
}

void WindowBacking::updateBlur()
{
    QWidget* top = window();
    if (!top || !top->testAttribute(Qt::WA_WState_Created))
        return;
    CompositorBlur::setArea(top, this, m_seeThrough ? QRegion(QRect(mapTo(top, QPoint(0, 0)), size())) : QRegion());
}

} // namespace orlo
