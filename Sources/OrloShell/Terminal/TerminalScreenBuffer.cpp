/*
 * Holds the cells of a primary and an alternate screen, and feeds lines that leave the top of the
 * primary one into the scroll-back. Each screen is a ring of rows: `top` is the index of the first
 * visible row, so scrolling the whole screen moves that index instead of the rows. Glyphs are
 * written with the pen's style, and a pending wrap is remembered until the next glyph shows
 * whether its row continues the one before. Writers keep the two halves of a double-width
 * character consistent. A resize moves lines between screen and scroll-back and tells the caller
 * how far the cursor row shifts.
 */
#include "OrloShell/Terminal/TerminalScreenBuffer.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orlo {

// A size below one is raised to one, so there is always a cell to address.
TerminalScreenBuffer::TerminalScreenBuffer(int rows, int columns, int scrollbackLines)
    : m_rows(std::max(1, rows)), m_columns(std::max(1, columns)), m_scrollback(scrollbackLines)
{
    for (Screen& screen : m_screens) {
        screen.rows.resize(size_t(m_rows));
        for (TerminalRow& r : screen.rows)
            r.cells.resize(size_t(m_columns));
    }
}

namespace {

// std::fill of cells, one sixteen-byte store per cell: rows are cleared and
// erased all the time by full-screen programs.
void fillCells(TerminalCell* first, int count, const TerminalCell& value)
{
#if defined(__SSE2__)
    // The single store copies a whole cell only while a cell is exactly sixteen bytes.
    static_assert(sizeof(TerminalCell) == 16);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&value));
    for (int i = 0; i < count; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + i), bytes);
#else
    std::fill(first, first + count, value);
#endif
}

} // namespace

// Erased cells take the pen's current background, so clearing paints in the colour the program has
// set.
TerminalCell TerminalScreenBuffer::blankCell() const
{
    TerminalCell cell;
    cell.bg = m_pen.bg;
    return cell;
}

void TerminalScreenBuffer::clearRow(TerminalRow& r, int from, int to, bool selective)
{
    const TerminalCell blank = blankCell();
    // Callers may pass a range that reaches beyond the row; it is cut to the cells that exist.
    from = std::max(0, from);
    to = std::min(to, int(r.cells.size()));
    if (!selective) {
        if (from < to)
            fillCells(r.cells.data() + from, to - from, blank);
        r.clearCombining(from, to);
        return;
    }
    for (int c = from; c < to; ++c) {
        TerminalCell& cell = r.cells[size_t(c)];
        if (cell.attrs & TerminalAttr::protectedCell)
            continue;
        cell = blank;
    }
    r.clearCombining(from, to);
}

TerminalRow TerminalScreenBuffer::line(long long lineId) const
{
    const long long first = firstLine();
    const long long screenTop = screenTopLine();
    if (lineId >= screenTop && lineId < screenTop + m_rows)
        return row(int(lineId - screenTop));
    if (lineId >= first && lineId < screenTop)
        return m_scrollback.line(int(lineId - first), m_columns);
    TerminalRow empty;
    empty.cells.resize(size_t(m_columns));
    return empty;
}

void TerminalScreenBuffer::moveCursor(int row, int column)
{
    // A pending wrap survives only a move within the last two columns of the wrapped row: with 80
    // columns, column 78 or later. Any other move means the next glyph does not continue that row.
    if (m_wrapPending && !(row == m_wrapRow && column >= m_columns - 2))
        m_wrapPending = false;
    m_cursorRow = row;
    m_cursorColumn = column;
}

