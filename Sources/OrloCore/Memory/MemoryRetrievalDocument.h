#pragma once

#include <QDateTime>
#include <QString>

namespace orlo {

// One searchable memory card: the fields of its row and its searchable text
// (title, objective, status, next and the card file's narrative).
struct MemoryRetrievalDocument {
    // The handle an agent passes to memory_read.
    QString sessionId;
    QString repoPath;
    QString branch;
    QString agent;
    // The row's title, else its objective, else its next step, else
    // "(untitled card)".
    QString title;
    QDateTime createdAt;
    // At most 4,005 characters.
    QString text;

    bool operator==(const MemoryRetrievalDocument&) const = default;
};

} // namespace orlo
