/*
 * Holds a selection as two raw positions with a mode, plus a copy of the text of the lines under
 * it. set(), contains() and text() go through bounds(), which works out the ordered cell range
 * afresh at each call from the current screen. The copied text serves only dropIfChanged(), which
 * the caller has to run after the screen changes, as nothing here watches it.
 */
#include "OrloShell/Terminal/TerminalSelection.h"

#include "OrloShell/Terminal/TerminalScreenBuffer.h"
#include "OrloShell/Terminal/TerminalText.h"

#include <algorithm>

namespace orlo {

namespace {

bool isWordSeparator(char32_t c)
{
    if (c == 0 || c == U' ' || c == U'\t')
        return true;
    switch (c) {
    case U'(': case U')': case U'[': case U']': case U'{': case U'}': case U'<': case U'>':
    case U'\'': case U'"': case U'`': case U'|': case U';': case U',':
        return true;
    default:
        return false;
    }
}

} // namespace

void TerminalSelection::set(TerminalPosition anchor, TerminalPosition head, TerminalSelectionMode mode)
{
    m_held = Held{anchor, head, mode, {}};
    // bounds() reads m_held, so that is filled first. The ids are then appended in rising order,
    // which the binary search in dropIfChanged() needs.
    const auto [start, end] = *bounds();
    for (long long id = start.line; id <= end.line; ++id)
        m_held->lines.emplace_back(id, TerminalText::row(m_screen.line(id)));
}

bool TerminalSelection::dropIfChanged()
{
    if (!m_held)
        return false;
    auto& lines = m_held->lines;
    // The front entry has the lowest id, so it is the first to leave the scroll-back.
    bool changed = lines.empty() || lines.front().first < m_screen.firstLine();
    // Lines in the scroll-back never change there: only those on the screen
    // are compared.
    const long long screenTop = m_screen.screenTopLine();
    auto line = std::lower_bound(lines.begin(), lines.end(), screenTop, [](const auto& entry, long long id) { return entry.first < id; });
    for (; !changed && line != lines.end() && line->first < m_screen.endLine(); ++line)
        changed = TerminalText::row(m_screen.row(int(line->first - screenTop))) != line->second;
    if (changed)
        m_held.reset();
    return changed;
}

bool TerminalSelection::clear()
{
    if (!m_held)
        return false;
    m_held.reset();
    return true;
}

std::optional<std::pair<TerminalPosition, TerminalPosition>> TerminalSelection::bounds() const
{
    if (!m_held)
        return std::nullopt;
    const int columns = m_screen.columns();
    TerminalPosition a = std::min(m_held->anchor, m_held->head);
    TerminalPosition b = std::max(m_held->anchor, m_held->head);
    // Lines may have been dropped or the screen resized since set(), so stale ends are pulled back
    // to what is held now.
    a.line = std::clamp(a.line, m_screen.firstLine(), m_screen.endLine() - 1);
    b.line = std::clamp(b.line, m_screen.firstLine(), m_screen.endLine() - 1);
    a.column = std::clamp(a.column, 0, columns - 1);
    b.column = std::clamp(b.column, 0, columns - 1);
    switch (m_held->mode) {
    case TerminalSelectionMode::character:
        return std::make_pair(a, TerminalPosition{b.line, b.column + 1});
    case TerminalSelectionMode::line:
        return std::make_pair(TerminalPosition{a.line, 0}, TerminalPosition{b.line, columns});
    case TerminalSelectionMode::word: {
        const TerminalRow first = m_screen.line(a.line);
        const TerminalRow last = m_screen.line(b.line);
        int start = a.column;
        // A word grows only within its own row. With "ls foo" and both ends on column 4, start
        // goes to 3 and end to 6. An end that lies on a separator does not grow.
        if (!isWordSeparator(first.cells[size_t(start)].ch)) {
            while (start > 0 && !isWordSeparator(first.cells[size_t(start - 1)].ch))
                --start;
        }
        int end = b.column + 1;
        if (!isWordSeparator(last.cells[size_t(b.column)].ch)) {
            while (end < columns && !isWordSeparator(last.cells[size_t(end)].ch))
                ++end;
        }
        return std::make_pair(TerminalPosition{a.line, start}, TerminalPosition{b.line, end});
    }
    }
    return std::nullopt;
}

bool TerminalSelection::contains(long long lineId, int column) const
{
    const auto held = bounds();
    if (!held)
        return false;
    const TerminalPosition p{lineId, column};
    return !(p < held->first) && p < held->second;
}

QString TerminalSelection::text() const
{
    const auto held = bounds();
    if (!held)
        return {};
    const auto [start, end] = *held;
    const int columns = m_screen.columns();
    QString text;
    for (long long id = start.line; id <= end.line; ++id) {
        const TerminalRow r = m_screen.line(id);
        const int from = id == start.line ? start.column : 0;
        const int to = id == end.line ? end.column : columns;
        if (id > start.line && !r.continuation)
            text.append(u'\n');
        QString part = TerminalText::cells(r, from, to);
        // Spaces before a wrap belong to the text: a full row ending in "foo " and continued by
        // "bar" has to give "foo bar". They are trimmed only where the line or the selection ends.
        const bool runsOn = id < end.line && m_screen.line(id + 1).continuation && to >= columns;
        if (!runsOn)
            TerminalText::trimTrailingSpaces(part);
        text.append(part);
    }
    return text;
}

} // namespace orlo
