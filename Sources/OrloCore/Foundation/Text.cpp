/*
 * Measures, cuts, lower-cases, compares and trims UTF-16 text without splitting a surrogate pair,
 * and converts ISO 8601 times. Counting and cutting go through `forEachGrapheme`, which asks
 * `hasOnlySimpleGraphemes` whether a plain walk will do or the slower boundary finder is needed.
 * Both trims share one template and differ only in their test for white space. The functions keep
 * no state between calls apart from one compiled pattern.
 */
#include "Text.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimeZone>

namespace orlo::text {

qsizetype graphemeCount(QStringView text)
{
    qsizetype count = 0;
    forEachGrapheme(text, [&](qsizetype, qsizetype) { ++count; });
    return count;
}

QString graphemePrefix(QStringView text, qsizetype count)
{
    if (count <= 0 || text.isEmpty())
        return {};
    qsizetype taken = 0;
    qsizetype end = 0;
    // Each visit moves `end` to the close of its cluster and stops the walk at the count wanted; a
    // shorter text simply runs out, leaving `end` at its full length.
    forEachGrapheme(text, [&](qsizetype, qsizetype clusterEnd) {
        end = clusterEnd;
        return ++taken < count;
    });
    return text.first(end).toString();
}

QString truncatedGraphemes(QStringView text, qsizetype limit, QStringView ellipsis)
{
    if (graphemeCount(text) <= limit)
        return text.toString();
    // With limit 5 and a one-cluster ellipsis, "abcdefg" has room for 4 and becomes "abcd…".
    const qsizetype room = limit - graphemeCount(ellipsis);
    // When the ellipsis alone fills the limit, it is cut instead, so the result still keeps within
    // the limit.
    if (room <= 0)
        return graphemePrefix(ellipsis, limit);
    return graphemePrefix(text, room) + ellipsis.toString();
}

bool isCombiningMark(char32_t c)
{
    if (c < 0x300)
        return false;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

namespace {

// Characters that may join the character before or after them into one
// grapheme cluster: Extend, ZWJ, SpacingMark and Prepend characters, Hangul
// jamo and regional indicators, with some room to spare.
bool mayJoinNeighbour(char32_t c)
{
    if (c < 0x300)
        return false;
    // The format category takes in the zero-width joiner, U+200D, which holds emoji sequences
    // together.
    if (isCombiningMark(c) || QChar::category(c) == QChar::Other_Format)
        return true;
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xD7B0 && c <= 0xD7FF) // jamo
        || c == 0x0D4E || c == 0x0E33 || c == 0x0EB3 || c == 0xFF9E || c == 0xFF9F
        || (c >= 0x11000 && c <= 0x11FFF) // scripts with prepended and spacing marks
        || (c >= 0x1F1E6 && c <= 0x1F1FF) // regional indicators
        || (c >= 0x1F3FB && c <= 0x1F3FF); // skin-tone modifiers
}

} // namespace

bool hasOnlySimpleGraphemes(QStringView text)
{
    bool simple = true;
    // The assignment is also the visitor's answer, so the walk ends at the first character that
    // may join.
    forEachCodePoint(text, [&](char32_t c, qsizetype, qsizetype) { return simple = !mayJoinNeighbour(c); });
    return simple;
}

QString lowered(QStringView text)
{
    // Starts with one unit of output per unit of input; U+0130 below asks for one more, and the
    // final truncate drops whatever was not written.
    QString result(text.size(), Qt::Uninitialized);
    QChar* out = result.data();
    qsizetype written = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            out[written++] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
            continue;
        }
        if (c == 0x0130) {
            // The one character whose lower case is two: "i" and a combining dot.
            result.resize(result.size() + 1);
            // Resizing may move the buffer, so the old pointer can't be used any more.
            out = result.data();
            out[written++] = QLatin1Char('i');
            out[written++] = QChar(0x0307);
            continue;
        }
        // A surrogate without its partner stays as it is: it has no lower case and is copied
        // through.
        char32_t scalar = c;
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair)
            scalar = QChar::surrogateToUcs4(c, text[i + 1].unicode());
        const char32_t lower = QChar::toLower(scalar);
        if (QChar::requiresSurrogates(lower)) {
            out[written++] = QChar(QChar::highSurrogate(lower));
            out[written++] = QChar(QChar::lowSurrogate(lower));
        } else {
            out[written++] = QChar(static_cast<char16_t>(lower));
        }
        if (pair)
            ++i;
    }
    result.truncate(written);
    return result;
}

