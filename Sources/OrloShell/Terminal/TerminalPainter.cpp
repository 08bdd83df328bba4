/*
 * Copies a terminal's visible rows into a frame and draws that frame on a fixed grid of
 * whole-pixel cells. capture() gathers the cells, selection, hovered link and cursor of each row,
 * so painting reads the frame and not the terminal. paint() picks the rows an area meets, and
 * paintRow() lays down background, text, link underline and cursor in that order. The font and
 * spacing setters both end in updateMetrics(), which rebuilds the cell size and the caches. A
 * character is drawn from the glyph tables where glyphOf() finds a glyph, and through Qt's text
 * layout otherwise.
 */
#include "OrloShell/Terminal/TerminalPainter.h"

#include "OrloShell/Terminal/TerminalBoxDrawing.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orlo {

namespace {

QColor fromRgb16(const TerminalRgb16& c)
{
    return QColor(QRgba64::fromRgba64(c.red, c.green, c.blue, 0xffff));
}

// Faint text: halfway between its colour and its background.
QColor dimmed(const QColor& color, const QColor& background)
{
    // Mixes the 8-bit channels and drops any alpha: 222 over 30 gives (222 + 30) / 2 = 126.
    return QColor((color.red() + background.red()) / 2, (color.green() + background.green()) / 2, (color.blue() + background.blue()) / 2);
}

int fontIndex(uint16_t attrs)
{
    // The result indexes m_fonts, m_advances and m_glyphTables, so it must match the order
    // setFont() fills them in: bold and italic together give 1 + 2 = 3.
    return ((attrs & TerminalAttr::bold) ? 1 : 0) + ((attrs & TerminalAttr::italic) ? 2 : 0);
}

} // namespace

// ---------------------------------------------------------------- frame

void TerminalFrame::capture(const TerminalEmulator& terminal, const TerminalPaintState& state)
{
    const int count = terminal.rows();
    columns = terminal.columns();
    reverseVideo = terminal.reverseVideo();
    rows.resize(size_t(count));
    const long long screenTop = terminal.screenTopLine();
    const auto selection = terminal.selectionBounds();
    // The cursor is tracked by line id, not by view row, so it drops out of the frame by itself
    // when the view is scrolled away from its line.
    const long long cursorLine = terminal.cursorVisible() ? screenTop + terminal.cursorRow() : -1;
    for (int r = 0; r < count; ++r) {
        const long long id = state.topLine + r;
        TerminalFrameRow& shown = rows[size_t(r)];
        if (id >= screenTop)
            shown.row = terminal.screenRow(int(id - screenTop));
        else
            shown.row = terminal.line(id);
        // Rows are reused between captures, so the selection, link and cursor are each reset
        // first; otherwise a row would keep the marks of the previous frame.
        shown.selectionStart = shown.selectionEnd = 0;
        if (selection && id >= selection->first.line && id <= selection->second.line) {
            shown.selectionStart = id == selection->first.line ? selection->first.column : 0;
            shown.selectionEnd = id == selection->second.line ? selection->second.column : columns;
        }
        shown.linkStart = shown.linkEnd = 0;
        if (state.hoverLink && state.hoverLink->line == id) {
            shown.linkStart = state.hoverLink->startColumn;
            shown.linkEnd = state.hoverLink->endColumn;
        }
        shown.cursor = TerminalFrameCursor{};
        if (id == cursorLine)
            shown.cursor = TerminalFrameCursor{terminal.cursorColumn(), terminal.cursorShape(), state.focused, state.preedit};
    }
}

// ---------------------------------------------------------------- style

TerminalPainter::TerminalPainter()
    : defaultBackground(30, 30, 30), defaultForeground(222, 222, 227), cursorColor(153, 191, 255), selectionBackground(64, 82, 115)
{
    // xterm's 256-colour palette; 0..15 come from the theme.
    for (int i = 0; i < 16; ++i)
        m_palette[size_t(i)] = QColor::fromRgb(i & 1 ? 205 : 0, i & 2 ? 205 : 0, i & 4 ? 205 : 0);
    // The 6x6x6 cube counts blue fastest and red slowest. Index 208 is i = 192: 192 / 36 = 5, 32 %
    // 6 = 2 and 192 % 6 = 0, giving (255, 135, 0).
    static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
    for (int i = 0; i < 216; ++i)
        m_palette[size_t(16 + i)] = QColor(levels[i / 36], levels[(i / 6) % 6], levels[i % 6]);
    // The grey ramp runs from 8 at index 232 to 238 at index 255.
    for (int i = 0; i < 24; ++i)
        m_palette[size_t(232 + i)] = QColor(8 + i * 10, 8 + i * 10, 8 + i * 10);
}

