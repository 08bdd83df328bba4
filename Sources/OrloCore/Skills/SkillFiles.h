#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The file-system calls of the skills model, in their Linux forms: a link's
// content is read with readlink(2) (never resolved), "exists" follows links
// (stat), "is a link" does not (lstat). Every call is counted per thread, so
// a view can prove that it does not touch the disk while it draws.
namespace orlo::SkillFiles {

// The content of the symbolic link at path as stored; none when path is not a
// link or cannot be read.
std::optional<QString> readLink(const QString& path);
bool isLink(const QString& path);
// An entry is at path, following links (a dangling link does not exist).
bool exists(const QString& path);
// A folder, following links.
bool isDirectory(const QString& path);
// The names of the folder's entries ("." and ".." left out), unsorted; empty
// when it cannot be listed.
QStringList entryNames(const QString& folder);

// The start of a regular file (following links): at most limit bytes. None
// for anything but a regular file (a folder, a device such as /dev/zero, a
// fifo) or when it cannot be read.
std::optional<QByteArray> readRegularFilePrefix(const QString& path, qint64 limit);

// Writes return 0 or the errno of the failing call.
int makeLink(const QString& path, const QString& content);
int rename(const QString& from, const QString& to);
int removeLink(const QString& path);
// Creates the folder and its missing parents (default mode); true when it
// stands as a folder afterwards.
bool makeDirectories(const QString& path);

// Copies a folder with everything in it to a new path that must not exist.
// Links inside are recreated as links holding the same content, never
// followed; regular files keep their permission bits. followLink: a link at
// from itself is copied as the folder it leads to. On failure what was
// copied is removed again and the errno is returned.
int copyTree(const QString& from, const QString& to, bool followLink);
// Removes a folder with everything in it, never following a link.
int removeTree(const QString& path);
// Moves an entry by rename(2); across file systems (EXDEV) by a whole copy,
// the original removed only once the copy succeeded.
int move(const QString& from, const QString& to);

// "<path>.orlo-tmp-<UUID>" with a new upper-case UUID.
QString temporaryName(const QString& path);
// Replaces (or places) the link at path with one holding content, in one
// rename, so readers never find the name missing. 0 or (errno, the path of
// the failing step).
struct LinkFailure {
    int code = 0;
    QString path;
};
std::optional<LinkFailure> replaceLink(const QString& path, const QString& content);

// The path with empty and "." components removed, each ".." resolved against
// the component before it and no trailing "/"; plain text.
QString standardized(const QString& path);
// A link's content read from the link's folder: absolute as it is, relative
// joined to the folder; then standardised.
QString resolvedContent(const QString& content, const QString& linkPath);

// Whether a name can stand as one path component: not empty, ".", ".." and
// without "/", NUL or a line break.
bool isSafeName(const QString& name);

// The number of file-system calls this module has made so far on the calling thread.
quint64 accessCount();

} // namespace orlo::SkillFiles
