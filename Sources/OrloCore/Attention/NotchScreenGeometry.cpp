/*
 * Computes the overlay's rectangles in the screen's coordinates. The function of fixes the band
 * height and the housing edges; collapsedFrame builds on these, and expandedFrame takes the
 * collapsed rectangle so that it is never narrower. Both frames start at the screen's top edge.
 */
#include "NotchScreenGeometry.h"

#include <algorithm>
#include <cmath>

namespace orlo {

double pixelFloor(double length, double scale)
{
    // Rounds in device pixels and converts back: 10.3 at scale 2 is 20.6 pixels, floored to 20, so
    // 10. A scale of zero or less rounds to whole units instead of dividing by it.
    return scale > 0 ? std::floor(length * scale) / scale : std::floor(length);
}

double pixelCeil(double length, double scale)
{
    return scale > 0 ? std::ceil(length * scale) / scale : std::ceil(length);
}

NotchScreenGeometry NotchScreenGeometry::of(const NotchScreen& screen, double heightNudge)
{
    // Qt's y grows downwards: the panel's height is the available top less the frame's.
    const double panel = screen.available.top() - screen.frame.top();
    // A panel height of 1 or less counts as no panel.
    const double inset = panel > 1 ? panel : defaultTopInset;
    NotchScreenGeometry geometry;
    geometry.bandHeight = inset + heightNudge <= 16 ? 16 : inset + heightNudge;
    geometry.leftAreaMaxX = screen.leftAreaMaxX;
    geometry.rightAreaMinX = screen.rightAreaMinX;
    return geometry;
}

double NotchScreenGeometry::wingCap() const
{
    // Half of what 640 leaves beside the housing: 220 for a housing 200 wide, 320 without one.
    return std::max(0.0, (640 - housingWidth()) * 0.5);
}

double NotchScreenGeometry::flareRadius() const
{
    return std::min(std::round(bandHeight * 0.4), 12.0);
}

QRectF NotchScreenGeometry::collapsedFrame(double naturalWingWidth, double widthNudge, const NotchScreen& screen) const
{
    const double cap = wingCap();
    // Each wing gets at least 104 before the nudge, which is split evenly between the two sides.
    double side = naturalWingWidth <= 104 ? 104 + widthNudge * 0.5 : naturalWingWidth + widthNudge * 0.5;
    side = side <= 0 ? 0 : std::min(side, cap);
    const double height = pixelCeil(bandHeight, screen.scale);
    const double top = screen.frame.top();
    if (hasHousing()) {
        const double x0 = pixelFloor(*leftAreaMaxX - side, screen.scale);
        // Spans the left wing, the housing and an equal right wing. With edges at 700 and 900,
        // side 104 and scale 1, x0 is 596 and the width 104 + 304 = 408.
        const double width = side + (*rightAreaMinX - x0);
        const double x = std::max(x0, screen.frame.left());
        return QRectF(x, top, std::min(screen.frame.right() - x0, width), height);
    }
    const double width = std::min(screen.frame.width(), 2 * side);
    return QRectF(pixelFloor(screen.frame.center().x() - width * 0.5, screen.scale), top, width, height);
}

QRectF NotchScreenGeometry::expandedFrame(const QRectF& collapsed, double contentHeight, bool attentionSetup,
                                          const NotchScreen& screen) const
{
    const double width = std::max(collapsed.width(), attentionSetup ? 780.0 : 640.0);
    // The limit applies to the content alone and the band is added after it: content of 600 under
    // a band of 24 gives 484.
    const double height = std::ceil(std::min(contentHeight, attentionSetup ? 760.0 : 460.0) + bandHeight);
    const double centre = hasHousing() ? (*leftAreaMaxX + *rightAreaMinX) * 0.5 : screen.frame.center().x();
    const double x = std::min(screen.frame.right() - width, std::max(screen.frame.left(), centre - width * 0.5));
    return QRectF(x, screen.frame.top(), width, height);
}

} // namespace orlo