void TerminalPainter::setFont(const QFont& font)
{
    m_font = font;
    // Kerning would make a character's advance depend on its neighbour and pull text off the grid.
    m_font.setKerning(false);
    m_font.setStyleStrategy(QFont::PreferAntialias);
    m_fonts[0] = m_font;
    m_fonts[1] = m_font;
    m_fonts[1].setBold(true);
    m_fonts[2] = m_font;
    m_fonts[2].setItalic(true);
    m_fonts[3] = m_fonts[1];
    m_fonts[3].setItalic(true);
    updateMetrics();
}

void TerminalPainter::setLineSpacing(double spacing)
{
    m_lineSpacing = spacing;
    updateMetrics();
}

// Derives everything that depends on the font or the line spacing. m_fonts must be filled before
// this runs. It can be repeated, because the letter spacing is set afresh from m_font, which
// itself never gets any.
void TerminalPainter::updateMetrics()
{
    const QFontMetricsF metrics(m_font);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
    // Rounding up keeps the reference character inside its cell: an advance of 7.2 gives a cell of
    // 8 and a letter spacing of 0.8.
    m_cellWidth = std::max(1, int(std::ceil(advance)));
    // Runs of text are drawn in one go: stretch the font's advance to whole
    // cells so long runs stay on the grid.
    for (QFont& font : m_fonts)
        font.setLetterSpacing(QFont::AbsoluteSpacing, m_cellWidth - advance);
    m_cellHeight = std::max(1, int(std::ceil(metrics.height() * m_lineSpacing)));
    // Half of the extra height goes above the text. With a height of 15, an ascent of 12 and a
    // spacing of 1.1, the cell is 17 high and the baseline lies at 12 + 1 = 13.
    m_ascent = int(std::round(metrics.ascent() + (m_cellHeight - metrics.height()) / 2));
    // The cached widths include the old font and letter spacing, so they are void now. They must
    // go before glyphOf() next compares a width with the new cell.
    for (auto& advances : m_advances)
        advances.clear();
    QString printable;
    for (char16_t ch = 0x21; ch < 0x7f; ++ch)
        printable.append(QChar(ch));
    // Looks up printable ASCII for all four styles at once. Space and control characters keep 0,
    // and so does the whole table when the raw font is not valid, which sends that style's text
    // through drawGlyph()'s layout path.
    for (size_t i = 0; i < m_glyphTables.size(); ++i) {
        FontGlyphs& glyphs = m_glyphTables[i];
        glyphs.ascii.fill(0);
        glyphs.other.clear();
        glyphs.font = QRawFont::fromFont(m_fonts[i]);
        if (!glyphs.font.isValid())
            continue;
        const QList<quint32> found = glyphs.font.glyphIndexesForString(printable);
        for (qsizetype k = 0; k < found.size() && k < printable.size(); ++k)
            glyphs.ascii[size_t(printable.at(k).unicode())] = found.at(k);
    }
}

