/*
 * Builds the set of file operations that identity folders are made with, each a lambda over Qt or
 * a POSIX call. Failures come back as a Status carrying a readable reason, never as an exception
 * thrown here. Existence and folder checks follow symbolic links, while the link check and removal
 * look at the path itself, so callers can tell a dangling link from a free name. Copying goes
 * through a recursive helper that carries permission bits over for files.
 */
#include "IdentityFileManager.h"

#include "OrloCore/Foundation/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace orlo {

namespace {

// An agent's settings file is small; one past this is not copied.
constexpr qint64 maxCopiedBytes = 16 * 1024 * 1024;

// Reads errno as it stands, so call it straight after the failed system call, before other work
// can overwrite it.
Status errnoFailure(const QString& operation, const QString& path)
{
    return Status::failure(QStringLiteral("%1 %2: %3").arg(operation, path, QString::fromLocal8Bit(strerror(errno))));
}

// Copies a file or a whole tree and stops at the first failure, leaving what was already copied in
// place. Because isDir follows links, a link to a folder arrives as a real folder.
Status copyRecursively(const QString& from, const QString& to)
{
    const QFileInfo info(from);
    if (info.isDir()) {
        if (!QDir().mkpath(to))
            return Status::failure(QStringLiteral("could not create %1").arg(to));
        const QStringList entries = QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            const Status copied = copyRecursively(from + QLatin1Char('/') + entry, to + QLatin1Char('/') + entry);
            if (!copied)
                return copied;
        }
        return {};
    }
    // The agent's file, through a link if it is one: a regular file only,
    // never waited on, bounded; the copy gets its permissions.
    const Result<QByteArray> data = files::readRegularFile(from, maxCopiedBytes, files::Links::follow);
    if (!data)
        return Status::failure(QStringLiteral("could not copy %1 to %2: %3").arg(from, to, data.reason()));
    struct stat st;
    // Only the permission bits are kept: 0755 stays 0755, and 04755 loses its set-user-ID bit. If
    // stat fails, the copy is private to its owner.
    const mode_t mode = ::stat(QFile::encodeName(from).constData(), &st) == 0 ? (st.st_mode & 0777) : 0600;
    const Status written = files::createExclusive(to, *data, mode);
    if (!written)
        return Status::failure(QStringLiteral("could not copy %1 to %2: %3").arg(from, to, written.reason()));
    return {};
}

} // namespace

IdentityFileManager IdentityFileManager::system()
{
    IdentityFileManager fm;
    fm.exists = [](const QString& path) { return QFileInfo::exists(path); };
    fm.isDirectory = [](const QString& path) { return QFileInfo(path).isDir(); };
    fm.isSymbolicLink = [](const QString& path) {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    };
    fm.createDirectory = [](const QString& path) {
        if (QFileInfo(path).isDir())
            return Status();
        return QDir().mkpath(path) ? Status() : Status::failure(QStringLiteral("could not create the folder %1").arg(path));
    };
    fm.createSymbolicLink = [](const QString& link, const QString& target) {
        // symlink() takes the target first, the reverse of this lambda's parameters. The target
        // need not exist.
        if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0)
            return errnoFailure(QStringLiteral("could not link"), link);
        return Status();
    };
    fm.copyItem = [](const QString& from, const QString& to) { return copyRecursively(from, to); };
    fm.moveItem = [](const QString& from, const QString& to) {
        // rename() works only within one file system and silently replaces an existing file at the
        // destination.
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            return errnoFailure(QStringLiteral("could not move"), from);
        return Status();
    };
    fm.removeItem = [](const QString& path) {
        struct stat st;
        const QByteArray encoded = QFile::encodeName(path);
        // lstat, not stat: a link to a folder must reach unlink below, which removes the link and
        // leaves the folder alone. A missing path is a failure.
        if (::lstat(encoded.constData(), &st) != 0)
            return errnoFailure(QStringLiteral("could not remove"), path);
        if (S_ISDIR(st.st_mode)) {
            // Only an empty folder: nothing here ever deletes a folder's content.
            if (::rmdir(encoded.constData()) != 0)
                return errnoFailure(QStringLiteral("could not remove"), path);
            return Status();
        }
        if (::unlink(encoded.constData()) != 0)
            return errnoFailure(QStringLiteral("could not remove"), path);
        return Status();
    };
    return fm;
}

} // namespace orlo
