/*
 * Draws named symbols as vector shapes in a colour the caller picks, either straight onto a
 * painter or as an icon. A name is looked up in one shared table of functions; the function found
 * builds its shape from small path helpers on a 24-unit grid, with y growing downwards, and the
 * painting code scales that grid to the box it is given. A shape has a filled part and a stroked
 * part, so a cut-out is made by subtracting areas, while an open line goes into the stroke. Shapes
 * are built afresh at each painting; only the table is kept.
 */
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>
#include <functional>

namespace orlo::SymbolImage {

namespace {

// A symbol on a 24-unit grid: areas filled and lines stroked 1.8 units wide.
struct Glyph {
    // Filled by the path's own fill rule, without an outline. An open polyline may stand here,
    // since filling closes it by itself.
    QPainterPath fill;
    // Drawn with round caps and joins, so the ink reaches 0.9 units beyond the path: a circle of
    // radius 9.5 about (12, 12) covers 1.6 to 22.4 and still fits the grid.
    QPainterPath stroke;
};

// The radius is in grid units, not a percentage of the side. Half the shorter side gives fully
// round ends, as radius 3 does on a box 6 wide.
QPainterPath roundedRect(qreal x, qreal y, qreal w, qreal h, qreal r)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

// Both outlines as they are: QPainterPath's own + unites areas, which drops
// open lines (an "x" of two strokes would draw nothing).
QPainterPath operator^(QPainterPath a, const QPainterPath& b)
{
    // With the winding rule, overlapping areas that run the same way round stay filled; the
    // default odd-even rule would blank the overlap. `a` is a copy, so the caller's path keeps its
    // own rule.
    a.setFillRule(Qt::WindingFill);
    a.addPath(b);
    return a;
}

QPainterPath circle(qreal cx, qreal cy, qreal r)
{
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    return path;
}

QPainterPath line(QPointF from, QPointF to)
{
    // The path has to start at `from`: a default path begins at (0, 0), and lineTo would draw from
    // there.
    QPainterPath path(from);
    path.lineTo(to);
    return path;
}

// Joins the points in order and leaves the outline open; an empty list gives an empty path. A
// caller that strokes a closed shape repeats the first point or calls closeSubpath, otherwise the
// last edge is not drawn.
QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& p : points) {
        if (first)
            path.moveTo(p);
        else
            path.lineTo(p);
        first = false;
    }
    return path;
}

// An exclamation mark centred on x between top and bottom, as a fill.
QPainterPath exclamation(qreal x, qreal top, qreal bottom)
{
    // The bar takes 62 % of the height and the dot sits at the foot. From 8 to 18.5 the bar runs
    // to 14.51 and the dot starts at 15.8, which leaves a gap of about 1.3. A much shorter mark
    // would close that gap, because the dot's size does not shrink with the height.
    QPainterPath path = roundedRect(x - 1.2, top, 2.4, (bottom - top) * 0.62, 1.2);
    path.addEllipse(QPointF(x, bottom - 1.3), 1.4, 1.4);
    return path;
}

// The cradle hangs from (6, 11) to (18, 11) with its lowest point at (12, 17.5), where the stand
// begins. Both microphone bodies must end above that point; the outlined one ends at y 14.
QPainterPath micStand()
{
    QPainterPath path;
    path.moveTo(6, 11);
    path.cubicTo(6, 15.5, 9, 17.5, 12, 17.5);
    path.cubicTo(15, 17.5, 18, 15.5, 18, 11);
    path.addPath(line({12, 17.5}, {12, 21}));
    path.addPath(line({8.5, 21}, {15.5, 21}));
    return path;
}

// Angles follow Qt's arcs: 0 is at three o'clock, a positive span runs counter-clockwise and a
// negative one clockwise. Start 45 with span 90 is therefore the top quarter of the circle.
QPainterPath arc(qreal cx, qreal cy, qreal r, qreal startDegrees, qreal spanDegrees)
{
    QPainterPath path;
    const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    // Moves to the arc's first point without drawing; arcTo alone would add a straight line from
    // the path's current position.
    path.arcMoveTo(box, startDegrees);
    path.arcTo(box, startDegrees, spanDegrees);
    return path;
}

