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

// The largest card file read.
constexpr qint64 maxCardBytes = 1048576;

// The card file's text: a regular file of at most maxCardBytes, read without
// following a link and without waiting on a FIFO, decoded as UTF-8.
Result<QString> readText(const QString& path);

// Every parseable card of root, in ascending order of file name (".md" only,
// case-sensitive). Files readText refuses, non-UTF-8 and unparseable files
// are left out; an unreadable folder gives nothing. Blocks on the disk: call
// it off the main thread.
QList<Entry> readAll(const QString& root);

} // namespace MemoryCardFiles

} // namespace orlo
