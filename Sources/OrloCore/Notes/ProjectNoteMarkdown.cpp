#include "ProjectNoteMarkdown.h"

#include "OrloCore/Foundation/FrontMatter.h"
#include "OrloCore/Foundation/Text.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace orlo::ProjectNoteMarkdown {

namespace {

const QString titleKey = QStringLiteral("title");
const QString createdKey = QStringLiteral("created");
const QString tagsKey = QStringLiteral("tags");
const QString sourceKey = QStringLiteral("source_session");

bool isKnownKey(const QString& key) { return key == titleKey || key == createdKey || key == tagsKey || key == sourceKey; }

// One front-matter line read as key and value; for "tags:" without a value,
// the "- tag" lines below it too (`end` is one past its last line).
struct Entry {
    QString key;
    QString value;
    qsizetype line = 0;
    qsizetype end = 0;
    std::optional<QStringList> items;
};

// The text of a "- item" line of a block list.
std::optional<QString> listItem(const QString& line)
{
    const QString trimmed = text::trimmedWhitespace(line);
    if (!trimmed.startsWith(QLatin1Char('-')) || (trimmed.size() > 1 && !trimmed.at(1).isSpace()))
        return std::nullopt;
    return text::trimmedWhitespace(QStringView(trimmed).sliced(1));
}

// Lines without a colon, or with an empty key, are no entry.
QList<Entry> readEntries(const QStringList& lines)
{
    QList<Entry> entries;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        Entry entry{text::trimmedWhitespace(QStringView(line).first(colon)),
                    text::trimmedWhitespace(QStringView(line).sliced(colon + 1)), i, i + 1, std::nullopt};
        if (entry.key.isEmpty())
            continue;
        if (entry.key == tagsKey && entry.value.isEmpty()) {
            while (entry.end < lines.size()) {
                const std::optional<QString> item = listItem(lines.at(entry.end));
                if (!item)
                    break;
                if (!entry.items)
                    entry.items = QStringList();
                entry.items->append(*item);
                ++entry.end;
            }
            i = entry.end - 1;
        }
        entries.append(std::move(entry));
    }
    return entries;
}

// The line a known key is written as, or none when the note has no value for it.
std::optional<QString> knownLine(const QString& key, const ProjectNote& note)
{
    if (key == titleKey)
        return QStringLiteral("title: ") + quote(note.title);
    if (key == createdKey)
        return QStringLiteral("created: ") + text::formatIso8601(note.createdAt);
    if (key == tagsKey && !note.tags.isEmpty()) {
        QStringList quoted;
        for (const QString& tag : note.tags)
            quoted.append(quote(tag));
        return QStringLiteral("tags: [") + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (key == sourceKey && note.sourceSessionId && !note.sourceSessionId->isEmpty())
        return QStringLiteral("source_session: ") + quote(*note.sourceSessionId);
    return std::nullopt;
}

// Whether the note holds the value of a known key that the file held.
bool sameValue(const QString& key, const ProjectNote& note, const ProjectNote& read)
{
    if (key == titleKey)
        return note.title == read.title;
    if (key == createdKey)
        return note.createdAt.toSecsSinceEpoch() == read.createdAt.toSecsSinceEpoch();
    if (key == tagsKey)
        return note.tags == read.tags;
    const auto source = [](const ProjectNote& n) { return n.sourceSessionId.value_or(QString()); };
    return source(note) == source(read);
}

// The tags of the last "tags" entry: its block list, else its value.
QStringList tagsOf(const QList<Entry>& entries)
{
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        if (entry->key != tagsKey)
            continue;
        if (!entry->items)
            return parseTags(entry->value);
        QStringList tags;
        for (const QString& item : *entry->items) {
            QString tag = text::trimmedWhitespaceAndNewlines(unquote(item));
            if (!tag.isEmpty())
                tags.append(std::move(tag));
        }
        return tags;
    }
    return {};
}

const QStringList knownKeys{titleKey, createdKey, tagsKey, sourceKey};

// A body apart from the text around it: from the first line holding more
// than white space to the end of the last one.
struct BodyParts {
    QString lead;
    QString body;
    QString tail;
};

BodyParts bodyParts(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && text.at(first).isSpace())
        ++first;
    if (first == text.size())
        return {text, QString(), QString()};
    qsizetype last = text.size() - 1;
    while (text.at(last).isSpace())
        --last;
    const qsizetype start = text.lastIndexOf(QLatin1Char('\n'), first) + 1;
    qsizetype end = text.indexOf(QLatin1Char('\n'), last);
    if (end < 0)
        end = text.size();
    return {text.first(start), text.sliced(start, end - start), text.sliced(end)};
}

// The closing line, then the body in the file's layout: a note read from a
// file keeps the text around its body and its line ends, and its body is
// written as given; a new note's body follows an empty line, without the
// blank lines around it, and ends with a line feed.
QString withBody(QStringList lines, const ProjectNote& note)
{
    lines.append(QStringLiteral("---"));
    const ProjectNoteLayout layout = note.layout.value_or(ProjectNoteLayout{});
    QString text = lines.join(QLatin1Char('\n')) + layout.bodyLead + (note.layout ? note.body : bodyParts(note.body).body)
        + layout.bodyTail;
    if (layout.lineEnd != QLatin1String("\n"))
        text.replace(QLatin1Char('\n'), layout.lineEnd);
    return text;
}

} // namespace

