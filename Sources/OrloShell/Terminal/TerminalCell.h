#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orlo {

// Colours of a cell, packed in 32 bits: the top byte says which kind.
namespace TerminalColor {
constexpr uint32_t defaultColor = 0;
constexpr uint32_t indexedTag = 0x01000000u;
constexpr uint32_t rgbTag = 0x02000000u;
constexpr uint32_t tagMask = 0xff000000u;

inline constexpr uint32_t indexed(uint8_t index) { return indexedTag | index; }
inline constexpr uint32_t rgb(uint8_t red, uint8_t green, uint8_t blue)
{
    return rgbTag | (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue;
}
inline constexpr bool isDefault(uint32_t color) { return (color & tagMask) == 0; }
inline constexpr bool isIndexed(uint32_t color) { return (color & tagMask) == indexedTag; }
inline constexpr bool isRgb(uint32_t color) { return (color & tagMask) == rgbTag; }
inline constexpr uint8_t index(uint32_t color) { return uint8_t(color & 0xff); }
} // namespace TerminalColor

// Attribute bits of a cell.
namespace TerminalAttr {
constexpr uint16_t bold = 1 << 0;
constexpr uint16_t italic = 1 << 1;
constexpr uint16_t underline = 1 << 2;
constexpr uint16_t doubleUnderline = 1 << 3;
constexpr uint16_t curlyUnderline = 1 << 4;
constexpr uint16_t blink = 1 << 5;
constexpr uint16_t reverse = 1 << 6;
constexpr uint16_t strike = 1 << 7;
constexpr uint16_t protectedCell = 1 << 8;
// The left half of a double-width character; the cell to its right is its
// continuation and holds no character of its own.
constexpr uint16_t wide = 1 << 9;
constexpr uint16_t wideContinuation = 1 << 10;
// Drawn dimmed (SGR 2) and drawn as blanks while still copied as text (SGR 8);
// libvterm has no attributes for these, the emulator keeps them itself.
constexpr uint16_t faint = 1 << 11;
constexpr uint16_t concealed = 1 << 12;
constexpr uint16_t anyUnderline = underline | doubleUnderline | curlyUnderline;
} // namespace TerminalAttr

// One character cell: 16 bytes. A character of 0 is a blank that was never
// written (it reads as a space).
struct TerminalCell {
    char32_t ch = 0;
    uint32_t fg = TerminalColor::defaultColor;
    uint32_t bg = TerminalColor::defaultColor;
    uint16_t attrs = 0;
    uint16_t link = 0; // 1-based index into the emulator's link table, 0 for none

    bool operator==(const TerminalCell&) const = default;
    bool sameStyle(const TerminalCell& other) const
    {
        return fg == other.fg && bg == other.bg && attrs == other.attrs && link == other.link;
    }
    bool isBlank() const
    {
        return (ch == 0 || ch == U' ') && fg == 0 && bg == 0 && attrs == 0 && link == 0;
    }
};

// One line of cells. `continuation` marks a line that the previous line ran
// into by wrapping at the right margin, so copied text joins them.
struct TerminalRow {
    std::vector<TerminalCell> cells;
    bool continuation = false;
    // Combining marks that follow the character of a column (rare).
    std::vector<std::pair<uint16_t, std::u32string>> combining;

    bool operator==(const TerminalRow&) const = default;

    const std::u32string* combiningAt(int column) const
    {
        for (const auto& entry : combining) {
            if (entry.first == column)
                return &entry.second;
        }
        return nullptr;
    }
    void clearCombining(int from, int to)
    {
        if (combining.empty())
            return;
        std::erase_if(combining, [from, to](const auto& entry) { return entry.first >= from && entry.first < to; });
    }
};

} // namespace orlo
