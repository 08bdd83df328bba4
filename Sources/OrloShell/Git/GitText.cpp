/*
 * Cuts up and converts text for the git readers: two functions split it into fields or lines, and
 * two answer with no value, not a default, when the text holds nothing usable. They share no
 * state.
 */
#include "OrloShell/Git/GitText.h"

#include "OrloCore/Foundation/Text.h"

#include <limits>

namespace orlo::gittext {

QStringList splitTabs(const QString& line, int maxSplits)
{
    QStringList fields;
    qsizetype start = 0;
    // With maxSplits 1, "a\tb\tc" gives "a" and "b\tc"; a line without tabs, even an empty one,
    // comes back as a single field.
    for (int split = 0; split < maxSplits; ++split) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'), start);
        if (tab < 0)
            break;
        fields.append(line.mid(start, tab - start));
        start = tab + 1;
    }
    fields.append(line.mid(start));
    return fields;
}

std::optional<qint64> parseDecimal(const QString& text)
{
    qsizetype position = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-'))) {
        negative = text.at(0) == QLatin1Char('-');
        position = 1;
    }
    if (position >= text.size())
        return std::nullopt;
    // Accumulate toward the negative side so the smallest value fits too.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; position < text.size(); ++position) {
        const char16_t c = text.at(position).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tested before multiplying, since signed overflow is undefined: at -922337203685477580 a
        // next digit 8 still fits and gives the lowest value, while 9 is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so negating it would overflow.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<QString> nonEmptyTrimmed(const QString& text)
{
    QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QStringList nonEmptyLines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace orlo::gittext
