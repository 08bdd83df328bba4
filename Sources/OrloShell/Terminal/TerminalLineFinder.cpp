/*
 * Searches rows and finds links by turning a row into a string plus a table that gives the cell
 * column of each character. Matching is done on the string and the results go back through the
 * table, because an index in the string need not equal a column. find() goes through all lines,
 * while linkAt() stays on one line and tries its three kinds of link in order.
 */
#include "OrloShell/Terminal/TerminalLineFinder.h"

#include "OrloShell/Terminal/TerminalScreenBuffer.h"
#include "OrloShell/Terminal/TerminalText.h"

#include <QRegularExpression>

namespace orlo::TerminalLineFinder {

std::vector<TerminalSearchMatch> find(const TerminalScreenBuffer& screen, const QString& needle, Qt::CaseSensitivity sensitivity)
{
    std::vector<TerminalSearchMatch> matches;
    // An empty needle would match everywhere without moving the search position forward, so the
    // loop below would not end.
    if (needle.isEmpty())
        return matches;
    for (long long id = screen.firstLine(); id < screen.endLine(); ++id) {
        const TerminalRow r = screen.line(id);
        std::vector<int> columns;
        QString text = TerminalText::cells(r, 0, int(r.cells.size()), &columns);
        // The table is trimmed along with the text so that their indexes keep matching.
        TerminalText::trimTrailingSpaces(text, &columns);
        qsizetype from = 0;
        while ((from = text.indexOf(needle, from, sensitivity)) >= 0) {
            const int startColumn = columns[size_t(from)];
            const int lastColumn = columns[size_t(from + needle.size() - 1)];
            // A wide last character covers two columns: a match from column 4 whose last character
            // is wide and sits at 6 has length 6 - 4 + 2 = 4.
            const bool lastWide = r.cells[size_t(lastColumn)].attrs & TerminalAttr::wide;
            matches.push_back({{id, startColumn}, lastColumn - startColumn + (lastWide ? 2 : 1)});
            // Skipping the whole needle keeps matches from overlapping: "aa" is found twice in
            // "aaaa", at 0 and 2.
            from += needle.size();
        }
    }
    return matches;
}

std::optional<TerminalLink> linkAt(const TerminalScreenBuffer& screen, TerminalPosition position,
                                   const std::function<QString(uint16_t)>& hyperlink)
{
    const int width = screen.columns();
    if (position.line < screen.firstLine() || position.line >= screen.endLine() || position.column < 0 || position.column >= width)
        return std::nullopt;
    const TerminalRow r = screen.line(position.line);
    int column = position.column;
    // The right half of a wide character stands for the cell before it, which the column table is
    // searched for below.
    if ((r.cells[size_t(column)].attrs & TerminalAttr::wideContinuation) && column > 0)
        --column;
    const TerminalCell& cell = r.cells[size_t(column)];
    if (cell.link) {
        int start = column;
        while (start > 0 && r.cells[size_t(start - 1)].link == cell.link)
            --start;
        int end = column + 1;
        while (end < width && r.cells[size_t(end)].link == cell.link)
            ++end;
        return TerminalLink{hyperlink(cell.link), position.line, start, end, true};
    }

    std::vector<int> columns;
    QString text = TerminalText::cells(r, 0, width, &columns);
    TerminalText::trimTrailingSpaces(text, &columns);
    if (text.isEmpty())
        return std::nullopt;

    static const QRegularExpression urlPattern(QStringLiteral(R"((?:https?|ftp|file|mailto|ssh):[^\s<>"'`]+)"),
                                               QRegularExpression::CaseInsensitiveOption);
    auto it = urlPattern.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        QString url = match.captured();
        // Trailing punctuation belongs to the sentence, not the address; a
        // closing bracket stays when the address opened one.
        while (!url.isEmpty()) {
            const QChar last = url.back();
            // For an address ending in "x_(y))." the full stop goes first, then one bracket, since
            // two close and one opens; "x_(y)" remains.
            if (QStringLiteral(".,;:!?").contains(last)) {
                url.chop(1);
            } else if ((last == u')' && url.count(u'(') < url.count(u')')) || (last == u']' && url.count(u'[') < url.count(u']'))) {
                url.chop(1);
            } else {
                break;
            }
        }
        if (url.isEmpty())
            continue;
        const int startColumn = columns[size_t(match.capturedStart())];
        const int endColumn = columns[size_t(match.capturedStart() + url.size() - 1)] + 1;
        if (position.column >= startColumn && position.column < endColumn)
            return TerminalLink{url, position.line, startColumn, endColumn, false};
    }

    // Otherwise the words from the clicked one to the end of the line: the
    // router tries shorter prefixes of them as paths.
    qsizetype index = -1;
    // Blank cells trimmed from the end have no entry in the table, so a click there finds no index
    // and gives no link.
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == column) {
            index = qsizetype(i);
            break;
        }
    }
    if (index < 0 || text.at(index).isSpace())
        return std::nullopt;
    qsizetype start = index;
    while (start > 0 && !text.at(start - 1).isSpace())
        --start;
    qsizetype tokenEnd = index;
    while (tokenEnd < text.size() && !text.at(tokenEnd).isSpace())
        ++tokenEnd;
    // The text runs on past the clicked word, up to 4096 characters, but the returned columns
    // cover that word alone.
    const QString words = text.mid(start, 4096);
    return TerminalLink{words, position.line, columns[size_t(start)], columns[size_t(tokenEnd - 1)] + 1, false};
}

} // namespace orlo::TerminalLineFinder