// Reads `chars` up to the first zero, maxCharsPerCell at most: the base character, then its
// combining marks. A position off the screen is ignored.
void TerminalScreenBuffer::putGlyphGeneral(const uint32_t* chars, int width, bool protectedCell, int row, int col)
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_columns)
        return;
    TerminalRow& r = this->row(row);
    // The same row number counts too, because a wrap on the bottom row scrolls the screen: after
    // row 23 of 24 is full, the next glyph lands on row 23 again.
    if (m_wrapPending && col == 0 && (row == m_wrapRow + 1 || row == m_wrapRow))
        r.continuation = true;
    m_wrapPending = false;

    auto& cells = r.cells;
    width = std::max(1, width);
    // The short path is limited to cells that are no half of a wide character, so no neighbour
    // needs repair.
    if (width == 1 && !chars[1] && !(cells[size_t(col)].attrs & (TerminalAttr::wide | TerminalAttr::wideContinuation))) {
        // One narrow character over a narrow cell.
        m_lastCharacter = chars[0];
        TerminalCell cell = m_pen;
        cell.ch = chars[0];
        if (protectedCell)
            cell.attrs |= TerminalAttr::protectedCell;
        cells[size_t(col)] = cell;
        if (!r.combining.empty())
            r.clearCombining(col, col + 1);
        if (col + 1 >= m_columns) {
            m_wrapPending = true;
            m_wrapRow = row;
        }
        return;
    }
    // Overwriting half of a double-width character blanks the other half.
    if (cells[size_t(col)].attrs & TerminalAttr::wideContinuation && col > 0)
        cells[size_t(col - 1)] = blankCell();
    // The last column covered may hold the first half of a wide character. A glyph of width 2 at
    // column 10 ends at 11; if a wide one starts there, its other half at 12 is blanked.
    const int last = std::min(col + width, m_columns) - 1;
    if (last + 1 < m_columns && (cells[size_t(last)].attrs & TerminalAttr::wide))
        cells[size_t(last + 1)] = blankCell();

    m_lastCharacter = chars[0];
    TerminalCell cell = m_pen;
    cell.ch = chars[0];
    if (protectedCell)
        cell.attrs |= TerminalAttr::protectedCell;
    // The second column holds character 0 and the continuation flag. In the last column there is
    // no room for it, so the glyph is stored without the wide flag.
    if (width == 2 && col + 1 < m_columns) {
        cell.attrs |= TerminalAttr::wide;
        TerminalCell continuation = cell;
        continuation.ch = 0;
        continuation.attrs = uint16_t((cell.attrs & ~TerminalAttr::wide) | TerminalAttr::wideContinuation);
        cells[size_t(col)] = cell;
        cells[size_t(col + 1)] = continuation;
    } else {
        cells[size_t(col)] = cell;
    }
    r.clearCombining(col, col + width);
    // A cell has room for one character, so the marks are kept beside the row under their column.
    if (chars[0] && chars[1]) {
        std::u32string marks;
        for (int i = 1; i < maxCharsPerCell && chars[i]; ++i)
            marks.push_back(chars[i]);
        r.combining.emplace_back(uint16_t(col), std::move(marks));
    }
    // Filling the last column only notes the wrap; whether the next row is a continuation is
    // decided by the next glyph.
    if (col + width >= m_columns) {
        m_wrapPending = true;
        m_wrapRow = row;
    }
}

void TerminalScreenBuffer::writeAscii(int row, int column, const char* text, int count, const TerminalCell& style)
{
    // The run must end before the last column, which keeps the cell after it readable and means no
    // wrap has to be noted. With 80 columns, a run from column 70 may have 9 characters; one of 10
    // is ignored.
    if (row < 0 || row >= m_rows || column < 0 || count <= 0 || column + count >= m_columns)
        return;
    TerminalRow& r = this->row(row);
    TerminalCell* cells = r.cells.data();
    // A double-width character losing one half loses the other too.
    if (cells[column + count].attrs & TerminalAttr::wideContinuation)
        cells[column + count] = blankCell();
    if (cells[column].attrs & TerminalAttr::wideContinuation && column > 0)
        cells[column - 1] = blankCell();
    TerminalCell cell = style;
    // The style may come from a wide cell, but each of these characters fills one column.
    cell.attrs &= uint16_t(~(TerminalAttr::wide | TerminalAttr::wideContinuation));
#if defined(__SSE2__)
    // The cell is sixteen bytes with the character first: one store per cell.
    static_assert(sizeof(TerminalCell) == 16 && offsetof(TerminalCell, ch) == 0 && std::endian::native == std::endian::little);
    // With the character field zero, OR-ing the byte into the lowest bits sets the character and
    // leaves the style as it is.
    cell.ch = 0;
    const __m128i styled = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&cell));
    for (int i = 0; i < count; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + column + i), _mm_or_si128(styled, _mm_cvtsi32_si128(uint8_t(text[i]))));
#else
    for (int i = 0; i < count; ++i) {
        cell.ch = char32_t(uint8_t(text[i]));
        cells[column + i] = cell;
    }
#endif
    if (!r.combining.empty())
        r.clearCombining(column, column + count);
    m_lastCharacter = char32_t(uint8_t(text[count - 1]));
}

