#pragma once

#include "Orlo/UI/Chrome/GlassTreatment.h"

#include <QColor>
#include <QWidget>

namespace orlo {

// The background of a workspace window behind both columns: the chrome
// colour, opaque to every edge; with glass on a compositing desktop, a dark
// veil under a white tint that lets the desktop show through (blurred where
// the compositor offers it). A window made on a compositing desktop has an
// alpha channel, so glass can come and go while it runs.
class WindowBacking : public QWidget {
    Q_OBJECT

public:
    explicit WindowBacking(QWidget* parent = nullptr);
    void setLook(const GlassTreatment& treatment, const QColor& opaque, bool compositing);
    bool seeThrough() const { return m_seeThrough; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateBlur();

    GlassTreatment m_treatment = GlassTreatment::opaque();
    QColor m_opaque;
    bool m_seeThrough = false;
};

} // namespace orlo