// A star of points tips, outer and inner radii, its first tip up, as one closed outline.
QPainterPath star(qreal cx, qreal cy, qreal outer, qreal inner, int points)
{
    QPainterPath path;
    // Tips and notches alternate, so the outline has twice as many corners as tips; even steps lie
    // on the outer radius.
    for (int i = 0; i < 2 * points; ++i) {
        const qreal r = i % 2 == 0 ? outer : inner;
        // Subtracting a quarter turn puts step 0 straight up, as y grows downwards. For star(12,
        // 12, 10, 2.6, 4) the steps are 45 degrees: the first corner is (12, 2), the second about
        // (13.8, 10.2).
        const qreal a = M_PI * i / points - M_PI / 2;
        const QPointF p(cx + r * std::cos(a), cy + r * std::sin(a));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    // Draws the edge from the last notch back to the first tip, which the loop leaves out.
    path.closeSubpath();
    return path;
}

// A bell's body with its rim, open at the bottom for the clapper.
QPainterPath bellOutline()
{
    QPainterPath bell;
    bell.moveTo(4, 17.5);
    bell.lineTo(6, 14.5);
    bell.lineTo(6, 10);
    bell.cubicTo(6, 6, 8.6, 3.4, 12, 3.4);
    bell.cubicTo(15.4, 3.4, 18, 6, 18, 10);
    bell.lineTo(18, 14.5);
    bell.lineTo(20, 17.5);
    // Returns to the starting corner along the rim, so the stroked bell looks complete without
    // closeSubpath. The clapper is left to the callers, which place it below y 17.5.
    bell.lineTo(4, 17.5);
    return bell;
}

// Maps a name to a function rather than to a finished path, so looking up or listing names builds
// no shapes. The table is made on the first call and lives until the program ends, so iterators
// and references into it stay usable.
const QHash<QString, std::function<Glyph()>>& glyphs()
{
    // Entries go in from top to bottom, and a key that is given again replaces the drawing stored
    // before it. Search for a name in the whole table before adding or changing it.
    static const QHash<QString, std::function<Glyph()>> table{
        {"mic", [] { return Glyph{{}, roundedRect(9, 3, 6, 11, 3) ^ micStand()}; }},
        {"mic.fill", [] { return Glyph{roundedRect(8.6, 2.6, 6.8, 11.8, 3.4), micStand()}; }},
        {"exclamationmark.triangle.fill",
         [] {
             QPainterPath triangle = polyline({{12, 2.5}, {22.5, 20.5}, {1.5, 20.5}});
             // Turns the three points into a closed outline before the mark is cut out of it.
             triangle.closeSubpath();
             // The mark is a hole, not a second colour, so whatever lies behind the symbol shows
             // through it.
             return Glyph{triangle.subtracted(exclamation(12, 8, 18.5)), {}};
         }},
        {"exclamationmark.circle.fill",
         [] { return Glyph{circle(12, 12, 10).subtracted(exclamation(12, 6, 18)), {}}; }},
        {"questionmark.circle.fill",
         [] {
             // This is only the centre line of the hook. It encloses no area of its own that could
             // be cut out, so the stroker below turns it into an outline 2.4 wide.
             QPainterPath mark;
             mark.moveTo(8.8, 9.2);
             mark.cubicTo(8.8, 5, 15.2, 5, 15.2, 9.2);
             mark.cubicTo(15.2, 11.8, 12, 11.8, 12, 14.4);
             QPainterPathStroker stroker;
             stroker.setWidth(2.4);
             stroker.setCapStyle(Qt::RoundCap);
             QPainterPath cut = stroker.createStroke(mark);
             // With its round cap the hook ends at 14.4 + 1.2 = 15.6, and the dot begins at 17.6 -
             // 1.4 = 16.2, so the two stay apart.
             cut.addEllipse(QPointF(12, 17.6), 1.4, 1.4);
             return Glyph{circle(12, 12, 10).subtracted(cut), {}};
         }},
        {"lock.fill", [] { return Glyph{roundedRect(5, 10.5, 14, 11, 2), arc(12, 10.5, 4.2, 0, 180) ^ line({7.8, 10.5}, {7.8, 11}) ^ line({16.2, 10.5}, {16.2, 11})}; }},
        {"text.bubble",
         [] {
             QPainterPath bubble = roundedRect(3, 4, 18, 13, 4);
             // The tail stays open and both ends start just above the bubble's lower edge at y 17,
             // so its lines run into that edge without a gap.
             QPainterPath tail = polyline({{7, 16.5}, {6, 21}, {11.5, 16.8}});
             return Glyph{{}, bubble ^ tail ^ line({7.5, 9}, {16.5, 9}) ^ line({7.5, 12.5}, {13.5, 12.5})};
         }},
        {"terminal",
         [] { return Glyph{{}, roundedRect(2.5, 4, 19, 16, 3) ^ polyline({{6.5, 9}, {9.5, 12}, {6.5, 15}}) ^ line({11.5, 15}, {16.5, 15})}; }},
        {"cellularbars",
         [] {
             QPainterPath bars;
             // Each step moves a bar 5 to the right and makes it 4 taller while its top rises by
             // 4, so the bars share the baseline 21: the first spans 16 to 21, the last 4 to 21.
             for (int i = 0; i < 4; ++i)
                 bars.addRoundedRect(QRectF(3 + i * 5, 16 - i * 4, 3.4, 5 + i * 4), 1, 1);
             return Glyph{bars, {}};
         }},
        {"wifi",
         [] {
             // The three arcs share the centre (12, 19) and cover the top quarter of their
             // circles. The widest, of radius 14, runs from about x 2.1 to 21.9 and peaks at y 5.
             return Glyph{circle(12, 18.5, 1.8), arc(12, 19, 5, 45, 90) ^ arc(12, 19, 9.5, 45, 90) ^ arc(12, 19, 14, 45, 90)};
         }},
        {"battery.100",
         [] { return Glyph{roundedRect(4.6, 8.6, 13.8, 6.8, 1.2) ^ roundedRect(21.2, 10, 1.6, 4, 0.8), roundedRect(2.5, 6.5, 18, 11, 3)}; }},
        {"globe",
         [] {
             QPainterPath meridian;
             // As tall as the globe's circle, 2.5 to 21.5, so the two lines touch at the poles.
             meridian.addEllipse(QRectF(7.5, 2.5, 9, 19));
             return Glyph{{}, circle(12, 12, 9.5) ^ meridian ^ line({2.5, 12}, {21.5, 12})};
         }},
        {"plus", [] { return Glyph{{}, line({12, 5}, {12, 19}) ^ line({5, 12}, {19, 12})}; }},
        {"xmark", [] { return Glyph{{}, line({6, 6}, {18, 18}) ^ line({18, 6}, {6, 18})}; }},
        {"ellipsis", [] { return Glyph{circle(5, 12, 1.8) ^ circle(12, 12, 1.8) ^ circle(19, 12, 1.8), {}}; }},
        {"chevron.down", [] { return Glyph{{}, polyline({{6, 9}, {12, 15}, {18, 9}})}; }},
        {"chevron.right", [] { return Glyph{{}, polyline({{9, 6}, {15, 12}, {9, 18}})}; }},
        {"chevron.left", [] { return Glyph{{}, polyline({{15, 6}, {9, 12}, {15, 18}})}; }},
        {"iphone", [] { return Glyph{{}, roundedRect(7, 2.5, 10, 19, 2.4) ^ line({10.5, 5.2}, {13.5, 5.2})}; }},
        {"display", [] { return Glyph{{}, roundedRect(2.5, 4, 19, 12.5, 1.8) ^ line({12, 16.5}, {12, 20}) ^ line({8, 20}, {16, 20})}; }},
        {"rotate.right",
         [] { return Glyph{{}, roundedRect(4, 10, 11, 10, 1.6) ^ arc(12, 12, 7.5, 150, -120) ^ polyline({{16.5, 3.5}, {19.7, 5.6}, {18.2, 9}})}; }},
        {"arrow.up.forward.square",
         [] {
             // The frame is an open line that leaves out the upper right corner, where the arrow
             // passes through to (20, 4).
             return Glyph{{}, polyline({{11, 3.5}, {5, 3.5}, {3.5, 5}, {3.5, 19}, {5, 20.5}, {19, 20.5}, {20.5, 19}, {20.5, 13}})
                                  ^ line({10.5, 13.5}, {20, 4}) ^ polyline({{14, 4}, {20, 4}, {20, 10}})};
         }},
        {"wifi.exclamationmark",
         [] {
             // The waves are centred on x 10 to make room for the mark at the right. The outer arc
             // spans 80 degrees instead of 90, which ends it near x 19.0 rather than 19.9.
             return Glyph{circle(10, 18.5, 1.8) ^ exclamation(20.5, 4, 20),
                          arc(10, 19, 5, 45, 90) ^ arc(10, 19, 9.5, 45, 90) ^ arc(10, 19, 14, 50, 80)};
         }},
        {"cursorarrow",
         [] {
             QPainterPath arrow = polyline({{7, 3}, {7, 20}, {11, 16.2}, {13.8, 22}, {16.6, 20.8}, {13.8, 15}, {19, 15}});
             // Needed because this arrow is stroked: without it the edge from (19, 15) back to (7,
             // 3) would be missing.
             arrow.closeSubpath();
             return Glyph{{}, arrow};
         }},
        {"cursorarrow.click.2",
         [] {
             // This pointer is filled, so its open polyline needs no closing step. The short lines
             // around its tip go into the stroke, since lines without an area would vanish in a
             // fill.
             return Glyph{polyline({{9, 8}, {9, 22}, {12.5, 18.5}, {15.5, 23}, {17.5, 22}, {14.5, 17.5}, {19.5, 17.5}}),
                          line({9, 2}, {9, 5}) ^ line({3, 8}, {6, 8}) ^ line({4.5, 3.5}, {6.5, 5.5}) ^ line({13.5, 3.5}, {11.5, 5.5})};
         }},
        {"hammer",
         [] {
             QPainterPath head = polyline({{9.5, 6.5}, {13.5, 2.5}, {21.5, 10.5}, {18, 14}, {14.5, 10.5}});
             return Glyph{{}, head ^ line({4, 20}, {13.5, 10.5})};
         }},
        {"xmark.rectangle", [] { return Glyph{{}, roundedRect(2.5, 4.5, 19, 15, 2.2) ^ line({9, 9}, {15, 15}) ^ line({15, 9}, {9, 15})}; }},
        {"magnifyingglass", [] { return Glyph{{}, circle(10.5, 10.5, 6.5) ^ line({15.2, 15.2}, {20.5, 20.5})}; }},
        {"sidebar.left", [] { return Glyph{{}, roundedRect(3, 4.5, 18, 15, 3) ^ line({9.5, 4.5}, {9.5, 19.5})}; }},
        {"arrow.clockwise",
         [] { return Glyph{polyline({{17.5, 2.5}, {20, 8.5}, {13.8, 8.2}}), arc(12, 12.5, 7.5, 50, -300)}; }},
        {"folder",
         [] {
             QPainterPath folder = polyline({{2.5, 6.5}, {9.5, 6.5}, {11.5, 8.5}, {21.5, 8.5}, {21.5, 19}, {2.5, 19}});
             // Adds the left side, from (2.5, 19) up to (2.5, 6.5).
             folder.closeSubpath();
             return Glyph{{}, folder};
         }},
        {"bell", [] { return Glyph{{}, bellOutline() ^ line({10, 20.5}, {14, 20.5})}; }},
        {"bell.slash",
         [] { return Glyph{{}, bellOutline() ^ line({10, 20.5}, {14, 20.5}) ^ line({3.5, 3.5}, {20.5, 20.5})}; }},
        {"bell.badge.fill",
         [] {
             QPainterPath bell = bellOutline();
             bell.closeSubpath();
             // The order matters: a disc of radius 4.6 is cut from the bell first, then the badge
             // of radius 3.2 is added at the same centre, leaving a clear ring 1.4 wide between
             // them. Cutting last would remove the badge as well.
             return Glyph{bell.subtracted(circle(18, 5.5, 4.6)) ^ circle(18, 5.5, 3.2) ^ circle(12, 20.6, 1.9), {}};
         }},
        {"xmark.octagon.fill",
         [] {
             QPainterPath octagon;
             for (int i = 0; i < 8; ++i) {
                 // Starting 22.5 degrees off the axis gives the octagon flat sides at top and
                 // bottom. The first corner is about (21.8, 16.1), and the flat sides lie about
                 // 9.8 from the centre.
                 const double angle = (22.5 + 45 * i) * M_PI / 180;
                 const QPointF corner(12 + 10.6 * std::cos(angle), 12 + 10.6 * std::sin(angle));
                 if (i == 0)
                     octagon.moveTo(corner);
                 else
                     octagon.lineTo(corner);
             }
             octagon.closeSubpath();
             QPainterPathStroker cross;
             cross.setWidth(2.4);
             cross.setCapStyle(Qt::RoundCap);
             // The cross has to be widened into an area before it can be cut out. Its arms with
             // their caps reach about 6.2 from the centre, well inside the octagon.
             return Glyph{octagon.subtracted(cross.createStroke(line({8.5, 8.5}, {15.5, 15.5}) ^ line({15.5, 8.5}, {8.5, 15.5}))), {}};
         }},
        {"eye.fill",
         [] {
             QPainterPath eye;
             eye.moveTo(1.5, 12);
             // A quadratic curve only leans towards its control point: from y 12 with the control
             // at 0.5 the lid peaks at 6.25. The disc of radius 4.6 cut out below reaches 7.4, so
             // it stays between the lids.
             eye.quadTo(12, 0.5, 22.5, 12);
             eye.quadTo(12, 23.5, 1.5, 12);
             eye.closeSubpath();
             return Glyph{eye.subtracted(circle(12, 12, 4.6)) ^ circle(12, 12, 2.6), {}};
         }},
        {"gearshape",
         [] {
             QPainterPath teeth;
             for (int i = 0; i < 8; ++i) {
                 QTransform turn;
                 // Qt applies the later call to a point first, so a tooth is turned about (0, 0)
                 // and then moved to the middle of the grid. In the other order the teeth would
                 // swing around the grid's corner.
                 turn.translate(12, 12);
                 turn.rotate(i * 45);
                 // Before turning, the tooth points up from 5.5 to 10.5 units off the centre. Its
                 // foot lies inside the disc of radius 7.2, so no gap can open between them, and
                 // neighbouring teeth do not overlap.
                 teeth.addPath(turn.map(roundedRect(-1.8, -10.5, 3.6, 5, 1)));
             }
             // Teeth and disc are united into one area first, so that their overlaps do not cancel
             // under the odd-even rule; the hub is cut out last.
             return Glyph{teeth.united(circle(12, 12, 7.2)).subtracted(circle(12, 12, 3)), {}};
         }},
        {"sparkle", [] { return Glyph{star(12, 12, 10, 2.6, 4), {}}; }},
        {"sparkles", [] { return Glyph{star(10, 13, 8.5, 2.2, 4) ^ star(19, 5, 4, 1.1, 4), {}}; }},
        {"star", [] { return Glyph{{}, star(12, 12.6, 10, 4.2, 5)}; }},
        {"star.fill", [] { return Glyph{star(12, 12.6, 10.5, 4.4, 5), {}}; }},
        {"checkmark", [] { return Glyph{{}, polyline({{4.5, 12.5}, {9.5, 17.5}, {19.5, 6.5}})}; }},
        {"checkmark.circle.fill",
         [] {
             QPainterPathStroker tick;
             tick.setWidth(2.6);
             tick.setCapStyle(Qt::RoundCap);
             tick.setJoinStyle(Qt::RoundJoin);
             return Glyph{circle(12, 12, 10.5).subtracted(tick.createStroke(polyline({{7.2, 12.4}, {10.6, 15.8}, {17, 8.6}}))), {}};
         }},
        // The settings sheet: its tabs, the space pickers and the release notes.
        {"square.grid.2x2",
         [] { return Glyph{{}, roundedRect(3.5, 3.5, 7, 7, 1.6) ^ roundedRect(13.5, 3.5, 7, 7, 1.6) ^ roundedRect(3.5, 13.5, 7, 7, 1.6) ^ roundedRect(13.5, 13.5, 7, 7, 1.6)}; }},
        {"wand.and.stars",
         [] { return Glyph{star(17.5, 5.5, 3.6, 1.1, 4) ^ star(20, 13, 2.4, 0.8, 4) ^ star(9.5, 4.5, 2.2, 0.7, 4), line({4, 20}, {14.5, 9.5})}; }},
        {"person.crop.circle.badge.plus",
         [] { return Glyph{{}, circle(11, 13, 8.5) ^ circle(11, 11, 3) ^ arc(11, 20, 5.5, 25, 130) ^ line({19.5, 2}, {19.5, 8}) ^ line({16.5, 5}, {22.5, 5})}; }},
        {"paintpalette",
         [] {
             QPainterPath palette;
             // The outline starts and ends at (12, 3). The curves ending at (16.5, 15) and (14.5,
             // 18.5) form the dent at the lower right, so paint dots have to stay above it.
             palette.moveTo(12, 3);
             palette.cubicTo(17.5, 3, 21.5, 6.8, 21.5, 11.5);
             palette.cubicTo(21.5, 15, 18.5, 15.5, 16.5, 15);
             palette.cubicTo(14.5, 14.6, 13.5, 16.5, 14.5, 18.5);
             palette.cubicTo(15.5, 20.5, 14, 21.5, 12, 21.5);
             palette.cubicTo(6.8, 21.5, 2.5, 17.2, 2.5, 12);
             palette.cubicTo(2.5, 7, 6.8, 3, 12, 3);
             palette.closeSubpath();
             QPainterPath dots = circle(7.5, 12, 1.5);
             dots.addEllipse(QPointF(9.5, 7.5), 1.5, 1.5);
             dots.addEllipse(QPointF(14.5, 7), 1.5, 1.5);
             dots.addEllipse(QPointF(18, 10.5), 1.3, 1.3);
             // The dots are solid and the palette is only a line, which keeps the dots visible in
             // a single colour.
             return Glyph{dots, palette};
         }},
        {"person.2",
         [] { return Glyph{{}, circle(9, 8, 3.2) ^ arc(9, 20.5, 6.5, 0, 180) ^ arc(16.5, 9, 2.7, -70, 250) ^ arc(16.5, 20, 5.5, 0, 100)}; }},
        {"info.circle",
         [] { return Glyph{circle(12, 7.6, 1.3), circle(12, 12, 9.5) ^ line({12, 11}, {12, 17})}; }},
        {"xmark.circle.fill",
         [] {
             QPainterPathStroker cross;
             cross.setWidth(2.2);
             cross.setCapStyle(Qt::RoundCap);
             // The arms end 5.7 from the centre and the caps add 1.1, so the cut reaches about 6.8
             // and never opens the disc's edge at 10.5.
             return Glyph{circle(12, 12, 10.5).subtracted(cross.createStroke(line({8, 8}, {16, 16}) ^ line({16, 8}, {8, 16}))), {}};
         }},
        {"line.3.horizontal", [] { return Glyph{{}, line({4, 6.5}, {20, 6.5}) ^ line({4, 12}, {20, 12}) ^ line({4, 17.5}, {20, 17.5})}; }},
        {"bolt",
         [] { QPainterPath b = polyline({{13.5, 2}, {5, 13.5}, {11.5, 13.5}, {10.5, 22}, {19, 10.5}, {12.5, 10.5}}); b.closeSubpath(); return Glyph{{}, b}; }},
        {"ladybug",
         [] { return Glyph{circle(12, 5.5, 2.6), circle(12, 14, 7.5) ^ line({12, 7}, {12, 21.5}) ^ line({4.5, 11}, {2.5, 9}) ^ line({19.5, 11}, {21.5, 9})}; }},
        {"exclamationmark.triangle",
         [] {
             QPainterPath t = polyline({{12, 3}, {22, 20.5}, {2, 20.5}});
             t.closeSubpath();
             return Glyph{exclamation(12, 8.5, 18.5), t};
         }},
        {"pause.circle", [] { return Glyph{{}, circle(12, 12, 9.5) ^ line({9.5, 8}, {9.5, 16}) ^ line({14.5, 8}, {14.5, 16})}; }},
        {"xmark.octagon",
         [] {
             QPainterPath octagon;
             for (int i = 0; i < 8; ++i) {
                 const double angle = (22.5 + 45 * i) * M_PI / 180;
                 // The radius is 10 rather than the filled sign's 10.6, because here the line adds
                 // 0.9 outside the path.
                 const QPointF corner(12 + 10 * std::cos(angle), 12 + 10 * std::sin(angle));
                 if (i == 0)
                     octagon.moveTo(corner);
                 else
                     octagon.lineTo(corner);
             }
             octagon.closeSubpath();
             return Glyph{{}, octagon ^ line({8.5, 8.5}, {15.5, 15.5}) ^ line({15.5, 8.5}, {8.5, 15.5})};
         }},
        {"eye",
         [] {
             QPainterPath eye;
             eye.moveTo(1.5, 12);
             // With the control at y 1 the lid peaks at 6.5. The ring of radius 4.6 is stroked, so
             // its ink reaches 5.5 from the centre and just meets the lid's line there.
             eye.quadTo(12, 1, 22.5, 12);
             eye.quadTo(12, 23, 1.5, 12);
             eye.closeSubpath();
             return Glyph{circle(12, 12, 2.4), eye ^ circle(12, 12, 4.6)};
         }},
        {"folder.fill",
         [] {
             // Same corners as "folder"; change both together so that the filled and the outlined
             // folder keep one shape.
             QPainterPath folder = polyline({{2.5, 6.5}, {9.5, 6.5}, {11.5, 8.5}, {21.5, 8.5}, {21.5, 19}, {2.5, 19}});
             folder.closeSubpath();
             return Glyph{folder, {}};
         }},
        {"arrow.right", [] { return Glyph{{}, line({4, 12}, {19.5, 12}) ^ polyline({{13.5, 6}, {19.5, 12}, {13.5, 18}})}; }},
        {"arrow.down.circle.fill",
         [] {
             QPainterPathStroker arrow;
             arrow.setWidth(2.2);
             arrow.setCapStyle(Qt::RoundCap);
             // Rounds the arrow's point at (12, 17), where both halves of the head meet the shaft.
             arrow.setJoinStyle(Qt::RoundJoin);
             return Glyph{circle(12, 12, 10.5).subtracted(arrow.createStroke(line({12, 6.5}, {12, 17}) ^ polyline({{7.5, 12.5}, {12, 17}, {16.5, 12.5}}))), {}};
         }},
        {"cube",
         [] {
             QPainterPath outline = polyline({{12, 2.5}, {20.5, 7}, {20.5, 17}, {12, 21.5}, {3.5, 17}, {3.5, 7}});
             outline.closeSubpath();
             return Glyph{{}, outline ^ polyline({{3.5, 7}, {12, 11.5}, {20.5, 7}}) ^ line({12, 11.5}, {12, 21.5})};
         }},
        {"briefcase", [] { return Glyph{{}, roundedRect(3, 7.5, 18, 13, 2.5) ^ polyline({{9, 7.5}, {9, 4.5}, {15, 4.5}, {15, 7.5}}) ^ line({3, 13}, {21, 13})}; }},
        {"building.2", [] { return Glyph{{}, polyline({{3.5, 21}, {3.5, 5}, {12, 3}, {12, 21}}) ^ polyline({{12, 9}, {20.5, 9}, {20.5, 21}}) ^ line({2, 21}, {22, 21})}; }},
        {"flask",
         [] { QPainterPath f = polyline({{9.5, 3}, {9.5, 9.5}, {4, 19}, {5, 21}, {19, 21}, {20, 19}, {14.5, 9.5}, {14.5, 3}}); return Glyph{{}, f ^ line({8, 3}, {16, 3}) ^ line({6.5, 15}, {17.5, 15})}; }},
        {"chart.line.uptrend.xyaxis",
         [] { return Glyph{{}, polyline({{3, 3}, {3, 21}, {21, 21}}) ^ polyline({{6.5, 16.5}, {11, 11.5}, {14, 14}, {20, 6.5}})}; }},
        {"heart",
         [] {
             QPainterPath h;
             // Begins at the lower tip and runs up the left half, then down the right. The halves
             // mirror each other about x 12, such as (5, 15.5) and (19, 15.5), so moving one point
             // means moving its partner.
             h.moveTo(12, 20.5);
             h.cubicTo(5, 15.5, 2.5, 12, 2.5, 8.5);
             h.cubicTo(2.5, 5.5, 4.8, 3.5, 7.3, 3.5);
             h.cubicTo(9.3, 3.5, 11, 4.7, 12, 6.5);
             h.cubicTo(13, 4.7, 14.7, 3.5, 16.7, 3.5);
             h.cubicTo(19.2, 3.5, 21.5, 5.5, 21.5, 8.5);
             h.cubicTo(21.5, 12, 19, 15.5, 12, 20.5);
             h.closeSubpath();
             return Glyph{{}, h};
         }},
        {"leaf",
         [] {
             QPainterPath l;
             l.moveTo(4, 20);
             // Two curves between the stem at (4, 20) and the tip at (20.5, 3.5) make the blade;
             // the vein starts at the same stem point.
             l.cubicTo(4, 10, 9, 4, 20.5, 3.5);
             l.cubicTo(20.5, 14, 15, 20, 4, 20);
             l.closeSubpath();
             return Glyph{{}, l ^ line({4, 20}, {14, 10})};
         }},
        {"paintbrush",
         [] {
             QPainterPath tip;
             tip.moveTo(9.5, 14.5);
             tip.cubicTo(6, 14, 4, 16.5, 4.5, 20.5);
             tip.cubicTo(8, 20.5, 10.5, 18.5, 9.5, 14.5);
             tip.closeSubpath();
             // The bristles are solid and the handle is a line. Both contain the point (9.5,
             // 14.5), which keeps them attached.
             return Glyph{tip, polyline({{9.5, 14.5}, {19.5, 3.5}, {21, 5}, {11, 16}})};
         }},
        {"book",
         [] {
             // The cover repeats its first point instead of closing the path; round caps make that
             // meeting point look like a joined corner. The spine then runs between the two points
             // at x 12.
             return Glyph{{}, polyline({{12, 6}, {9, 4.5}, {2.5, 4.5}, {2.5, 18.5}, {9, 18.5}, {12, 20}, {15, 18.5}, {21.5, 18.5}, {21.5, 4.5}, {15, 4.5}, {12, 6}}) ^ line({12, 6}, {12, 20})};
         }},
        {"checkmark.seal",
         [] { return Glyph{{}, star(12, 12, 10, 8.4, 12) ^ polyline({{8, 12.2}, {11, 15}, {16.2, 9.2}})}; }},
        {"house",
         [] { return Glyph{{}, polyline({{3, 11.5}, {12, 3.5}, {21, 11.5}}) ^ polyline({{5.5, 9.5}, {5.5, 20}, {18.5, 20}, {18.5, 9.5}})}; }},
        {"person", [] { return Glyph{{}, circle(12, 8, 4) ^ arc(12, 21, 7.5, 0, 180)}; }},
        {"arrow.triangle.branch",
         [] {
             QPainterPath path = line({7, 4}, {7, 20});
             // The side branch leaves the trunk at (7, 14). As a separate subpath it starts there
             // without a line from the trunk's end at (7, 20).
             path.addPath(polyline({{7, 14}, {17, 10}, {17, 5}}));
             path.addPath(polyline({{14, 7.5}, {17, 4.5}, {20, 7.5}}));
             return Glyph{{}, path};
         }},
        {"arrow.turn.down.right", [] { return Glyph{{}, polyline({{6, 4}, {6, 15}, {19, 15}}) ^ polyline({{15, 11}, {19, 15}, {15, 19}})}; }},
        {"arrow.down.circle", [] { return Glyph{{}, circle(12, 12, 9.5) ^ line({12, 6.5}, {12, 17}) ^ polyline({{8, 13}, {12, 17}, {16, 13}})}; }},
        {"doc.text",
         [] {
             // The last point repeats the first, which draws the left edge. The cut corner runs
             // from (14.5, 3) to (19, 7.5), and both text lines stay below it.
             return Glyph{{}, polyline({{5, 3}, {14.5, 3}, {19, 7.5}, {19, 21}, {5, 21}, {5, 3}}) ^ line({8.5, 12}, {15.5, 12})
                                  ^ line({8.5, 16}, {15.5, 16})};
         }},
        {"plus.square.dashed",
         [] {
             QPainterPath frame;
             for (int i = 0; i < 4; ++i) {
                 QTransform turn;
                 turn.translate(12, 12);
                 turn.rotate(i * 90);
                 // One corner bracket about the origin is turned four times by 90 degrees and
                 // moved to the middle. Unturned it runs (3, 8), (3, 3), (8, 3), so each side of
                 // the frame keeps a gap of 8 units between its brackets.
                 frame.addPath(turn.map(polyline({{-9, -4}, {-9, -9}, {-4, -9}})));
             }
             return Glyph{{}, frame ^ line({12, 8}, {12, 16}) ^ line({8, 12}, {16, 12})};
         }},
        {"circle", [] { return Glyph{{}, circle(12, 12, 9)}; }},
        {"circle.dotted",
         [] {
             QPainterPath dots;
             for (int i = 0; i < 12; ++i) {
                 const qreal a = i * M_PI / 6;
                 // Twelve dots at steps of 30 degrees. Neighbouring centres are about 4.7 apart
                 // and a dot is 2.2 wide, so the dots stay separate.
                 dots.addEllipse(QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a)), 1.1, 1.1);
             }
             return Glyph{dots, {}};
         }},
        {"smallcircle.filled.circle", [] { return Glyph{circle(12, 12, 4.2), circle(12, 12, 9)}; }},
        {"checkmark.circle.fill",
         [] {
             QPainterPathStroker pen;
             pen.setWidth(2.4);
             pen.setCapStyle(Qt::RoundCap);
             pen.setJoinStyle(Qt::RoundJoin);
             // The tick becomes an area 2.4 wide, so that subtracting it leaves a tick-shaped
             // hole. Round caps and joins match the lines of the stroked symbols.
             const QPainterPath mark = pen.createStroke(polyline({{7.5, 12.5}, {10.8, 15.6}, {16.5, 8.8}}));
             return Glyph{circle(12, 12, 10).subtracted(mark), {}};
         }},
        {"minus.circle.fill", [] { return Glyph{circle(12, 12, 10).subtracted(roundedRect(6.5, 10.8, 11, 2.4, 1.2)), {}}; }},
        {"questionmark.circle",
         [] {
             QPainterPath dot;
             dot.addEllipse(QPointF(12, 17.2), 1.2, 1.2);
             // The arc runs from 40 degrees below three o'clock over the top to the left side. Its
             // lower end, near (14.3, 11.4), lies within a line's width of the polyline's start,
             // so the two strokes merge into one hook.
             return Glyph{dot, circle(12, 12, 9) ^ arc(12, 9.5, 3, -40, 220) ^ polyline({{13.9, 11.7}, {12, 13}, {12, 14.3}})};
         }},
        {"rectangle.split.2x1", [] { return Glyph{{}, roundedRect(3, 5, 18, 14, 2) ^ line({12, 5}, {12, 19})}; }},
        {"list.bullet",
         [] {
             // Dots and lines share the heights 6.5, 12 and 17.5; change them in pairs to keep the
             // bullets level with their lines.
             return Glyph{circle(4.5, 6.5, 1.4) ^ circle(4.5, 12, 1.4) ^ circle(4.5, 17.5, 1.4),
                          line({9, 6.5}, {20, 6.5}) ^ line({9, 12}, {20, 12}) ^ line({9, 17.5}, {20, 17.5})};
         }},
        {"eyeglasses", [] { return Glyph{{}, circle(6.5, 14, 4) ^ circle(17.5, 14, 4) ^ arc(12, 14, 2, 0, 180) ^ polyline({{2.5, 13}, {4.5, 7}})}; }},
        {"clock.arrow.circlepath", [] { return Glyph{{}, arc(12, 12, 9, 120, 300) ^ polyline({{12, 7}, {12, 12}, {15.5, 14}}) ^ polyline({{2, 7}, {4.6, 11}, {8, 8}})}; }},
        {"square.stack.3d.up",
         [] { return Glyph{{}, polyline({{12, 3}, {21, 8}, {12, 13}, {3, 8}, {12, 3}}) ^ polyline({{3, 12}, {12, 17}, {21, 12}}) ^ polyline({{3, 16}, {12, 21}, {21, 16}})}; }},
        {"cursorarrow.click", [] { return Glyph{polyline({{9, 8}, {9, 22}, {12.5, 18.5}, {15.5, 23}, {17.5, 22}, {14.5, 17.5}, {19.5, 17.5}}), line({9, 2}, {9, 5}) ^ line({3, 8}, {6, 8}) ^ line({4.5, 3.5}, {6.5, 5.5})}; }},
        {"person.crop.circle.badge.exclamationmark",
         [] { return Glyph{exclamation(20.5, 3, 12), circle(11, 13, 9) ^ circle(11, 11, 3.2) ^ arc(11, 20.5, 5.5, 20, 140)}; }},
        // The skills views: agent marks, audience cells, adoption and plug-ins.
        {"rhombus", [] { QPainterPath r = polyline({{12, 2.5}, {21.5, 12}, {12, 21.5}, {2.5, 12}}); r.closeSubpath(); return Glyph{{}, r}; }},
        {"circle.inset.filled", [] { return Glyph{circle(12, 12, 5.6), circle(12, 12, 9)}; }},
        {"slash.circle", [] { return Glyph{{}, circle(12, 12, 9) ^ line({6, 18}, {18, 6})}; }},
        {"tray.and.arrow.down",
         [] {
             // The tray's dip lies at y 16 and the arrow ends at 11.5, so the arrow hangs above
             // the tray without touching it.
             return Glyph{{}, polyline({{2.5, 13}, {6.5, 13}, {8.5, 16}, {15.5, 16}, {17.5, 13}, {21.5, 13}, {21.5, 20.5}, {2.5, 20.5}, {2.5, 13}})
                                  ^ line({12, 2.5}, {12, 11.5}) ^ polyline({{8.5, 8}, {12, 11.5}, {15.5, 8}})};
         }},
        // The changes page: a file's check box and the kinds of its change.
        {"square", [] { return Glyph{{}, roundedRect(3.5, 3.5, 17, 17, 3)}; }},
        {"checkmark.square.fill",
         [] {
             // The box covers 2.6 to 21.4, exactly the reach of "square" with its line: 3.5 - 0.9
             // and 20.5 + 0.9. Ticking a box therefore does not change its size. Only the pen's
             // width, cap and join matter here, not its colour.
             return Glyph{roundedRect(2.6, 2.6, 18.8, 18.8, 3.6).subtracted(
                              QPainterPathStroker(QPen(Qt::black, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin))
                                  .createStroke(polyline({{7, 12.3}, {10.5, 15.8}, {17, 8.5}}))),
                          {}};
         }},
        {"plus.square", [] { return Glyph{{}, roundedRect(3.5, 3.5, 17, 17, 3) ^ line({12, 8}, {12, 16}) ^ line({8, 12}, {16, 12})}; }},
        {"minus.square", [] { return Glyph{{}, roundedRect(3.5, 3.5, 17, 17, 3) ^ line({8, 12}, {16, 12})}; }},
        {"arrow.right.square",
         [] {
             return Glyph{{}, roundedRect(3.5, 3.5, 17, 17, 3) ^ line({7.5, 12}, {16, 12}) ^ polyline({{12.5, 8.5}, {16, 12}, {12.5, 15.5}})};
         }},
        {"questionmark.square",
         [] {
             QPainterPath dot;
             dot.addEllipse(QPointF(12, 16.6), 1.1, 1.1);
             // A smaller hook than in "questionmark.circle", built the same way: if the arc moves,
             // the polyline's first point has to stay close to the arc's lower right end.
             return Glyph{dot, roundedRect(3.5, 3.5, 17, 17, 3) ^ arc(12, 9.6, 2.7, -40, 220) ^ polyline({{13.7, 11.6}, {12, 12.8}, {12, 13.9}})};
         }},
        {"pencil",
         [] {
             // The crossing line goes from one long edge of the barrel to the other: (13, 7) and
             // (17, 11) both lie on them.
             return Glyph{{}, polyline({{15.5, 4.5}, {19.5, 8.5}, {8.5, 19.5}, {4, 20}, {4.5, 15.5}, {15.5, 4.5}})
                                  ^ line({13, 7}, {17, 11})};
         }},
        // The project page: its files, the skills button and the editor menu.
        {"doc", [] { return Glyph{{}, polyline({{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}, {6, 3}}) ^ polyline({{14, 3}, {14, 8}, {19, 8}})}; }},
        {"curlybraces",
         [] {
             // The second brace mirrors the first about x 12, for instance 4.5 against 19.5, so a
             // change to one needs its mirror in the other.
             return Glyph{{}, polyline({{9, 3.5}, {7, 4.5}, {7, 10}, {4.5, 12}, {7, 14}, {7, 19.5}, {9, 20.5}})
                                  ^ polyline({{15, 3.5}, {17, 4.5}, {17, 10}, {19.5, 12}, {17, 14}, {17, 19.5}, {15, 20.5}})};
         }},
        {"wand.and.stars",
         [] { return Glyph{star(17.5, 5.5, 3.8, 1.1, 4) ^ star(7, 6, 2.6, 0.8, 4), line({4, 20}, {15, 9})}; }},
        {"arrow.up.forward.app",
         [] {
             return Glyph{{}, roundedRect(3.5, 3.5, 17, 17, 4) ^ line({9, 15}, {15.5, 8.5}) ^ polyline({{10.5, 8.5}, {15.5, 8.5}, {15.5, 13.5}})};
         }},
        {"puzzlepiece.extension",
         [] {
             QPainterPath piece = roundedRect(3, 7, 14, 14, 2);
             piece.addEllipse(QPointF(10, 6), 2.6, 2.6);
             piece.addEllipse(QPointF(18, 14), 2.6, 2.6);
             return Glyph{piece.simplified(), {}};
         }},
        {"minus", [] { return Glyph{{}, line({5, 12}, {19, 12})}; }},
        {"person.crop.circle", [] { return Glyph{{}, circle(12, 12, 9.5) ^ circle(12, 10, 3.4) ^ arc(12, 20, 6, 20, 140)}; }},
        {"person.crop.circle.badge.plus",
         [] { return Glyph{{}, circle(11, 13, 9) ^ circle(11, 11, 3.2) ^ arc(11, 20.5, 5.5, 20, 140) ^ line({20.5, 2}, {20.5, 9}) ^ line({17, 5.5}, {24, 5.5})}; }},
        {"person.badge.plus",
         [] { return Glyph{{}, circle(10, 8, 4) ^ arc(10, 21, 7.5, 0, 180) ^ line({19.5, 8}, {19.5, 15}) ^ line({16, 11.5}, {23, 11.5})}; }},
        {"desktopcomputer",
         [] { return Glyph{{}, roundedRect(3, 4, 18, 12.5, 2) ^ line({12, 16.5}, {12, 20}) ^ line({8, 20.5}, {16, 20.5})}; }},
        {"rectangle.split.2x1", [] { return Glyph{{}, roundedRect(3, 5, 18, 14, 2.5) ^ line({12, 5}, {12, 19})}; }},
        {"eyeglass", [] { return Glyph{{}, circle(6.5, 14, 4) ^ circle(17.5, 14, 4) ^ arc(12, 14, 2, 0, 180)}; }},
        {"cloud",
         [] {
             QPainterPath path;
             path.moveTo(7, 18.5);
             path.cubicTo(3.5, 18.5, 2.5, 14.5, 5.5, 12.8);
             path.cubicTo(5.5, 8.5, 10.5, 6.5, 13, 9.2);
             path.cubicTo(15.5, 6.5, 20.5, 8.5, 19.5, 12.6);
             path.cubicTo(22.5, 13.5, 21.5, 18.5, 18, 18.5);
             // Draws the flat base between (18, 18.5) and (7, 18.5).
             path.closeSubpath();
             return Glyph{{}, path};
         }},
        {"cube",
         [] { return Glyph{{}, polyline({{12, 2.5}, {20.5, 7}, {20.5, 17}, {12, 21.5}, {3.5, 17}, {3.5, 7}, {12, 2.5}}) ^ polyline({{3.5, 7}, {12, 11.5}, {20.5, 7}}) ^ line({12, 11.5}, {12, 21.5})}; }},
        {"doc.on.doc",
         [] { return Glyph{{}, roundedRect(8, 7, 11, 14, 2) ^ polyline({{5, 16}, {5, 5}, {6.5, 3.5}, {14, 3.5}})}; }},
        {"text.badge.plus",
         [] { return Glyph{{}, line({3, 7}, {13, 7}) ^ line({3, 12}, {13, 12}) ^ line({3, 17}, {10, 17}) ^ line({18, 12}, {18, 20}) ^ line({14, 16}, {22, 16})}; }},
        {"trash",
         [] { return Glyph{{}, line({3.5, 6}, {20.5, 6}) ^ polyline({{9, 6}, {9, 3}, {15, 3}, {15, 6}}) ^ polyline({{5.5, 6}, {6.8, 21}, {17.2, 21}, {18.5, 6}}) ^ line({10, 10}, {10, 17}) ^ line({14, 10}, {14, 17})}; }},
        {"square.and.pencil",
         [] { return Glyph{{}, polyline({{12, 4.5}, {4.5, 4.5}, {4.5, 19.5}, {19.5, 19.5}, {19.5, 12}}) ^ polyline({{10, 14}, {10.6, 11.2}, {18, 3.8}, {20.2, 6}, {12.8, 13.4}, {10, 14}})}; }},
        {"note.text",
         [] { return Glyph{{}, roundedRect(3.5, 3.5, 17, 17, 3) ^ line({7.5, 9}, {16.5, 9}) ^ line({7.5, 13}, {16.5, 13}) ^ line({7.5, 17}, {13, 17})}; }},
        {"exclamationmark.triangle",
         [] { return Glyph{exclamation(12, 9, 18.5), polyline({{12, 3}, {22, 20.5}, {2, 20.5}, {12, 3}})}; }},
        // The sky view's chip and column grip, the break's feeds and size chips.
        {"square.3.layers.3d",
         [] {
             QPainterPath layers;
             for (int i = 0; i < 3; ++i) {
                 // The layers are centred at y 6, 10.5 and 15 and are 7 tall, so neighbours
                 // overlap by 2.5. The last one ends at 18.5.
                 const qreal y = 6 + i * 4.5;
                 layers.addPath(polyline({{12, y - 3.5}, {20.5, y}, {12, y + 3.5}, {3.5, y}, {12, y - 3.5}}));
             }
             return Glyph{{}, layers};
         }},
        {"arrow.up.and.down.and.arrow.left.and.right",
         [] {
             // Each arrowhead has its middle point on the end of a shaft, so a shaft and its head
             // have to be moved together.
             return Glyph{{}, line({12, 3}, {12, 21}) ^ line({3, 12}, {21, 12}) ^ polyline({{9.5, 5.5}, {12, 3}, {14.5, 5.5}})
                                  ^ polyline({{9.5, 18.5}, {12, 21}, {14.5, 18.5}}) ^ polyline({{5.5, 9.5}, {3, 12}, {5.5, 14.5}})
                                  ^ polyline({{18.5, 9.5}, {21, 12}, {18.5, 14.5}})};
         }},
        {"play.rectangle",
         [] {
             QPainterPath play = polyline({{10, 8.5}, {15.5, 12}, {10, 15.5}});
             play.closeSubpath();
             // The triangle is the solid part and the screen the outlined one; it keeps 1.5 to 2
             // units to the right of the middle less than to the left, spanning x 10 to 15.5.
             return Glyph{play, roundedRect(2.5, 5, 19, 14, 3)};
         }},
        {"play.square.stack",
         [] {
             QPainterPath play = polyline({{10.5, 11}, {15, 14}, {10.5, 17}});
             play.closeSubpath();
             // The two lines above the box get shorter with distance, 11 and then 7 wide against
             // the box's 15, which reads as a stack seen from the front.
             return Glyph{play, roundedRect(5, 7.5, 15, 13.5, 2.6) ^ line({7, 4.5}, {18, 4.5}) ^ line({9, 2}, {16, 2})};
         }},
        {"arrow.down.right.and.arrow.up.left",
         [] {
             // Both heads have their corner at the inner end of the diagonal, (10.5, 10.5) and
             // (13.5, 13.5), so the arrows point at each other.
             return Glyph{{}, line({4, 4}, {10.5, 10.5}) ^ polyline({{5.5, 10.5}, {10.5, 10.5}, {10.5, 5.5}}) ^ line({20, 20}, {13.5, 13.5})
                                  ^ polyline({{18.5, 13.5}, {13.5, 13.5}, {13.5, 18.5}})};
         }},
        {"arrow.up.left.and.arrow.down.right",
         [] {
             // The same diagonals as in the inward pair, but with the heads at the outer ends, (4,
             // 4) and (20, 20).
             return Glyph{{}, line({4, 4}, {10.5, 10.5}) ^ polyline({{4, 9}, {4, 4}, {9, 4}}) ^ line({20, 20}, {13.5, 13.5})
                                  ^ polyline({{20, 15}, {20, 20}, {15, 20}})};
         }},
    };
    return table;
}

} // namespace

