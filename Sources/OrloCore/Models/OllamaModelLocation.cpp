/*
 * Converts model locations to and from their text, with parsing built on rawValue so that both
 * directions share one spelling.
 */
#include "OllamaModelLocation.h"

namespace orlo {

QString rawValue(OllamaModelLocation location)
{
    switch (location) {
    case OllamaModelLocation::local:
        return QStringLiteral("local");
    case OllamaModelLocation::cloud:
        return QStringLiteral("cloud");
    }
    return {};
}

std::optional<OllamaModelLocation> ollamaModelLocationFromRawValue(const QString& raw)
{
    for (OllamaModelLocation location : allOllamaModelLocations()) {
        if (rawValue(location) == raw)
            return location;
    }
    return std::nullopt;
}

// Parsing tries just the values listed here, so a new enumerator missing from this list would have
// a text that can't be read back.
const QList<OllamaModelLocation>& allOllamaModelLocations()
{
    static const QList<OllamaModelLocation> all{OllamaModelLocation::local, OllamaModelLocation::cloud};
    return all;
}

} // namespace orlo
