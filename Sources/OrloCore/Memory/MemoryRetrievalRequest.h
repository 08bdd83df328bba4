#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace orlo {

// A memory search or read on behalf of an agent panel. callerRepoPath is the
// repository of the calling panel, callerWorkstreamId the workstream of the
// calling agent's session, if any.
struct MemoryRetrievalRequest {
    struct Search {
        QString query;
        std::optional<int> limit;
        // Another repository to search instead of the caller's, by name or path.
        std::optional<QString> repo;
        QString callerRepoPath;
        std::optional<QString> callerWorkstreamId;
        bool operator==(const Search&) const = default;
    };
    struct Read {
        QString sessionId;
        QString callerRepoPath;
        std::optional<QString> callerWorkstreamId;
        bool operator==(const Read&) const = default;
    };
    std::variant<Search, Read> value;

    bool operator==(const MemoryRetrievalRequest&) const = default;
};

// The answer for the agent: a text, flagged as an error for refusals and
// failures.
struct MemoryRetrievalOutcome {
    QString text;
    bool isError = false;

    static MemoryRetrievalOutcome ok(QString text) { return {std::move(text), false}; }
    static MemoryRetrievalOutcome failed(QString text) { return {std::move(text), true}; }

    bool operator==(const MemoryRetrievalOutcome&) const = default;
};

} // namespace orlo
