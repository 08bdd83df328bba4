#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace orlo {

// One scroll-wheel or trackpad event as the scroll catcher hands it on.
struct ScrollEvent {
    double deltaX = 0;
    double deltaY = 0;
    bool began = false;     // the gesture began
    bool isMomentum = false; // inertial scrolling after the fingers left
    bool ended = false;     // the gesture or its momentum ended or was cancelled
    bool operator==(const ScrollEvent&) const = default;
};

// Reports every scroll over its area, in any direction, without taking it
// from the views underneath: it is invisible to the mouse and watches the
// application's scroll events. Mouse wheels report no phases.
class HorizontalScrollCatcher : public QWidget {
    Q_OBJECT

public:
    explicit HorizontalScrollCatcher(std::function<void(const ScrollEvent&)> onScroll, QWidget* parent = nullptr);
    ~HorizontalScrollCatcher() override;
    void setOnScroll(std::function<void(const ScrollEvent&)> onScroll) { m_onScroll = std::move(onScroll); }
    // The event a wheel event becomes: pixel deltas when the device gives
    // them, else the wheel's angle in degrees.
    static ScrollEvent read(const class QWheelEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const ScrollEvent&)> m_onScroll;
};

// Reports the pointer entering and leaving its area while the application is
// active, without taking clicks: it is invisible to the mouse and follows the
// pointer over its window.
class HoverCatcher : public QWidget {
    Q_OBJECT

public:
    explicit HoverCatcher(std::function<void(bool)> onHoverChange, QWidget* parent = nullptr);
    ~HoverCatcher() override;
    void setOnHoverChange(std::function<void(bool)> onHoverChange) { m_onHoverChange = std::move(onHoverChange); }
    bool isInside() const { return m_inside; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setInside(bool inside);

    std::function<void(bool)> m_onHoverChange;
    bool m_inside = false;
};

} // namespace orlo
