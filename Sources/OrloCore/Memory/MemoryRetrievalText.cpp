/*
 * Decides whether a token stands as a whole word in a lower-cased text. The fast path walks the
 * token's occurrences and looks at the scalar on either side; the slow path splits the text into
 * words by grapheme cluster and compares each one. Both rely on the same test of what belongs to a
 * word.
 */
#include "MemoryRetrievalText.h"

#include "OrloCore/Foundation/Text.h"

#include <unicode/uchar.h>

namespace orlo::MemoryRetrievalText {

bool isWordScalar(char32_t c)
{
    // ASCII is settled without a Unicode property lookup. An underscore is not a word character,
    // so foo_bar holds the words foo and bar.
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    const auto scalar = static_cast<UChar32>(c);
    return u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC) || u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

char32_t firstScalar(QStringView text, qsizetype start)
{
    const QChar first = text[start];
    if (first.isHighSurrogate() && start + 1 < text.size() && text[start + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(first, text[start + 1]);
    // An unpaired surrogate is returned as its own code unit.
    return first.unicode();
}

namespace {

// Needs end to be at least 1, as it reads the unit just before it.
char32_t scalarBefore(QStringView text, qsizetype end)
{
    const QChar last = text[end - 1];
    if (last.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[end - 2], last);
    return last.unicode();
}

// The general case: the text's words, checked cluster by cluster.
bool holdsWordSlow(QStringView text, QStringView token)
{
    bool found = false;
    qsizetype pieceStart = -1;
    const auto closePiece = [&](qsizetype end) {
        if (pieceStart >= 0 && text.sliced(pieceStart, end - pieceStart) == token)
            found = true;
        pieceStart = -1;
    };
    text::forEachGrapheme(text, [&](qsizetype start, qsizetype) {
        if (isWordScalar(firstScalar(text, start))) {
            if (pieceStart < 0)
                pieceStart = start;
        } else {
            closePiece(start);
        }
        // Returning false ends the walk at the first match.
        return !found;
    });
    // A word that runs to the end of the text has no cluster after it to close it.
    closePiece(text.size());
    return found;
}

} // namespace

bool holdsWord(QStringView loweredText, const QStringMatcher& matcher, qsizetype firstAt, bool simpleGraphemes)
{
    const QString token = matcher.pattern();
    if (token.isEmpty() || firstAt < 0)
        return false;
    if (!simpleGraphemes)
        return holdsWordSlow(loweredText, token);
    // Every code point is a cluster of its own: only the neighbours matter.
    for (qsizetype at = firstAt; at >= 0; at = matcher.indexIn(loweredText, at + 1)) {
        const qsizetype end = at + token.size();
        if (at > 0 && isWordScalar(scalarBefore(loweredText, at)))
            continue;
        if (end < loweredText.size() && isWordScalar(firstScalar(loweredText, end)))
            continue;
        return true;
    }
    return false;
}

} // namespace orlo::MemoryRetrievalText
