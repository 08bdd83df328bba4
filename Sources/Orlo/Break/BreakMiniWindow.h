#pragma once

#include "OrloCore/Overlays/BreakState.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QToolButton;

namespace orlo {

class NavigatorController;
class NavigatorSurface;

// The break in a small floating window: the feed at half size on a
// translucent plate, above other windows and on every desktop, never taking
// the focus when it appears. Two chips show under the pointer (back to full
// screen, end the break), and the plate's edge lights up in the colour of
// the most pressing card. The plate's rim drags the window. It hosts the
// feed's page without owning it and hands it back when it goes.
class BreakMiniWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize windowSize{334, 454};
    static constexpr QSize feedSize{310, 430};
    static constexpr int margin = 12;
    static constexpr double feedScale = 0.5;

    BreakMiniWindow(NavigatorController* feed, std::function<void()> onGrow, std::function<void()> onClose,
                    QWidget* parent = nullptr);
    ~BreakMiniWindow() override;

    void render(const BreakState& state);
    const BreakState& state() const { return m_state; }

    bool hovering() const { return m_hovering; }
    void setHovering(bool hovering);
    // The plate's edge: the accent of the cards, or a white rim that
    // brightens under the pointer.
    QColor edgeColour() const;
    qreal edgeWidth() const;
    QToolButton* growChip() const { return m_grow; }
    QToolButton* closeChip() const { return m_close; }
    NavigatorSurface* surface() const { return m_surface; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void markSticky();

    std::function<void()> m_onGrow;
    std::function<void()> m_onClose;
    BreakState m_state;
    bool m_hovering = false;
    NavigatorSurface* m_surface = nullptr;
    QToolButton* m_grow = nullptr;
    QToolButton* m_close = nullptr;
    // A drag by hand where the window system does not move the window.
    std::optional<QPoint> m_dragOffset;
};

} // namespace orlo
