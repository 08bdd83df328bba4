#pragma once

#include "OrloCore/Shortcuts/PhysicalKey.h"

#include <QList>

namespace orlo {

// One key cap of a drawn keyboard. Widths are in quarter-key units (a letter
// key is 4).
struct KeyCap {
    PhysicalKey key;
    int width = 4;
    // Also covers the right end of the row below (the ISO Enter key).
    bool spansTwoRows = false;
    // Escape, F1 to F12 and Power: drawn, never used to type a shortcut.
    bool isFunctionRow = false;

    KeyCap() = default;
    KeyCap(PhysicalKey k, int w, bool spans = false, bool functionRow = false)
        : key(std::move(k)), width(w), spansTwoRows(spans), isFunctionRow(functionRow)
    {
    }
    bool operator==(const KeyCap&) const = default;
};

// The board the key map draws: rows from top to bottom, caps left to right,
// in the shape of a laptop keyboard.
struct KeyboardGeometry {
    QList<QList<KeyCap>> rows;

    // Every row's width in quarter-key units, counting what a tall key of the
    // row above takes from it.
    static constexpr int rowWidth = 60;

    static const KeyboardGeometry& ansi();
    static const KeyboardGeometry& iso();

    // 0 below row 1; otherwise the widths of the caps of the row above that
    // span two rows.
    int widthBorrowedByTallKey(int row) const;

    bool operator==(const KeyboardGeometry&) const = default;
};

} // namespace orlo
