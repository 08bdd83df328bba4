#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <vector>

namespace orlo {

// The kitty keyboard protocol's progressive-enhancement flags, one set and
// one stack of pushed sets per screen (main, alternate), as programs change
// them with CSI > u (push), CSI < u (pop), CSI = u (set, add, remove) and ask
// for them with CSI ? u.
class TerminalKittyKeyboard {
public:
    static constexpr int maxStack = 32;

    uint32_t flags(bool altScreen) const { return m_current[altScreen ? 1 : 0]; }

    // One request with its first two arguments (-1 when missing). False for
    // another leader; a query leaves its answer in `reply`.
    bool apply(char leader, int first, int second, bool altScreen, QByteArray& reply);

private:
    std::array<uint32_t, 2> m_current{0, 0};
    std::array<std::vector<uint32_t>, 2> m_stack;
};

} // namespace orlo
