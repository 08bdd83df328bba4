/*
 * Paints the box-drawing and block characters U+2500 to U+259F as shapes fitted to the cell, so
 * that lines and blocks join from one cell to the next. draw() sends block elements straight to
 * rectangle fills; for the rest it derives pixel measures from the cell and looks the character up
 * in a table of arm weights. A non-zero entry is drawn arm by arm, and a zero entry goes to the
 * code for dashes, arcs or diagonals. Nothing is kept between calls: the result depends only on
 * the arguments, and a false return means that nothing was painted.
 */
#include "OrloShell/Terminal/TerminalBoxDrawing.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace orlo::TerminalBoxDrawing {

namespace {

// The weight of one arm of a line character.
enum Weight : uint8_t { none = 0, light = 1, heavy = 2, twin = 3 };

// Arms of U+2500..U+257F as four weights (up, right, down, left), two bits
// each; 0 for the characters drawn otherwise (dashes, arcs, diagonals).
constexpr uint8_t arms(Weight up, Weight right, Weight down, Weight left)
{
    // Up takes bits 0-1, right 2-3, down 4-5 and left 6-7, and drawLines unpacks them in the same
    // order. A light horizontal line, arms(N, L, N, L), is 4 + 64 = 68.
    return uint8_t(up | (right << 2) | (down << 4) | (left << 6));
}

// Built at compile time and indexed by the character minus 0x2500. Entries not set here stay 0
// (0x04 to 0x0b, 0x4c to 0x4f and 0x6d to 0x73), and draw() must handle each of those in its
// switch.
constexpr std::array<uint8_t, 0x80> lineTable = [] {
    std::array<uint8_t, 0x80> t{};
    const Weight L = light, H = heavy, D = twin, N = none;
    t[0x00] = arms(N, L, N, L); t[0x01] = arms(N, H, N, H); t[0x02] = arms(L, N, L, N); t[0x03] = arms(H, N, H, N);
    t[0x0c] = arms(N, L, L, N); t[0x0d] = arms(N, H, L, N); t[0x0e] = arms(N, L, H, N); t[0x0f] = arms(N, H, H, N);
    t[0x10] = arms(N, N, L, L); t[0x11] = arms(N, N, L, H); t[0x12] = arms(N, N, H, L); t[0x13] = arms(N, N, H, H);
    t[0x14] = arms(L, L, N, N); t[0x15] = arms(L, H, N, N); t[0x16] = arms(H, L, N, N); t[0x17] = arms(H, H, N, N);
    t[0x18] = arms(L, N, N, L); t[0x19] = arms(L, N, N, H); t[0x1a] = arms(H, N, N, L); t[0x1b] = arms(H, N, N, H);
    t[0x1c] = arms(L, L, L, N); t[0x1d] = arms(L, H, L, N); t[0x1e] = arms(H, L, L, N); t[0x1f] = arms(L, L, H, N);
    t[0x20] = arms(H, L, H, N); t[0x21] = arms(H, H, L, N); t[0x22] = arms(L, H, H, N); t[0x23] = arms(H, H, H, N);
    t[0x24] = arms(L, N, L, L); t[0x25] = arms(L, N, L, H); t[0x26] = arms(H, N, L, L); t[0x27] = arms(L, N, H, L);
    t[0x28] = arms(H, N, H, L); t[0x29] = arms(H, N, L, H); t[0x2a] = arms(L, N, H, H); t[0x2b] = arms(H, N, H, H);
    t[0x2c] = arms(N, L, L, L); t[0x2d] = arms(N, L, L, H); t[0x2e] = arms(N, H, L, L); t[0x2f] = arms(N, H, L, H);
    t[0x30] = arms(N, L, H, L); t[0x31] = arms(N, L, H, H); t[0x32] = arms(N, H, H, L); t[0x33] = arms(N, H, H, H);
    t[0x34] = arms(L, L, N, L); t[0x35] = arms(L, L, N, H); t[0x36] = arms(L, H, N, L); t[0x37] = arms(L, H, N, H);
    t[0x38] = arms(H, L, N, L); t[0x39] = arms(H, L, N, H); t[0x3a] = arms(H, H, N, L); t[0x3b] = arms(H, H, N, H);
    t[0x3c] = arms(L, L, L, L); t[0x3d] = arms(L, L, L, H); t[0x3e] = arms(L, H, L, L); t[0x3f] = arms(L, H, L, H);
    t[0x40] = arms(H, L, L, L); t[0x41] = arms(L, L, H, L); t[0x42] = arms(H, L, H, L); t[0x43] = arms(H, L, L, H);
    t[0x44] = arms(H, H, L, L); t[0x45] = arms(L, L, H, H); t[0x46] = arms(L, H, H, L); t[0x47] = arms(H, H, L, H);
    t[0x48] = arms(L, H, H, H); t[0x49] = arms(H, L, H, H); t[0x4a] = arms(H, H, H, L); t[0x4b] = arms(H, H, H, H);
    // From here to 0x6c at least one arm is double. Light and double arms mix, but no character
    // pairs a double arm with a heavy one.
    t[0x50] = arms(N, D, N, D); t[0x51] = arms(D, N, D, N);
    t[0x52] = arms(N, D, L, N); t[0x53] = arms(N, L, D, N); t[0x54] = arms(N, D, D, N);
    t[0x55] = arms(N, N, L, D); t[0x56] = arms(N, N, D, L); t[0x57] = arms(N, N, D, D);
    t[0x58] = arms(L, D, N, N); t[0x59] = arms(D, L, N, N); t[0x5a] = arms(D, D, N, N);
    t[0x5b] = arms(L, N, N, D); t[0x5c] = arms(D, N, N, L); t[0x5d] = arms(D, N, N, D);
    t[0x5e] = arms(L, D, L, N); t[0x5f] = arms(D, L, D, N); t[0x60] = arms(D, D, D, N);
    t[0x61] = arms(L, N, L, D); t[0x62] = arms(D, N, D, L); t[0x63] = arms(D, N, D, D);
    t[0x64] = arms(N, D, L, D); t[0x65] = arms(N, L, D, L); t[0x66] = arms(N, D, D, D);
    t[0x67] = arms(L, D, N, D); t[0x68] = arms(D, L, N, L); t[0x69] = arms(D, D, N, D);
    t[0x6a] = arms(L, D, L, D); t[0x6b] = arms(D, L, D, L); t[0x6c] = arms(D, D, D, D);
    // Half lines with a single arm, then lines whose two opposite arms differ in weight.
    t[0x74] = arms(N, N, N, L); t[0x75] = arms(L, N, N, N); t[0x76] = arms(N, L, N, N); t[0x77] = arms(N, N, L, N);
    t[0x78] = arms(N, N, N, H); t[0x79] = arms(H, N, N, N); t[0x7a] = arms(N, H, N, N); t[0x7b] = arms(N, N, H, N);
    t[0x7c] = arms(N, H, N, L); t[0x7d] = arms(L, N, H, N); t[0x7e] = arms(N, L, N, H); t[0x7f] = arms(H, N, L, N);
    return t;
}();

// All values are in the painter's units, with x and y the cell's top left corner.
struct Metrics {
    int x, y, w, h;
    int cx, cy; // the centre line's start (a line of thickness t spans cx - t/2 .. cx - t/2 + t)
    int light;
    int heavy;
    int gap; // between the two lines of a double line, centre to centre offset
};

Metrics metricsFor(const QRect& cell)
{
    Metrics m{cell.x(), cell.y(), cell.width(), cell.height(), 0, 0, 0, 0, 0};
    m.cx = m.x + m.w / 2;
    m.cy = m.y + m.h / 2;
    // A tenth of the shorter side, but at least 1 so that small cells still show lines. A 10 by 20
    // cell gives light 1, heavy 2 and gap 2; a 16 by 34 cell gives 2, 4 and 4.
    m.light = std::max(1, int(std::lround(std::min(m.w, m.h) / 10.0)));
    m.heavy = std::max(m.light + 1, m.light * 2);
    // Each line of a double is shifted by this much from the centre, one to either side. With
    // light 1 and gap 2 they lie at cy - 2 and cy + 2, leaving three blank rows between them.
    m.gap = std::max(m.light * 2, 2);
    return m;
}

// Everything but heavy gets the light thickness. A double arm is two light lines, so its full
// extent has to be worked out by the caller.
int thickness(const Metrics& m, Weight weight)
{
    return weight == heavy ? m.heavy : m.light;
}

// A horizontal band [x0, x1) centred on y = cy + offset.
void hband(QPainter& p, const Metrics& m, int x0, int x1, int offset, int t, const QColor& c)
{
    // An empty or reversed range paints nothing. The halving rounds down, so with cy 10 a
    // thickness of 2 covers rows 9 and 10, and a thickness of 3 covers rows 9 to 11.
    if (x1 > x0)
        p.fillRect(QRect(x0, m.cy + offset - t / 2, x1 - x0, t), c);
}

// The vertical counterpart: covers [y0, y1), with a positive offset moving the band to the right.
void vband(QPainter& p, const Metrics& m, int y0, int y1, int offset, int t, const QColor& c)
{
    if (y1 > y0)
        p.fillRect(QRect(m.cx + offset - t / 2, y0, t, y1 - y0), c);
}

// Draws each arm as its own band from the cell's edge to the centre. Light and heavy arms come
// first, then the pairs of double lines; bands may overlap where they meet.
void drawLines(QPainter& p, const Metrics& m, uint8_t spec, const QColor& c)
{
    const auto up = Weight(spec & 3), right = Weight((spec >> 2) & 3), down = Weight((spec >> 4) & 3), left = Weight((spec >> 6) & 3);
    const int right_edge = m.x + m.w;
    const int bottom_edge = m.y + m.h;
    // Single and heavy arms run from the far side of the widest crossing
    // line to the edge, so corners and crossings close: a band of thickness
    // t spans [centre - t/2, centre - t/2 + t).
    auto span = [&](Weight a, Weight b) {
        // A double crossing arm counts as gap + light. In ╒ with light 1 and gap 2 that is 3, so
        // the vertical starts at cy - 1, directly below the upper line at cy - 2.
        const int ta = (a == light || a == heavy) ? thickness(m, a) : (a == twin ? m.gap + m.light : 0);
        const int tb = (b == light || b == heavy) ? thickness(m, b) : (b == twin ? m.gap + m.light : 0);
        const int t = std::max(ta, tb);
        // Splits the thickness the same way hband and vband place it, which is what makes corners
        // close. For ┓ with cx 5, cy 10 and heavy 2, the left arm fills columns up to 5 and the
        // down arm starts at row 9, so the two share the whole corner square.
        return std::pair{t / 2, t - t / 2}; // before and after the centre
    };
    const auto [hbefore, hafter] = span(up, down);
    const auto [vbefore, vafter] = span(left, right);
    const bool vertical = up != none || down != none;
    const bool horizontal = left != none || right != none;
    // With a vertical arm present, the right arm starts at that arm's far side. With only a left
    // arm opposite, both stop at cx and meet there without overlap. Alone, it starts half its own
    // thickness before the centre.
    if (right == light || right == heavy)
        hband(p, m, vertical ? m.cx - hbefore : (left != none ? m.cx : m.cx - thickness(m, right) / 2), right_edge, 0, thickness(m, right), c);
    if (left == light || left == heavy)
        hband(p, m, m.x, vertical ? m.cx + hafter : (right != none ? m.cx : m.cx - thickness(m, left) / 2 + thickness(m, left)), 0,
              thickness(m, left), c);
    // The vertical arms follow the same three cases with the axes exchanged.
    if (down == light || down == heavy)
        vband(p, m, horizontal ? m.cy - vbefore : (up != none ? m.cy : m.cy - thickness(m, down) / 2), bottom_edge, 0, thickness(m, down), c);
    if (up == light || up == heavy)
        vband(p, m, m.y, horizontal ? m.cy + vafter : (down != none ? m.cy : m.cy - thickness(m, up) / 2 + thickness(m, up)), 0,
              thickness(m, up), c);

    // Double arms: two light lines; each stops where it meets the line of
    // the crossing arm on its side (the outer line of a corner runs to the
    // outer line of the other arm, the inner one to the inner).
    const int g = m.gap;
    const int t = m.light;
    // Only whether the result is above zero is used, and that holds just for a double arm, since
    // the gap is at least 2.
    auto offsetFor = [&](Weight w) { return w == twin ? g : (w == none ? -1 : 0); };
    if (right == twin || left == twin) {
        // The two lines are worked out separately because a corner or a tee treats them
        // differently: the line on the crossing arm's side is cut short, the other runs on.
        for (int side : {-1, 1}) { // the upper and the lower line
            const Weight near = side < 0 ? up : down; // the vertical arm on this line's side
            const Weight far = side < 0 ? down : up;
            // In ╔ with cx 5, light 1 and gap 2, the lower line has the down arm on its side and
            // starts at the inner vertical, 5 + 2 = 7. The upper line has it on the far side and
            // starts at the outer vertical, 5 - 2 = 3. A light crossing arm instead makes the near
            // line start just past it.
            auto startOf = [&](int direction) {
                // Where a horizontal line running to `direction` starts.
                if (near != none)
                    return offsetFor(near) > 0 ? m.cx + direction * g : m.cx + direction * (t / 2 + 1);
                if (far != none)
                    return offsetFor(far) > 0 ? m.cx - direction * g : m.cx - direction * (t / 2);
                // With no vertical arm, as in ═, both halves run to the centre.
                return m.cx;
            };
            if (right == twin)
                hband(p, m, startOf(1) - (near == none && far != none ? t / 2 : 0), right_edge, side * g, t, c);
            // The band's end is exclusive, so the left half adds the line's thickness to cover the
            // column it should reach. The lower line of ╗ with cx 5 and gap 2 ends at 3 + 1 = 4
            // and so fills column 3.
            if (left == twin)
                hband(p, m, m.x, startOf(-1) + (near == none && far != none ? t - t / 2 : t), side * g, t, c);
        }
    }
    // The same construction turned by a quarter: here the horizontal arms decide where each
    // vertical line begins or ends.
    if (up == twin || down == twin) {
        for (int side : {-1, 1}) { // the left and the right line
            const Weight near = side < 0 ? left : right;
            const Weight far = side < 0 ? right : left;
            auto startOf = [&](int direction) {
                if (near != none)
                    return offsetFor(near) > 0 ? m.cy + direction * g : m.cy + direction * (t / 2 + 1);
                if (far != none)
                    return offsetFor(far) > 0 ? m.cy - direction * g : m.cy - direction * (t / 2);
                return m.cy;
            };
            if (down == twin)
                vband(p, m, startOf(1) - (near == none && far != none ? t / 2 : 0), bottom_edge, side * g, t, c);
            if (up == twin)
                vband(p, m, m.y, startOf(-1) + (near == none && far != none ? t - t / 2 : t), side * g, t, c);
        }
    }
}

void drawDashes(QPainter& p, const Metrics& m, bool vertical, int count, int t, const QColor& c)
{
    const int length = vertical ? m.h : m.w;
    for (int i = 0; i < count; ++i) {
        // Multiplying before dividing keeps rounding errors from adding up: three dashes in a
        // width of 10 start at 0, 3 and 6.
        const int from = length * i / count;
        // The blank part closes each slot, the last one included, so dashes stay apart across cell
        // borders too. A width of 12 with 3 dashes gives slots of 4, with 3 drawn and 1 blank. In
        // very narrow cells a dash is still at least 1 long.
        const int to = from + std::max(1, length / count - std::max(1, length / (count * 3)));
        if (vertical)
            vband(p, m, m.y + from, m.y + to, 0, t, c);
        else
            hband(p, m, m.x + from, m.x + to, 0, t, c);
    }
}

void drawArc(QPainter& p, const Metrics& m, char32_t c, const QColor& color)
{
    // ╭ ╮ ╯ ╰: a quarter circle between the middles of two edges.
    const qreal t = m.light;
    // Moves the centre to the middle of the band that hband and vband would fill, so arcs meet
    // straight lines in neighbouring cells. The first halving is on integers, the second is not:
    // light 1 gives cx + 0.5.
    const qreal cx = m.cx - m.light / 2 + t / 2;
    const qreal cy = m.cy - m.light / 2 + t / 2;
    // Half the shorter side, so the bend fits narrow cells; the longer direction is finished with
    // a straight piece to the edge.
    const qreal r = std::min(m.w, m.h) / 2.0;
    const bool toRight = c == U'╭' || c == U'╰';
    const bool toBottom = c == U'╭' || c == U'╮';
    const qreal ex = toRight ? m.x + m.w : m.x; // horizontal arm's end
    const qreal ey = toBottom ? m.y + m.h : m.y; // vertical arm's end
    QPainterPath path;
    path.moveTo(ex, cy);
    path.lineTo(cx + (toRight ? r : -r), cy);
    // With the centre as control point, the curve leaves along the horizontal arm and arrives
    // along the vertical one, without a kink at either end.
    path.quadTo(cx, cy, cx, cy + (toBottom ? r : -r));
    path.lineTo(cx, ey);
    // Saved and restored so that antialiasing, pen and brush do not leak into what the caller
    // paints next.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(color, t, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void drawDiagonal(QPainter& p, const Metrics& m, char32_t c, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(color, m.light, Qt::SolidLine, Qt::FlatCap));
    // Running exactly from corner to corner lets diagonals continue into the diagonally adjacent
    // cell. ╳ draws both.
    const QLineF rising(m.x, m.y + m.h, m.x + m.w, m.y);
    const QLineF falling(m.x, m.y, m.x + m.w, m.y + m.h);
    if (c == U'╱' || c == U'╳')
        p.drawLine(rising);
    if (c == U'╲' || c == U'╳')
        p.drawLine(falling);
    p.restore();
}

// Mixes each channel linearly: an amount of 0 gives the background and 1 the colour. Alpha is not
// carried over, so the result is opaque.
QColor blend(const QColor& color, const QColor& background, qreal amount)
{
    return QColor::fromRgbF(float(background.redF() + (color.redF() - background.redF()) * amount),
                            float(background.greenF() + (color.greenF() - background.greenF()) * amount),
                            float(background.blueF() + (color.blueF() - background.blueF()) * amount));
}

void drawBlock(QPainter& p, const QRect& cell, char32_t c, const QColor& color, const QColor& background)
{
    const int x = cell.x(), y = cell.y(), w = cell.width(), h = cell.height();
    // Adding 4 before dividing by 8 rounds to the nearest pixel. At a height of 20, one eighth is
    // 24 / 8 = 3, four are 10 and eight are the full 20.
    auto fromTop = [&](int eighths) { return QRect(x, y, w, (h * eighths + 4) / 8); };
    // Measured up from the bottom edge, so rounding moves the top of the block and never leaves a
    // gap beneath it.
    auto fromBottom = [&](int eighths) {
        const int height = (h * eighths + 4) / 8;
        return QRect(x, y + h - height, w, height);
    };
    auto fromLeft = [&](int eighths) { return QRect(x, y, (w * eighths + 4) / 8, h); };
    auto fromRight = [&](int eighths) {
        const int width = (w * eighths + 4) / 8;
        return QRect(x + w - width, y, width, h);
    };
    // An odd pixel goes to the right and lower parts: a width of 9 splits into 4 and 5. The four
    // quadrants thus tile the cell with no seam or overlap.
    const int halfW = w / 2, halfH = h / 2;
    const QRect upperLeft(x, y, halfW, halfH), upperRight(x + halfW, y, w - halfW, halfH);
    const QRect lowerLeft(x, y + halfH, halfW, h - halfH), lowerRight(x + halfW, y + halfH, w - halfW, h - halfH);
    auto quadrants = [&](bool ul, bool ur, bool ll, bool lr) {
        if (ul)
            p.fillRect(upperLeft, color);
        if (ur)
            p.fillRect(upperRight, color);
        if (ll)
            p.fillRect(lowerLeft, color);
        if (lr)
            p.fillRect(lowerRight, color);
    };
    switch (c) {
    case U'▀': p.fillRect(fromTop(4), color); break;
    case U'▔': p.fillRect(fromTop(1), color); break;
    case U'▐': p.fillRect(fromRight(4), color); break;
    case U'▕': p.fillRect(fromRight(1), color); break;
    // Shades are one flat mix of the two colours instead of a dot pattern, so there is nothing to
    // line up between cells. Only these three use the background.
    case U'░': p.fillRect(cell, blend(color, background, 0.25)); break;
    case U'▒': p.fillRect(cell, blend(color, background, 0.5)); break;
    case U'▓': p.fillRect(cell, blend(color, background, 0.75)); break;
    case U'▖': quadrants(false, false, true, false); break;
    case U'▗': quadrants(false, false, false, true); break;
    case U'▘': quadrants(true, false, false, false); break;
    case U'▙': quadrants(true, false, true, true); break;
    case U'▚': quadrants(true, false, false, true); break;
    case U'▛': quadrants(true, true, true, false); break;
    case U'▜': quadrants(true, true, false, true); break;
    case U'▝': quadrants(false, true, false, false); break;
    case U'▞': quadrants(false, true, true, false); break;
    case U'▟': quadrants(false, true, true, true); break;
    default:
        // Code points rise with the height: ▄ is three after ▁, giving 3 + 1 = 4 eighths, and █
        // gives all 8. In the left-hand series below they rise as the width falls, from 7 eighths
        // for ▉ to 8 - 6 - 1 = 1 for ▏.
        if (c >= U'▁' && c <= U'█') // lower one to eight eighths
            p.fillRect(fromBottom(int(c - U'▁') + 1), color);
        else if (c >= U'▉' && c <= U'▏') // left seven eighths down to one
            p.fillRect(fromLeft(8 - int(c - U'▉') - 1), color);
        break;
    }
}

} // namespace

