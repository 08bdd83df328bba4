#pragma once

#include "Orlo/Notch/NotchSurface.h"

#include <QWidget>

#include <functional>

class QTimer;
class QVariantAnimation;

namespace orlo {

// Shows the current surface: opens and closes it over 0.28 s, circles a
// working dot's glow, reports hovering and acts on clicks.
class NotchHostingView : public QWidget {
    Q_OBJECT

public:
    static constexpr int openMilliseconds = 280;

    explicit NotchHostingView(QWidget* parent = nullptr);

    // The first surface opens or closes at once; later changes of expanded
    // animate.
    void setSurface(NotchSurface surface);
    const NotchSurface& surface() const { return m_surface; }
    // 0 closed ... 1 open.
    double openness() const { return m_openness; }

    std::function<void(bool hovering)> onHoverChange;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    NotchSurface m_surface;
    bool m_hasSurface = false;
    double m_openness = 0;
    QVariantAnimation* m_animation;
    QTimer* m_circling;
    double m_turn = 0;
};

} // namespace orlo
