/*
 * Paints a frame symbol into a given box in one colour. paint() sends some glyphs to SymbolImage
 * by name and the rest to the local shape functions, which scale their geometry from the box and
 * share line() for strokes.
 */
#include "Orlo/UI/Frame/FrameGlyphs.h"

#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QPainter>
#include <QPainterPath>

namespace orlo::FrameGlyphs {

namespace {

QPen line(const QColor& colour, const QRectF& box)
{
    // A box 22 wide gets a stroke of 2, while one 8 wide is held at 1 so the line doesn't fade.
    QPen pen(colour, std::max(1.0, box.width() / 11.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void star(QPainter& p, const QRectF& b, const QColor& c)
{
    const QPointF m = b.center();
    const double R = b.width() / 2;
    // Control points sit close to the centre, which bends the edges inward between the four tips.
    // With R at 10 they lie 2.8 away on each axis.
    const double r = R * 0.28;
    QPainterPath path(QPointF(m.x(), m.y() - R));
    path.quadTo(QPointF(m.x() + r, m.y() - r), QPointF(m.x() + R, m.y()));
    path.quadTo(QPointF(m.x() + r, m.y() + r), QPointF(m.x(), m.y() + R));
    path.quadTo(QPointF(m.x() - r, m.y() + r), QPointF(m.x() - R, m.y()));
    path.quadTo(QPointF(m.x() - r, m.y() - r), QPointF(m.x(), m.y() - R));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
}

void sleeping(QPainter& p, const QRectF& b, const QColor& c)
{
    // A crescent and a small "z".
    QPainterPath moon;
    const QRectF disc(b.left(), b.top() + b.height() * 0.2, b.width() * 0.75, b.height() * 0.75);
    moon.addEllipse(disc);
    QPainterPath bite;
    // The cut-out disc moves right and up, leaving a crescent open towards the corner where the
    // "z" goes. In a 16 by 16 box the 12-wide disc shifts by 4.2 and 2.4.
    bite.addEllipse(disc.translated(disc.width() * 0.35, -disc.height() * 0.2));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(moon.subtracted(bite));
    p.setPen(line(c, b));
    const double s = b.width() * 0.22;
    const QPointF z(b.right() - s - 1, b.top() + 1);
    p.drawPolyline(QList<QPointF>{z, z + QPointF(s, 0), z + QPointF(0, s), z + QPointF(s, s)});
}

void gridSplit(QPainter& p, const QRectF& b, const QColor& c)
{
    p.setPen(line(c, b));
    p.setBrush(Qt::NoBrush);
    const QRectF r = b.adjusted(1, b.height() * 0.18, -1, -b.height() * 0.18);
    p.drawRoundedRect(r, 2, 2);
    p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
}

void accountGone(QPainter& p, const QRectF& b, const QColor& c)
{
    p.setPen(line(c, b));
    p.setBrush(Qt::NoBrush);
    const double w = b.width();
    p.drawEllipse(QPointF(b.left() + w * 0.4, b.top() + w * 0.3), w * 0.18, w * 0.18);
    // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the ellipse:
    // the shoulders.
    p.drawArc(QRectF(b.left() + w * 0.08, b.top() + w * 0.55, w * 0.64, w * 0.6), 0, 180 * 16);
    const QPointF x(b.right() - w * 0.2, b.bottom() - w * 0.2);
    const double s = w * 0.12;
    p.drawLine(x + QPointF(-s, -s), x + QPointF(s, s));
    p.drawLine(x + QPointF(-s, s), x + QPointF(s, -s));
}

} // namespace

void paint(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour)
{
    // The shape functions change pen and brush freely; save and restore keep that from leaking
    // into the caller's painting.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (glyph) {
    case Glyph::terminal: SymbolImage::paint(painter, QStringLiteral("terminal"), box, colour); break;
    case Glyph::agentStar: star(painter, box, colour); break;
    case Glyph::globe: SymbolImage::paint(painter, QStringLiteral("globe"), box, colour); break;
    case Glyph::sleeping: sleeping(painter, box, colour); break;
    case Glyph::gridSplit: gridSplit(painter, box, colour); break;
    case Glyph::accountGone: accountGone(painter, box, colour); break;
    case Glyph::warning: SymbolImage::paint(painter, QStringLiteral("exclamationmark.triangle.fill"), box, colour); break;
    }
    painter.restore();
}

} // namespace orlo::FrameGlyphs