// An exact, case-sensitive lookup that builds no shape, so it is cheap enough to call before
// painting.
bool isKnown(const QString& name)
{
    return glyphs().contains(name);
}

// The order is that of a hash and may differ between runs; sort the list where the order is shown
// or compared.
QStringList names()
{
    return glyphs().keys();
}

QIcon icon(const QString& name, const QColor& colour, int side)
{
    // A null icon tells the caller that the name is unknown, and no pixmap is made for it.
    if (!isKnown(name))
        return {};
    // Holds twice the logical side for sharp edges on dense displays: side 16 gives 32 x 32
    // pixels. The side must be above zero, because a painter cannot begin on an empty pixmap.
    QPixmap pixmap(side * 2, side * 2);
    // A new pixmap's content is undefined, so it has to be cleared before the symbol is painted
    // over it.
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed and copied into the icon.
        QPainter painter(&pixmap);
        paint(painter, name, QRectF(0, 0, side * 2, side * 2), colour);
    }
    // Set only after painting: with the ratio already in place the painter would count in logical
    // units, and a box of side * 2 would reach past the edge.
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

// Returns false and leaves the painter untouched for an unknown name. Otherwise the symbol is
// drawn as a centred square in the box, and the painter's state is put back afterwards.
bool paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour)
{
    const auto found = glyphs().constFind(name);
    if (found == glyphs().cend())
        return false;
    // Runs the stored function, so the paths are built at each call; painting into an icon once is
    // cheaper for symbols that are drawn often.
    const Glyph glyph = (*found)();
    // Covers the hint, transform, brush and pen set below, and comes after the early return so
    // that save and restore stay paired.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shorter side decides the size, so the symbol is never stretched: a box of 40 x 24 gives
    // a side of 24 with 8 units free at the left and right.
    const qreal side = std::min(box.width(), box.height());
    // Has to come before the scaling, since the offset is in the caller's units and not in grid
    // units.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    // Line widths scale too: at a side of 48 the factor is 2 and a line becomes 3.6 wide.
    painter.scale(side / 24.0, side / 24.0);
    if (!glyph.fill.isEmpty())
        painter.fillPath(glyph.fill, colour);
    if (!glyph.stroke.isEmpty()) {
        // Without this, drawPath would also fill the outlines with whatever brush the caller had
        // set.
        painter.setBrush(Qt::NoBrush);
        // The width is in grid units because the painter is already scaled. With a translucent
        // colour, places where lines cover the filled part come out denser, as the two are painted
        // one after the other.
        painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(glyph.stroke);
    }
    painter.restore();
    return true;
}

} // namespace orlo::SymbolImage
