#pragma once

#include <QDateTime>
#include <QJsonValue>

#include <optional>
#include <string_view>

namespace orlo::TranscriptTimestamp {

// An ISO 8601 internet date-time, with or without fractional seconds
// ("2025-05-01T12:34:56.789Z", "2025-05-01T12:34:56Z"). Anything that is not
// such a string gives no value.
std::optional<QDateTime> parse(const QJsonValue& value);
std::optional<QDateTime> parse(std::string_view utf8);

} // namespace orlo::TranscriptTimestamp
