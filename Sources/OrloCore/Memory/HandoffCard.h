#pragma once

#include "OrloCore/Indexing/HandoffCapture.h"
#include "OrloCore/Memory/MemoryCard.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

namespace orlo {

// Turning a hand-off an agent wrote (or a headless run recovered) into a
// memory card.
namespace HandoffCard {

// The touched text's lines, each trimmed of spaces and tabs, empty ones dropped.
QStringList touchedFiles(const std::optional<QString>& touched);

// "codex" for Codex, "claude-code" for every other agent.
QString agentLabel(bool isCodex);

// Where and by whom a card is filed.
struct Filing {
    QString sessionId;
    QString repoPath;
    QString branch;
    QString agent;
    QString author;
    std::optional<QString> model;
    QDateTime createdAt;
};

// The card of a note: objective, status, next, decisions, gotchas and touched
// files from the note, no title.
MemoryCard fromNote(const HandoffNote& note, const Filing& filing);

} // namespace HandoffCard

} // namespace orlo
