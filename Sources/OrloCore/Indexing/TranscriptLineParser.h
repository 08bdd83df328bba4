#pragma once

#include "OrloCore/Indexing/ParsedEvent.h"

#include <QByteArrayView>

#include <optional>

namespace orlo::TranscriptLineParser {

// One Claude Code transcript line (UTF-8, without its line feed) to one event.
// Any JSON object yields an event; anything else yields none.
std::optional<ParsedEvent> parse(QByteArrayView utf8Line);

// The short label of what a tool call acts on, from the fields of its input
// that the label rules read. Exposed for the readers of other formats and tests.
struct ToolInput {
    std::optional<QString> filePath;
    std::optional<QString> command;
    std::optional<QString> pattern;
    std::optional<QString> description;
    std::optional<QString> url;
    std::optional<QString> query;
    // "questions" was an array of objects with at least one element.
    bool hasFirstQuestion = false;
    std::optional<QString> firstQuestion;
    // Candidate options of the first question, before trimming.
    std::optional<QStringList> firstQuestionOptions;
};
ParsedEvent::ToolUse makeToolUse(const QString& name, const std::optional<ToolInput>& input);

// "git commit -m x" gives "git commit"; "ls -la" gives "ls".
QString programAndSubcommand(const QString& command);

} // namespace orlo::TranscriptLineParser