// Returns the glyph to place directly on the grid, or 0 when the character has to be drawn as
// text. ASCII comes from the table made in updateMetrics(); other characters are decided on first
// use and remembered.
quint32 TerminalPainter::glyphOf(const TerminalCell& cell, int index)
{
    FontGlyphs& glyphs = m_glyphTables[size_t(index)];
    const char32_t ch = cell.ch;
    if (ch < 0x7f)
        return glyphs.ascii[size_t(ch)];
    const bool wide = cell.attrs & TerminalAttr::wide;
    // The low bit holds the width, since the same character may fit two cells but not one: U+00E9
    // has key 0x1D2 when narrow and 0x1D3 when wide.
    const quint32 key = quint32(ch) << 1 | (wide ? 1 : 0);
    if (const auto found = glyphs.other.constFind(key); found != glyphs.other.cend())
        return *found;
    // Symbols, punctuation and letters of scripts drawn one glyph to a
    // character, from the font itself and within their cells, are drawn as
    // they are; the rest are laid out (fallback fonts, shaping, narrowing).
    quint32 glyph = 0;
    const QChar::Script script = QChar::script(ch);
    const QChar::Category category = QChar::category(ch);
    const bool plain = script == QChar::Script_Common || script == QChar::Script_Latin || script == QChar::Script_Greek
        || script == QChar::Script_Cyrillic || script == QChar::Script_Braille;
    const bool drawn = category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining && category != QChar::Mark_Enclosing
        && category != QChar::Other_Format && category != QChar::Other_Control && category != QChar::Other_Surrogate
        && category != QChar::Other_NotAssigned && category != QChar::Other_PrivateUse;
    if (plain && drawn && glyphs.font.isValid()) {
        const QList<quint32> found = glyphs.font.glyphIndexesForString(QString::fromUcs4(&ch, 1));
        // Glyph 0 means the font has no glyph for the character, so a fallback font has to supply
        // it.
        if (found.size() == 1 && found.first() != 0) {
            const QString text = QString::fromUcs4(&ch, 1);
            const qreal room = (wide ? 2 : 1) * m_cellWidth;
            // The width includes the letter spacing, so a glyph of the usual 7.2 advance measures
            // 8 and fits a cell of 8. The half pixel of tolerance is the same as in drawGlyph(),
            // so both agree on what fits.
            if (advance(text, index) <= room + 0.5)
                glyph = found.first();
        }
    }
    // A result of 0 is stored too, which spares the test for characters that need layout. Past
    // 4096 entries new characters are still answered but worked out each time, until
    // updateMetrics() empties the table.
    if (glyphs.other.size() < 4096)
        glyphs.other.insert(key, glyph);
    return glyph;
}

// Replaces palette entries 0 to 15 only; the cube and the greys stay. Nothing is repainted from
// here, so the caller has to see to that.
void TerminalPainter::installAnsiColors(const std::array<TerminalRgb16, 16>& colors)
{
    m_ansi16 = colors;
    for (size_t i = 0; i < 16; ++i)
        m_palette[i] = fromRgb16(colors[i]);
}

// The foreground flag matters only for the default colour, which stands for a different value on
// each side of a cell.
QColor TerminalPainter::resolve(uint32_t color, bool foreground) const
{
    if (TerminalColor::isDefault(color))
        return foreground ? defaultForeground : defaultBackground;
    if (TerminalColor::isIndexed(color))
        return m_palette[TerminalColor::index(color)];
    // A direct colour holds red, green and blue from the high byte down: 0x336699 gives (51, 102,
    // 153). The masks drop whatever lies above those 24 bits.
    return QColor((color >> 16) & 0xff, (color >> 8) & 0xff, color & 0xff);
}

// Works out the final colours of a cell in a fixed order: reverse, then selection, then faint.
// Faint comes last so that the text is mixed with the background really behind it, the selection
// colour included.
TerminalPainter::CellColors TerminalPainter::colors(const TerminalCell& cell, bool selected, bool reverseScreen) const
{
    CellColors out;
    // A reversed cell on a reversed screen cancels out and looks normal.
    const bool inverse = ((cell.attrs & TerminalAttr::reverse) != 0) != reverseScreen;
    if (inverse) {
        out.foreground = TerminalColor::isDefault(cell.bg) ? defaultBackground : resolve(cell.bg, false);
        out.background = TerminalColor::isDefault(cell.fg) ? defaultForeground : resolve(cell.fg, true);
        // The default background may be translucent; used as a text colour it has to be opaque or
        // the letters would fade.
        out.foreground.setAlpha(255);
        out.defaultBackground = false;
    } else {
        out.foreground = resolve(cell.fg, true);
        out.background = resolve(cell.bg, false);
        // Goes by the kind of colour, not its value: a cell explicitly set to the same shade as
        // the default still gets its own fill over the row.
        out.defaultBackground = TerminalColor::isDefault(cell.bg);
    }
    if (selected) {
        out.background = selectionBackground;
        out.defaultBackground = false;
    }
    if (cell.attrs & TerminalAttr::faint) {
        QColor under = out.background;
        under.setAlpha(255);
        out.foreground = dimmed(out.foreground, under);
    }
    return out;
}

