/*
 * Checks the shape before reading it, so broken JSON, a one-element array or a second element that
 * is no array gives an empty list, and entries that are not strings are skipped.
 */
#include "OrloCore/Browser/SuggestParser.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace orlo::SuggestParser {

QStringList parse(const QByteArray& answer)
{
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    if (!document.isArray() || document.array().size() < 2 || !document.array().at(1).isArray())
        return {};
    QStringList suggestions;
    for (const QJsonValue& value : document.array().at(1).toArray())
        if (value.isString())
            suggestions.append(value.toString());
    return suggestions;
}

} // namespace orlo::SuggestParser
