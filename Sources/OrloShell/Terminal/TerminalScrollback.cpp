/*
 * Turns terminal rows into compact byte strings and back, and keeps those strings in a ring.
 * push() packs a row into a slot; line() and popNewest() find a slot from m_head and m_count and
 * unpack it. packInto() and unpack() must agree byte for byte on the layout below, so a change to
 * one needs the same change in the other. m_dropped only grows, in push() and clear(), which keeps
 * line ids steady.
 */
#include "OrloShell/Terminal/TerminalScrollback.h"

#include <QChar>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace orlo {

namespace {

// Packed line layout: a header, the attribute runs, then the text.
//   uint16 cells, uint16 runs, uint8 flags
//   runs: uint16 count, uint16 attrs, uint32 fg, uint32 bg, uint16 link
//   text: one UTF-8 character per cell; 0x00 for a cell never written; a
//         double-width character is preceded by 0x02 and its continuation cell
//         has no text; each combining mark is preceded by 0x01.
constexpr size_t headerSize = 5;
// 2 + 2 + 4 + 4 + 2 bytes; this must match what packInto() writes per run and the offsets unpack()
// reads.
constexpr size_t runSize = 14;
constexpr uint8_t flagContinuation = 1;
constexpr char markCombining = 0x01;
constexpr char markWide = 0x02;
// The width bits stay out of the runs because markWide in the text carries them; a double-width
// character and its continuation can then share one run.
constexpr uint16_t runAttrMask = uint16_t(~(TerminalAttr::wide | TerminalAttr::wideContinuation));

template <class T>
void put(std::string& out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Copies the bytes out instead of casting the pointer, because the runs start at offset 5 and
// their fields are not aligned.
template <class T>
T get(const char* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// Writes c as UTF-8 at out and returns the end.
char* writeUtf8(char* out, char32_t c)
{
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xc0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        *out++ = char(0xe0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3f));
        *out++ = char(0x80 | (c & 0x3f));
    } else {
        *out++ = char(0xf0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3f));
        *out++ = char(0x80 | ((c >> 6) & 0x3f));
        *out++ = char(0x80 | (c & 0x3f));
    }
    return out;
}

// The style of a cell (colours, run attributes, link) as two words, compared
// at once while finding runs.
struct StyleKey {
    uint64_t low;
    uint64_t high;
    bool operator==(const StyleKey&) const = default;
};

inline StyleKey styleKey(const TerminalCell& cell)
{
    // The word compare relies on exactly this layout; a changed size or offset stops the build
    // here.
    static_assert(sizeof(TerminalCell) == 16 && offsetof(TerminalCell, fg) == 4 && offsetof(TerminalCell, bg) == 8
                  && offsetof(TerminalCell, attrs) == 12 && offsetof(TerminalCell, link) == 14);
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t words[2];
        std::memcpy(words, &cell, sizeof(words));
        constexpr uint64_t highMask = 0xffffffffull | (uint64_t(runAttrMask) << 32) | (0xffffull << 48);
        return {words[0] >> 32, words[1] & highMask};
    } else {
        return {cell.fg, uint64_t(cell.bg) | (uint64_t(cell.attrs & runAttrMask) << 32) | (uint64_t(cell.link) << 48)};
    }
}

// TerminalCell::isBlank on the cell's two words.
inline bool isBlankCell(const TerminalCell& cell)
{
    uint64_t words[2];
    std::memcpy(words, &cell, sizeof(words));
    // The OR maps an unwritten cell (0) and a space (0x20) to the same value. A foreground,
    // background, attribute or link leaves other bits set, so a coloured space does not count as
    // blank.
    if constexpr (std::endian::native == std::endian::little)
        return words[1] == 0 && (words[0] | 0x20) == 0x20;
    else
        return cell.isBlank();
}

char32_t readUtf8(const char*& at, const char* end)
{
    const auto lead = uint8_t(*at++);
    if (lead < 0x80)
        return lead;
    int extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : 1;
    // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 further bytes. For E2
    // 82 AC the value goes from 2 to 0x82 to 0x20AC. Text cut off in mid-character ends the loop
    // at end.
    char32_t c = lead & (0x3f >> extra);
    while (extra-- > 0 && at < end)
        c = (c << 6) | (uint8_t(*at++) & 0x3f);
    return c;
}

} // namespace

TerminalScrollback::TerminalScrollback(int capacity) : m_capacity(std::max(0, capacity))
{
}