// Must return a reference into m_fonts, not a copy, because drawGlyph() finds the style index from
// the font's address.
const QFont& TerminalPainter::fontFor(uint16_t attrs) const
{
    return m_fonts[size_t(fontIndex(attrs))];
}

// Measures with the styled font, letter spacing included, and caches per style. The key is the
// whole string, so a character with marks has its own entry. The 4096 limit bounds memory; later
// strings are measured on each call.
qreal TerminalPainter::advance(const QString& glyph, int index)
{
    auto& advances = m_advances[index];
    if (const auto found = advances.constFind(glyph); found != advances.cend())
        return *found;
    const qreal width = QFontMetricsF(m_fonts[size_t(index)]).horizontalAdvance(glyph);
    if (advances.size() < 4096)
        advances.insert(glyph, width);
    return width;
}

// ---------------------------------------------------------------- painting

void TerminalPainter::paint(QPainter& painter, const QRect& area, int width, const TerminalFrame& frame)
{
    const int count = int(frame.rows.size());
    // Source mode replaces pixels along with their alpha. Blending a translucent background
    // instead would make it denser with each repaint.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The margins above and below the rows.
    const QRect above(0, 0, width, m_padding);
    // QRect::bottom() is the last pixel inside, hence the + 1. With 24 rows of 17 pixels and a
    // padding of 2, the lower margin starts at 410.
    const QRect below(0, m_padding + count * m_cellHeight, width, std::max(0, area.bottom() + 1 - (m_padding + count * m_cellHeight)));
    painter.fillRect(above.intersected(area), defaultBackground);
    painter.fillRect(below.intersected(area), defaultBackground);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // With rows of 17 pixels and a padding of 2, an area from y 40 to 60 meets rows 38 / 17 = 2 to
    // 58 / 17 = 3. A frame without rows makes lastRow -1 and the loop does nothing.
    const int firstRow = std::max(0, (area.top() - m_padding) / m_cellHeight);
    const int lastRow = std::min(count - 1, (area.bottom() - m_padding) / m_cellHeight);
    for (int r = firstRow; r <= lastRow; ++r)
        paintRow(painter, r, width, frame.rows[size_t(r)], frame.reverseVideo);
}

