#pragma once

#include "OrloShell/Terminal/TerminalEmulator.h"
#include "OrloShell/Terminal/TerminalTheme.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <array>
#include <optional>

class QPainter;

namespace orlo {

// What a view adds to the terminal's own state when it is drawn.
struct TerminalPaintState {
    long long topLine = 0; // the line id shown in the top row
    bool focused = false;
    QString preedit; // text the input method is composing, at the cursor
    std::optional<TerminalLink> hoverLink; // underlined while Ctrl is held over it
};

// Draws a terminal: cells in runs of one style, colours from the theme's
// palette, the cursor, the selection and link underlines. Holds the font, the
// cell metrics and the colours.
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

    QColor defaultBackground;
    QColor defaultForeground;
    QColor cursorColor;
    QColor selectionBackground;
    void installAnsiColors(const std::array<TerminalRgb16, 16>& colors);
    const std::array<TerminalRgb16, 16>& ansiColors() const { return m_ansi16; }

    // The rows of `terminal` that meet `area`, as seen from `state`.
    void paint(QPainter& painter, const QRect& area, const TerminalEmulator& terminal, const TerminalPaintState& state) const;

private:
    void updateMetrics();
    QColor resolve(uint32_t color, bool foreground) const;

    QFont m_font;
    std::array<QFont, 4> m_fonts; // regular, bold, italic, bold italic
    double m_lineSpacing = 1.1;
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_ascent = 12;
    int m_padding = 2;
    std::array<TerminalRgb16, 16> m_ansi16{};
    std::array<QColor, 256> m_palette;
};

} // namespace orlo