// Positive amounts move the content up and left: a row takes what stood `downward` rows below it.
// `bottom` and `right` are exclusive.
void TerminalScreenBuffer::scrollRect(int top, int bottom, int left, int right, int downward, int rightward)
{
    top = std::max(0, top);
    bottom = std::min(bottom, m_rows);
    left = std::max(0, left);
    right = std::min(right, m_columns);
    const int height = bottom - top;
    const int width = right - left;
    if (height <= 0 || width <= 0)
        return;
    const bool fullWidth = left == 0 && right == m_columns;
    // Lines enter the scroll-back only when whole rows leave through the top of the primary
    // screen.
    const bool keepsHistory = !m_altScreen && top == 0 && fullWidth && downward > 0;

    // Nothing of the old content stays in view. Each row is saved before it is cleared, so a shift
    // of 30 on 24 rows saves 24 lines.
    if (std::abs(downward) >= height || std::abs(rightward) >= width) {
        for (int r = top; r < bottom; ++r) {
            if (keepsHistory)
                m_scrollback.push(row(r));
            clearRow(row(r), left, right);
            if (fullWidth)
                row(r).continuation = false;
        }
        return;
    }

    if (rightward == 0 && fullWidth) {
        Screen& screen = current();
        if (downward > 0) {
            if (keepsHistory) {
                // Pushed from the top down, so the scroll-back stays in order, oldest first.
                for (int i = 0; i < downward; ++i)
                    m_scrollback.push(row(top + i));
            }
            if (top == 0 && bottom == m_rows) {
                // With 24 rows, top 20 and a shift of 6 give 2. The rows that left at the top are
                // now the bottom ones and are cleared below.
                screen.top = (screen.top + downward) % m_rows;
            } else {
                // Swapping keeps each row's storage in use. For rows 5 to 9 and a shift of 2, rows
                // 5 to 7 receive 7 to 9, and the old rows end up in 8 and 9 to be cleared.
                for (int r = top; r < bottom - downward; ++r)
                    std::swap(row(r), row(r + downward));
            }
            for (int r = bottom - downward; r < bottom; ++r) {
                clearRow(row(r), 0, m_columns);
                row(r).continuation = false;
            }
        } else {
            const int d = -downward;
            if (top == 0 && bottom == m_rows) {
                // Adding the row count keeps the index from going negative: top 1 moved back by 3
                // of 24 gives 22.
                screen.top = (screen.top - d + m_rows) % m_rows;
            } else {
                for (int r = bottom - 1; r >= top + d; --r)
                    std::swap(row(r), row(r - d));
            }
            for (int r = top; r < top + d; ++r) {
                clearRow(row(r), 0, m_columns);
                row(r).continuation = false;
            }
        }
        return;
    }

    // Part of the width: copy cells, visiting rows so no source is overwritten
    // before it is read.
    std::vector<TerminalCell> source(static_cast<size_t>(width));
    auto copyRow = [&](int destRow) {
        const int srcRow = destRow + downward;
        TerminalRow& dest = row(destRow);
        if (srcRow < top || srcRow >= bottom) {
            clearRow(dest, left, right);
            return;
        }
        const TerminalRow& src = row(srcRow);
        std::copy(src.cells.begin() + left, src.cells.begin() + right, source.begin());
        const TerminalCell blank = blankCell();
        for (int c = left; c < right; ++c) {
            // For columns 10 to 19 and a shift of 3, column 10 takes column 13, and 17 to 19
            // become blank.
            const int srcCol = c + rightward;
            dest.cells[size_t(c)] = (srcCol >= left && srcCol < right) ? source[size_t(srcCol - left)] : blank;
        }
        dest.clearCombining(left, right);
    };
    if (downward >= 0) {
        for (int r = top; r < bottom; ++r)
            copyRow(r);
    } else {
        for (int r = bottom - 1; r >= top; --r)
            copyRow(r);
    }
}

void TerminalScreenBuffer::moveRect(int destTop, int destLeft, int srcTop, int srcLeft, int height, int width)
{
    if (height <= 0 || width <= 0)
        return;
    // The source is copied in full before anything is written, so the rectangles may overlap. A
    // source row off the screen leaves its copy empty, and the matching destination row is then
    // untouched.
    std::vector<std::vector<TerminalCell>> copy(static_cast<size_t>(height));
    for (int i = 0; i < height; ++i) {
        const int r = srcTop + i;
        if (r < 0 || r >= m_rows)
            continue;
        const auto& cells = row(r).cells;
        for (int c = 0; c < width; ++c) {
            const int sc = srcLeft + c;
            copy[size_t(i)].push_back(sc >= 0 && sc < m_columns ? cells[size_t(sc)] : TerminalCell{});
        }
    }
    for (int i = 0; i < height; ++i) {
        const int r = destTop + i;
        if (r < 0 || r >= m_rows || copy[size_t(i)].empty())
            continue;
        auto& cells = row(r).cells;
        for (int c = 0; c < width; ++c) {
            const int dc = destLeft + c;
            if (dc >= 0 && dc < m_columns)
                cells[size_t(dc)] = copy[size_t(i)][size_t(c)];
        }
    }
}

