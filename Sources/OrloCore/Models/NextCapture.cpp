/*
 * Splits the selection into words in one pass, joins them with single spaces, then shortens the
 * result by whole graphemes, so a cut never splits a visible character.
 */
#include "NextCapture.h"

#include "OrloCore/Foundation/Text.h"

#include <QStringList>

namespace orlo::NextCapture {

std::optional<QString> note(const QString& selection, qsizetype limit)
{
    QStringList words;
    QString word;
    const auto endWord = [&] {
        if (!word.isEmpty())
            words.append(word);
        word.clear();
    };
    for (qsizetype i = 0; i < selection.size();) {
        char32_t c = selection.at(i).unicode();
        qsizetype length = 1;
        // A valid surrogate pair is tested and copied as one code point; an unpaired surrogate
        // passes through as a single unit.
        if (QChar::isHighSurrogate(c) && i + 1 < selection.size() && selection.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(selection.at(i), selection.at(i + 1));
            length = 2;
        }
        if (c == 0 || text::isWhitespaceOrNewline(c))
            endWord();
        else
            word.append(QStringView(selection).mid(i, length));
        i += length;
    }
    endWord();

    const QString joined = words.join(QLatin1Char(' '));
    if (joined.isEmpty())
        return std::nullopt;
    if (text::graphemeCount(joined) <= limit)
        return joined;

    QString prefix = text::graphemePrefix(joined, limit);
    // With limit 8, "hello brave world" gives "hello br" and then "hello…". A word that ends
    // exactly at the limit is dropped too if a space precedes it.
    const qsizetype lastSpace = prefix.lastIndexOf(QLatin1Char(' '));
    if (lastSpace >= 0)
        prefix.truncate(lastSpace);
    return prefix + QStringLiteral("…");
}

} // namespace orlo::NextCapture
