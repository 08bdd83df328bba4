#pragma once

#include <QColor>
#include <QRect>

class QPainter;

namespace orlo {

// Box-drawing characters (U+2500..U+257F) and block elements (U+2580..U+259F)
// drawn as geometry that fills the whole cell, so lines and blocks join across
// rows taller than the font and across cells, whatever font is in use.
namespace TerminalBoxDrawing {

bool covers(char32_t c);

// Draws c into `cell` (one cell wide) in `color` over `background` (shades
// blend the two). False when c is not one of the covered characters.
bool draw(QPainter& painter, const QRect& cell, char32_t c, const QColor& color, const QColor& background);

} // namespace TerminalBoxDrawing

} // namespace orlo
