/*
 * Builds the two drawn boards, ANSI and ISO, from shared row helpers. Both use the same function,
 * digit and bottom rows and the same runs of letters, and differ only in the caps around those
 * letters. Widths are written out by hand, so changing one cap means adjusting another in its row
 * to keep the total at rowWidth.
 */
#include "OrloCore/Shortcuts/KeyboardGeometry.h"

namespace orlo {

namespace {

QList<KeyCap> caps(std::initializer_list<const char*> codes, int width)
{
    QList<KeyCap> row;
    for (const char* code : codes)
        row.append(KeyCap(PhysicalKey(QString::fromLatin1(code)), width));
    return row;
}

QList<KeyCap> functionRow()
{
    // Escape takes 4, F1 to F12 take 12 × 4 = 48 and Power takes 8, which makes 60.
    QList<KeyCap> row{KeyCap(PhysicalKey::escape, 4, false, true)};
    for (int n = 1; n <= 12; ++n)
        row.append(KeyCap(PhysicalKey::function(n), 4, false, true));
    row.append(KeyCap(PhysicalKey::power, 8, false, true));
    return row;
}

QList<KeyCap> digitRow()
{
    // Thirteen caps of 4 make 52, and Backspace adds the last 8.
    QList<KeyCap> row = caps({"Backquote", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7",
                              "Digit8", "Digit9", "Digit0", "Minus", "Equal"},
                             4);
    row.append(KeyCap(PhysicalKey::backspace, 8));
    return row;
}

QList<KeyCap> bottomRow()
{
    return {KeyCap(PhysicalKey::fn, 4), KeyCap(PhysicalKey::controlLeft, 4), KeyCap(PhysicalKey::optionLeft, 4),
            KeyCap(PhysicalKey::commandLeft, 5), KeyCap(PhysicalKey::space, 22), KeyCap(PhysicalKey::commandRight, 5),
            KeyCap(PhysicalKey::optionRight, 4), KeyCap(PhysicalKey::arrowLeft, 4), KeyCap(PhysicalKey::arrowUp, 4),
            KeyCap(PhysicalKey::arrowRight, 4)};
}

QList<KeyCap> topLetters()
{
    return caps({"KeyQ", "KeyW", "KeyE", "KeyR", "KeyT", "KeyY", "KeyU", "KeyI", "KeyO", "KeyP", "BracketLeft",
                 "BracketRight"},
                4);
}

QList<KeyCap> homeLetters()
{
    return caps({"KeyA", "KeyS", "KeyD", "KeyF", "KeyG", "KeyH", "KeyJ", "KeyK", "KeyL", "Semicolon", "Quote"}, 4);
}

QList<KeyCap> bottomLetters()
{
    return caps({"KeyZ", "KeyX", "KeyC", "KeyV", "KeyB", "KeyN", "KeyM", "Comma", "Period", "Slash"}, 4);
}

} // namespace

const KeyboardGeometry& KeyboardGeometry::ansi()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid. The
    // letter rows add up as 6 + 48 + 6, 7 + 44 + 9 and 9 + 40 + 11.
    static const KeyboardGeometry geometry{{
        functionRow(),
        digitRow(),
        QList<KeyCap>{KeyCap(PhysicalKey::tab, 6)} + topLetters() + QList<KeyCap>{KeyCap(PhysicalKey::backslash, 6)},
        QList<KeyCap>{KeyCap(PhysicalKey::capsLock, 7)} + homeLetters() + QList<KeyCap>{KeyCap(PhysicalKey::enter, 9)},
        QList<KeyCap>{KeyCap(PhysicalKey::shiftLeft, 9)} + bottomLetters()
            + QList<KeyCap>{KeyCap(PhysicalKey::shiftRight, 11)},
        bottomRow(),
    }};
    return geometry;
}

const KeyboardGeometry& KeyboardGeometry::iso()
{
    // Enter spans two rows, so the home row holds only 7 + 44 + 3 = 54 units and the 6 of Enter
    // above complete it. Left Shift is 5 instead of 9 to make room for IntlBackslash.
    static const KeyboardGeometry geometry{{
        functionRow(),
        digitRow(),
        QList<KeyCap>{KeyCap(PhysicalKey::tab, 6)} + topLetters() + QList<KeyCap>{KeyCap(PhysicalKey::enter, 6, true)},
        QList<KeyCap>{KeyCap(PhysicalKey::capsLock, 7)} + homeLetters()
            + QList<KeyCap>{KeyCap(PhysicalKey::backslash, 3)},
        QList<KeyCap>{KeyCap(PhysicalKey::shiftLeft, 5), KeyCap(PhysicalKey::intlBackslash, 4)} + bottomLetters()
            + QList<KeyCap>{KeyCap(PhysicalKey::shiftRight, 11)},
        bottomRow(),
    }};
    return geometry;
}

int KeyboardGeometry::widthBorrowedByTallKey(int row) const
{
    // Row 0 has nothing above it. On the ISO board row 3 looks at row 2, finds Enter and gets 6.
    if (row < 1 || row > rows.size())
        return 0;
    int width = 0;
    for (const KeyCap& cap : rows.at(row - 1)) {
        if (cap.spansTwoRows)
            width += cap.width;
    }
    return width;
}

} // namespace orlo
