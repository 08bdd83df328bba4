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

QString render(const ProjectNote& note)
{
    QStringList lines{QStringLiteral("---"), QStringLiteral("title: ") + quote(note.title),
                      QStringLiteral("created: ") + text::formatIso8601(note.createdAt)};
    if (!note.tags.isEmpty()) {
        QStringList quoted;
        for (const QString& tag : note.tags)
            quoted.append(quote(tag));
        lines.append(QStringLiteral("tags: [") + quoted.join(QStringLiteral(", ")) + QLatin1Char(']'));
    }
    if (note.sourceSessionId && !note.sourceSessionId->isEmpty())
        lines.append(QStringLiteral("source_session: ") + quote(*note.sourceSessionId));
    QStringList extraKeys = note.extraFrontMatter.keys();
    std::sort(extraKeys.begin(), extraKeys.end(), [](const QString& a, const QString& b) { return text::codePointLess(a, b); });
    for (const QString& key : extraKeys) {
        if (!isKnownKey(key))
            lines.append(key + QStringLiteral(": ") + note.extraFrontMatter.value(key));
    }
    lines.append(QStringLiteral("---"));
    lines.append(QString());
    lines.append(text::trimmedWhitespaceAndNewlines(note.body));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

std::optional<ProjectNote> parse(const QString& text, const QString& path)
{
    const auto split = FrontMatter::split(text);
    if (!split)
        return std::nullopt;

    QMap<QString, QString> values;
    for (const QString& line : split->lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = text::trimmedWhitespace(QStringView(line).first(colon));
        if (!key.isEmpty())
            values.insert(key, text::trimmedWhitespace(QStringView(line).sliced(colon + 1)));
    }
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
    note.tags = parseTags(values.value(tagsKey));
    if (values.contains(sourceKey)) {
        QString source = unquote(values.value(sourceKey));
        if (!source.isEmpty())
            note.sourceSessionId = std::move(source);
    }
    note.body = text::trimmedWhitespaceAndNewlines(split->body.join(QLatin1Char('\n')));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!isKnownKey(it.key()))
            note.extraFrontMatter.insert(it.key(), it.value());
    }
    return note;
}

} // namespace orlo::ProjectNoteMarkdown
