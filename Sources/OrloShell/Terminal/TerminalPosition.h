#pragma once

#include <QString>

namespace orlo {

// A position in the terminal's whole text: `line` counts every line the
// terminal has shown since it started (scroll-back first, then the screen),
// so a position stays put while the output scrolls.
struct TerminalPosition {
    long long line = 0;
    int column = 0;
    bool operator==(const TerminalPosition&) const = default;
    auto operator<=>(const TerminalPosition&) const = default;
};

struct TerminalSearchMatch {
    TerminalPosition start;
    int length = 0; // in columns, on one line
    bool operator==(const TerminalSearchMatch&) const = default;
};

// A link found at a position: its text (the address of a hyperlink, a web
// address, or the words from the clicked word to the end of the line) and the
// columns it covers on that line.
struct TerminalLink {
    QString text;
    long long line = 0;
    int startColumn = 0;
    int endColumn = 0; // exclusive
    bool explicitHyperlink = false;
    bool operator==(const TerminalLink&) const = default;
};

enum class TerminalSelectionMode { character, word, line };

} // namespace orlo
