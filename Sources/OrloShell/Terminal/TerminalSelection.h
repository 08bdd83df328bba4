#pragma once

#include "OrloShell/Terminal/TerminalPosition.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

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
    // After the screen changed: drops the selection when the text of a line
    // under it is no longer what was selected (written over, or moved by a
    // scroll within the screen) or the line left the scroll-back. True when
    // it was dropped.
    bool dropIfChanged();

private:
    struct Held {
        TerminalPosition anchor;
        TerminalPosition head;
        TerminalSelectionMode mode;
        // The text of each line under the selection when it was made, by id.
        std::vector<std::pair<long long, QString>> lines;
    };
    const TerminalScreenBuffer& m_screen;
    std::optional<Held> m_held;
};

} // namespace orlo
