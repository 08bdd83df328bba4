#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <QTextBoundaryFinder>

#include <optional>
#include <type_traits>

namespace orlo::text {

// User-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(QStringView text);
// The first `count` grapheme clusters of text (all of it when shorter).
QString graphemePrefix(QStringView text, qsizetype count);
// Cuts text to at most `limit` grapheme clusters, ending with `ellipsis` when cut
// (the ellipsis counts toward the limit).
QString truncatedGraphemes(QStringView text, qsizetype limit, QStringView ellipsis = u"…");

// A combining mark: general category Mn, Mc or Me.
bool isCombiningMark(char32_t c);

// Calls visit(c, start, end) with every code point of text and its UTF-16
// offsets, in order; a lone surrogate is a code point of its own. A visit
// that returns bool stops the walk by returning false.
template <class Visit>
void forEachCodePoint(QStringView text, Visit&& visit)
{
    qsizetype start = 0;
    while (start < text.size()) {
        char32_t c = text[start].unicode();
        qsizetype end = start + 1;
        if (QChar::isHighSurrogate(c) && end < text.size() && text[end].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[start], text[end]);
            ++end;
        }
        if constexpr (std::is_same_v<decltype(visit(c, start, end)), bool>) {
            if (!visit(c, start, end))
                return;
        } else {
            visit(c, start, end);
        }
        start = end;
    }
}

// True when no character of text joins a neighbour into one grapheme cluster
// (combining marks, joiners, Hangul jamo, regional indicators, ...), so that
// every code point but the line feed of a CR LF pair is a cluster of its own.
// Conservative: a rare character may make it false without need.
bool hasOnlySimpleGraphemes(QStringView text);

// Calls visit(start, end) with the UTF-16 offsets of every grapheme cluster of
// text, in order. A visit that returns bool stops the walk by returning false.
template <class Visit>
void forEachGrapheme(QStringView text, Visit&& visit)
{
    const auto carryOn = [&](qsizetype start, qsizetype end) {
        if constexpr (std::is_same_v<decltype(visit(start, end)), bool>)
            return visit(start, end);
        else
            return (visit(start, end), true);
    };
    if (hasOnlySimpleGraphemes(text)) {
        qsizetype start = 0;
        while (start < text.size()) {
            qsizetype end = start + 1;
            if (text[start].isHighSurrogate() && end < text.size() && text[end].isLowSurrogate())
                ++end;
            else if (text[start] == u'\r' && end < text.size() && text[end] == u'\n')
                ++end;
            if (!carryOn(start, end))
                return;
            start = end;
        }
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (!carryOn(start, end))
            return;
        start = end;
    }
}

// The full Unicode lower-case mapping of text, as QString::toLower gives it,
// with a quick path for ASCII letters.
QString lowered(QStringView text);

// Compares by Unicode code point (not UTF-16 unit): -1, 0 or 1.
int compareCodePoints(QStringView a, QStringView b);
inline bool codePointLess(QStringView a, QStringView b) { return compareCodePoints(a, b) < 0; }

// White space: the Unicode space separators (general category Zs) and the tab.
bool isWhitespace(char32_t c);
// White space and new lines: the above plus U+000A..U+000D, U+0085, U+2028, U+2029.
bool isWhitespaceOrNewline(char32_t c);
// Trims from both ends.
QString trimmedWhitespace(QStringView text);
QString trimmedWhitespaceAndNewlines(QStringView text);

// ISO 8601 internet date-times: "2026-12-14T08:25:05Z", "2026-12-14T08:25:05.123Z"
// or with a numeric offset "+02:00". Parsing accepts both, with or without a
// fraction; a value without a zone or with trailing text gives no value.
std::optional<QDateTime> parseIso8601(QStringView text);
// Formats in UTC with "Z"; withFraction adds milliseconds (".123").
QString formatIso8601(const QDateTime& time, bool withFraction = false);

} // namespace orlo::text
