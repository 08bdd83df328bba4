/*
 * Converts a card to Markdown text and back, pairing each encoding step with a decoding one.
 * Front-matter values and touched paths go out through encodedValue and return through
 * decodedValue; section text goes out through escapedSectionText and returns line by line through
 * sectionLine, after which sectionText joins it. Changing one half of a pair without the other
 * breaks the round trip for cards already on disk.
 */
#include "MemoryCardMarkdown.h"

#include "OrloCore/Foundation/FrontMatter.h"
#include "OrloCore/Foundation/Text.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace orlo::MemoryCardMarkdown {

namespace {

// A value that would not read back as it is written plainly: one with a line
// break or another control character, blanks at either end, or a leading
// double quote. It is written as a JSON string instead.
bool needsQuoting(const QString& value)
{
    // An empty value can stay plain, because nothing after the colon reads back as empty. The
    // return also guards front() and back(), which need at least one character.
    if (value.isEmpty())
        return false;
    // The reader trims the ends and decodes text enclosed in double quotes, so a plain value of
    // these forms could come back changed.
    if (value.front().isSpace() || value.back().isSpace() || value.front() == QLatin1Char('"'))
        return true;
    return std::any_of(value.begin(), value.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString quoted(const QString& value)
{
    // A one-element array gives the string's JSON form between its brackets.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Compact output has no blanks around the brackets, so dropping the first and last byte leaves
    // just the string: ["a\nb"] becomes "a\nb", with the line break still escaped on one line.
    return QString::fromUtf8(array.sliced(1, array.size() - 2));
}

QString encodedValue(const QString& value)
{
    return needsQuoting(value) ? quoted(value) : value;
}

// A value as read: a JSON string is decoded; anything else is taken as it is.
QString decodedValue(const QString& text)
{
    // The length test keeps a lone double quote from counting as both the opening and the closing
    // one.
    if (text.size() >= 2 && text.front() == QLatin1Char('"') && text.back() == QLatin1Char('"')) {
        const QJsonDocument array = QJsonDocument::fromJson('[' + text.toUtf8() + ']');
        // Text such as "a", "b" also starts and ends with a quote but yields two elements, so it
        // falls through and is kept as it stands.
        if (array.isArray() && array.array().size() == 1 && array.array().first().isString())
            return array.array().first().toString();
    }
    return text;
}

// "## " at the start of a line opens a section; a value line that would
// read so, or that already starts with backslashes before "## ", gets one
// backslash more.
bool isEscapedHeading(QStringView line)
{
    qsizetype slashes = 0;
    while (slashes < line.size() && line[slashes] == QLatin1Char('\\'))
        ++slashes;
    // With two backslashes before "## x" the count is 2 and the rest matches; a bare "## x" counts
    // 0 and gives false, which is why escapedSectionText tests for it separately.
    return slashes > 0 && line.sliced(slashes).startsWith(QLatin1String("## "));
}

QString escapedSectionText(const QString& value)
{
    QStringList lines = value.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        // Lines that are already escaped gain a backslash too. Otherwise "## a" and "\## a" would
        // both be written as "\## a", and the reader could not tell them apart.
        if (line.startsWith(QLatin1String("## ")) || isEscapedHeading(line))
            line.prepend(QLatin1Char('\\'));
    }
    return lines.join(QLatin1Char('\n'));
}

void addSection(QStringList& sections, const QString& heading, const std::optional<QString>& value)
{
    // Trimming only decides whether the section is blank; the value itself is written untrimmed.
    // The leading line break becomes the blank line above the heading.
    if (value && !text::trimmedWhitespaceAndNewlines(*value).isEmpty())
        sections.append(QStringLiteral("\n## ") + heading + QLatin1Char('\n') + escapedSectionText(*value));
}

// An internet date-time in whole seconds: a fraction of a second is refused.
std::optional<QDateTime> wholeSecondTime(const QString& value)
{
    if (value.contains(QLatin1Char('.')))
        return std::nullopt;
    return text::parseIso8601(value);
}

// A section's lines as written: the blank line that separates it from the
// next heading (or the end of the text's last line break) is not its own.
std::optional<QString> sectionText(const QHash<QString, QStringList>& sections, const QString& heading)
{
    const auto found = sections.constFind(heading);
    if (found == sections.constEnd())
        return std::nullopt;
    QStringList lines = *found;
    // Removes one empty line at most, so a value's own trailing breaks survive: "a\n" before
    // another heading is read as "a", "", "" and joins back to "a\n".
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString joined = lines.join(QLatin1Char('\n'));
    if (text::trimmedWhitespaceAndNewlines(joined).isEmpty())
        return std::nullopt;
    return joined;
}

} // namespace

QString sectionLine(const QString& line)
{
    return isEscapedHeading(line) ? line.sliced(1) : line;
}

QString render(const MemoryCard& card)
{
    QStringList front{QStringLiteral("---"),
                      QStringLiteral("session: ") + encodedValue(card.sessionId),
                      QStringLiteral("repo: ") + encodedValue(card.repoPath),
                      QStringLiteral("branch: ") + encodedValue(card.branch),
                      QStringLiteral("agent: ") + encodedValue(card.agent),
                      QStringLiteral("author: ") + encodedValue(card.author)};
    // An unset model writes no line while an empty one writes the key with nothing after it, so
    // parse can tell the two apart.
    if (card.model)
        front.append(QStringLiteral("model: ") + encodedValue(*card.model));
    front.append(QStringLiteral("created: ") + text::formatIso8601(card.createdAt));
    front.append(QStringLiteral("---"));

    QStringList sections;
    addSection(sections, QStringLiteral("Title"), card.title);
    addSection(sections, QStringLiteral("Objective"), card.objective);
    addSection(sections, QStringLiteral("Status"), card.status);
    addSection(sections, QStringLiteral("Next"), card.next);
    addSection(sections, QStringLiteral("Decisions"), card.decisions);
    addSection(sections, QStringLiteral("Gotchas"), card.gotchas);
    if (!card.touchedFiles.isEmpty()) {
        QStringList lines;
        // Paths are listed one per line, so a path containing a line break has to be encoded or it
        // would read back as two entries.
        for (const QString& file : card.touchedFiles)
            lines.append(QStringLiteral("- ") + encodedValue(file));
        sections.append(QStringLiteral("\n## Touched files\n") + lines.join(QLatin1Char('\n')));
    }
    // The final line break gives the last section the same extra empty line that sectionText
    // removes.
    return front.join(QLatin1Char('\n')) + QLatin1Char('\n') + sections.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

std::optional<MemoryCard> parse(const QString& text)
{
    const auto split = FrontMatter::split(text);
    if (!split)
        return std::nullopt;

    QHash<QString, QString> front;
    for (const QString& line : split->lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Cuts at the first colon, so later ones, as in a time, stay in the value. Trimming
        // precedes decoding, which keeps blanks inside a quoted value. If a key repeats, its last
        // line counts.
        if (colon >= 0)
            front.insert(line.first(colon), decodedValue(text::trimmedWhitespace(QStringView(line).sliced(colon + 1))));
    }
    static const QStringList required{QStringLiteral("session"), QStringLiteral("repo"),   QStringLiteral("branch"),
                                      QStringLiteral("agent"),   QStringLiteral("author"), QStringLiteral("created")};
    for (const QString& key : required) {
        // The key has to be present, but its value may be empty.
        if (!front.contains(key))
            return std::nullopt;
    }
    const auto created = wholeSecondTime(front.value(QStringLiteral("created")));
    if (!created)
        return std::nullopt;

    QHash<QString, QStringList> sections;
    QStringList* current = nullptr;
    for (const QString& line : split->body) {
        // Headings are tested on the raw line, before sectionLine removes a backslash; the other
        // order would turn an escaped value line into a heading.
        if (line.startsWith(QLatin1String("## "))) {
            current = &sections[line.sliced(3)];
            // A repeated heading starts its section afresh, so the last one counts. The pointer
            // into the hash is renewed at every heading, and nothing is inserted between headings
            // that could move its target.
            current->clear();
        } else if (current) {
            current->append(sectionLine(line));
        }
    }

    MemoryCard card;
    card.sessionId = front.value(QStringLiteral("session"));
    card.repoPath = front.value(QStringLiteral("repo"));
    card.branch = front.value(QStringLiteral("branch"));
    card.agent = front.value(QStringLiteral("agent"));
    card.author = front.value(QStringLiteral("author"));
    if (front.contains(QStringLiteral("model")))
        card.model = front.value(QStringLiteral("model"));
    card.createdAt = *created;
    card.title = sectionText(sections, QStringLiteral("Title"));
    card.objective = sectionText(sections, QStringLiteral("Objective"));
    card.status = sectionText(sections, QStringLiteral("Status"));
    card.next = sectionText(sections, QStringLiteral("Next"));
    card.decisions = sectionText(sections, QStringLiteral("Decisions"));
    card.gotchas = sectionText(sections, QStringLiteral("Gotchas"));
    for (const QString& line : sections.value(QStringLiteral("Touched files"))) {
        QStringView entry(line);
        // Strips one marker only: the path "- a" is stored as "- - a" and comes back whole. A line
        // without the marker is taken as a path too.
        if (entry.startsWith(QLatin1String("- ")))
            entry = entry.sliced(2);
        QString file = decodedValue(text::trimmedWhitespace(entry));
        if (!file.isEmpty())
            card.touchedFiles.append(std::move(file));
    }
    return card;
}

} // namespace orlo::MemoryCardMarkdown
