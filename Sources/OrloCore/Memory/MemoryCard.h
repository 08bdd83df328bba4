#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// What one agent session leaves behind for the next: what it was for, where it
// stands, the next action, decisions, gotchas and the paths it touched. Stored
// as one Markdown file (MemoryCardMarkdown) indexed by a row of the intent store.
struct MemoryCard {
    QString sessionId;
    QString repoPath;
    QString branch;
    QString agent;
    // Who wrote it: "agent" for a card the agent filed itself, "orlo" for one
    // the application wrote, ...
    QString author;
    std::optional<QString> model;
    // Names the card's file (whole seconds).
    QDateTime createdAt;
    std::optional<QString> objective;
    std::optional<QString> status;
    std::optional<QString> next;
    std::optional<QString> decisions;
    std::optional<QString> gotchas;
    QStringList touchedFiles;
    std::optional<QString> title;

    bool operator==(const MemoryCard&) const = default;
};

} // namespace orlo
