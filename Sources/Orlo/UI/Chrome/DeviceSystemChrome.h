#pragma once

#include "OrloCore/Browser/NavigatorDevice.h"

#include <QWidget>

#include <optional>

namespace orlo {

// The phone's own system areas around an emulated page: the status bar with a
// fixed time and status glyphs, the island of devices that have one, the
// home-indicator bar, and bands that continue the page's top and bottom
// colours behind them. Drawn at the emulated screen's size (in points).
class DeviceSystemChrome : public QWidget {
    Q_OBJECT

public:
    DeviceSystemChrome(NavigatorDevice device, bool rotated, std::optional<NavigatorPageTint> tint,
                       QWidget* parent = nullptr);

    void setState(NavigatorDevice device, bool rotated, std::optional<NavigatorPageTint> tint);

    // What the drawing is made of, for a given state.
    struct Layout {
        QColor topColour;
        QColor bottomColour;
        std::optional<QRectF> bottomBand;
        std::optional<QRectF> statusBar;
        QColor statusInk;
        qreal timePoints = 0;
        qreal glyphPoints = 0;
        std::optional<QRectF> island;
        std::optional<QRectF> homeIndicator;
        QColor homeInk;
    };
    static Layout layout(const NavigatorDevice& device, bool rotated, const std::optional<NavigatorPageTint>& tint,
                         const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NavigatorDevice m_device;
    bool m_rotated;
    std::optional<NavigatorPageTint> m_tint;
};

// The orange "DEV" capsule of a development build's toolbar; takes no room in
// any other build.
class DevChip : public QWidget {
    Q_OBJECT

public:
    explicit DevChip(bool isDevBuild, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isDevBuild;
};

} // namespace orlo
