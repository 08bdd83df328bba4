#include "SubagentMeta.h"

#include "OrloCore/Foundation/Json.h"

#include <QFile>

namespace orlo::SubagentMeta {

std::optional<QString> description(const QString& projectPath, const QString& sessionId)
{
    QFile file(projectPath + u'/' + sessionId + QStringLiteral(".meta.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto object = json::parseObject(file.readAll());
    if (!object)
        return std::nullopt;
    json::ObjectReader reader(*object);
    const std::optional<QString> text = reader.optionalString(QStringLiteral("description"));
    if (!reader.ok())
        return std::nullopt;
    return text;
}

} // namespace orlo::SubagentMeta