std::string TerminalScrollback::pack(const TerminalRow& row)
{
    std::string packed;
    packInto(row, packed);
    return packed;
}

void TerminalScrollback::packInto(const TerminalRow& row, std::string& target)
{
    int used = int(row.cells.size());
    if (row.combining.empty()) {
        while (used > 0 && isBlankCell(row.cells[size_t(used - 1)]))
            --used;
    } else {
        // A blank cell that carries a combining mark has to stay, or the mark would lose its cell.
        while (used > 0 && row.cells[size_t(used - 1)].isBlank() && !row.combiningAt(used - 1))
            --used;
    }

    // Written into a scratch buffer first, so the stored string is allocated
    // once and exactly as long as it needs to be.
    thread_local std::vector<char> scratch;
    size_t combiningSize = 0;
    for (const auto& entry : row.combining)
        combiningSize += entry.second.size() * 5;
    // Worst case: a run for each cell, plus a marker byte and four UTF-8 bytes per character; a
    // mark also takes up to five. The writes below rely on this bound, so a longer encoding has to
    // raise it.
    const size_t needed = headerSize + size_t(used) * (runSize + 5) + combiningSize;
    if (scratch.size() < needed)
        scratch.resize(needed);
    char* out = scratch.data();
    auto put16 = [&out](uint16_t value) {
        std::memcpy(out, &value, 2);
        out += 2;
    };
    auto put32 = [&out](uint32_t value) {
        std::memcpy(out, &value, 4);
        out += 4;
    };
    put16(uint16_t(used));
    // The number of runs is known only after the loop, so a zero holds its place until then.
    char* runCountAt = out;
    put16(0);
    *out++ = char(row.continuation ? flagContinuation : 0);

    uint16_t runs = 0;
    const TerminalCell* cells = row.cells.data();
    int start = 0;
    while (start < used) {
        const TerminalCell& first = cells[start];
        const uint16_t attrs = first.attrs & runAttrMask;
        int end = start + 1;
        const StyleKey key = styleKey(first);
        while (end < used && styleKey(cells[end]) == key)
            ++end;
        put16(uint16_t(end - start));
        put16(attrs);
        put32(first.fg);
        put32(first.bg);
        put16(first.link);
        ++runs;
        start = end;
    }
    std::memcpy(runCountAt, &runs, sizeof(runs));

    for (int column = 0; column < used; ++column) {
        const TerminalCell& cell = cells[column];
        const char32_t c = cell.ch;
        // Zero is left to the other branch: it may be an unwritten cell, which needs its 0x00
        // byte, or a continuation, which writes nothing.
        if (c > 0 && c < 0x80) {
            *out++ = char(c);
        } else {
            if (cell.attrs & TerminalAttr::wideContinuation)
                continue;
            if (cell.attrs & TerminalAttr::wide)
                *out++ = markWide;
            if (c == 0) {
                *out++ = '\0';
            } else {
                out = writeUtf8(out, c);
            }
        }
        if (!row.combining.empty()) {
            if (const auto* marks = row.combiningAt(column)) {
                for (char32_t mark : *marks) {
                    *out++ = markCombining;
                    out = writeUtf8(out, mark);
                }
            }
        }
    }
    // A reused line keeps its buffer when the new line fits it without
    // leaving much unused, so a full ring packs without allocating.
    const size_t length = size_t(out - scratch.data());
    // For a line of 100 bytes a buffer of up to 232 is kept and overwritten; a larger one is
    // replaced by a new copy.
    if (target.capacity() > 2 * length + 32)
        target = std::string(scratch.data(), length);
    else
        target.assign(scratch.data(), length);
}

