/*
 * Cuts a text at its line feeds and takes what lies between a first line "---" and the next such
 * line as front matter, the rest as body. One mode compares whole lines, so "---\r" neither opens
 * nor closes; the other ignores one closing return when it compares.
 */
#include "FrontMatter.h"

namespace orlo {

namespace {

QString withoutClosingReturn(QString line)
{
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

} // namespace

std::optional<FrontMatter> FrontMatter::split(const QString& text, LineEnds ends)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (ends == LineEnds::lineFeed) {
        if (lines.first() != QLatin1String("---"))
            return std::nullopt;
        // The search starts at 1 to pass over the opening line. For "---\na\n---\nb" closing is 2,
        // which gives one front-matter line and the body "b".
        const qsizetype closing = lines.indexOf(QStringLiteral("---"), 1);
        if (closing < 0)
            return std::nullopt;
        return FrontMatter{lines.sliced(1, closing - 1), lines.sliced(closing + 1)};
    }
    const bool returns = lines.size() > 1 && lines.first().endsWith(QLatin1Char('\r'));
    if (withoutClosingReturn(lines.first()) != QLatin1String("---"))
        return std::nullopt;
    qsizetype closing = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Line i - 1 is known here not to be the closing one, so it can lose its return.
        lines[i - 1] = withoutClosingReturn(lines.at(i - 1));
        if (withoutClosingReturn(lines.at(i)) == QLatin1String("---")) {
            closing = i;
            break;
        }
    }
    if (closing < 0)
        return std::nullopt;
    lines[closing] = withoutClosingReturn(lines.at(closing));
    QStringList body = lines.sliced(closing + 1);
    // The text's last piece ends with no line feed: its return, if any, is
    // text of its own.
    if (returns) {
        for (qsizetype i = 0; i + 1 < body.size(); ++i)
            body[i] = withoutClosingReturn(body.at(i));
    }
    return FrontMatter{lines.sliced(1, closing - 1), std::move(body), returns ? QStringLiteral("\r\n") : QStringLiteral("\n")};
}

} // namespace orlo
