#pragma once

#include <QPainterPath>
#include <QRectF>

namespace orlo {

// The overlay's outline: the top corners flare outwards into the top panel
// with concave quarter circles, the bottom corners are rounded. Everything
// the overlay draws is clipped to it.
namespace NotchSilhouette {

QPainterPath path(const QRectF& rect, double bottomRadius, double flareRadius);

} // namespace NotchSilhouette

// The width rule of one wing of the band: content padded on both sides, at
// least floor and at most cap wide, hugging its own edge.
struct NotchBandRegion {
    double padding = 24;
    double floor = 104;
    double cap = 320;

    // The band's wings for a width nudge and a housing width.
    static NotchBandRegion forNudge(double widthNudge, double housingWidth);
    // The wing's width for content of the given natural width.
    double width(double contentWidth) const;
};

} // namespace orlo
