/*
 * Turns Markdown into HTML in one pass over its lines. The text is split at line feeds into views,
 * and render() tries the block rules on the line at the front in a fixed order; a block that can
 * span lines goes to a function that appends it to the one output string and returns how many
 * lines it took. Text is escaped as it is appended and its inline delimiters are noted, so that
 * the inline rules run only where there is something to find. A quote sends its inner lines
 * through render() again with the same Context, which carries the heading counts and the collected
 * headings.
 */
#include "OrloSessionUI/Pages/MarkdownRenderer.h"

#include "OrloSessionUI/Pages/Html.h"

#include <QHash>
#include <QVarLengthArray>

#include <optional>
#include <span>

namespace orlo {

namespace {

using Lines = std::span<const QStringView>;

// Horizontal white space: the Unicode space separators and the tab.
bool isBlank(char16_t c)
{
    if (c == u' ' || c == u'\t')
        return true;
    // Below 0x80 the space is the only separator, so the Unicode lookup is left to other
    // characters. A no-break space (U+00A0) counts as blank.
    return c >= 0x80 && QChar::category(char32_t(c)) == QChar::Separator_Space;
}

QStringView trimmed(QStringView text)
{
    // The result is a view into the same text. On a line of blanks the first loop runs to the end,
    // the second stops at once, and the view is empty.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isBlank(text[first].unicode()))
        ++first;
    while (last > first && isBlank(text[last - 1].unicode()))
        --last;
    return text.sliced(first, last - first);
}

// The line's first character, or none.
inline char16_t first(QStringView line)
{
    // 0 equals none of the characters callers compare it with, so an empty line needs no test of
    // its own.
    return line.isEmpty() ? 0 : line[0].unicode();
}

inline bool startsWithFence(QStringView line)
{
    // An indented fence does not count. What follows the third backquote, a fourth one included,
    // is read by fencedCode() as the language.
    return line.size() >= 3 && line[0] == u'`' && line[1] == u'`' && line[2] == u'`';
}

// The first character after the leading white space, or none.
inline char16_t firstNonBlank(QStringView line)
{
    for (const QChar c : line) {
        if (!isBlank(c.unicode()))
            return c.unicode();
    }
    // render() and endsParagraph() take 0 as the sign of a blank line.
    return 0;
}

bool isAlphanumeric(char32_t c)
{
    // Marks belong to the word, so that the spacing vowel signs of some scripts, which
    // headingSlug() keeps, do not split it.
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// ---- Inline rules

// Splits at every delimiter; odd pieces are wrapped in the tag. With an odd
// number of delimiters the last one stays literal.
QString replacePairs(const QString& text, QStringView delimiter, QStringView tag)
{
    // Occurrences from left to right, without overlap.
    QVarLengthArray<qsizetype, 32> positions;
    // The delimiter has one or two characters; a third would not be checked.
    const QChar lead = delimiter[0];
    for (qsizetype at = text.indexOf(lead); at >= 0;) {
        if (delimiter.size() == 1 || (at + 1 < text.size() && text[at + 1] == delimiter[1])) {
            positions.append(at);
            at = text.indexOf(lead, at + delimiter.size());
        } else {
            // A lone first character is passed over: "**" finds nothing in "a*b".
            at = text.indexOf(lead, at + 1);
        }
    }
    if (positions.size() < 2)
        return text;
    // An even number of pieces means an unpaired delimiter. For "a*b*c*d" the positions are 1, 3
    // and 5: piece 1 "b" is wrapped, piece 2 "c" is copied, and piece 3, the last of four, is
    // written as "*d".
    const qsizetype pieces = positions.size() + 1;
    QString out;
    // A pair adds twice the tag name and five characters for brackets and slash, so this room for
    // each of its two delimiters is enough.
    out.reserve(text.size() + positions.size() * (tag.size() + 3));
    const QStringView source(text);
    out += source.first(positions[0]);
    for (qsizetype k = 1; k < pieces; ++k) {
        const qsizetype start = positions[k - 1] + delimiter.size();
        const qsizetype end = k < positions.size() ? positions[k] : source.size();
        const QStringView piece = source.sliced(start, end - start);
        if (pieces % 2 == 0 && k == pieces - 1) {
            out += delimiter;
            out += piece;
        } else if (k % 2 == 1) {
            out += u'<';
            out += tag;
            out += u'>';
            out += piece;
            out += u"</";
            out += tag;
            out += u'>';
        } else {
            out += piece;
        }
    }
    return out;
}

// end is just after the ")". Both views point into the searched text, which must stay unchanged
// while the match is in use.
struct LinkMatch {
    qsizetype start = 0;
    qsizetype end = 0;
    QStringView text;
    QStringView target;
};

// The leftmost link at or after `from`: "[" text "](" target ")", the text
// without "]". In a paragraph the target holds no white space and both parts
// may be empty; in a heading title both must hold something and the target
// may hold spaces.
std::optional<LinkMatch> nextLink(QStringView text, qsizetype from, bool titleForm)
{
    const qsizetype size = text.size();
    for (qsizetype open = text.indexOf(u'[', from); open >= 0; open = text.indexOf(u'[', open + 1)) {
        const qsizetype close = text.indexOf(u']', open + 1);
        // With no "]" after this "[" there is none after a later one either.
        if (close < 0)
            return std::nullopt;
        if (titleForm && close == open + 1)
            continue;
        // The text runs to the first "]" and may itself hold a "[": in "[a [b](c)" the link starts
        // at 0 and its text is "a [b".
        if (close + 1 >= size || text[close + 1] != u'(')
            continue;
        qsizetype end = close + 2;
        // In a paragraph white space stops this loop short of the ")", and the test after it drops
        // the candidate: "[a](b c)" stays as typed.
        while (end < size && text[end] != u')' && (titleForm || !text[end].isSpace()))
            ++end;
        if (end >= size || text[end] != u')')
            continue;
        if (titleForm && end == close + 2)
            continue;
        return LinkMatch{open, end + 1, text.sliced(open + 1, close - open - 1), text.sliced(close + 2, end - close - 2)};
    }
    return std::nullopt;
}

// The link target inside href="...": "*" and "~" are written as character
// references so that the emphasis and strike-through rules, which run over the
// whole text after links, cannot split the attribute.
void appendTarget(QString& out, QStringView target)
{
    for (const QChar c : target) {
        if (c == u'*')
            out += u"&#42;";
        else if (c == u'~')
            out += u"&#126;";
        else
            out += c;
    }
}

QString links(const QString& text)
{
    // A link cannot do without "](", so text that lacks it is returned without a search.
    if (!text.contains(u"]("))
        return text;
    const QStringView source(text);
    QString out;
    qsizetype copied = 0;
    for (auto match = nextLink(source, 0, false); match; match = nextLink(source, match->end, false)) {
        out += source.sliced(copied, match->start - copied);
        copied = match->end;
        const bool web = match->target.startsWith(u"http://", Qt::CaseInsensitive)
            || match->target.startsWith(u"https://", Qt::CaseInsensitive)
            || match->target.startsWith(u"mailto:", Qt::CaseInsensitive);
        // A target without a colon, such as "docs/setup.md" or "#setup", still becomes a link.
        if (!web && match->target.contains(u':')) {
            // Any other scheme, the application's own links, a drive letter.
            out += match->text;
            // copied is already past the match, so of the whole link only its text reaches the
            // output.
            continue;
        }
        out += u"<a href=\"";
        appendTarget(out, match->target);
        out += u"\">";
        out += match->text;
        out += u"</a>";
    }
    // A match is at least four characters long ("[]()"), so 0 means that no link was found.
    if (copied == 0)
        return text;
    out += source.sliced(copied);
    return out;
}

// What a piece of text holds that the inline rules look for.
enum Mark : unsigned { backquote = 1, star = 2, tilde = 4, bracket = 8 };

// Filled at compile time. A bit of its own for each delimiter lets the marks of several pieces be
// gathered in one number.
constexpr Html::CharacterMarks inlineMarks = [] {
    Html::CharacterMarks table;
    table.bits[int('`')] = backquote;
    table.bits[int('*')] = star;
    table.bits[int('~')] = tilde;
    table.bits[int('[')] = bracket;
    return table;
}();

// Appends the text escaped and adds the marks it holds: one pass for both.
void appendEscapedText(QString& out, QStringView text, unsigned& marks)
{
    Html::appendEscaped(out, text, inlineMarks, marks);
}

// The inline rules over escaped text holding the given marks. A rule adds no
// character that a later rule looks for, except links, whose targets may hold
// "*" and "~" (written as character references).
QString inlineHTML(QString text, unsigned marks)
{
    if (marks & backquote)
        text = replacePairs(text, u"`", u"code");
    if (marks & bracket)
        text = links(text);
    if (marks & star) {
        // "**" has to go first: on "**a**" the "*" rule would find four single stars and write two
        // empty em elements around a bare "a".
        text = replacePairs(text, u"**", u"strong");
        text = replacePairs(text, u"*", u"em");
    }
    if (marks & tilde)
        text = replacePairs(text, u"~~", u"del");
    return text;
}

// Appends escaped text that was written to `out` from `start` on, after the
// inline rules: text without marks (most of it) is not copied again.
void finishInline(QString& out, qsizetype start, unsigned marks)
{
    // The escaped text already stands in out and is final.
    if (marks == 0)
        return;
    // A copy, since truncating out drops the very characters the rules have to read.
    QString text = out.sliced(start);
    out.truncate(start);
    out += inlineHTML(std::move(text), marks);
}

// The inline rules over text as typed, appended.
void appendInline(QString& out, QStringView typed)
{
    // Taken before the append, so that finishInline() rewrites this text only and not the tags
    // written earlier.
    const qsizetype start = out.size();
    unsigned marks = 0;
    appendEscapedText(out, typed, marks);
    finishInline(out, start, marks);
}

// ---- Headings

// A title without backquotes, "*" and "~", each link written as its text.
QString plainTitle(QStringView title)
{
    QString stripped;
    stripped.reserve(title.size());
    for (const QChar c : title) {
        if (c != u'`' && c != u'*' && c != u'~')
            stripped += c;
    }
    // Links are searched after the delimiters are gone, so "[`run`](x)" gives "run".
    const QStringView source(stripped);
    QString out;
    qsizetype copied = 0;
    for (auto match = nextLink(source, 0, true); match; match = nextLink(source, match->end, true)) {
        out += source.sliced(copied, match->start - copied);
        out += match->text;
        copied = match->end;
    }
    if (copied == 0)
        return stripped;
    out += source.sliced(copied);
    return out;
}

// Case and diacritics folded; runs of other characters between letters and
// digits become one "-"; "section" when nothing is left.
QString headingSlug(QStringView title)
{
    // Decomposition splits an accented letter into the letter and a non-spacing mark, which the
    // loop below drops: "é" leaves "e".
    QString decomposed = plainTitle(title).normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const char32_t c : QStringView(decomposed).toUcs4()) {
        if (QChar::category(c) != QChar::Mark_NonSpacing)
            folded += QChar::fromUcs4(QChar::toCaseFolded(c));
    }
    // Joins again what was split but kept, such as the parts of Hangul syllables.
    folded = folded.normalized(QString::NormalizationForm_C);
    QString slug;
    // The "-" waits for the next letter or digit, so none stands at either end. "Café: Setup!"
    // gives "cafe-setup": the colon and the space make one "-", the "!" makes none.
    bool gap = false;
    for (const char32_t c : QStringView(folded).toUcs4()) {
        if (!isAlphanumeric(c)) {
            gap = true;
            continue;
        }
        if (gap && !slug.isEmpty())
            slug += u'-';
        gap = false;
        slug += QChar::fromUcs4(QChar::toLower(c));
    }
    return slug.isEmpty() ? QStringLiteral("section") : slug;
}

// The level of a "#" heading line: one to six "#" and a space.
int headingLevel(QStringView line)
{
    qsizetype hashes = 0;
    // Counting ends at seven, which is already too many.
    while (hashes < line.size() && hashes < 7 && line[hashes] == u'#')
        ++hashes;
    // "#tag" and a bare "##" are not headings; "# " is one with an empty title.
    if (hashes == 0 || hashes > 6 || hashes >= line.size() || line[hashes] != u' ')
        return 0;
    return int(hashes);
}

// ---- Line tests

bool isHorizontalRule(QStringView line)
{
    // A test of one character spares other lines the trimming.
    const char16_t lead = firstNonBlank(line);
    if (lead != u'-' && lead != u'*' && lead != u'_')
        return false;
    const QStringView text = trimmed(line);
    if (text.size() < 3)
        return false;
    const QChar mark = text[0];
    if (mark != u'-' && mark != u'*' && mark != u'_')
        return false;
    // One mark throughout: "- - -" is no rule, and its leading "- " makes it a list item instead.
    for (const QChar c : text) {
        if (c != mark)
            return false;
    }
    return true;
}

// indent counts nesting steps of two columns, not characters. text is a view of the line after the
// marker, a task box included.
struct ListItem {
    int indent = 0;
    bool ordered = false;
    QStringView text;
};

std::optional<ListItem> listItem(QStringView line)
{
    // Turns away other lines by a single UTF-16 unit. A surrogate has to pass, since it may be
    // half of a number outside the basic plane, which the loop below decodes.
    const char16_t lead = firstNonBlank(line);
    if (lead != u'-' && lead != u'*' && !(lead >= u'0' && lead <= u'9') && (lead < 0x80 || !QChar(lead).isNumber())
        && !QChar::isSurrogate(lead))
        return std::nullopt;
    qsizetype at = 0;
    int width = 0;
    while (at < line.size() && (line[at] == u' ' || line[at] == u'\t')) {
        // A tab counts as two spaces, and the halving drops an odd one: three spaces give a width
        // of 3 and an indent of 1.
        width += line[at] == u'\t' ? 2 : 1;
        ++at;
    }
    const QStringView rest = line.sliced(at);
    if (rest.startsWith(u"- ") || rest.startsWith(u"* "))
        return ListItem{width / 2, false, rest.sliced(2)};
    qsizetype digits = 0;
    while (digits < rest.size()) {
        char32_t c = rest[digits].unicode();
        qsizetype units = 1;
        if (rest[digits].isHighSurrogate() && digits + 1 < rest.size() && rest[digits + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(rest[digits], rest[digits + 1]);
            units = 2;
        }
        if (!QChar::isNumber(c))
            break;
        digits += units;
    }
    // The number itself is not kept, so a list typed from "7. " on is still shown from 1. "1.5 m"
    // is no item, as a space must follow the point.
    if (digits > 0 && rest.sliced(digits).startsWith(u". "))
        return ListItem{width / 2, true, rest.sliced(digits + 2)};
    return std::nullopt;
}

// ---- Tables

enum class Alignment { none, right, center };

// The pipes at both ends are optional: "|a|b|" and "a|b" both give "a" and "b". "a||b" has an
// empty middle cell, and even an empty line gives one cell.
QVarLengthArray<QStringView, 16> tableCells(QStringView line)
{
    QStringView text = trimmed(line);
    if (text.startsWith(u'|'))
        text = text.sliced(1);
    if (text.endsWith(u'|'))
        text = text.chopped(1);
    QVarLengthArray<QStringView, 16> cells;
    qsizetype start = 0;
    for (qsizetype at = text.indexOf(u'|'); at >= 0; at = text.indexOf(u'|', start)) {
        cells.append(trimmed(text.sliced(start, at - start)));
        start = at + 1;
    }
    cells.append(trimmed(text.sliced(start)));
    return cells;
}

std::optional<QVarLengthArray<Alignment, 16>> tableAlignments(QStringView line)
{
    QVarLengthArray<Alignment, 16> alignments;
    for (const QStringView cell : tableCells(line)) {
        const bool leading = cell.startsWith(u':');
        // The length test keeps a lone ":" from counting at both ends, which would cut two
        // characters from a cell of one.
        const bool trailing = cell.size() > 1 && cell.endsWith(u':');
        const QStringView dashes = cell.sliced(leading ? 1 : 0).chopped(trailing ? 1 : 0);
        // Each cell needs a dash: one "::" or empty cell, and the line is no separator.
        if (dashes.isEmpty())
            return std::nullopt;
        for (const QChar c : dashes) {
            if (c != u'-')
                return std::nullopt;
        }
        // ":-:" is centred and "-:" goes right, while ":-" gets none, the same as "-".
        alignments.append(leading && trailing ? Alignment::center : trailing ? Alignment::right : Alignment::none);
    }
    if (alignments.isEmpty())
        return std::nullopt;
    return alignments;
}

bool tableStartsAt(Lines lines, size_t at)
{
    // A separator line holds only "|", ":", "-" and white space.
    if (at + 1 >= lines.size())
        return false;
    // Spares other lines the splitting into cells.
    const char16_t lead = firstNonBlank(lines[at + 1]);
    if (lead != u'|' && lead != u':' && lead != u'-')
        return false;
    // Only the header needs a pipe: "a|b" over "---" is a table whose second column has no
    // alignment.
    return lines[at].contains(u'|') && tableAlignments(lines[at + 1]).has_value();
}

void appendCell(QString& out, QStringView cell, QStringView tag, Alignment alignment)
{
    out += u'<';
    out += tag;
    if (alignment == Alignment::right)
        out += u" style=\"text-align:right\"";
    else if (alignment == Alignment::center)
        out += u" style=\"text-align:center\"";
    out += u'>';
    // The inline rules see one cell at a time, so a "*" here cannot pair with one in the next
    // cell.
    appendInline(out, cell);
    out += u"</";
    out += tag;
    out += u'>';
}

void appendRow(QString& out, QStringView line, QStringView tag, const QVarLengthArray<Alignment, 16>& alignments)
{
    out += u"<tr>";
    const auto cells = tableCells(line);
    // A row is written with the cells it has: a short one is not filled up, and cells beyond the
    // separator line's count get no alignment.
    for (qsizetype k = 0; k < cells.size(); ++k)
        appendCell(out, cells[k], tag, k < alignments.size() ? alignments[k] : Alignment::none);
    out += u"</tr>";
}

// ---- Blocks

struct Context {
    // One Context serves the whole call, so heading counts and the heading list run on through
    // quotes.
    bool documentMode = false;
    QHash<QString, int> headingCounts;
    QList<MarkdownRenderer::Heading> headings;
};

// The line feed is written when a block starts, not when one ends, so neither blank lines nor the
// last block leave one behind. Each render() has its own writer, so nothing stands between a
// quote's start tag and its first block.
class BlockWriter {
public:
    explicit BlockWriter(QString& out) : m_out(out) {}
    // Starts the next block, a line feed after the previous one.
    QString& next()
    {
        if (m_started)
            m_out += u'\n';
        m_started = true;
        return m_out;
    }

private:
    QString& m_out;
    bool m_started = false;
};

// Declared ahead because takeQuote() and render() call each other.
void render(Lines lines, Context& context, QString& out);

bool looksLikeDiff(Lines lines)
{
    // Without this, 0 >= 0 would make an empty block a diff.
    if (lines.empty())
        return false;
    size_t marked = 0;
    for (const QStringView line : lines) {
        if (line.startsWith(u'+') || line.startsWith(u'-') || line.startsWith(u"@@"))
            ++marked;
    }
    // Half is enough: 2 marked lines of 4 pass (4 >= 4), 2 of 5 do not (4 < 5).
    return marked * 2 >= lines.size();
}

// The name is written unescaped into a class attribute and a label, so a single character outside
// this set drops it whole: "c++" passes, "js title" gives no name.
std::optional<QString> sanitiseLanguage(QStringView language)
{
    if (language.isEmpty())
        return std::nullopt;
    for (const char32_t c : language.toUcs4()) {
        if (!isAlphanumeric(c) && c != U'-' && c != U'#' && c != U'+' && c != U'.' && c != U'_')
            return std::nullopt;
    }
    return language.toString().toLower();
}

void codeBlock(QString& out, QStringView language, Lines lines, bool showsLanguage)
{
    const std::optional<QString> name = sanitiseLanguage(language);
    if (showsLanguage && name)
        out += QStringLiteral("<div class=\"code-block\"><span class=\"code-language\">") + *name + QStringLiteral("</span>");
    out += u"<pre><code";
    if (name)
        out += QStringLiteral(" class=\"language-") + *name + u'"';
    out += u'>';
    // The lines are tested whatever the language says, so a block without a name can be coloured
    // as a diff too.
    const bool diff = language == u"diff" || looksLikeDiff(lines);
    for (size_t k = 0; k < lines.size(); ++k) {
        // Line feeds go between lines only, so the block does not end in an empty line.
        if (k > 0)
            out += u'\n';
        const QStringView line = lines[k];
        if (!diff) {
            Html::appendEscaped(out, line);
            continue;
        }
        // A diff's "+++" and "---" file lines count as added and deleted.
        const QStringView kind = line.startsWith(u"@@") ? QStringView(u"diff-hunk")
            : line.startsWith(u'+')                      ? QStringView(u"diff-add")
            : line.startsWith(u'-')                      ? QStringView(u"diff-del")
                                                         : QStringView(u"diff-ctx");
        out += u"<span class=\"";
        out += kind;
        out += u"\">";
        Html::appendEscaped(out, line);
        out += u"</span>";
    }
    out += u"</code></pre>";
    // The same condition as at the top, or the div would stay open.
    if (showsLanguage && name)
        out += u"</div>";
}

size_t fencedCode(Lines lines, QString& out, bool documentMode)
{
    const QStringView language = trimmed(lines[0].sliced(3));
    size_t end = 1;
    while (end < lines.size() && !startsWithFence(lines[end]))
        ++end;
    codeBlock(out, language, lines.subspan(1, end - 1), documentMode);
    return end < lines.size() ? end + 1 : end;
}

size_t takeTable(Lines lines, QString& out)
{
    // tableStartsAt() must have accepted these lines; otherwise there may be no second line or no
    // alignments to read.
    const auto alignments = *tableAlignments(lines[1]);
    out += u"<table><thead>";
    appendRow(out, lines[0], u"th", alignments);
    out += u"</thead><tbody>";
    size_t at = 2;
    // A line with a pipe goes on as a row even when it starts like a list item or a quote.
    for (; at < lines.size() && lines[at].contains(u'|'); ++at)
        appendRow(out, lines[at], u"td", alignments);
    out += u"</tbody></table>";
    return at;
}

void listHTML(std::span<const ListItem> items, QString& out)
{
    // The first item sets the kind for the whole level, so there must be one, and a mixed list
    // takes its element.
    const QStringView element = items[0].ordered ? QStringView(u"ol") : QStringView(u"ul");
    out += u'<';
    out += element;
    out += u'>';
    size_t at = 0;
    while (at < items.size()) {
        const ListItem& item = items[at];
        size_t next = at + 1;
        // The deeper items that follow belong to this one and become a list inside its li element.
        // With indents 0, 1, 2, 0 the first item gets next = 3 and passes two items down.
        while (next < items.size() && items[next].indent > item.indent)
            ++next;
        QStringView text = item.text;
        if (text.startsWith(u"[x] ") || text.startsWith(u"[X] ")) {
            out += u"<li class=\"task done\">";
            text = text.sliced(4);
        } else if (text.startsWith(u"[ ] ")) {
            out += u"<li class=\"task\">";
            text = text.sliced(4);
        } else {
            out += u"<li>";
        }
        appendInline(out, text);
        if (next > at + 1)
            listHTML(items.subspan(at + 1, next - at - 1), out);
        out += u"</li>";
        at = next;
    }
    out += u"</";
    out += element;
    out += u'>';
}

size_t takeList(Lines lines, QString& out)
{
    QVarLengthArray<ListItem, 32> items;
    size_t at = 0;
    for (; at < lines.size(); ++at) {
        // A blank or wrapped line ends the list. The caller has seen that the first line is an
        // item, so listHTML() gets at least one.
        const auto item = listItem(lines[at]);
        if (!item)
            break;
        items.append(*item);
    }
    listHTML(std::span<const ListItem>(items.data(), size_t(items.size())), out);
    return at;
}

size_t takeQuote(Lines lines, Context& context, QString& out)
{
    QList<QStringView> inner;
    size_t at = 0;
    for (; at < lines.size() && lines[at].startsWith(u'>'); ++at) {
        // One ">" and at most one space go: ">> a" leaves "> a", which the inner render() takes as
        // a nested quote, and further spaces still indent list items.
        QStringView rest = lines[at].sliced(1);
        if (rest.startsWith(u' '))
            rest = rest.sliced(1);
        inner.append(rest);
    }
    out += u"<blockquote>";
    render(Lines(inner.constData(), size_t(inner.size())), context, out);
    out += u"</blockquote>";
    return at;
}

void heading(QStringView line, int level, Context& context, QString& out)
{
    QString title;
    unsigned marks = 0;
    // Skips the "#" run and the one space that headingLevel() has checked.
    appendEscapedText(title, line.sliced(level + 1), marks);
    const QString number = QString::number(level);
    out += QStringLiteral("<h") + number;
    if (context.documentMode) {
        const QString slug = headingSlug(title);
        // The count of earlier headings with this slug: the second "Setup" finds 1 and gets
        // "setup-2", the third finds 2 and gets "setup-3".
        int& seen = context.headingCounts[slug];
        const QString id = seen == 0 ? slug : slug + u'-' + QString::number(seen + 1);
        ++seen;
        context.headings.append({level, plainTitle(title), id});
        // Needs no escaping, as a slug holds only letters, digits, marks and "-".
        out += QStringLiteral(" id=\"") + id + u'"';
    }
    out += u'>';
    out += inlineHTML(title, marks);
    out += QStringLiteral("</h") + number + u'>';
}

// These tests have to keep step with those in render(): a block start missing here would be
// swallowed by a paragraph right above it. All lines are passed because a table shows only in the
// line after.
bool endsParagraph(Lines lines, size_t at)
{
    const QStringView line = lines[at];
    if (firstNonBlank(line) == 0)
        return true;
    const char16_t lead = first(line);
    if ((lead == u'`' && startsWithFence(line)) || lead == u'>' || (lead == u'#' && headingLevel(line) > 0))
        return true;
    return listItem(line) || isHorizontalRule(line) || tableStartsAt(lines, at);
}

size_t takeParagraph(Lines lines, QString& out)
{
    out += u"<p>";
    const qsizetype start = out.size();
    unsigned marks = 0;
    // The first line is taken untested, since render() found no other rule for it; so at least one
    // line is used up.
    appendEscapedText(out, trimmed(lines[0]), marks);
    size_t at = 1;
    for (; at < lines.size() && !endsParagraph(lines, at); ++at) {
        out += u' ';
        appendEscapedText(out, trimmed(lines[at]), marks);
    }
    // The inline rules run once over the joined lines, so an emphasis may start on one line and
    // end on another.
    finishInline(out, start, marks);
    out += u"</p>";
    return at;
}

void render(Lines lines, Context& context, QString& out)
{
    BlockWriter blocks(out);
    size_t at = 0;
    // Each branch has to move at on by one line or more, or the loop would not end.
    while (at < lines.size()) {
        const Lines rest = lines.subspan(at);
        const QStringView line = rest[0];
        const char16_t lead = first(line);
        // The order decides where several rules fit. The table comes before list and quote, so "-
        // a|b" above a separator line is a header row; the list comes before the rule, so "* * *"
        // is a list.
        if (lead == u'`' && startsWithFence(line)) {
            at += fencedCode(rest, blocks.next(), context.documentMode);
        } else if (tableStartsAt(rest, 0)) {
            at += takeTable(rest, blocks.next());
        } else if (listItem(line)) {
            at += takeList(rest, blocks.next());
        } else if (lead == u'>') {
            at += takeQuote(rest, context, blocks.next());
        } else if (isHorizontalRule(line)) {
            blocks.next() += u"<hr>";
            // A "#" line without a level, such as "#tag", goes on to become a paragraph.
            ++at;
        } else if (const int level = lead == u'#' ? headingLevel(line) : 0; level > 0) {
            heading(line, level, context, blocks.next());
            ++at;
        } else if (firstNonBlank(line) == 0) {
            ++at;
        } else {
            at += takeParagraph(rest, blocks.next());
        }
    }
}

QList<MarkdownRenderer::Heading> renderAll(QString& out, QStringView markdown, bool documentMode)
{
    // Lines are read as typed and escaped as they are written out: every rule
    // below gives the same result on the escaped text, since escaping adds no
    // character that a rule looks for, and a quote's "&gt;" is a typed ">".
    QList<QStringView> lines;
    // A guess of 40 characters a line; the list grows when lines are shorter.
    lines.reserve(markdown.size() / 40 + 1);
    qsizetype start = 0;
    for (qsizetype end = markdown.indexOf(u'\n'); end >= 0; end = markdown.indexOf(u'\n', start)) {
        lines.append(markdown.sliced(start, end - start));
        start = end + 1;
    }
    // What follows the last line feed, empty when the text ends in one; an empty line writes
    // nothing.
    lines.append(markdown.sliced(start));
    Context context;
    context.documentMode = documentMode;
    // The lines are views into markdown, which must therefore not be a view of out: appending can
    // move its buffer.
    render(Lines(lines.constData(), size_t(lines.size())), context, out);
    return context.headings;
}

} // namespace

MarkdownRenderer::Document MarkdownRenderer::document(const QString& markdown)
{
    Document document;
    // Room for tags, a quarter of the input, to save reallocations; it sets no limit.
    document.html.reserve(markdown.size() + markdown.size() / 4);
    document.headings = appendDocument(document.html, markdown);
    return document;
}

QString MarkdownRenderer::html(const QString& markdown)
{
    QString html;
    html.reserve(markdown.size() + markdown.size() / 4);
    appendHtml(html, markdown);
    return html;
}

QList<MarkdownRenderer::Heading> MarkdownRenderer::appendDocument(QString& out, QStringView markdown)
{
    // Nothing is put between what out already holds and the first block.
    return renderAll(out, markdown, true);
}

void MarkdownRenderer::appendHtml(QString& out, QStringView markdown)
{
    // Headings are not collected in this mode, so the returned list is empty.
    renderAll(out, markdown, false);
}

} // namespace orlo