bool covers(char32_t c)
{
    return c >= 0x2500 && c <= 0x259f;
}

// On false the caller has to draw the character some other way. The background is not filled in,
// except as part of the shades' colour.
bool draw(QPainter& painter, const QRect& cell, char32_t c, const QColor& color, const QColor& background)
{
    if (!covers(c))
        return false;
    // Must come before the table lookup, which holds only the 0x80 entries for U+2500 to U+257F.
    if (c >= 0x2580) {
        drawBlock(painter, cell, c, color, background);
        return true;
    }
    const Metrics m = metricsFor(cell);
    const uint8_t spec = lineTable[size_t(c - 0x2500)];
    if (spec) {
        drawLines(painter, m, spec, color);
        return true;
    }
    // Reached only by characters whose table entry is 0. Each pair of dash characters differs only
    // in weight, and the number passed is the count of dashes per cell.
    switch (c) {
    case U'┄': drawDashes(painter, m, false, 3, m.light, color); break;
    case U'┅': drawDashes(painter, m, false, 3, m.heavy, color); break;
    case U'┆': drawDashes(painter, m, true, 3, m.light, color); break;
    case U'┇': drawDashes(painter, m, true, 3, m.heavy, color); break;
    case U'┈': drawDashes(painter, m, false, 4, m.light, color); break;
    case U'┉': drawDashes(painter, m, false, 4, m.heavy, color); break;
    case U'┊': drawDashes(painter, m, true, 4, m.light, color); break;
    case U'┋': drawDashes(painter, m, true, 4, m.heavy, color); break;
    case U'╌': drawDashes(painter, m, false, 2, m.light, color); break;
    case U'╍': drawDashes(painter, m, false, 2, m.heavy, color); break;
    case U'╎': drawDashes(painter, m, true, 2, m.light, color); break;
    case U'╏': drawDashes(painter, m, true, 2, m.heavy, color); break;
    case U'╭': case U'╮': case U'╯': case U'╰': drawArc(painter, m, c, color); break;
    case U'╱': case U'╲': case U'╳': drawDiagonal(painter, m, c, color); break;
    // Every zero entry of the table has a case above, so this is reached only if an entry is
    // removed from the table without adding one here.
    default: return false;
    }
    return true;
}

} // namespace orlo::TerminalBoxDrawing
