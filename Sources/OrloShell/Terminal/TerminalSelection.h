#pragma once

#include "OrloShell/Terminal/TerminalPosition.h"

#include <QString>

#include <optional>
#include <utility>

namespace orlo {

class TerminalScreenBuffer;

// The text the user selected in a terminal, by line id and column, so it
// stays with its text while the output scrolls.
class TerminalSelection {
public:
    explicit TerminalSelection(const TerminalScreenBuffer& screen) : m_screen(screen) {}

    void set(TerminalPosition anchor, TerminalPosition head, TerminalSelectionMode mode);
    // False when there was nothing to clear.
    bool clear();
    bool active() const { return m_held.has_value(); }
    // Ordered bounds, start inclusive, end exclusive, within the lines held.
    std::optional<std::pair<TerminalPosition, TerminalPosition>> bounds() const;
    bool contains(long long lineId, int column) const;
    // The selected text: wrapped lines joined, trailing blanks of each line removed.
    QString text() const;

private:
    struct Held {
        TerminalPosition anchor;
        TerminalPosition head;
        TerminalSelectionMode mode;
    };
    const TerminalScreenBuffer& m_screen;
    std::optional<Held> m_held;
};

} // namespace orlo