QString quote(const QString& text)
{
    const QByteArray encoded = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    if (encoded.size() < 2)
        return QStringLiteral("\"\"");
    QString literal = QString::fromUtf8(encoded.sliced(1, encoded.size() - 2));
    // Only the text's own slashes appear as "/" in the literal.
    literal.replace(QLatin1Char('/'), QLatin1String("\\/"));
    return literal;
}

QString unquote(const QString& value)
{
    const QString trimmed = text::trimmedWhitespace(value);
    if (trimmed.size() < 2 || !trimmed.startsWith(QLatin1Char('"')) || !trimmed.endsWith(QLatin1Char('"')))
        return trimmed;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson((QLatin1Char('[') + trimmed + QLatin1Char(']')).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return trimmed;
    const QJsonArray array = document.array();
    if (array.isEmpty() || !std::all_of(array.begin(), array.end(), [](const QJsonValue& item) { return item.isString(); }))
        return trimmed;
    return array.first().toString();
}

QStringList parseTags(const QString& value)
{
    QString list = text::trimmedWhitespace(value);
    if (list.startsWith(QLatin1Char('[')) && list.endsWith(QLatin1Char(']')) && list.size() >= 2)
        list = list.sliced(1, list.size() - 2);
    QStringList tags;
    for (const QString& piece : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString tag = unquote(text::trimmedWhitespace(piece));
        if (!tag.isEmpty())
            tags.append(std::move(tag));
    }
    return tags;
}

QStringList tags(const QStringList& frontMatterLines)
{
    return tagsOf(readEntries(frontMatterLines));
}

QString render(const ProjectNote& note)
{
    // A note read from a file: its lines as they were, the changed ones anew.
    // Other keys changed by the caller need the whole front matter written.
    const std::optional<ProjectNote> read = note.frontMatterLines.isEmpty()
        ? std::nullopt
        : parse(QStringLiteral("---\n") + note.frontMatterLines.join(QLatin1Char('\n')) + QStringLiteral("\n---\n"), note.path);
    if (read && read->extraFrontMatter == note.extraFrontMatter) {
        const QStringList& lines = note.frontMatterLines;
        const QList<Entry> entries = readEntries(lines);
        QMap<QString, qsizetype> lastOf;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (isKnownKey(entries.at(i).key))
                lastOf.insert(entries.at(i).key, i);
        }
        QStringList out{QStringLiteral("---")};
        qsizetype next = 0;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const Entry& entry = entries.at(i);
            out.append(lines.mid(next, entry.line - next));
            next = entry.end;
            if (lastOf.value(entry.key, -1) != i || sameValue(entry.key, note, *read))
                out.append(lines.mid(entry.line, entry.end - entry.line));
            else if (const std::optional<QString> line = knownLine(entry.key, note))
                out.append(*line);
        }
        out.append(lines.mid(next));
        for (const QString& key : knownKeys) {
            if (!lastOf.contains(key)) {
                if (const std::optional<QString> line = knownLine(key, note))
                    out.append(*line);
            }
        }
        return withBody(out, note);
    }

    QStringList lines{QStringLiteral("---")};
    for (const QString& key : knownKeys) {
        if (const std::optional<QString> line = knownLine(key, note))
            lines.append(*line);
    }
    QStringList extraKeys = note.extraFrontMatter.keys();
    std::sort(extraKeys.begin(), extraKeys.end(), [](const QString& a, const QString& b) { return text::codePointLess(a, b); });
    for (const QString& key : extraKeys) {
        if (!isKnownKey(key))
            lines.append(key + QStringLiteral(": ") + note.extraFrontMatter.value(key));
    }
    return withBody(lines, note);
}

std::optional<ProjectNote> parse(const QString& text, const QString& path)
{
    const auto split = FrontMatter::split(text, FrontMatter::LineEnds::lineFeedOrReturnFeed);
    if (!split)
        return std::nullopt;

    const QList<Entry> entries = readEntries(split->lines);
    QMap<QString, QString> values;
    for (const Entry& entry : entries)
        values.insert(entry.key, entry.value);
    if (!values.contains(titleKey) || !values.contains(createdKey))
        return std::nullopt;
    const QString created = unquote(values.value(createdKey));
    if (created.contains(QLatin1Char('.')))
        return std::nullopt;
    const auto createdAt = text::parseIso8601(created);
    if (!createdAt)
        return std::nullopt;
    const QString title = text::trimmedWhitespaceAndNewlines(unquote(values.value(titleKey)));
    if (title.isEmpty())
        return std::nullopt;

    ProjectNote note;
    note.path = path;
    note.title = title;
    note.createdAt = *createdAt;
    note.tags = tagsOf(entries);
    if (values.contains(sourceKey)) {
        QString source = unquote(values.value(sourceKey));
        if (!source.isEmpty())
            note.sourceSessionId = std::move(source);
    }
    // The text after the closing "---", that line's own end included.
    const BodyParts parts = bodyParts(split->body.isEmpty() ? QString() : QLatin1Char('\n') + split->body.join(QLatin1Char('\n')));
    note.body = parts.body;
    note.layout = parts.body.isEmpty() ? ProjectNoteLayout{split->lineEnd}
                                       : ProjectNoteLayout{split->lineEnd, parts.lead, parts.tail};
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!isKnownKey(it.key()))
            note.extraFrontMatter.insert(it.key(), it.value());
    }
    note.frontMatterLines = split->lines;
    return note;
}

} // namespace orlo::ProjectNoteMarkdown
