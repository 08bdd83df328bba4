#pragma once

#include "Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <optional>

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

// Whether a symbolic link at a file's own path is read through (an agent's
// file may be a link to where the agent keeps it) or refused (Orlo's own).
enum class Links { refuse, follow };

// The one way Orlo reads a file it did not just write, its own or an
// agent's: opened without waiting (a FIFO or a device never holds the open,
// nor the read), used only when it is a regular file (through a link when
// links is follow), and read to at most maxBytes. Anything else (a FIFO, a
// folder, a device, a link when refused, a larger file) is a failure that
// says which.
Result<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, Links links = Links::refuse);
// As readRegularFile, with no more than maxBytes kept: a larger regular file
// gives its first maxBytes.
Result<QByteArray> readRegularFilePrefix(const QString& path, qint64 maxBytes, Links links = Links::refuse);
// Opens a regular file for reading in pieces (a transcript read from its end)
// by the same rules: without waiting, regular only. The caller bounds what it
// keeps.
Status openRegularFile(QFile& file, const QString& path, Links links = Links::refuse);
// Why a file that a reader which waits (SQLite, QSettings) is about to open
// must not be: a FIFO, folder, device or socket, a link when refused, or a
// regular file over maxBytes. Nothing when nothing is there or the file may be
// opened. Looks without opening anything.
std::optional<QString> notRegularReason(const QString& path, qint64 maxBytes, Links links = Links::refuse);
// Reads a whole file without following a symbolic link at its own path:
// readRegularFile with a generous cap.
Result<QByteArray> readNoFollow(const QString& path, qint64 maxBytes = 64 * 1024 * 1024);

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
