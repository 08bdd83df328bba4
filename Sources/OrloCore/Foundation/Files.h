#pragma once

#include "Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <sys/types.h>

#include <functional>

namespace orlo::files {

// Replaces the file at path with data atomically (a complete temporary file in
// the same folder renamed over the target) after creating the folder. When mode
// is given the file gets it; otherwise an existing file's mode is kept, else 0644.
Status writeAtomically(const QString& path, const QByteArray& data, std::optional<mode_t> mode = std::nullopt);
// As writeAtomically (an existing file's mode kept), without waiting for the disk: the file
// survives a crash of this process, not of the machine. For files that
// describe what dies with the machine anyway (the processes running now).
Status writeAtomicallyUnsynced(const QString& path, const QByteArray& data);

// Writes data to a complete temporary file in folder, then moves it, never
// replacing anything, to the first free name of name(1), name(2), ... (at most
// 1,000 tries). The folder must exist. Returns the path written; on failure
// nothing is left behind.
Result<QString> writeAtomicallyToFreeName(const QString& folder, const std::function<QString(int attempt)>& name,
                                          const QByteArray& data, mode_t mode = 0644);

// Creates the folder and any missing parents with mode 0700; an existing final
// folder is set to 0700. Fails when the path or the folder is a symbolic link.
Status ensurePrivateDirectory(const QString& path);

// Writes a private file: mode 0600 inside a 0700 folder, replaced atomically,
// never following a symbolic link at the file's own path.
Status writePrivateFile(const QString& path, const QByteArray& data);

// Creates a new file that must not exist yet (exclusive create, no link
// followed) with the given mode and contents.
Status createExclusive(const QString& path, const QByteArray& data, mode_t mode = 0600);

// Reads a whole file without following a symbolic link at its own path.
Result<QByteArray> readNoFollow(const QString& path);
// A regular file of at most maxBytes, read without following a symbolic
// link at its own path and without waiting on a FIFO or device: anything
// else (a link, a folder, a FIFO, a larger file) is a failure.
Result<QByteArray> readRegularFile(const QString& path, qint64 maxBytes);
// The whole file, in as few system calls as reading allows (QFile spends
// several more per file, which counts where hundreds are read at once).
Result<QByteArray> readFile(const QString& path);

// Removes path and, when it is a real folder, everything in it. A symbolic
// link (at path or anywhere inside) is removed as a link: nothing it points
// at is touched. True when nothing is left at path.
bool removeTreeNoFollow(const QString& path);

// True when path itself is a symbolic link (dangling or not).
bool isSymbolicLink(const QString& path);

// ".corrupt-<ISO-8601 time with '-' for ':'>", for example
// ".corrupt-2026-12-14T08-25-05Z".
QString corruptSuffix(const QDateTime& time);

// Moves an undecodable file aside to path + corruptSuffix(time) and returns the
// new path. A name already taken gets "-2", "-3"... appended; nothing is overwritten.
Result<QString> moveAsideCorrupt(const QString& path, const QDateTime& time);
// Writes data (the file's contents as read) beside the file, at the name
// moveAsideCorrupt would give it, and returns that path; the file stays.
Result<QString> copyAside(const QString& path, const QByteArray& data, const QDateTime& time);

// The folder for temporary work files: a private 0700 folder under
// $XDG_RUNTIME_DIR/orlo (else ~/.cache/Orlo/tmp), created on demand.
Result<QString> privateTemporaryRoot();

// A new private folder with an unpredictable name under privateTemporaryRoot().
Result<QString> makePrivateTemporaryDirectory(const QString& prefix);

} // namespace orlo::files