// Clears the full width first, side margins included, then paints in layers. All backgrounds of
// the row come before any text, so a glyph that leans into the next cell is not cut off by that
// cell's fill.
void TerminalPainter::paintRow(QPainter& painter, int index, int width, const TerminalFrameRow& shown, bool reverseScreen)
{
    const TerminalRow& row = shown.row;
    const int y = m_padding + index * m_cellHeight;
    const int count = int(row.cells.size());
    auto selected = [&shown](int column) { return column >= shown.selectionStart && column < shown.selectionEnd; };
    auto cellX = [this](int column) { return m_padding + column * m_cellWidth; };

    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(0, y, width, m_cellHeight), defaultBackground);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // Backgrounds, in runs.
    for (int c = 0; c < count;) {
        // Runs are split by the resulting background alone, so cells that differ only in text
        // colour or weight share one rectangle.
        const CellColors first = colors(row.cells[size_t(c)], selected(c), reverseScreen);
        int end = c + 1;
        while (end < count) {
            const CellColors next = colors(row.cells[size_t(end)], selected(end), reverseScreen);
            if (next.defaultBackground != first.defaultBackground || next.background != first.background)
                break;
            ++end;
        }
        if (!first.defaultBackground)
            painter.fillRect(QRect(cellX(c), y, (end - c) * m_cellWidth, m_cellHeight), first.background);
        c = end;
    }

    // Text, in runs of one style; characters outside ASCII are placed one by
    // one on their own cells so fallback fonts cannot shift the grid, and
    // box-drawing characters and block elements are drawn as geometry.
    for (int c = 0; c < count;) {
        const TerminalCell& first = row.cells[size_t(c)];
        int end = c;
        while (end < count) {
            const TerminalCell& cell = row.cells[size_t(end)];
            // The second half of a wide character joins the run whatever its own style, so that
            // underlines cover the character whole.
            if (!cell.sameStyle(first) && !(cell.attrs & TerminalAttr::wideContinuation))
                break;
            if (selected(end) != selected(c))
                break;
            ++end;
        }
        const CellColors style = colors(first, selected(c), reverseScreen);
        const int styleFont = fontIndex(first.attrs);
        // Concealed cells keep the background already painted but get no text, underline or
        // strike.
        const bool concealed = first.attrs & TerminalAttr::concealed;
        painter.setPen(style.foreground);
        // Characters drawn as they are go into one run of glyphs, each on its
        // cell (blanks between them draw nothing); the run is drawn before
        // any other character of the row is.
        auto flushRun = [&] {
            // The two lists are members reused from run to run. They have to be empty again when a
            // run ends, or its glyphs would be drawn once more with the next style.
            if (m_glyphs.isEmpty())
                return;
            m_glyphRun.setRawFont(m_glyphTables[size_t(styleFont)].font);
            m_glyphRun.setGlyphIndexes(m_glyphs);
            m_glyphRun.setPositions(m_positions);
            painter.drawGlyphRun(QPointF(0, y + m_ascent), m_glyphRun);
            m_glyphs.clear();
            m_positions.clear();
        };
        for (int i = c; i < end && !concealed; ++i) {
            const TerminalCell& cell = row.cells[size_t(i)];
            if (cell.attrs & TerminalAttr::wideContinuation)
                continue;
            const char32_t ch = cell.ch;
            if (ch == 0 || ch == U' ')
                continue;
            // One combining mark anywhere sends the whole row through drawGlyph(), which joins
            // marks to their characters before layout.
            if (row.combining.empty() && !TerminalBoxDrawing::covers(ch)) {
                if (const quint32 glyph = glyphOf(cell, styleFont)) {
                    m_glyphs.append(glyph);
                    m_positions.append(QPointF(cellX(i), 0));
                    continue;
                }
            }
            // Draws the glyphs gathered so far before the painter is used for another kind of
            // character, keeping the drawing order left to right.
            flushRun();
            const QRect cellRect(cellX(i), y, m_cellWidth, m_cellHeight);
            if (TerminalBoxDrawing::draw(painter, cellRect, ch, style.foreground, style.background))
                continue;
            drawGlyph(painter, row, i, y, m_fonts[size_t(styleFont)]);
        }
        flushRun();

        // The lines follow the run and not its characters, so blanks inside it are underlined as
        // well. Their end is x1 - 1 because drawLine includes its last point.
        if ((first.attrs & (TerminalAttr::anyUnderline | TerminalAttr::strike)) && !concealed) {
            const int x0 = cellX(c);
            const int x1 = cellX(end);
            if (first.attrs & TerminalAttr::anyUnderline)
                painter.drawLine(x0, y + m_ascent + 2, x1 - 1, y + m_ascent + 2);
            if (first.attrs & TerminalAttr::doubleUnderline)
                painter.drawLine(x0, y + m_ascent + 4, x1 - 1, y + m_ascent + 4);
            if (first.attrs & TerminalAttr::strike)
                painter.drawLine(x0, y + m_cellHeight / 2, x1 - 1, y + m_cellHeight / 2);
        }
        c = end;
    }

    // Drawn after the text in the default foreground, so the hovered link has one even underline
    // across cells of different styles.
    if (shown.linkEnd > shown.linkStart) {
        painter.setPen(defaultForeground);
        painter.drawLine(cellX(shown.linkStart), y + m_ascent + 2, cellX(shown.linkEnd) - 1, y + m_ascent + 2);
    }
    if (shown.cursor.column >= 0)
        paintCursor(painter, y, shown, reverseScreen);
}

