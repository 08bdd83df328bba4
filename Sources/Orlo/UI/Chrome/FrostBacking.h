#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace orlo {

// A frosted backing: a blurred view of what lies behind it under a veil of the
// window colour. In a translucent window on a desktop whose compositor blurs
// (KWin) it asks the compositor to blur the desktop behind its area and only
// lays the veil; elsewhere it blurs the window's own content below it, taken
// when it is shown, resized or moved, so it looks the same without a
// compositor.
class FrostBacking : public QWidget {
    Q_OBJECT

public:
    explicit FrostBacking(QWidget* parent = nullptr);
    ~FrostBacking() override;

    // Clips the backing to a shape in the widget's rectangle (all of it by default).
    void setShape(std::function<QPainterPath(const QRectF&)> shape);
    // A colour laid over the backing (a glass treatment's veil).
    void setOverlay(const QColor& colour);
    // A blurred picture of the window content below `host`, in host
    // coordinates; empty when there is nothing below it.
    static QImage blurBehind(QWidget* host);

    // Whether the compositor blurs behind this backing.
    bool compositorBlurs() const { return m_compositorBlurs; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    // The backing as painted: the blur drawn to size, the veils over it and
    // the shape cut out, made once per change so a paint only copies it.
    void compose();
    // Whether the composed backing covers its whole rectangle (no compositor
    // blur, no rounded shape).
    bool isOpaque();

    std::function<QPainterPath(const QRectF&)> m_shape;
    QColor m_overlay = Qt::transparent;
    QImage m_blurred;
    QImage m_composed;
    QRect m_blurredPlace;
    bool m_compositorBlurs = false;
    QPointer<QWidget> m_blurWindow;
};

} // namespace orlo
