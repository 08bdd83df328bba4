#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// Whether a local-model panel's model runs on the user's own model server or in
// that server's cloud.
enum class OllamaModelLocation {
    local,
    cloud,
};

// "local" or "cloud".
QString rawValue(OllamaModelLocation location);
// Exact and case-sensitive; any other string gives no value.
std::optional<OllamaModelLocation> ollamaModelLocationFromRawValue(const QString& raw);
const QList<OllamaModelLocation>& allOllamaModelLocations();

} // namespace orlo
