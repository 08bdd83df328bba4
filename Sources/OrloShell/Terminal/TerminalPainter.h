#pragma once

#include "OrloShell/Terminal/TerminalEmulator.h"
#include "OrloShell/Terminal/TerminalTheme.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QRect>
#include <QRegion>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class QPainter;

namespace orlo {

// What a view adds to the terminal's own state when it is drawn.
struct TerminalPaintState {
    long long topLine = 0; // the line id shown in the top row
    bool focused = false;
    QString preedit; // text the input method is composing, at the cursor
    std::optional<TerminalLink> hoverLink; // underlined while Ctrl is held over it
};

// The cursor as drawn on its row.
struct TerminalFrameCursor {
    int column = -1; // -1: not on this row
    TerminalCursorShape shape = TerminalCursorShape::block;
    bool focused = false;
    QString preedit;
    bool operator==(const TerminalFrameCursor&) const = default;
};

// One row of a view as drawn: its cells and what is drawn over them. Two rows
// that compare equal give the same pixels.
struct TerminalFrameRow {
    TerminalRow row;
    int selectionStart = 0; // selected columns [start, end)
    int selectionEnd = 0;
    int linkStart = 0; // the underlined link's columns [start, end)
    int linkEnd = 0;
    TerminalFrameCursor cursor;
    bool operator==(const TerminalFrameRow&) const = default;
};

// What a view shows: its rows, taken from the terminal at once, so a view can
// paint from it while the terminal moves on (a frame the program has not
// finished is not shown half drawn) and repaint only the rows that changed.
struct TerminalFrame {
    std::vector<TerminalFrameRow> rows;
    int columns = 0;
    bool reverseVideo = false;
    // Fills the frame from the terminal, reusing its rows' storage.
    void capture(const TerminalEmulator& terminal, const TerminalPaintState& state);
};

// Draws a terminal's frame: cells in runs of one style, colours from the
// theme's palette, box-drawing characters and block elements as geometry, the
// cursor, the selection and link underlines. Holds the font, the cell metrics
// and the colours.
class TerminalPainter {
public:
    TerminalPainter();

    void setFont(const QFont& font);
    const QFont& font() const { return m_font; }
    void setLineSpacing(double spacing);
    double lineSpacing() const { return m_lineSpacing; }
    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }
    int padding() const { return m_padding; }
    // The area of a row of the view (its full width, `width` pixels).
    QRect rowRect(int row, int width) const { return QRect(0, m_padding + row * m_cellHeight, width, m_cellHeight); }

    QColor defaultBackground;
    QColor defaultForeground;
    QColor cursorColor;
    QColor selectionBackground;
    void installAnsiColors(const std::array<TerminalRgb16, 16>& colors);
    const std::array<TerminalRgb16, 16>& ansiColors() const { return m_ansi16; }

    // Paints the frame's rows that meet `area` (and the margins around them)
    // across `width` pixels.
    void paint(QPainter& painter, const QRect& area, int width, const TerminalFrame& frame);

private:
    struct CellColors {
        QColor foreground;
        QColor background;
        bool defaultBackground = true;
    };
    void updateMetrics();
    QColor resolve(uint32_t color, bool foreground) const;
    CellColors colors(const TerminalCell& cell, bool selected, bool reverseScreen) const;
    void paintRow(QPainter& painter, int index, int width, const TerminalFrameRow& row, bool reverseScreen);
    void drawGlyph(QPainter& painter, const TerminalRow& row, int column, int y, const QFont& font);
    void paintCursor(QPainter& painter, int y, const TerminalFrameRow& row, bool reverseScreen);
    const QFont& fontFor(uint16_t attrs) const;
    qreal advance(const QString& glyph, int fontIndex);

    QFont m_font;
    std::array<QFont, 4> m_fonts; // regular, bold, italic, bold italic
    double m_lineSpacing = 1.1;
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_ascent = 12;
    int m_padding = 2;
    std::array<TerminalRgb16, 16> m_ansi16{};
    std::array<QColor, 256> m_palette;
    // Advances of glyphs drawn one by one (fallback fonts may be wider).
    QHash<QString, qreal> m_advances[4];
    // Each font's own glyphs of the characters drawn so far, looked up once:
    // text of them is drawn as glyphs placed on the grid, without laying it
    // out again for every row painted. 0: the character is drawn as other
    // text is (the font lacks it, it is wider than its cells, or its script
    // is shaped).
    struct FontGlyphs {
        QRawFont font;
        std::array<quint32, 0x7f> ascii{};
        QHash<quint32, quint32> other; // by character and width
    };
    std::array<FontGlyphs, 4> m_glyphTables;
    quint32 glyphOf(const TerminalCell& cell, int fontIndex);
    QList<quint32> m_glyphs; // the run being gathered
    QList<QPointF> m_positions;
    QGlyphRun m_glyphRun;
};

} // namespace orlo
