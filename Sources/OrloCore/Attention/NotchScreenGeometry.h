#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace orlo {

// The facts of one screen the overlay sits on. Desktop screens here have no
// camera housing; the side areas exist for screens that report one.
struct NotchScreen {
    QRectF frame;
    // The frame less the desktop's panels.
    QRectF available;
    double scale = 1;
    std::optional<double> leftAreaMaxX;
    std::optional<double> rightAreaMinX;
};

// The top edge of one screen: how tall the overlay's band is and where a
// camera housing leaves room.
struct NotchScreenGeometry {
    // Used when a screen shows no top panel.
    static constexpr double defaultTopInset = 24;

    double bandHeight = defaultTopInset;
    std::optional<double> leftAreaMaxX;
    std::optional<double> rightAreaMinX;

    // The top inset (the top panel's height, else the default) plus the
    // nudge; 16 at the least.
    static NotchScreenGeometry of(const NotchScreen& screen, double heightNudge);

    bool hasHousing() const { return leftAreaMaxX && rightAreaMinX && *leftAreaMaxX < *rightAreaMinX; }
    double housingWidth() const { return hasHousing() ? *rightAreaMinX - *leftAreaMaxX : 0; }

    // The widest a wing may be beside the housing.
    double wingCap() const;
    // The collapsed overlay: the band, as wide as its wider wing allows on
    // both sides (of the housing, or of the screen's centre).
    QRectF collapsedFrame(double naturalWingWidth, double widthNudge, const NotchScreen& screen) const;
    // The open overlay below the band, at least 640 wide (780 for the setup
    // preview), as tall as its content up to 460 (760).
    QRectF expandedFrame(const QRectF& collapsed, double contentHeight, bool attentionSetup,
                         const NotchScreen& screen) const;
    // min(band height × 0.4 rounded, 12).
    double flareRadius() const;
};

// Rounds a length to the screen's pixel grid.
double pixelFloor(double length, double scale);
double pixelCeil(double length, double scale);

} // namespace orlo