TerminalRow TerminalScrollback::unpack(const std::string& packed, int columns)
{
    TerminalRow row;
    if (packed.size() < headerSize) {
        row.cells.resize(size_t(std::max(0, columns)));
        return row;
    }
    const char* data = packed.data();
    const int used = get<uint16_t>(data);
    const int runs = get<uint16_t>(data + 2);
    row.continuation = (uint8_t(data[4]) & flagContinuation) != 0;
    // A line stored at a greater width keeps all its cells, so the result can be wider than
    // columns.
    row.cells.resize(size_t(std::max(used, columns)));

    const char* text = data + headerSize + size_t(runs) * runSize;
    const char* end = data + packed.size();
    int column = 0;
    for (int r = 0; r < runs; ++r) {
        const char* run = data + headerSize + size_t(r) * runSize;
        const int count = get<uint16_t>(run);
        TerminalCell style;
        style.attrs = get<uint16_t>(run + 2);
        style.fg = get<uint32_t>(run + 4);
        style.bg = get<uint32_t>(run + 8);
        style.link = get<uint16_t>(run + 12);
        for (int i = 0; i < count && column < used; ++i) {
            TerminalCell& cell = row.cells[size_t(column)];
            cell = style;
            if (cell.attrs & TerminalAttr::wideContinuation) {
                // never set on a run; kept for safety
            }
            if (text < end && *text == markWide) {
                cell.attrs |= TerminalAttr::wide;
                ++text;
            }
            if (text < end) {
                if (*text == '\0') {
                    cell.ch = 0;
                    ++text;
                } else {
                    cell.ch = readUtf8(text, end);
                }
            }
            // Marks follow their base character and columns are visited left to right, so the
            // combining entries end up in column order.
            std::u32string marks;
            while (text < end && *text == markCombining) {
                ++text;
                if (text < end)
                    marks.push_back(readUtf8(text, end));
            }
            if (!marks.empty())
                row.combining.emplace_back(uint16_t(column), std::move(marks));
            const bool isWide = (cell.attrs & TerminalAttr::wide) != 0;
            ++column;
            if (isWide && column < used) {
                TerminalCell& next = row.cells[size_t(column)];
                next = style;
                next.ch = 0;
                next.attrs |= TerminalAttr::wideContinuation;
                ++column;
                // The continuation has no bytes in the text but was counted in the run, so i moves
                // on as well: a run of 3 holding a double-width character and an A takes two
                // passes.
                ++i;
            }
        }
    }
    return row;
}

void TerminalScrollback::push(const TerminalRow& row)
{
    // With no room the line still counts as dropped, so ids go on advancing.
    if (m_capacity == 0) {
        ++m_dropped;
        return;
    }
    // Slots are added one at a time until the ring has its full size, and m_head stays 0 until
    // then. After a popNewest() the counts differ, and the emptied slot is reused below instead.
    if (m_lines.size() < size_t(m_capacity) && m_count == int(m_lines.size())) {
        m_lines.push_back(pack(row));
        ++m_count;
        return;
    }
    if (m_count < m_capacity) {
        // With capacity 3, head 1 and two lines held, (1 + 2) % 3 picks slot 0.
        packInto(row, m_lines[size_t((m_head + m_count) % m_capacity)]);
        ++m_count;
        return;
    }
    packInto(row, m_lines[size_t(m_head)]);
    m_head = (m_head + 1) % m_capacity;
    ++m_dropped;
}

TerminalRow TerminalScrollback::popNewest(int columns)
{
    if (m_count == 0) {
        TerminalRow row;
        row.cells.resize(size_t(std::max(0, columns)));
        return row;
    }
    const size_t at = size_t((m_head + m_count - 1) % std::max(1, m_capacity));
    TerminalRow row = unpack(m_lines[at], columns);
    // The slot stays in m_lines without its text, and push() fills it again. m_dropped is
    // untouched, so the ids of the older lines hold.
    m_lines[at].clear();
    m_lines[at].shrink_to_fit();
    --m_count;
    return row;
}

TerminalRow TerminalScrollback::line(int index, int columns) const
{
    if (index < 0 || index >= m_count) {
        TerminalRow row;
        row.cells.resize(size_t(std::max(0, columns)));
        return row;
    }
    return unpack(m_lines[size_t((m_head + index) % m_capacity)], columns);
}

void TerminalScrollback::clear()
{
    // Added before m_count is reset, because dropped() plus count() is the id of the screen's top
    // line: with 100 dropped and 50 held it is 150 before and after.
    m_dropped += m_count;
    m_lines.clear();
    m_lines.shrink_to_fit();
    m_count = 0;
    m_head = 0;
}

size_t TerminalScrollback::storedBytes() const
{
    size_t total = m_lines.capacity() * sizeof(std::string);
    for (const auto& line : m_lines) {
        // In libstdc++ strings of up to 15 characters sit inside the string object, already
        // counted above; longer ones have a heap buffer with one more byte for the terminator.
        if (line.capacity() > 15)
            total += line.capacity() + 1;
    }
    return total;
}

} // namespace orlo
