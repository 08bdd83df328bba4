/*
 * Draws the state dot: the mark of rings and bars, with a glow, a badge or fading chosen by tint.
 * paint turns the tint into an OrloMarkAppearance and a colour, and paintMark draws from those,
 * back to front: glow, mark, badge. The mark's outline is kept once in design units and fitted to
 * the box for each draw. That outline is the only thing kept between calls; the glow's motion
 * comes from the turn passed in.
 */
#include "OrloMark.h"

#include <QPainter>
#include <QRadialGradient>
#include <QTransform>

#include <cmath>

namespace orlo {

namespace {

struct Step {
    char command; // 'M' move, 'C' curve, 'L' line
    QPointF end;
    QPointF c1;
    QPointF c2;
};

// Adds one closed outline. The list has to begin with its move, because closeSubpath leaves Qt's
// current point at 0, 0.
void addSubpath(QPainterPath& path, std::initializer_list<Step> steps)
{
    for (const Step& step : steps) {
        if (step.command == 'M')
            path.moveTo(step.end);
        else if (step.command == 'L')
            path.lineTo(step.end);
        else
            path.cubicTo(step.c1, step.c2, step.end);
    }
    path.closeSubpath();
}

// The corners go in order around the bar; a crossed order would fill two triangles instead.
void addBar(QPainterPath& path, QPointF a, QPointF b, QPointF c, QPointF d)
{
    addSubpath(path, {{'M', a, {}, {}}, {'L', b, {}, {}}, {'L', c, {}, {}}, {'L', d, {}, {}}});
}

const QPainterPath& designPath()
{
    // Built on the first call and shared by later ones; OrloMarkShape::path maps it into a scaled
    // copy.
    static const QPainterPath path = [] {
        QPainterPath p;
        p.setFillRule(Qt::WindingFill);
        addBar(p, {500.635, 554.007}, {478.007, 576.635}, {315.373, 414}, {338, 391.373});
        // Each ring is one outline: from the top along the outer arc, a straight cut inwards, back
        // round the inner arc, a cut outwards and along the outer arc to the top. All are centred
        // on 284, 284, with outer radii 284, 230 and 176 and inner radii 252, 198 and 144, so each
        // is 32 thick. The openings face the lower right, where the bars run.
        addSubpath(p, {{'M', {284, 0}, {}, {}},
                       {'C', {568, 284}, {440.849, 0}, {568, 127.151}},
                       {'C', {539.09, 408.982}, {568, 328.848}, {557.603, 371.268}},
                       {'L', {514.993, 384.886}, {}, {}},
                       {'C', {536, 284}, {528.504, 353.995}, {536, 319.873}},
                       {'C', {284, 32}, {536, 144.824}, {423.176, 32}},
                       {'C', {32, 284}, {144.824, 32}, {32, 144.824}},
                       {'C', {284, 536}, {32, 423.176}, {144.824, 536}},
                       {'C', {384.886, 514.993}, {319.873, 536}, {353.995, 528.504}},
                       {'L', {408.982, 539.09}, {}, {}},
                       {'C', {284, 568}, {371.268, 557.603}, {328.848, 568}},
                       {'C', {0, 284}, {127.151, 568}, {0, 440.849}},
                       {'C', {284, 0}, {0, 127.151}, {127.151, 0}}});
        addBar(p, {538.835, 515.808}, {516.207, 538.435}, {353.572, 375.8}, {376.2, 353.173});
        addSubpath(p, {{'M', {284, 54}, {}, {}},
                       {'C', {514, 284}, {411.025, 54}, {514, 156.975}},
                       {'C', {498.157, 368.05}, {514, 313.663}, {508.383, 342.015}},
                       {'L', {473.071, 342.964}, {}, {}},
                       {'C', {482, 284}, {478.873, 324.339}, {482, 304.535}},
                       {'C', {284, 86}, {482, 174.648}, {393.352, 86}},
                       {'C', {86, 284}, {174.648, 86}, {86, 174.648}},
                       {'C', {284, 482}, {86, 393.352}, {174.648, 482}},
                       {'C', {342.964, 473.071}, {304.535, 482}, {324.339, 478.873}},
                       {'L', {368.05, 498.157}, {}, {}},
                       {'C', {284, 514}, {342.015, 508.383}, {313.663, 514}},
                       {'C', {54, 284}, {156.975, 514}, {54, 411.025}},
                       {'C', {284, 54}, {54, 156.975}, {156.975, 54}}});
        addBar(p, {577.034, 477.607}, {554.407, 500.234}, {391.772, 337.6}, {414.4, 314.973});
        addSubpath(p, {{'M', {284, 108}, {}, {}},
                       {'C', {460, 284}, {381.202, 108}, {460, 186.798}},
                       {'C', {455.179, 325.071}, {460, 298.142}, {458.329, 311.894}},
                       {'L', {427.393, 297.285}, {}, {}},
                       {'C', {428, 284}, {427.793, 292.91}, {428, 288.479}},
                       {'C', {284, 140}, {428, 204.471}, {363.529, 140}},
                       {'C', {140, 284}, {204.471, 140}, {140, 204.471}},
                       {'C', {284, 428}, {140, 363.529}, {204.471, 428}},
                       {'C', {297.285, 427.393}, {288.479, 428}, {292.91, 427.793}},
                       {'L', {325.071, 455.179}, {}, {}},
                       {'C', {284, 460}, {311.894, 458.329}, {298.142, 460}},
                       {'C', {108, 284}, {186.798, 460}, {108, 381.202}},
                       {'C', {284, 108}, {108, 186.798}, {186.798, 108}}});
        return p;
    }();
    return path;
}

} // namespace

QPainterPath OrloMarkShape::path(const QRectF& rect)
{
    // The smaller ratio makes both sides fit. A 17 by 17 rect gives 17 / 578, about 0.0294: the
    // mark fills the width and has about 0.015 to spare above and below.
    const double s = std::min(rect.height() / 577, rect.width() / 578);
    QTransform fit;
    // Points go through the last call first: they are scaled, then moved. In the other order the
    // offset would be scaled too.
    fit.translate(rect.left() + (rect.width() - 578 * s) * 0.5, rect.top() + (rect.height() - 577 * s) * 0.5);
    fit.scale(s, s);
    return fit.map(designPath());
}

OrloMarkAppearance OrloMarkAppearance::forTint(NotchChipState::Tint tint, bool reduceMotion)
{
    using T = NotchChipState::Tint;
    OrloMarkAppearance look;
    // Idle is faded and has no glow, working and done glow without a badge, and the five tints
    // listed for badged get both glow and badge.
    look.hasBackdrop = tint != T::idle;
    look.backdropMoves = tint == T::working && !reduceMotion;
    look.dimmed = tint == T::idle;
    look.badged = tint == T::needsYou || tint == T::broken || tint == T::awaitingReview || tint == T::askingQuestion ||
                  tint == T::stalled;
    return look;
}

QColor StateDot::colour(NotchChipState::Tint tint)
{
    using T = NotchChipState::Tint;
    switch (tint) {
    case T::idle:
        return QColor::fromRgbF(0.92f, 0.92f, 0.96f, 0.6f);
    case T::working:
        return QColor::fromRgbF(0.204f, 0.78f, 0.349f);
    case T::needsYou:
        return QColor::fromRgbF(1.0f, 0.584f, 0.0f);
    case T::broken:
        return QColor::fromRgbF(1.0f, 0.231f, 0.188f);
    case T::awaitingReview:
        return QColor::fromRgbF(0.196f, 0.678f, 0.902f);
    case T::askingQuestion:
        return QColor::fromRgbF(0.686f, 0.322f, 0.871f);
    case T::done:
        return QColor::fromRgbF(0.0f, 0.478f, 1.0f);
    case T::stalled:
        return QColor::fromRgbF(0.98f, 0.72f, 0.22f);
    }
    return Qt::white;
}

void StateDot::paintMark(QPainter& painter, const QRectF& box, const OrloMarkAppearance& look, const QColor& ink,
                         const QColor& glow, double turn)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = box.center();
    // The mark reaches 2.5 past a 12 by 12 box on each side, and the moving glow up to 12.45 from
    // the centre, so the caller's clip must leave room around the box.
    const QRectF stack(centre.x() - 8.5, centre.y() - 8.5, 17, 17);
    if (look.hasBackdrop) {
        // A circle 11.9 across, softened as a blur of radius 3 would.
        QPointF at = centre;
        if (look.backdropMoves) {
            // y grows downwards, so the glow runs clockwise: a turn of 0.25 puts it 3.5 below the
            // centre, and 1 meets 0 without a jump.
            const double angle = turn * 2 * M_PI;
            at += QPointF(3.5 * std::cos(angle), 3.5 * std::sin(angle));
        }
        QRadialGradient halo(at, 5.95 + 3);
        QColor inner = glow;
        inner.setAlphaF(float(glow.alphaF() * 0.6));
        QColor outer = inner;
        outer.setAlphaF(0);
        halo.setColorAt(0, inner);
        // Full strength holds to about 0.4 of the radius, then fades. outer has inner's colour
        // with no alpha, so the edge fades without a change of hue.
        halo.setColorAt(5.95 / 8.95 * 0.6, inner);
        halo.setColorAt(1, outer);
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(at, 8.95, 8.95);
    }
    QPainterPath mark = OrloMarkShape::path(stack);
    const QPointF badgeCentre = centre + QPointF(5.5, -5.5);
    if (look.badged) {
        // The hole has radius 4.5 and the dot 3, which leaves a ring of 1.5. It is cut from the
        // path, not painted over, so the glow and the background show through.
        QPainterPath hole;
        hole.addEllipse(badgeCentre, 4.5, 4.5);
        mark = mark.subtracted(hole);
    }
    QColor fill = ink;
    // Scales the ink's own alpha, so a translucent ink gets fainter still: 0.8 becomes 0.36.
    if (look.dimmed)
        fill.setAlphaF(float(fill.alphaF() * 0.45));
    painter.fillPath(mark, fill);
    if (look.badged) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(badgeCentre, 3, 3);
    }
    painter.restore();
}

void StateDot::paint(QPainter& painter, const QRectF& box, NotchChipState::Tint tint, const QColor& ink,
                     bool reduceMotion, double turn)
{
    // The tint's colour serves as both the glow and the badge.
    paintMark(painter, box, OrloMarkAppearance::forTint(tint, reduceMotion), ink, colour(tint), turn);
}

} // namespace orlo
