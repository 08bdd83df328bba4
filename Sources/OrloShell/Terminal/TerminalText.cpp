/*
 * Turns terminal cells into strings and can record which column each UTF-16 unit came from, so
 * that a position in the text maps back to the screen.
 */
#include "OrloShell/Terminal/TerminalText.h"

#include <algorithm>

namespace orlo::TerminalText {

QString cells(const TerminalRow& row, int from, int to, std::vector<int>* columns)
{
    QString text;
    to = std::min(to, int(row.cells.size()));
    text.reserve(std::max(0, to - from));
    auto append = [&](char32_t c, int column) {
        if (QChar::requiresSurrogates(c)) {
            text.append(QChar(QChar::highSurrogate(c)));
            text.append(QChar(QChar::lowSurrogate(c)));
            if (columns) {
                // A character outside the BMP takes two UTF-16 units, so its column is entered
                // twice to keep `columns` as long as the text.
                columns->push_back(column);
                columns->push_back(column);
            }
        } else {
            text.append(QChar(char16_t(c)));
            if (columns)
                columns->push_back(column);
        }
    };
    for (int c = std::max(0, from); c < to; ++c) {
        const TerminalCell& cell = row.cells[size_t(c)];
        // Skipping the second half leaves a gap in the columns: "A", a double-width character and
        // "B" give 0, 1, 3.
        if (cell.attrs & TerminalAttr::wideContinuation)
            continue;
        append(cell.ch == 0 ? U' ' : cell.ch, c);
        if (!row.combining.empty()) {
            if (const auto* marks = row.combiningAt(c)) {
                for (char32_t mark : *marks)
                    append(mark, c);
            }
        }
    }
    return text;
}

void trimTrailingSpaces(QString& text, std::vector<int>* columns)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u' ')
        --end;
    text.truncate(end);
    // Relies on `columns` holding one entry per unit of `text`; cells() appends without clearing,
    // so it should start out empty.
    if (columns)
        columns->resize(size_t(end));
}

QString row(const TerminalRow& row)
{
    QString text = cells(row, 0, int(row.cells.size()));
    trimTrailingSpaces(text);
    return text;
}

} // namespace orlo::TerminalText
