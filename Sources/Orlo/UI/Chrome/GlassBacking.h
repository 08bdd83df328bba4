#pragma once

#include "Orlo/UI/Chrome/GlassTreatment.h"

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include <functional>

namespace orlo {

class FrostBacking;

// The background a glass treatment asks for, behind the widgets laid in it and
// clipped to a shape: the opaque colour; a frosted backing under a white veil
// of the treatment's tint; or, unfrosted, the glass under a black veil of the
// tint. Children draw unchanged on top.
class GlassBacking : public QWidget {
    Q_OBJECT

public:
    // The shape in the widget's own rectangle.
    using Shape = std::function<QPainterPath(const QRectF&)>;
    static Shape rectangle();
    static Shape roundedRectangle(qreal radius);

    GlassBacking(GlassTreatment treatment, QColor opaque, Shape shape = rectangle(), QWidget* parent = nullptr);

    GlassTreatment treatment() const { return m_treatment; }
    void setTreatment(GlassTreatment treatment);
    // The frosted backing behind the children; none while opaque.
    FrostBacking* frost() const { return m_frost; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    GlassTreatment m_treatment;
    QColor m_opaque;
    Shape m_shape;
    FrostBacking* m_frost = nullptr;
};

} // namespace orlo
