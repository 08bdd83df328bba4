#pragma once

#include <QString>

#include <optional>

namespace orlo {

struct TokenUsage;

// What the interface shows of a model.
struct ModelInfo {
    QString shortName;
    qint64 contextWindow = 0;

    bool operator==(const ModelInfo&) const = default;
};

namespace ModelCatalog {

// The entry whose identifier prefix is the longest that begins the model
// identifier ("claude-opus-4-5-20251101" is "opus-4.5"); none for an unknown
// or empty identifier.
std::optional<ModelInfo> info(const QString& modelId);

} // namespace ModelCatalog

namespace ContextPercentage {

// How much of the window is still free, as a whole percentage rounded half away
// from zero; none for a window of 0 or less.
std::optional<int> remaining(const TokenUsage& usage, qint64 contextWindow);

} // namespace ContextPercentage

} // namespace orlo
