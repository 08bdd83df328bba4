#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orlo {

// The index row of one memory card; the card itself is a Markdown file.
struct MemoryCardRecord {
    QString id;
    // The agent session the card describes.
    QString sessionId;
    QString repoPath;
    QString branch;
    // The agent that ran the session.
    QString agent;
    // Who wrote the card.
    QString author;
    std::optional<QString> model;
    std::optional<QString> objective;
    std::optional<QString> status;
    // Stored as the empty text when absent; an empty text reads back as absent.
    std::optional<QString> next;
    // The card's Markdown file.
    QString filePath;
    QDateTime createdAt;
    std::optional<QString> title;
    // Not stored with the card: the workstream its session is assigned to,
    // filled in when cards are read.
    std::optional<QString> workstreamId;

    bool operator==(const MemoryCardRecord&) const = default;
};

// A repository path with its number of cards.
struct RepoCardCount {
    QString repoPath;
    qint64 count = 0;
    bool operator==(const RepoCardCount&) const = default;
};

} // namespace orlo
