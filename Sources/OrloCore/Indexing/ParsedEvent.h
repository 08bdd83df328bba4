#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// Token counts that a transcript line reports.
struct TokenUsage {
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    qint64 cacheCreationInputTokens = 0;
    qint64 cacheReadInputTokens = 0;

    qint64 total() const { return inputTokens + outputTokens + cacheCreationInputTokens + cacheReadInputTokens; }

    // Reads "input_tokens", "output_tokens", "cache_creation_input_tokens" and
    // "cache_read_input_tokens". A value counts only when it is a number with an
    // exact whole value; missing ones are 0. No object, or none of the four
    // present, gives no usage.
    static std::optional<TokenUsage> parse(const std::optional<QJsonObject>& object);

    bool operator==(const TokenUsage&) const = default;
};

// One transcript line the system understands, in an agent-neutral shape.
struct ParsedEvent {
    // The tool call a line makes.
    struct ToolUse {
        QString name;
        // A short label of what the tool acts on (a file name, a command's
        // program and subcommand, a pattern, a host, a question ...).
        std::optional<QString> subject;
        // Full path of the file that "Edit", "Write" and "NotebookEdit" change.
        std::optional<QString> filePath;
        // Answer options of an "AskUserQuestion" call, in order.
        QStringList options;

        bool operator==(const ToolUse&) const = default;
    };

    // The session as the line states it (Claude Code lines); Codex events leave
    // it absent and the reader's sessionId(event, context) supplies it.
    std::optional<QString> sessionId;
    // The line's kind: "user", "assistant:end_turn", "permission-mode:plan",
    // "system:turn_duration", "token_count", "function_call", ...
    std::optional<QString> type;
    // "user" or "assistant" for message lines.
    std::optional<QString> role;
    bool isSidechain = false;
    std::optional<QString> parentUuid;
    std::optional<QString> cwd;
    // The message text; empty when the line carries none.
    QString textContent;
    std::optional<QDateTime> timestamp;
    // The last tool call of the message (Claude Code).
    std::optional<ToolUse> toolUse;
    // Tool calls this line opens and answers.
    QStringList toolUseIds;
    QStringList toolResultIds;
    std::optional<QString> model;
    std::optional<TokenUsage> usage;
    // The model's context window in tokens when the line states it (Codex).
    std::optional<qint64> contextWindow;
    // Set by the ingestor on lines it replays from history (a backfill or a
    // resync), not on lines read as the file grows: history has had its
    // effects once and must not raise flags, play cues or file hand-offs again.
    bool isHistory = false;

    bool operator==(const ParsedEvent&) const = default;
};

} // namespace orlo
