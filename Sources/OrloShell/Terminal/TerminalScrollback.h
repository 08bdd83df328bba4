#pragma once

#include "OrloShell/Terminal/TerminalCell.h"

#include <cstddef>
#include <string>
#include <vector>

namespace orlo {

// The lines that scrolled off the top of the primary screen, oldest first, kept
// in a ring of at most `capacity` lines. Each line is stored packed in one
// string: trailing blanks dropped, the characters as UTF-8 and the attributes
// as runs, so a 200-column line of plain text takes a few hundred bytes.
class TerminalScrollback {
public:
    explicit TerminalScrollback(int capacity);

    int capacity() const { return m_capacity; }
    int count() const { return m_count; }
    // Lines that fell out of the ring since the start; line ids count from here.
    long long dropped() const { return m_dropped; }

    void push(const TerminalRow& row);
    // Removes and returns the newest line (a resize pulls lines back).
    TerminalRow popNewest(int columns);
    // Line i (0 = oldest) unpacked to at least `columns` cells.
    TerminalRow line(int index, int columns) const;
    void clear();
    // Bytes held by the packed lines (for measurements).
    size_t storedBytes() const;

    static std::string pack(const TerminalRow& row);
    // Packs into target, reusing its buffer where that keeps it compact.
    static void packInto(const TerminalRow& row, std::string& target);
    static TerminalRow unpack(const std::string& packed, int columns);

private:
    int m_capacity;
    int m_count = 0;
    int m_head = 0; // index of the oldest line
    long long m_dropped = 0;
    std::vector<std::string> m_lines;
};

} // namespace orlo
