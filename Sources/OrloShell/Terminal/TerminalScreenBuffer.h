#pragma once

#include "OrloShell/Terminal/TerminalCell.h"
#include "OrloShell/Terminal/TerminalScrollback.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orlo {

// The cells of a terminal: the primary and the alternate screen, each a ring of
// rows (so a scroll of the whole screen moves no cells), and the scroll-back of
// the primary one. It knows the pen, the cursor and whether the last character
// ended at the right margin (so the next line is marked as its continuation).
//
// Lines have ids that count every line shown since the start (scroll-back
// first, then the screen), so an id stays with its text while output scrolls.
class TerminalScreenBuffer {
public:
    // A character and its combining marks, as libvterm hands them over.
    static constexpr int maxCharsPerCell = 6;

    TerminalScreenBuffer(int rows, int columns, int scrollbackLines);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    bool altScreen() const { return m_altScreen; }

    // Screen row r (0 = top), r within the screen.
    TerminalRow& row(int r) { Screen& s = current(); return s.rows[size_t(ringIndex(s, r))]; }
    const TerminalRow& row(int r) const { const Screen& s = current(); return s.rows[size_t(ringIndex(s, r))]; }

    // --- lines
    const TerminalScrollback& scrollback() const { return m_scrollback; }
    long long firstLine() const { return m_scrollback.dropped(); }
    long long screenTopLine() const { return firstLine() + m_scrollback.count(); }
    long long endLine() const { return screenTopLine() + m_rows; }
    // A line by id; an empty row of the screen's width for ids not held.
    TerminalRow line(long long lineId) const;
    // Empties the scroll-back; the screen's line ids stay as they were.
    void clearScrollback() { m_scrollback.clear(); }

    // --- pen and cursor
    // The pen as a ready cell (colours, attributes, hyperlink; no character),
    // so writing a character is one store.
    TerminalCell& pen() { return m_pen; }
    const TerminalCell& pen() const { return m_pen; }
    int cursorRow() const { return m_cursorRow; }
    int cursorColumn() const { return m_cursorColumn; }
    void moveCursor(int row, int column);
    bool wrapPending() const { return m_wrapPending; }
    // The last character written, for a repeat (REP).
    char32_t lastCharacter() const { return m_lastCharacter; }

    // --- writing
    // One character (and its combining marks, `chars` ending with 0) of the
    // given width at a screen position.
    inline void putGlyph(const uint32_t* chars, int width, bool protectedCell, int row, int column);
    // Printable ASCII written straight into a row in the style of `style`,
    // ending before the row's last column: the caller has made sure nothing
    // else (wrapping, insertion, character sets) applies.
    void writeAscii(int row, int column, const char* text, int count, const TerminalCell& style);
    void scrollRect(int top, int bottom, int left, int right, int downward, int rightward);
    void moveRect(int destTop, int destLeft, int srcTop, int srcLeft, int height, int width);
    void erase(int top, int bottom, int left, int right, bool selective);
    void setAltScreen(bool alt);
    // New size; the active screen keeps the cursor's line in view (rows go to
    // or come from the scroll-back). Gives how far the cursor's row moved.
    int resize(int rows, int columns);

private:
    struct Screen {
        std::vector<TerminalRow> rows;
        int top = 0; // ring start
    };

    // The ring index of screen row r; a compare instead of a division, as
    // this runs for every character written.
    int ringIndex(const Screen& s, int r) const
    {
        int index = s.top + r;
        if (index >= m_rows)
            index -= m_rows;
        if (index < 0 || index >= m_rows) [[unlikely]]
            index = ((s.top + r) % m_rows + m_rows) % m_rows;
        return index;
    }
    Screen& current() { return m_screens[m_altScreen ? 1 : 0]; }
    const Screen& current() const { return m_screens[m_altScreen ? 1 : 0]; }
    TerminalCell blankCell() const;
    void clearRow(TerminalRow& row, int from, int to, bool selective = false);
    [[gnu::noinline]] void putGlyphGeneral(const uint32_t* chars, int width, bool protectedCell, int row, int column);
    void resizeScreen(Screen& screen, int newRows, int newColumns, bool primary, int* cursorDelta);

    int m_rows;
    int m_columns;
    std::array<Screen, 2> m_screens;
    bool m_altScreen = false;
    TerminalScrollback m_scrollback;
    TerminalCell m_pen;
    int m_cursorRow = 0;
    int m_cursorColumn = 0;
    char32_t m_lastCharacter = 0;
    // The last character ended at the right margin on this row.
    bool m_wrapPending = false;
    int m_wrapRow = -1;
};

// Runs for every character: the common case (a narrow character over a narrow
// cell, away from the right margin, nothing pending) is kept small; everything
// else goes to putGlyphGeneral.
inline void TerminalScreenBuffer::putGlyph(const uint32_t* chars, int width, bool protectedCell, int row, int column)
{
    // libvterm can report column -1 (its right-margin handling): the
    // comparisons are unsigned so that fails them too.
    if (unsigned(row) < unsigned(m_rows) && unsigned(column) < unsigned(m_columns - 1) && width == 1 && !chars[1] && !m_wrapPending)
        [[likely]] {
        Screen& screen = current();
        TerminalRow& r = screen.rows[size_t(ringIndex(screen, row))];
        TerminalCell* cell = r.cells.data() + column;
        if (!(cell->attrs & (TerminalAttr::wide | TerminalAttr::wideContinuation)) && r.combining.empty()) [[likely]] {
            TerminalCell written = m_pen;
            written.ch = chars[0];
            if (protectedCell)
                written.attrs |= TerminalAttr::protectedCell;
            *cell = written;
            m_lastCharacter = written.ch;
            return;
        }
    }
    putGlyphGeneral(chars, width, protectedCell, row, column);
}

} // namespace orlo
