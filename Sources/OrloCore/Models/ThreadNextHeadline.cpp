/*
 * Picks a headline from the title, falling back to the first content line that isn't blank.
 */
#include "ThreadNextHeadline.h"

#include "OrloCore/Foundation/Text.h"

#include <QStringList>

namespace orlo::ThreadNextHeadline {

QString text(const std::optional<QString>& title, const QString& content)
{
    if (title) {
        const QString trimmed = text::trimmedWhitespaceAndNewlines(*title);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return text(content);
}

QString text(const QString& content)
{
    const QStringList lines = content.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = text::trimmedWhitespace(line);
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWith(QLatin1Char('#'))) {
            qsizetype marks = 0;
            while (marks < trimmed.size() && trimmed.at(marks) == QLatin1Char('#'))
                ++marks;
            // "## Fix login" gives "Fix login", and "#tag" gives "tag", since no space is required
            // after the marks. A line of marks alone has no heading text and is returned as it
            // stands.
            const QString heading = text::trimmedWhitespace(QStringView(trimmed).mid(marks));
            if (!heading.isEmpty())
                return heading;
        }
        return line;
    }
    // Reached when every line is blank, including for empty content.
    return content;
}

} // namespace orlo::ThreadNextHeadline
