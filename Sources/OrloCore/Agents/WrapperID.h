#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// The known wrapper commands that start an agent on the user's behalf, in the
// order the registry lists them.
enum class WrapperID {
    caveman,
    ollama,
    happy,
    codeagentWrapper,
    cccost,
    claudeSandbox,
};

// "caveman", "ollama", "happy", "codeagent-wrapper", "cccost", "claude-sandbox".
QString rawValue(WrapperID id);
// Exact and case-sensitive; any other string gives no value.
std::optional<WrapperID> wrapperIDFromRawValue(const QString& raw);
const QList<WrapperID>& allWrapperIDs();

inline size_t qHash(WrapperID id, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(id), seed);
}

} // namespace orlo