void TerminalScreenBuffer::erase(int top, int bottom, int left, int right, bool selective)
{
    top = std::max(0, top);
    bottom = std::min(bottom, m_rows);
    for (int r = top; r < bottom; ++r) {
        TerminalRow& target = row(r);
        clearRow(target, left, right, selective);
        // Only a row erased over its full width stops being a continuation of the row above.
        if (left <= 0 && right >= m_columns)
            target.continuation = false;
    }
}

void TerminalScreenBuffer::setAltScreen(bool alt)
{
    // Asking for the screen already shown must not wipe it.
    if (alt == m_altScreen)
        return;
    m_altScreen = alt;
    // The alternate screen is blanked on entry, with default cells and not the pen's background;
    // the primary one keeps its content for the return.
    if (alt) {
        Screen& screen = m_screens[1];
        screen.top = 0;
        for (TerminalRow& r : screen.rows) {
            std::fill(r.cells.begin(), r.cells.end(), TerminalCell{});
            r.combining.clear();
            r.continuation = false;
        }
    }
    m_wrapPending = false;
}

void TerminalScreenBuffer::resizeScreen(Screen& screen, int newRows, int newColumns, bool primary, int* cursorDelta)
{
    // Turns the ring so that index 0 is the top row; the removals and insertions below work on
    // plain vector positions.
    if (screen.top != 0) {
        std::rotate(screen.rows.begin(), screen.rows.begin() + screen.top, screen.rows.end());
        screen.top = 0;
    }
    auto& rows = screen.rows;
    const int oldRows = int(rows.size());
    if (newRows < oldRows) {
        int excess = oldRows - newRows;
        // Blank rows below the cursor go first, then rows from the top. Going from 24 to 20 rows
        // with the cursor on 21 and rows 22 and 23 blank drops those two, saves two top rows and
        // gives -2, so the cursor lands on 19.
        if (cursorDelta) {
            while (excess > 0 && int(rows.size()) - 1 > m_cursorRow
                   && std::all_of(rows.back().cells.begin(), rows.back().cells.end(), [](const TerminalCell& c) { return c.isBlank(); })) {
                rows.pop_back();
                --excess;
            }
            if (excess > 0) {
                for (int i = 0; i < excess; ++i) {
                    if (primary)
                        m_scrollback.push(rows[size_t(i)]);
                }
                rows.erase(rows.begin(), rows.begin() + excess);
                *cursorDelta = -excess;
            }
        }
        // A screen without a cursor to follow is simply cut at the bottom.
        rows.resize(size_t(newRows));
    } else if (newRows > oldRows) {
        int add = newRows - oldRows;
        if (cursorDelta && primary) {
            // Growing brings back history first: from 24 to 30 rows with 4 saved lines, 4 return
            // at the top, the cursor shifts by 4 and 2 rows are added below.
            const int pull = std::min(add, m_scrollback.count());
            std::vector<TerminalRow> pulled;
            for (int i = 0; i < pull; ++i)
                pulled.push_back(m_scrollback.popNewest(newColumns));
            // The lines came out newest first and have to stand oldest first on the screen.
            std::reverse(pulled.begin(), pulled.end());
            rows.insert(rows.begin(), std::make_move_iterator(pulled.begin()), std::make_move_iterator(pulled.end()));
            *cursorDelta = pull;
            add -= pull;
        }
        rows.resize(rows.size() + size_t(add));
    }
    // Rows just added have no cells yet; this gives each row the new width.
    for (TerminalRow& r : rows) {
        const int oldColumns = int(r.cells.size());
        r.cells.resize(size_t(newColumns));
        if (newColumns < oldColumns) {
            // Marks keep their column in sixteen bits, so this end lies beyond every possible
            // column.
            r.clearCombining(newColumns, 1 << 16);
            // A wide character whose second half was cut off is blanked.
            if (r.cells.back().attrs & TerminalAttr::wide)
                r.cells.back() = TerminalCell{};
        }
    }
}

// Returns how many rows the caller has to add to the cursor row, which is not changed here. Both
// sizes must be at least 1, because narrowing looks at each row's last cell.
int TerminalScreenBuffer::resize(int rows, int columns)
{
    int cursorDelta = 0;
    const int active = m_altScreen ? 1 : 0;
    for (int i = 0; i < 2; ++i)
        resizeScreen(m_screens[size_t(i)], rows, columns, i == 0, i == active ? &cursorDelta : nullptr);
    m_rows = rows;
    m_columns = columns;
    m_wrapPending = false;
    return cursorDelta;
}

} // namespace orlo
