#include "ApprovalPrompt.h"

#include "OrloCore/Agents/AgentSignalMap.h"
#include "OrloCore/Foundation/Text.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

namespace orlo::ApprovalPrompt {

namespace {

// The grapheme clusters of a text, as views into it.
QList<QStringView> graphemes(QStringView text)
{
    QList<QStringView> result;
    if (text.isEmpty())
        return result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

char32_t firstCodePoint(QStringView grapheme)
{
    if (grapheme.isEmpty())
        return 0;
    if (grapheme.size() >= 2 && grapheme[0].isHighSurrogate() && grapheme[1].isLowSurrogate())
        return QChar::surrogateToUcs4(grapheme[0], grapheme[1]);
    return grapheme[0].unicode();
}

// A grapheme that is exactly one code point of the set.
bool isSingleOf(QStringView grapheme, const QSet<char32_t>& set)
{
    const char32_t c = firstCodePoint(grapheme);
    const qsizetype width = c > 0xFFFF ? 2 : 1;
    return grapheme.size() == width && set.contains(c);
}

bool isWhiteSpaceCharacter(QStringView grapheme)
{
    return QChar::isSpace(firstCodePoint(grapheme));
}

bool isNumberCharacter(QStringView grapheme)
{
    return QChar::isNumber(firstCodePoint(grapheme));
}

// A key of ASCII digits (leading zeros allowed) within the signed 64-bit range.
std::optional<qint64> decimalKey(const QString& key)
{
    if (key.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : key) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The arrows a scrolled menu draws beside the options at its edges.
const QSet<char32_t>& scrollMarks()
{
    static const QSet<char32_t> marks{U'\u2191', U'\u2193'};
    return marks;
}

// The marks a check box holds: empty, ticked, crossed.
const QSet<char32_t>& checkBoxMarks()
{
    static const QSet<char32_t> marks{U' ', U'\u2714', U'\u2713', U'x', U'X', U'\u2717'};
    return marks;
}

// A line that shows a detail of what the menu is about rather than its
// question: a command as it would run ("$ touch a"), or a labelled value
// ("Reason: …", "Environment: local", a reviewed answer "Tests:   Catch2").
// A line that ends with "?" asks, whatever its form.
bool isRequestDetail(const QString& trimmed)
{
    if (trimmed.endsWith(QLatin1Char('?')))
        return false;
    if (trimmed.startsWith(QLatin1String("$ ")))
        return true;
    static const QRegularExpression labelled(QStringLiteral("^[\\p{L}\\p{N}][\\p{L}\\p{N} _-]{0,31}:\\s+\\S"));
    return labelled.match(trimmed).hasMatch();
}

// A menu drawn as a table ("1. Allow                   Run the tool and")
// gives each option a description in a second column. The column is where
// the text after the first gap of two or more blanks starts on the options
// whose label fits before it: at least two of them, all in the same column.
// An option whose label runs past that column (as "Allow for this session"
// does on a wide screen) has its description two or more blanks after the
// label instead. The labels end where their description starts.
void dropDescriptionColumn(Run& run, const QStringList& lines, const QList<qsizetype>& optionLines)
{
    if (run.options.size() < 2)
        return;
    static const QRegularExpression gap(QStringLiteral("[ \\t]{2,}(?=\\S)"));
    struct Cell {
        qsizetype labelEnds = 0; // the column the label's text ends at
        qsizetype descriptionStarts = 0;
        qsizetype cut = 0; // the label's length before the gap
    };
    QList<Cell> cells;
    for (qsizetype i = 0; i < run.options.size(); ++i) {
        const QString& label = run.options[i].label;
        const qsizetype at = lines[optionLines[i]].indexOf(label);
        const QRegularExpressionMatch match = gap.match(label);
        if (at < 0 || !match.hasMatch())
            return;
        cells.append(Cell{at + match.capturedStart(), at + match.capturedEnd(), match.capturedStart()});
    }
    const qsizetype column =
        std::min_element(cells.cbegin(), cells.cend(), [](const Cell& a, const Cell& b) { return a.descriptionStarts < b.descriptionStarts; })
            ->descriptionStarts;
    qsizetype sharing = 0;
    for (const Cell& cell : cells) {
        if (cell.descriptionStarts == column)
            ++sharing;
        // A later description belongs to the column only when its label
        // leaves no room for the column's gap.
        else if (cell.labelEnds + 2 <= column)
            return;
    }
    if (sharing < 2)
        return;
    for (qsizetype i = 0; i < run.options.size(); ++i)
        run.options[i].label = run.options[i].label.left(cells[i].cut);
}

QStringList screenLines(const QString& screen)
{
    return screen.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
}

// The lower-cased label starts with "no" that is not the start of a longer word.
bool deniesLowered(const QString& lowered)
{
    if (!lowered.startsWith(QLatin1String("no")))
        return false;
    if (lowered.size() == 2)
        return true;
    const QList<QStringView> rest = graphemes(QStringView(lowered).mid(2));
    return rest.isEmpty() || !QChar::isLetter(firstCodePoint(rest.first()));
}

// A line of text: not blank, not an option and not only rule and frame
// characters.
bool isProse(const QString& line, const QString& trimmed)
{
    if (trimmed.isEmpty() || option(line))
        return false;
    for (QStringView character : graphemes(trimmed)) {
        if (!isSingleOf(character, boxDrawing()))
            return true;
    }
    return false;
}

// Where a line's text ends, blanks after it left out.
qsizetype endColumn(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && line[end - 1].isSpace())
        --end;
    return end;
}

qsizetype firstWordLength(const QString& trimmed)
{
    qsizetype length = 0;
    while (length < trimmed.size() && !trimmed[length].isSpace())
        ++length;
    return length;
}

// The line at `last` with the lines it continues: an agent wraps a long
// question at its width, so a line above continues into the next when it
// ends without closing a sentence and the next one's first word would not
// have fitted after it within the block's widest line.
QString wrappedLine(const QStringList& lines, qsizetype last)
{
    qsizetype first = last;
    while (first > 0) {
        const QString above = text::trimmedWhitespace(lines[first - 1]);
        if (!isProse(lines[first - 1], above) || isRequestDetail(above))
            break;
        --first;
    }
    qsizetype width = 0;
    for (qsizetype i = first; i <= last; ++i)
        width = std::max(width, endColumn(lines[i]));
    qsizetype start = last;
    while (start > first) {
        const QString above = text::trimmedWhitespace(lines[start - 1]);
        const QString below = text::trimmedWhitespace(lines[start]);
        static const QString closing = QStringLiteral(".!?:");
        if (closing.contains(above.back()))
            break;
        if (endColumn(lines[start - 1]) + 1 + firstWordLength(below) <= width)
            break;
        --start;
    }
    QStringList pieces;
    for (qsizetype i = start; i <= last; ++i)
        pieces << text::trimmedWhitespace(lines[i]);
    return pieces.join(QLatin1Char(' '));
}

} // namespace

const QSet<char32_t>& selectionMarkers()
{
    static const QSet<char32_t> markers{U'\u276F', U'>', U'\u203A', U'\u25B8', U'*'};
    return markers;
}

const QSet<char32_t>& boxDrawing()
{
    static const QSet<char32_t> characters{U'\u2500', U'\u254C', U'\u2502', U'\u250C', U'\u2510', U'\u2514',
                                           U'\u2518', U'\u251C', U'\u2524', U'\u2501', U'-',      U'='};
    return characters;
}

bool isShowing(const QString& screen, const QList<QStringList>& patterns)
{
    return AgentSignalMap::screenShows(screen, patterns);
}

std::optional<Kind> kind(const QString& screen, const AgentSignalMap& signalMap)
{
    if (isShowing(screen, signalMap.approvalScreenPatterns))
        return Kind::approval;
    if (isShowing(screen, signalMap.questionScreenPatterns))
        return Kind::question;
    return std::nullopt;
}

std::optional<Option> option(QStringView line)
{
    const QList<QStringView> characters = graphemes(line);
    const qsizetype count = characters.size();
    qsizetype i = 0;
    while (i < count && isWhiteSpaceCharacter(characters[i]))
        ++i;

    // A menu taller than its pane scrolls, an arrow beside the option at
    // its edge saying more lie beyond ("↓ 3. No"); it may stand either side
    // of the selection marker.
    bool selected = false;
    bool scrolled = false;
    for (int mark = 0; mark < 2 && i < count; ++mark) {
        if (!selected && isSingleOf(characters[i], selectionMarkers()))
            selected = true;
        else if (!scrolled && isSingleOf(characters[i], scrollMarks()))
            scrolled = true;
        else
            break;
        ++i;
        while (i < count && isWhiteSpaceCharacter(characters[i]))
            ++i;
    }

    QString key;
    while (i < count && isNumberCharacter(characters[i])) {
        key += characters[i];
        ++i;
    }
    if (key.isEmpty())
        return std::nullopt;
    if (i >= count || characters[i] != u".")
        return std::nullopt;
    ++i;
    while (i < count && isWhiteSpaceCharacter(characters[i]))
        ++i;
    // A check box of a menu with several answers ("[ ] Lint", "[✔] Lint") is
    // drawn state, not part of the answer.
    if (i + 2 < count && characters[i] == u"[" && isSingleOf(characters[i + 1], checkBoxMarks()) && characters[i + 2] == u"]"
        && (i + 3 == count || isWhiteSpaceCharacter(characters[i + 3]))) {
        i += 3;
        while (i < count && isWhiteSpaceCharacter(characters[i]))
            ++i;
    }

    qsizetype end = count;
    while (end > i && isWhiteSpaceCharacter(characters[end - 1]))
        --end;
    // The key that picks the option, hinted after its label ("Yes, proceed (y)").
    if (end - i >= 5 && characters[end - 1] == u")" && characters[end - 3] == u"(" && isWhiteSpaceCharacter(characters[end - 4])) {
        const char32_t hinted = firstCodePoint(characters[end - 2]);
        if (QChar::isLetterOrNumber(hinted) && characters[end - 2].size() == (hinted > 0xFFFF ? 2 : 1))
            end -= 4;
    }

    QString rest;
    for (; i < end; ++i)
        rest += characters[i];
    const QString label = text::trimmedWhitespace(rest);
    if (label.isEmpty())
        return std::nullopt;
    return Option{key, label, selected};
}

QList<Run> numbered(const QStringList& lines)
{
    QList<Run> runs;
    QList<QList<qsizetype>> optionLines;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const std::optional<Option> found = option(lines[index]);
        if (!found)
            continue;
        const std::optional<qint64> number = decimalKey(found->key);
        if (!number)
            continue;
        if (*number == 1) {
            runs.append(Run{index, {*found}});
            optionLines.append(QList<qsizetype>{index});
            continue;
        }
        if (runs.isEmpty())
            continue;
        Run& last = runs.last();
        const std::optional<qint64> previous = decimalKey(last.options.last().key);
        if (previous && *previous == *number - 1) {
            last.options.append(*found);
            optionLines.last().append(index);
        }
    }
    for (qsizetype i = 0; i < runs.size(); ++i)
        dropDescriptionColumn(runs[i], lines, optionLines[i]);
    return runs;
}

QList<Run> numbered(const QString& screen)
{
    return numbered(screenLines(screen));
}

QList<Option> options(const QString& screen)
{
    const QList<Run> runs = numbered(screen);
    if (runs.isEmpty())
        return {};
    return runs.last().options;
}

std::optional<QString> question(const QString& screen)
{
    const QStringList lines = screenLines(screen);
    const QList<Run> runs = numbered(lines);
    if (runs.isEmpty())
        return std::nullopt;
    bool passedDetails = false;
    for (qsizetype index = runs.last().firstLine - 1; index >= 0; --index) {
        const QString trimmed = text::trimmedWhitespace(lines[index]);
        if (!isProse(lines[index], trimmed))
            continue;
        if (isRequestDetail(trimmed)) {
            passedDetails = true;
            continue;
        }
        // Above the details of a request stands the question that asks about
        // them; a review of answers has none.
        if (passedDetails && !trimmed.endsWith(QLatin1Char('?')))
            return std::nullopt;
        return wrappedLine(lines, index);
    }
    return std::nullopt;
}

Option::Role Option::role(Kind kind) const
{
    const QString lowered = label.toLower();
    if (deniesLowered(lowered))
        return Role::deny;
    // Codex's menu before a tool of an MCP server: "Allow", "Allow for this
    // session", "Always allow", "Cancel".
    if (lowered == QLatin1String("yes") || lowered == QLatin1String("yes, proceed") || lowered == QLatin1String("allow"))
        return Role::allowOnce;
    if (lowered == QLatin1String("cancel") && kind == Kind::approval)
        return Role::deny;
    if (lowered.startsWith(QLatin1String("allow for ")) || lowered == QLatin1String("always allow"))
        return Role::broaden;
    if (lowered.startsWith(QLatin1String("type something")))
        return Role::freeform;
    if (lowered.startsWith(QLatin1String("chat about")))
        return Role::escape;
    if (lowered.startsWith(QLatin1String("yes,")))
        return Role::broaden;
    return Role::other;
}

QList<Option> answers(const QList<Option>& options, Kind kind)
{
    QList<Option> offered;
    bool denies = false;
    for (const Option& option : options) {
        const Option::Role role = option.role(kind);
        if (role == Option::Role::escape)
            continue;
        denies = denies || role == Option::Role::deny;
        offered.append(option);
    }
    if (kind == Kind::approval && !denies)
        return {};
    return offered;
}

bool Option::isDeny(Kind kind) const
{
    return role(kind) == Role::deny;
}

QString Option::shortLabel(Kind kind) const
{
    switch (role(kind)) {
    case Role::allowOnce:
        return QStringLiteral("Allow once");
    case Role::broaden:
        return broadening(label);
    case Role::freeform:
        return QStringLiteral("Type\u2026");
    case Role::deny:
        return QStringLiteral("Deny");
    case Role::escape:
    case Role::other:
        break;
    }
    return label;
}

QString Option::broadening(const QString& label)
{
    const QString lowered = label.toLower();
    if (lowered.contains(QLatin1String("switch to auto mode")))
        return QStringLiteral("Auto mode");
    if (lowered.contains(QLatin1String("switch to accept edits")))
        return QStringLiteral("Accept edits");

    static const QStringList markers{
        QStringLiteral("don\u2019t ask again for:"), QStringLiteral("don't ask again for:"),
        QStringLiteral("don\u2019t ask again for"),  QStringLiteral("don't ask again for"),
        QStringLiteral("allow reading from"),        QStringLiteral("allow"),
    };
    // Positions in the lower-cased text are positions in the label only while
    // lower-casing keeps the length; otherwise the label itself is searched
    // without regard to case.
    const bool aligned = lowered.size() == label.size();
    for (const QString& marker : markers) {
        const qsizetype at = aligned ? lowered.indexOf(marker) : label.indexOf(marker, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const QString remainder = text::trimmedWhitespace(QStringView(label).mid(at + marker.size()));
        if (!remainder.isEmpty())
            return QStringLiteral("Always \u00B7 ") + shortenPath(remainder);
    }

    QString rest = label;
    if (rest.startsWith(QLatin1String("Yes, and ")))
        rest = rest.mid(9);
    else if (rest.startsWith(QLatin1String("Yes, ")))
        rest = rest.mid(5);
    const QList<QStringView> characters = graphemes(rest);
    if (characters.isEmpty())
        return rest;
    return characters.first().toString().toUpper() + rest.mid(characters.first().size());
}

QString Option::shortenPath(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (text.startsWith(QLatin1Char('/')) && pieces.size() >= 4)
        return QLatin1Char('/') + pieces[1] + QStringLiteral("/\u2026/") + pieces.last();
    return text;
}

} // namespace orlo::ApprovalPrompt