namespace {

// The code point starting at `at`, which moves past it; half of a pair
// alone reads as U+FFFD, as in a conversion to UCS-4.
char32_t takeCodePoint(QStringView text, qsizetype& at)
{
    const QChar unit = text[at++];
    if (unit.isHighSurrogate() && at < text.size() && text[at].isLowSurrogate())
        return QChar::surrogateToUcs4(unit, text[at++]);
    return unit.isSurrogate() ? char32_t(QChar::ReplacementCharacter) : char32_t(unit.unicode());
}

} // namespace

int compareCodePoints(QStringView a, QStringView b)
{
    // Past the code units both share, decoding from the code point that holds
    // the first difference (its first half may be shared); no copy is made.
    const qsizetype common = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < common && a[i] == b[i])
        ++i;
    // U+1F600 and U+1F601 share their first unit, D83D, so the scan stops at 1, in mid-pair;
    // stepping back to 0 lets both be decoded whole.
    if (i > 0 && a[i - 1].isHighSurrogate())
        --i;
    qsizetype j = i;
    while (i < a.size() && j < b.size()) {
        const char32_t left = takeCodePoint(a, i);
        const char32_t right = takeCodePoint(b, j);
        // Comparing units would put U+1F600 (D83D first) before U+FF5E; comparing code points puts
        // it after.
        if (left != right)
            return left < right ? -1 : 1;
    }
    // Both ran out together. Since a lone surrogate reads as U+FFFD, strings that differ only in
    // which lone halves they hold also end up equal here.
    if ((i < a.size()) == (j < b.size()))
        return 0;
    // The one with text left is greater: "ab" against "abc" gives -1.
    return j < b.size() ? -1 : 1;
}

bool isWhitespace(char32_t c)
{
    // The category includes the no-break space, U+00A0, so that is trimmed as well.
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool isWhitespaceOrNewline(char32_t c)
{
    return isWhitespace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

namespace {

template <class Predicate>
QString trimmedBy(QStringView text, Predicate isSpace)
{
    // Walks in from both ends by code point; the middle is never looked at.
    qsizetype first = 0;
    // `last` is exclusive. Text made only of space brings `first` up to it, which skips the second
    // loop and gives an empty string.
    qsizetype last = text.size();
    while (first < last) {
        char32_t c = text[first].unicode();
        const bool pair = QChar::isHighSurrogate(c) && first + 1 < last && text[first + 1].isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(text[first], text[first + 1]);
        if (!isSpace(c))
            break;
        first += pair ? 2 : 1;
    }
    while (last > first) {
        char32_t c = text[last - 1].unicode();
        // The bound at `first` keeps the pair test from reading before the part still left.
        const bool pair = QChar::isLowSurrogate(c) && last - 2 >= first && text[last - 2].isHighSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(text[last - 2], text[last - 1]);
        if (!isSpace(c))
            break;
        last -= pair ? 2 : 1;
    }
    return text.mid(first, last - first).toString();
}

} // namespace

QString trimmedWhitespace(QStringView text)
{
    return trimmedBy(text, [](char32_t c) { return isWhitespace(c); });
}

QString trimmedWhitespaceAndNewlines(QStringView text)
{
    return trimmedBy(text, [](char32_t c) { return isWhitespaceOrNewline(c); });
}

std::optional<QDateTime> parseIso8601(QStringView text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):?(\d{2}))$)"));
    const auto match = pattern.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.capturedView(1).toInt(), match.capturedView(2).toInt(), match.capturedView(3).toInt());
    int milliseconds = 0;
    if (match.hasCaptured(7)) {
        // Cut or padded to three digits, not rounded: ".5" becomes 500 and ".1239" becomes 123.
        QString fraction = match.captured(7).left(3);
        while (fraction.size() < 3)
            fraction.append(QLatin1Char('0'));
        milliseconds = fraction.toInt();
    }
    const QTime time(match.capturedView(4).toInt(), match.capturedView(5).toInt(), match.capturedView(6).toInt(), milliseconds);
    // The pattern checks only digits, so 30 February or hour 25 is turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (!match.hasCaptured(8)) {
        const int hours = match.capturedView(10).toInt();
        const int minutes = match.capturedView(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // "+02:00" gives 7200, and taking it away below turns 08:25:05 into 06:25:05 UTC.
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.capturedView(9) == u"-" ? -1 : 1);
    }
    QDateTime result(date, time, Qt::UTC);
    return result.addSecs(-offsetSeconds);
}

QString formatIso8601(const QDateTime& time, bool withFraction)
{
    const QDateTime utc = time.toUTC();
    // The quoted Z is literal text, true only because the time was converted to UTC first.
    return utc.toString(withFraction ? QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'") : QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace orlo::text
