/*
 * Keeps the current flags and a stack of earlier ones separately for each screen, so requests made
 * on one screen leave the other's state alone.
 */
#include "OrloShell/Terminal/TerminalKittyKeyboard.h"

#include <algorithm>

namespace orlo {

bool TerminalKittyKeyboard::apply(char leader, int first, int second, bool altScreen, QByteArray& reply)
{
    const size_t screen = altScreen ? 1 : 0;
    uint32_t& current = m_current[screen];
    std::vector<uint32_t>& stack = m_stack[screen];
    constexpr uint32_t known = 0x1f;
    switch (leader) {
    case '>':
        // A full stack loses its oldest entry, so pushing without popping cannot grow it without
        // bound.
        if (int(stack.size()) >= maxStack)
            stack.erase(stack.begin());
        stack.push_back(current);
        current = uint32_t(std::max(first, 0)) & known;
        return true;
    case '<':
        // A missing or zero count pops one set. Popping past the bottom clears the flags and ends
        // the loop, however large the count is.
        for (int count = std::max(first, 1); count > 0; --count) {
            if (stack.empty()) {
                current = 0;
                break;
            }
            current = stack.back();
            stack.pop_back();
        }
        return true;
    case '?':
        reply = QByteArray("\x1b[?") + QByteArray::number(current) + "u";
        return true;
    case '=': {
        const uint32_t flags = uint32_t(std::max(first, 0)) & known;
        const int mode = second < 0 ? 1 : second;
        if (mode == 1)
            current = flags;
        else if (mode == 2)
            current |= flags;
        else if (mode == 3)
            current &= ~flags;
        return true;
    }
    default:
        return false;
    }
}

} // namespace orlo
