/*
 * Builds the outline that clips the overlay and works out how wide a wing of its black band may
 * be. Both force their sizes into range first, so a small or half-open surface still gives a
 * drawable shape.
 */
#include "NotchSilhouette.h"

#include <algorithm>
#include <cmath>

namespace orlo {

namespace {

// A quarter circle about centre from one angle to another (radians, y down,
// growing clockwise), continuing the current subpath.
void arc(QPainterPath& path, QPointF centre, double radius, double from, double to)
{
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Qt measures degrees counter-clockwise on screen: negate.
    path.arcTo(box, -from * 180 / M_PI, -(to - from) * 180 / M_PI);
}

} // namespace

QPainterPath NotchSilhouette::path(const QRectF& rect, double bottomRadius, double flareRadius)
{
    const double w = rect.width();
    const double h = rect.height();
    // The flare is limited first and the bottom radius gets what is left. A 200 by 12 rect with
    // both radii 10 gives f = 6 and b = 6, so the straight side between the curves shrinks to
    // nothing but does not run backwards.
    const double f = std::max(0.0, std::min(w * 0.5, std::min(h * 0.5, flareRadius)));
    const double b = std::max(0.0, std::min(w * 0.5 - f, std::min(h - f, bottomRadius)));
    const double minX = rect.left(), minY = rect.top(), maxX = rect.right(), maxY = rect.bottom();

    QPainterPath path;
    path.moveTo(minX, minY);
    if (f > 0)
        arc(path, {minX, minY + f}, f, 3 * M_PI / 2, 2 * M_PI);
    path.lineTo(minX + f, maxY - b);
    if (b > 0) {
        arc(path, {minX + f + b, maxY - b}, b, M_PI, M_PI / 2);
        path.lineTo(maxX - f - b, maxY);
        arc(path, {maxX - f - b, maxY - b}, b, M_PI / 2, 0);
    } else {
        path.lineTo(maxX - f, maxY);
    }
    path.lineTo(maxX - f, minY + f);
    if (f > 0)
        arc(path, {maxX, minY + f}, f, M_PI, 3 * M_PI / 2);
    path.lineTo(maxX, minY);
    path.closeSubpath();
    return path;
}

NotchBandRegion NotchBandRegion::forNudge(double widthNudge, double housingWidth)
{
    return {std::max(0.0, 24 + 0.25 * widthNudge), std::max(0.0, 104 + 0.5 * widthNudge),
            std::max(0.0, (640 - housingWidth) * 0.5)};
}

double NotchBandRegion::width(double contentWidth) const
{
    // The cap is applied last, so it wins when the housing is so wide that cap falls below floor.
    return std::min(std::max(contentWidth + 2 * padding, floor), cap);
}

} // namespace orlo
