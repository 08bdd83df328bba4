/*
 * Builds token usage from a JSON object, keeping reported zeros apart from counts that are not
 * there.
 */
#include "ParsedEvent.h"

#include "OrloCore/Foundation/Json.h"

namespace orlo {

std::optional<TokenUsage> TokenUsage::parse(const std::optional<QJsonObject>& object)
{
    if (!object)
        return std::nullopt;
    bool any = false;
    auto read = [&](const char* key) -> qint64 {
        const auto value = json::exactInteger(object->value(QLatin1StringView(key)));
        if (!value)
            return 0;
        // Set for a reported 0 as well, so an object holding only "input_tokens": 0 gives a usage
        // of zeros rather than none.
        any = true;
        return *value;
    };
    TokenUsage usage;
    usage.inputTokens = read("input_tokens");
    usage.outputTokens = read("output_tokens");
    usage.cacheCreationInputTokens = read("cache_creation_input_tokens");
    usage.cacheReadInputTokens = read("cache_read_input_tokens");
    if (!any)
        return std::nullopt;
    return usage;
}

} // namespace orlo
