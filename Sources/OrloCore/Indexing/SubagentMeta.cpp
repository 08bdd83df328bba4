/*
 * Reads one string from a sub-agent's JSON side file, and treats an unreadable file, a decoding
 * error and an absent description alike as no value.
 */
#include "SubagentMeta.h"

#include "OrloCore/Foundation/Json.h"


namespace orlo::SubagentMeta {

std::optional<QString> description(const QString& projectPath, const QString& sessionId)
{
    const auto object = json::readObjectFile(projectPath + u'/' + sessionId + QStringLiteral(".meta.json"));
    if (!object)
        return std::nullopt;
    json::ObjectReader reader(*object);
    const std::optional<QString> text = reader.optionalString(QStringLiteral("description"));
    if (!reader.ok())
        return std::nullopt;
    return text;
}

} // namespace orlo::SubagentMeta
