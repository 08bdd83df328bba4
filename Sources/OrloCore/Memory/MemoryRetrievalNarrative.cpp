/*
 * Reduces a card file to the text worth searching: the front matter is skipped, then one pass over
 * the lines collects those under a wanted heading and drops the rest.
 */
#include "MemoryRetrievalNarrative.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Memory/MemoryCardMarkdown.h"

namespace orlo::MemoryRetrievalNarrative {

const QStringList& wanted()
{
    static const QStringList headings{QStringLiteral("Decisions"), QStringLiteral("Gotchas")};
    return headings;
}

QString withoutFrontMatter(const QString& text)
{
    // split gives at least one element even for an empty text, so first() has a line to read.
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (text::trimmedWhitespace(lines.first()) != QLatin1String("---"))
        return text;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (text::trimmedWhitespace(lines[i]) == QLatin1String("---"))
            return lines.sliced(i + 1).join(QLatin1Char('\n'));
    }
    return text;
}

QString signal(const QString& cardText)
{
    QStringList blocks;
    QStringList section;
    bool keeping = false;
    const auto flush = [&] {
        const QString block = text::trimmedWhitespaceAndNewlines(section.join(QLatin1Char('\n')));
        if (!block.isEmpty())
            blocks.append(block);
        section.clear();
    };
    const QStringList lines = withoutFrontMatter(cardText).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // A "### " line does not start with "## ", so a subheading neither ends a section nor
        // opens one.
        if (line.startsWith(QLatin1String("## "))) {
            if (keeping)
                flush();
            keeping = wanted().contains(text::trimmedWhitespace(QStringView(line).sliced(3)));
        } else if (keeping) {
            section.append(MemoryCardMarkdown::sectionLine(line));
        }
    }
    // The last section has no heading after it to trigger the flush.
    if (keeping)
        flush();
    return blocks.join(QLatin1Char('\n'));
}

} // namespace orlo::MemoryRetrievalNarrative
