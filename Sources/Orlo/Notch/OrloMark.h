#pragma once

#include "OrloCore/Attention/NotchChipState.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace orlo {

// Orlo's mark: three open rings crossed by three bars, in a 578 × 577 design
// box, scaled (one factor) and centred into the rectangle asked for.
namespace OrloMarkShape {

QPainterPath path(const QRectF& rect);

} // namespace OrloMarkShape

// Which decorations the mark is drawn with.
struct OrloMarkAppearance {
    bool hasBackdrop = false; // a soft glow behind it
    bool backdropMoves = false; // the glow circles the mark
    bool dimmed = false;
    bool badged = false; // a coloured dot at its upper right, cut into the mark

    // The state dot's look for a tint.
    static OrloMarkAppearance forTint(NotchChipState::Tint tint, bool reduceMotion);

    bool operator==(const OrloMarkAppearance&) const = default;
};

namespace StateDot {

// The colour of each tint.
QColor colour(NotchChipState::Tint tint);

// The mark in a 12 × 12 box (drawn 17 × 17 around its centre) with the
// tint's decorations. turn is the circling glow's angle, 0 to 1.
void paint(QPainter& painter, const QRectF& box, NotchChipState::Tint tint, const QColor& ink, bool reduceMotion,
           double turn);
void paintMark(QPainter& painter, const QRectF& box, const OrloMarkAppearance& look, const QColor& ink,
               const QColor& glow, double turn);

// One circle every 3.6 s.
inline constexpr int circlingMilliseconds = 3600;

} // namespace StateDot

} // namespace orlo
