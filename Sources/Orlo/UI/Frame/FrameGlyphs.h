#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace orlo::FrameGlyphs {

// The small symbols of a panel's frame, drawn as lines in one colour.
enum class Glyph { terminal, agentStar, globe, sleeping, gridSplit, accountGone, warning };

void paint(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour);

} // namespace orlo::FrameGlyphs
