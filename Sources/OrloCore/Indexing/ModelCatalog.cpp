/*
 * Maps a model identifier to its display name and context window by prefix, and turns token usage
 * into the share of a window still free. The prefix table is built and sorted once, on first use,
 * and then only read.
 */
#include "ModelCatalog.h"

#include "OrloCore/Indexing/ParsedEvent.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orlo {

namespace {

struct Entry {
    QString prefix;
    ModelInfo info;
};

const std::vector<Entry>& catalog()
{
    static const std::vector<Entry> entries = [] {
        std::vector<Entry> list{
            {QStringLiteral("claude-opus-5"), {QStringLiteral("opus-5"), 1000000}},
            {QStringLiteral("claude-sonnet-5"), {QStringLiteral("sonnet-5"), 200000}},
            {QStringLiteral("claude-opus-4-5"), {QStringLiteral("opus-4.5"), 200000}},
            {QStringLiteral("claude-opus-4-1"), {QStringLiteral("opus-4.1"), 200000}},
            {QStringLiteral("claude-opus-4"), {QStringLiteral("opus-4"), 200000}},
            {QStringLiteral("claude-sonnet-4-5"), {QStringLiteral("sonnet-4.5"), 200000}},
            {QStringLiteral("claude-sonnet-4"), {QStringLiteral("sonnet-4"), 200000}},
            {QStringLiteral("claude-haiku-4-5"), {QStringLiteral("haiku-4.5"), 200000}},
            {QStringLiteral("claude-3-5-sonnet"), {QStringLiteral("sonnet-3.5"), 200000}},
            {QStringLiteral("claude-3-5-haiku"), {QStringLiteral("haiku-3.5"), 200000}},
            {QStringLiteral("claude-3-opus"), {QStringLiteral("opus-3"), 200000}},
        };
        // Longer prefixes must come first because the lookup stops at the first match. Otherwise
        // "claude-opus-4" would catch an identifier that begins with "claude-opus-4-1".
        std::stable_sort(list.begin(), list.end(),
                         [](const Entry& a, const Entry& b) { return a.prefix.size() > b.prefix.size(); });
        return list;
    }();
    return entries;
}

} // namespace

std::optional<ModelInfo> ModelCatalog::info(const QString& modelId)
{
    if (modelId.isEmpty())
        return std::nullopt;
    for (const Entry& entry : catalog()) {
        if (modelId.startsWith(entry.prefix, Qt::CaseSensitive))
            return entry.info;
    }
    return std::nullopt;
}

std::optional<int> ContextPercentage::remaining(const TokenUsage& usage, qint64 contextWindow)
{
    // Also keeps the division below from dividing by zero.
    if (contextWindow <= 0)
        return std::nullopt;
    const qint64 used = usage.total();
    // Usage beyond the window counts as nothing free, not as a negative share. With 30500 of
    // 200000 tokens used, 169500 are free, which is 84.75 and rounds to 85.
    const qint64 free = std::max<qint64>(0, contextWindow - used);
    return int(std::round(double(free) / double(contextWindow) * 100.0));
}

} // namespace orlo