// One character (with its combining marks) on its cells; a glyph from a
// fallback font that is wider than its cells is narrowed to fit them.
void TerminalPainter::drawGlyph(QPainter& painter, const TerminalRow& row, int column, int y, const QFont& font)
{
    const TerminalCell& cell = row.cells[size_t(column)];
    const int x = m_padding + column * m_cellWidth;
    // `font` must be an element of m_fonts: the style index is its distance from the start of the
    // array. The caller also sets the pen, which colours both glyphs and text.
    const int index = int(&font - m_fonts.data());
    // Serves the block cursor, which comes here without trying glyphOf() first.
    if (row.combining.empty() && !TerminalBoxDrawing::covers(cell.ch)) {
        if (const quint32 found = glyphOf(cell, index)) {
            m_glyphRun.setRawFont(m_glyphTables[size_t(index)].font);
            m_glyphRun.setGlyphIndexes({found});
            m_glyphRun.setPositions({QPointF(x, y + m_ascent)});
            painter.drawGlyphRun(QPointF(0, 0), m_glyphRun);
            return;
        }
    }
    QString glyph = QString::fromUcs4(&cell.ch, 1);
    if (!row.combining.empty()) {
        if (const auto* marks = row.combiningAt(column))
            glyph += QString::fromUcs4(marks->data(), qsizetype(marks->size()));
    }
    painter.setFont(font);
    const qreal room = ((cell.attrs & TerminalAttr::wide) ? 2 : 1) * m_cellWidth;
    const qreal width = advance(glyph, index);
    if (width <= room + 0.5) {
        painter.drawText(QPoint(x, y + m_ascent), glyph);
        return;
    }
    painter.save();
    painter.translate(x, y + m_ascent);
    // The origin was moved to the cell's left edge and baseline, so only the width shrinks and the
    // glyph stays in place: a width of 10 in a cell of 8 is scaled by 0.8.
    painter.scale(room / width, 1.0);
    painter.drawText(QPointF(0, 0), glyph);
    painter.restore();
}

void TerminalPainter::paintCursor(QPainter& painter, int y, const TerminalFrameRow& shown, bool reverseScreen)
{
    const TerminalRow& row = shown.row;
    const TerminalFrameCursor& cursor = shown.cursor;
    // A column past the last cell is drawn on the last one. A row without cells yields -1 and no
    // cursor.
    int column = std::min(cursor.column, int(row.cells.size()) - 1);
    if (column < 0)
        return;
    // On either half of a double-width character the cursor covers it whole.
    if ((row.cells[size_t(column)].attrs & TerminalAttr::wideContinuation) && column > 0)
        --column;
    const TerminalCell& under = row.cells[size_t(column)];
    const int span = (under.attrs & TerminalAttr::wide) ? 2 : 1;
    const int x = m_padding + column * m_cellWidth;
    const QRect rect(x, y, span * m_cellWidth, m_cellHeight);
    // Text being composed takes the place of the cursor shape, focused or not. It is laid out with
    // m_font, without the grid's letter spacing, and covers the cells to its right as far as it
    // reaches.
    if (!cursor.preedit.isEmpty()) {
        painter.setPen(defaultForeground);
        painter.setFont(m_font);
        const int width = QFontMetrics(m_font).horizontalAdvance(cursor.preedit);
        painter.fillRect(QRect(x, y, width, m_cellHeight), defaultBackground);
        painter.drawText(QPoint(x, y + m_ascent), cursor.preedit);
        painter.drawLine(x, y + m_ascent + 2, x + width, y + m_ascent + 2);
        return;
    }
    if (!cursor.focused) {
        painter.setPen(cursorColor);
        painter.setBrush(Qt::NoBrush);
        // drawRect() with a thin pen extends one pixel beyond the rectangle's size, so it is
        // shrunk to stay within the cell.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        return;
    }
    switch (cursor.shape) {
    case TerminalCursorShape::bar:
        painter.fillRect(QRect(x, y, 2, m_cellHeight), cursorColor);
        return;
    case TerminalCursorShape::underline:
        painter.fillRect(QRect(x, y + m_cellHeight - 2, rect.width(), 2), cursorColor);
        return;
    case TerminalCursorShape::block:
        break;
    }
    // Only the block hides the character beneath it, so only this case goes on to draw that
    // character again.
    painter.fillRect(rect, cursorColor);
    if (under.ch <= U' ' || (under.attrs & TerminalAttr::concealed))
        return;
    // The character under a block cursor keeps its font, weight and marks,
    // drawn in the background colour.
    QColor text = colors(under, false, reverseScreen).background;
    // The background may be translucent, and text drawn with it over the cursor has to be solid.
    text.setAlpha(255);
    if (TerminalBoxDrawing::draw(painter, QRect(x, y, m_cellWidth, m_cellHeight), under.ch, text, cursorColor))
        return;
    painter.setPen(text);
    drawGlyph(painter, row, column, y, fontFor(under.attrs));
}

} // namespace orlo
