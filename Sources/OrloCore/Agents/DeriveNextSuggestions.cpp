/*
 * Reads labelled next steps out of an agent's reply. Each line is stripped of list markup, tested
 * for a label and then cut into a kind and a one-line text; repeats are dropped as the list grows.
 * Seeing a label and getting a step from it are tracked apart, because only a reply with no label
 * at all falls back to being one step as a whole. No state is kept between calls.
 */
#include "DeriveNextSuggestions.h"

#include "OrloCore/Foundation/Text.h"

#include <array>

namespace orlo {

namespace {

struct Label {
    QStringView text;
    DeriveNextSuggestion::Kind kind;
};

constexpr std::array<Label, 2> labels{{{u"MAIN:", DeriveNextSuggestion::Kind::mainThread},
                                       {u"TANGENT:", DeriveNextSuggestion::Kind::tangent}}};

constexpr QStringView bulletCharacters = u"-*•#0123456789.) ";

// Leading list markup and bold markers off; horizontal white space trimmed.
QString cleaned(const QString& line)
{
    // Digits, dots, closing brackets and blanks are skipped too, so that numbering goes: "1.
    // **MAIN:** Fix 2 bugs" loses "1. **" here, then the other "**", and becomes "MAIN: Fix 2
    // bugs".
    qsizetype start = 0;
    while (start < line.size() && bulletCharacters.contains(line.at(start)))
        ++start;
    QString rest = line.mid(start);
    rest.remove(QStringLiteral("**"));
    return text::trimmedWhitespace(rest);
}

// A bare label counts as well, unlike in labelled(), which needs text after it.
bool startsWithLabel(const QString& line, const Label& label)
{
    return line.size() >= label.text.size() && line.startsWith(label.text, Qt::CaseInsensitive);
}

bool carriesALabel(const QString& line)
{
    const QString clean = cleaned(line);
    for (const Label& label : labels) {
        if (startsWithLabel(clean, label))
            return true;
    }
    return false;
}

// Turns each run of white space, line breaks included, into one space and leaves none at either
// end. A surrogate pair is tested as one code point and copied whole.
QString collapse(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : text.at(i).unicode();
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        if (text::isWhitespaceOrNewline(c)) {
            if (!out.isEmpty() && !out.endsWith(QLatin1Char(' ')))
                out += QLatin1Char(' ');
        } else {
            out += text.mid(i, width);
        }
        i += width;
    }
    if (out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

std::optional<DeriveNextSuggestion> labelled(const QString& line)
{
    const QString clean = cleaned(line);
    for (const Label& label : labels) {
        if (clean.size() > label.text.size() && clean.startsWith(label.text, Qt::CaseInsensitive)) {
            const QString rest = collapse(QStringView(clean).mid(label.text.size()));
            if (rest.isEmpty())
                return std::nullopt;
            return DeriveNextSuggestion{label.kind, rest, std::nullopt};
        }
    }
    return std::nullopt;
}

} // namespace

QString DeriveNextSuggestion::id() const
{
    return (kind == Kind::mainThread ? QStringLiteral("mainThread-") : QStringLiteral("tangent-")) + text;
}

bool DeriveNextSuggestions::isNone(const QString& text)
{
    QString rest = text::trimmedWhitespaceAndNewlines(text);
    qsizetype start = 0;
    qsizetype end = rest.size();
    const auto isMark = [](QChar c) { return c == QLatin1Char('.') || c == QLatin1Char('!'); };
    while (start < end && isMark(rest.at(start)))
        ++start;
    while (end > start && isMark(rest.at(end - 1)))
        --end;
    return QStringView(rest).mid(start, end - start).compare(noneSentinel, Qt::CaseInsensitive) == 0;
}

QList<DeriveNextSuggestion> DeriveNextSuggestions::parse(const QString& reply, int limit)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(reply);
    if (trimmed.isEmpty() || isNone(trimmed))
        return {};
    QList<DeriveNextSuggestion> result;
    bool sawLabel = false;
    for (const QString& raw : trimmed.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = text::trimmedWhitespaceAndNewlines(raw);
        if (!carriesALabel(line))
            continue;
        // Set before the step is extracted: a reply of only "MAIN:" gives an empty list, not a
        // fallback step reading "MAIN:".
        sawLabel = true;
        std::optional<DeriveNextSuggestion> suggestion = labelled(line);
        if (!suggestion)
            continue;
        // The kind plays no part, so "TANGENT: add tests" after "MAIN: Add tests" is dropped and
        // the first one stays.
        const bool repeated = std::any_of(result.cbegin(), result.cend(), [&](const DeriveNextSuggestion& kept) {
            return kept.text.compare(suggestion->text, Qt::CaseInsensitive) == 0;
        });
        if (repeated)
            continue;
        result.append(std::move(*suggestion));
        if (result.size() >= limit)
            break;
    }
    // The trimmed reply may span several lines here; collapse() joins them into one.
    if (!sawLabel)
        return {DeriveNextSuggestion{DeriveNextSuggestion::Kind::mainThread, collapse(trimmed), std::nullopt}};
    return result;
}

} // namespace orlo
