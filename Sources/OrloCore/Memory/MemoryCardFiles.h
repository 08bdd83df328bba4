#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Memory/MemoryCard.h"

#include <QList>

namespace orlo {

// The memory card files of one folder: "<seconds>-<session id>.md", where the
// seconds are the card's creation time since 1970.
namespace MemoryCardFiles {

struct Entry {
    MemoryCard card;
    QString path;
    bool operator==(const Entry&) const = default;
};

// "<seconds>-<session id>.md".
QString fileName(const MemoryCard& card);

// Whether a session id may become part of a file name: not empty, and without
// "/", "\", ".." or control characters. The failure says why.
Status checkSessionId(const QString& sessionId);

// Creates root (with its parents), then writes the card's text atomically
// under fileName(card). A name already taken (another card of the session
// filed in the same second) is never replaced: the card goes to
// "<seconds>-<session id>-2.md", then "-3", ... Returns the written path. A
// session id that checkSessionId refuses writes nothing.
Result<QString> write(const MemoryCard& card, const QString& root);

// Every parseable card of root, in ascending order of file name (".md" only,
// case-sensitive). Unreadable, non-UTF-8 and unparseable files are left out;
// an unreadable folder gives nothing.
QList<Entry> readAll(const QString& root);

} // namespace MemoryCardFiles

} // namespace orlo
