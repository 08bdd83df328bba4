/*
 * Turns libvterm's state events into changes to the emulator's own screen, pen and flags. The
 * callbacks are static, so those that act recover the emulator from the untyped user pointer,
 * which has to be the TerminalEmulator itself. Glyphs, cursor moves and rectangles go to m_screen,
 * pen attributes edit the pen cell kept there, and properties set the fields that the public
 * getters return. A resize also hands a value back, so that libvterm's cursor follows the
 * screen's. Every callback returns 1, which tells libvterm that the event was handled.
 */
#include "OrloShell/Terminal/TerminalEmulator.h"

#include <algorithm>
#include <cstring>

// libvterm calls back into the emulator through these: glyphs, the cursor,
// rectangles moved and erased, the pen, terminal properties and the
// sequences libvterm leaves to us.
namespace orlo {

int TerminalEmulator::cbPutGlyph(VTermGlyphInfo* info, VTermPos pos, void* user)
{
    // The protected flag goes along with the glyph because a selective erase, passed on in
    // cbErase, has to tell protected cells from the others.
    static_cast<TerminalEmulator*>(user)->m_screen.putGlyph(info->chars, info->width, info->protected_cell, pos.row, pos.col);
    return 1;
}

int TerminalEmulator::cbMoveCursor(VTermPos pos, VTermPos, int visible, void* user)
{
    auto* self = static_cast<TerminalEmulator*>(user);
    self->m_screen.moveCursor(pos.row, pos.col);
    self->m_cursorVisible = visible;
    return 1;
}

int TerminalEmulator::cbScrollRect(VTermRect rect, int downward, int rightward, void* user)
{
    static_cast<TerminalEmulator*>(user)->m_screen.scrollRect(rect.start_row, rect.end_row, rect.start_col, rect.end_col, downward, rightward);
    // Returning 0 would make libvterm carry out the same scroll again through cbMoveRect and
    // cbErase.
    return 1;
}

int TerminalEmulator::cbMoveRect(VTermRect dest, VTermRect src, void* user)
{
    // End rows and columns are exclusive, so a plain difference is the size. The smaller size wins
    // if the two differ: rows 2 to 5 as destination and 0 to 4 as source move 3 rows.
    const int height = std::min(dest.end_row - dest.start_row, src.end_row - src.start_row);
    const int width = std::min(dest.end_col - dest.start_col, src.end_col - src.start_col);
    static_cast<TerminalEmulator*>(user)->m_screen.moveRect(dest.start_row, dest.start_col, src.start_row, src.start_col, height, width);
    return 1;
}

int TerminalEmulator::cbErase(VTermRect rect, int selective, void* user)
{
    static_cast<TerminalEmulator*>(user)->m_screen.erase(rect.start_row, rect.end_row, rect.start_col, rect.end_col, selective != 0);
    return 1;
}

int TerminalEmulator::cbInitPen(void* user)
{
    TerminalCell& pen = static_cast<TerminalEmulator*>(user)->m_screen.pen();
    // The hyperlink is not part of the SGR pen: a reset keeps it.
    const uint16_t link = pen.link;
    pen = TerminalCell{};
    pen.link = link;
    return 1;
}

int TerminalEmulator::cbSetPenAttr(VTermAttr attr, VTermValue* value, void* user)
{
    TerminalCell& pen = static_cast<TerminalEmulator*>(user)->m_screen.pen();
    // The casts are needed because the bit operations promote uint16_t to int.
    auto setBit = [&pen](uint16_t bit, bool on) { pen.attrs = on ? uint16_t(pen.attrs | bit) : uint16_t(pen.attrs & ~bit); };
    auto color = [](const VTermColor& c, bool foreground) -> uint32_t {
        // The default test has to come first: libvterm marks a default colour with a flag beside
        // its indexed or RGB type, so the later tests would turn it into a fixed colour.
        if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
            return TerminalColor::defaultColor;
        if (VTERM_COLOR_IS_INDEXED(&c))
            return TerminalColor::indexed(c.indexed.idx);
        return TerminalColor::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
    };
    switch (attr) {
    case VTERM_ATTR_BOLD:
        setBit(TerminalAttr::bold, value->boolean);
        break;
    case VTERM_ATTR_UNDERLINE:
        // The styles exclude each other, so the old one is cleared first; going from 2 to 3 would
        // otherwise leave both double and curly set. A value of 0 ends here with no underline.
        setBit(TerminalAttr::anyUnderline, false);
        if (value->number == 1)
            setBit(TerminalAttr::underline, true);
        else if (value->number == 2)
            setBit(TerminalAttr::doubleUnderline, true);
        else if (value->number == 3)
            setBit(TerminalAttr::curlyUnderline, true);
        break;
    case VTERM_ATTR_ITALIC:
        setBit(TerminalAttr::italic, value->boolean);
        break;
    case VTERM_ATTR_BLINK:
        setBit(TerminalAttr::blink, value->boolean);
        break;
    case VTERM_ATTR_REVERSE:
        setBit(TerminalAttr::reverse, value->boolean);
        break;
    case VTERM_ATTR_STRIKE:
        setBit(TerminalAttr::strike, value->boolean);
        break;
    case VTERM_ATTR_FOREGROUND:
        pen.fg = color(value->color, true);
        break;
    case VTERM_ATTR_BACKGROUND:
        pen.bg = color(value->color, false);
        break;
    // Other attributes, such as the font, leave the pen as it is.
    default:
        break;
    }
    return 1;
}

int TerminalEmulator::cbSetTermProp(VTermProp prop, VTermValue* value, void* user)
{
    auto* self = static_cast<TerminalEmulator*>(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        self->m_cursorVisible = value->boolean;
        break;
    case VTERM_PROP_CURSORBLINK:
        self->m_cursorBlink = value->boolean;
        break;
    case VTERM_PROP_ALTSCREEN:
        self->m_screen.setAltScreen(value->boolean);
        break;
    case VTERM_PROP_REVERSE:
        self->m_reverseVideo = value->boolean;
        break;
    // A shape other than underline or left bar falls back to block, as an unlisted mouse value
    // below falls back to none.
    case VTERM_PROP_CURSORSHAPE:
        self->m_cursorShape = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? TerminalCursorShape::underline
            : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT                  ? TerminalCursorShape::bar
                                                                                : TerminalCursorShape::block;
        break;
    case VTERM_PROP_MOUSE:
        self->m_mouseMode = value->number == VTERM_PROP_MOUSE_CLICK ? TerminalMouseMode::click
            : value->number == VTERM_PROP_MOUSE_DRAG                ? TerminalMouseMode::drag
            : value->number == VTERM_PROP_MOUSE_MOVE                ? TerminalMouseMode::move
                                                                    : TerminalMouseMode::none;
        break;
    default:
        break; // titles come from our own string handling
    }
    // Runs for ignored properties too, so a change count may rise with nothing new to show.
    self->changed();
    // libvterm stores the new value of a property only if this result is nonzero.
    return 1;
}

int TerminalEmulator::cbBell(void* user)
{
    auto* self = static_cast<TerminalEmulator*>(user);
    // The handler is optional, and calling an empty std::function would throw.
    if (self->onBell)
        self->onBell();
    return 1;
}

int TerminalEmulator::cbResize(int rows, int columns, VTermPos* delta, void* user)
{
    auto* self = static_cast<TerminalEmulator*>(user);
    const int cursorDelta = self->m_screen.resize(rows, columns);
    // libvterm adds this shift to its own cursor row: a result of -2 takes its cursor from row 10
    // to row 8. The column is not adjusted here.
    if (delta)
        delta->row = cursorDelta;
    self->changed();
    return 1;
}

int TerminalEmulator::cbSetLineInfo(int, const VTermLineInfo*, const VTermLineInfo*, void*)
{
    return 1; // double-width and double-height lines are drawn as ordinary lines
}

int TerminalEmulator::cbFallbackCsi(const char* leader, const long args[], int argCount, const char* intermed, char command, void* user)
{
    // The kitty keyboard queries and pushes ("?" and ">" leaders) come this
    // way; window reports (title, icon label, sizes) and everything else
    // libvterm does not know are never answered.
    if (!intermed && command == 'u' && leader && leader[0] && !leader[1]) {
        // An absent or omitted argument becomes -1, so "CSI > 5 u" calls kittyKeyboard('>', 5,
        // -1). The missing test is needed because libvterm's marker is a large number that would
        // otherwise be capped to 1048576. The cap comes before the cast, so the value fits an int.
        auto argument = [&](int i) { return i < argCount && !CSI_ARG_IS_MISSING(args[i]) ? int(std::min(CSI_ARG(args[i]), 1L << 20)) : -1; };
        static_cast<TerminalEmulator*>(user)->kittyKeyboard(leader[0], argument(0), argument(1));
    }
    return 1;
}

int TerminalEmulator::cbFallbackOther(const char*, size_t, void*)
{
    // Accepted without effect, as are the control characters below.
    return 1;
}

int TerminalEmulator::cbFallbackControl(unsigned char, void*)
{
    return 1;
}

} // namespace orlo
