/*
 * Writes, reads, moves and removes files through POSIX calls, with readable reasons for failed
 * writes and reads. Replacing writes go to a temporary file in the target's folder that is then
 * renamed into place, so a reader finds the old contents or the new ones, not half of either.
 * Bounded reads share openRegular(), which checks the opened descriptor rather than the path, and
 * readBounded(), which caps the size. Where an existing file must not be overwritten, the kernel
 * claims the name in one step, through O_EXCL or RENAME_NOREPLACE.
 */
#include "Files.h"

#include "Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlo::files {

namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

Status failureFor(const QString& what, int error)
{
    return Status::failure(what + QStringLiteral(": ") + errnoText(error));
}

// Writes all of data to fd, retrying on short writes and interruptions.
bool writeAll(int fd, const QByteArray& data)
{
    const char* cursor = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // If write() takes 4 of 10 bytes, the cursor moves to the fifth byte and 6 are left for
        // the next turn.
        cursor += written;
        left -= written;
    }
    return true;
}

QString randomSuffix()
{
    // 64 random bits in base 36 make at most 13 characters from 0-9 and a-z. A clash is unlikely
    // but not excluded, so callers still create the name exclusively.
    return QString::number(QRandomGenerator::system()->generate64(), 36);
}

Status ensureParentDirectory(const QString& path)
{
    const QString parent = QFileInfo(path).absolutePath();
    // mkpath() also succeeds when the folder is already there.
    if (QDir().mkpath(parent))
        return Status::success();
    return Status::failure(QStringLiteral("cannot create folder %1").arg(parent));
}

// Writes data to a new temporary file (created exclusively, mode given,
// flushed to disk unless the caller needs it to survive a crash of this
// process only) whose name starts with base.
Status writeTemporary(const QByteArray& temporary, const QString& base, const QByteArray& data, mode_t mode, bool sync = true)
{
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return failureFor(QStringLiteral("cannot create %1").arg(QString::fromLocal8Bit(temporary)), errno);
    // open() applies the umask to mode, so fchmod() sets the exact bits: 0666 under a umask of 022
    // would otherwise end up as 0644. The flush has to come before the caller's rename, or the
    // final name could point at data that is not on disk yet.
    bool ok = writeAll(fd, data) && ::fchmod(fd, mode) == 0 && (!sync || ::fsync(fd) == 0);
    // Saved at once, because close() and unlink() below may overwrite the errno of a failed write.
    const int writeError = errno;
    // close() stands first so that it runs even when the write failed; otherwise the descriptor
    // would leak.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temporary.constData());
        return failureFor(QStringLiteral("cannot write %1").arg(base), writeError);
    }
    return Status::success();
}

// Writes data to a fresh temporary file beside path and renames it over path.
Status replaceAtomically(const QString& path, const QByteArray& data, mode_t mode, bool sync = true)
{
    const QByteArray target = QFile::encodeName(path);
    // The temporary file sits beside the target because rename() cannot cross file systems.
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".tmp-") + randomSuffix());
    if (auto status = writeTemporary(temporary, path, data, mode, sync); !status)
        return status;
    // rename() swaps the directory entry itself: if path is a symbolic link, the link is replaced
    // and the file it pointed to stays as it was.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.constData());
        return failureFor(QStringLiteral("cannot replace %1").arg(path), renameError);
    }
    return Status::success();
}

} // namespace

namespace {

Status writeAtomicallyKeepingMode(const QString& path, const QByteArray& data, std::optional<mode_t> mode, bool sync)
{
    if (auto status = ensureParentDirectory(path); !status)
        return status;
    // The mode is the caller's if given, else that of the existing file, else 0644. Without this,
    // replacing a 0600 file would open it to other readers, since the new file does not inherit
    // the old one's bits.
    mode_t effective = 0644;
    if (mode) {
        effective = *mode;
    } else {
        struct stat existing;
        // The mask drops the file type and keeps the permission bits: 0100600 becomes 0600.
        if (::stat(QFile::encodeName(path).constData(), &existing) == 0)
            effective = existing.st_mode & 07777;
    }
    return replaceAtomically(path, data, effective, sync);
}

} // namespace

Status writeAtomically(const QString& path, const QByteArray& data, std::optional<mode_t> mode)
{
    return writeAtomicallyKeepingMode(path, data, mode, true);
}

Status writeAtomicallyUnsynced(const QString& path, const QByteArray& data)
{
    // The rename still hides half-written data from other processes, but after a power loss the
    // file may lack its new contents.
    return writeAtomicallyKeepingMode(path, data, std::nullopt, false);
}

Result<QString> writeAtomicallyToFreeName(const QString& folder, const std::function<QString(int attempt)>& name,
                                          const QByteArray& data, mode_t mode)
{
    // The folder must already exist; unlike the other atomic writes, this one does not create it.
    const QString first = folder + QLatin1Char('/') + name(1);
    // The data is written once, before any name is claimed, so a taken name costs only another
    // rename.
    const QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.tmp-") + randomSuffix());
    if (auto status = writeTemporary(temporary, first, data, mode); !status)
        return Failure{status.reason()};
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const QString candidate = attempt == 1 ? first : folder + QLatin1Char('/') + name(attempt);
        // RENAME_NOREPLACE fails with EEXIST instead of overwriting. Testing for the file first
        // and renaming afterwards would let another process take the name in between.
        if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, QFile::encodeName(candidate).constData(), RENAME_NOREPLACE) == 0)
            return candidate;
        // Only a taken name is worth another attempt; any other error would meet the next name
        // too, so the temporary file is removed and the error returned.
        if (errno != EEXIST) {
            const int renameError = errno;
            ::unlink(temporary.constData());
            return Failure{QStringLiteral("cannot write %1: %2").arg(candidate, errnoText(renameError))};
        }
    }
    ::unlink(temporary.constData());
    return Result<QString>::failure(QStringLiteral("cannot write %1: no free name").arg(first));
}

Status ensurePrivateDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    // lstat() describes a link itself, where stat() would describe the folder behind it and let
    // the link pass.
    if (::lstat(native.constData(), &info) == 0) {
        if (S_ISLNK(info.st_mode))
            return Status::failure(QStringLiteral("%1 is a symbolic link").arg(path));
        if (!S_ISDIR(info.st_mode))
            return Status::failure(QStringLiteral("%1 is not a folder").arg(path));
    } else {
        // Missing parents are created with default permissions; only the last folder is made
        // private.
        const QString parent = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(parent))
            return Status::failure(QStringLiteral("cannot create folder %1").arg(parent));
        // EEXIST is accepted because another process may have created the folder since the first
        // lstat(). The lstat() below then decides whether it really is a folder, and fills info
        // for the permission check.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return failureFor(QStringLiteral("cannot create folder %1").arg(path), errno);
        if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return Status::failure(QStringLiteral("%1 is not a folder").arg(path));
    }
    // An existing folder is tightened as well: 0755 becomes 0700. If that is refused, for example
    // because the folder belongs to another user, the call fails rather than go on with a folder
    // others can read.
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return failureFor(QStringLiteral("cannot restrict %1").arg(path), errno);
    return Status::success();
}

Status writePrivateFile(const QString& path, const QByteArray& data)
{
    // This restricts the file's own parent folder to 0700, so path should lie in a folder meant
    // for private files, not directly in a shared one.
    if (auto status = ensurePrivateDirectory(QFileInfo(path).absolutePath()); !status)
        return status;
    // The rename would silently replace a link, so it is reported as a failure here.
    if (isSymbolicLink(path))
        return Status::failure(QStringLiteral("%1 is a symbolic link").arg(path));
    return replaceAtomically(path, data, 0600);
}

Status createExclusive(const QString& path, const QByteArray& data, mode_t mode)
{
    // The data goes straight to its final name, so another process can see the file before it is
    // complete. An existing file makes the call fail and stays untouched, and the parent folder
    // must exist.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return failureFor(QStringLiteral("cannot create %1").arg(path), errno);
    bool ok = writeAll(fd, data) && ::fchmod(fd, mode) == 0;
    const int writeError = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(native.constData());
        return failureFor(QStringLiteral("cannot write %1").arg(path), writeError);
    }
    return Status::success();
}

namespace {

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    return QStringLiteral("not a regular file");
}

QString notRegular(const QString& path, mode_t mode)
{
    return QStringLiteral("%1 is %2, not a regular file").arg(path, kindOf(mode));
}

QString tooLarge(const QString& path, qint64 limit)
{
    return QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limit);
}

// Opens path for reading without waiting and checks that it is a regular
// file; the descriptor, or the reason it may not be read.
Result<int> openRegular(const QString& path, Links links, struct stat& info)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang before its type could be
    // checked. O_NOFOLLOW covers only the last part of the path; links among the parent folders
    // are still followed.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        const int error = errno;
        // O_NOFOLLOW on a link fails with ELOOP: name what is there.
        if (error == ELOOP && links == Links::refuse && isSymbolicLink(path))
            return Result<int>::failure(QStringLiteral("%1 is a symbolic link").arg(path));
        return Result<int>::failure(QStringLiteral("cannot open %1: %2").arg(path, errnoText(error)));
    }
    // Asking the descriptor rather than the path means the file checked is the file read, even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return Result<int>::failure(QStringLiteral("cannot read %1: %2").arg(path, errnoText(error)));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return Result<int>::failure(notRegular(path, info.st_mode));
    }
    // The caller now owns the descriptor and must close it; info holds the file's size and mode.
    return fd;
}

// Reads a regular file to at most limit bytes; a larger one fails, or, when
// prefix is true, gives its first limit bytes.
Result<QByteArray> readBounded(const QString& path, qint64 limit, Links links, bool prefix)
{
    struct stat info;
    const Result<int> opened = openRegular(path, links, info);
    if (!opened)
        return Failure{opened.reason()};
    const int fd = *opened;
    // A file already known to be too large is refused before any of it is read.
    if (info.st_size > limit && !prefix) {
        ::close(fd);
        return Result<QByteArray>::failure(tooLarge(path, limit));
    }
    QByteArray contents;
    // Only a hint: the size may change, or be reported as 0 as for many files under /proc, so the
    // loop reads until the end whatever it says.
    contents.reserve(qsizetype(std::min<qint64>(info.st_size, limit)));
    char buffer[65536];
    for (;;) {
        // One byte beyond the limit is asked for, to tell a full file from one that is too large.
        // With a limit of 10, a file of 10 bytes ends at 10, while one of 12 stops at 11 and is
        // then refused or cut to 10.
        const qint64 wanted = std::min<qint64>(qint64(sizeof buffer), limit + 1 - contents.size());
        if (wanted <= 0)
            break;
        const ssize_t count = ::read(fd, buffer, size_t(wanted));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int readError = errno;
            ::close(fd);
            return Result<QByteArray>::failure(QStringLiteral("cannot read %1: %2").arg(path, errnoText(readError)));
        }
        if (count == 0)
            break;
        contents.append(buffer, count);
    }
    ::close(fd);
    // A file that grew while it was read is cut off here.
    if (contents.size() > limit) {
        if (!prefix)
            return Result<QByteArray>::failure(tooLarge(path, limit));
        contents.truncate(qsizetype(limit));
    }
    return contents;
}

} // namespace

Result<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, Links links)
{
    return readBounded(path, maxBytes, links, false);
}

Result<QByteArray> readRegularFilePrefix(const QString& path, qint64 maxBytes, Links links)
{
    return readBounded(path, maxBytes, links, true);
}

Status openRegularFile(QFile& file, const QString& path, Links links)
{
    struct stat info;
    const Result<int> opened = openRegular(path, links, info);
    if (!opened)
        return Status::failure(opened.reason());
    // On success the descriptor passes to file, which closes it; on failure it is still ours to
    // close.
    if (!file.open(*opened, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(*opened);
        return Status::failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    return Status::success();
}

std::optional<QString> notRegularReason(const QString& path, qint64 maxBytes, Links links)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    // None means no objection, not that the file can be read: a missing path also gives none and
    // is left for the later open to report. The answer describes the moment of the call, so
    // reading still needs its own checks.
    if (::lstat(native.constData(), &info) != 0)
        return std::nullopt;
    if (S_ISLNK(info.st_mode)) {
        if (links == Links::refuse)
            return QStringLiteral("%1 is a symbolic link").arg(path);
        // A link to nothing is nothing to open yet.
        if (::stat(native.constData(), &info) != 0)
            return std::nullopt;
    }
    if (!S_ISREG(info.st_mode))
        return notRegular(path, info.st_mode);
    // A file of exactly maxBytes passes, as it does in readBounded().
    if (info.st_size > maxBytes)
        return tooLarge(path, maxBytes);
    return std::nullopt;
}

Result<QByteArray> readNoFollow(const QString& path, qint64 maxBytes)
{
    return readRegularFile(path, maxBytes, Links::refuse);
}

bool removeTreeNoFollow(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    // A path that is already gone counts as removed.
    if (::lstat(native.constData(), &info) != 0)
        return errno == ENOENT;
    // A link, file or anything else that is no folder goes as itself.
    if (!S_ISDIR(info.st_mode))
        return ::unlink(native.constData()) == 0 || errno == ENOENT;
    // Entries are listed without following links; folders inside are
    // walked by the same rule.
    const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    bool removed = true;
    // The recursive call stands before "&& removed" so that the remaining entries are still
    // deleted after one has failed.
    for (const QString& name : names)
        removed = removeTreeNoFollow(path + QLatin1Char('/') + name) && removed;
    // rmdir() takes only an empty folder, so it comes after the entries, and it fails if one of
    // them is left.
    return ::rmdir(native.constData()) == 0 && removed;
}

bool isSymbolicLink(const QString& path)
{
    struct stat info;
    // A path that cannot be examined, such as a missing one, answers false.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

QString corruptSuffix(const QDateTime& time)
{
    QString stamp = text::formatIso8601(time);
    // A time part such as 10:20:30 becomes 10-20-30, which keeps colons out of the file name.
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral(".corrupt-") + stamp;
}

Result<QString> moveAsideCorrupt(const QString& path, const QDateTime& time)
{
    const QString base = path + corruptSuffix(time);
    const QByteArray source = QFile::encodeName(path);
    for (int attempt = 1; attempt < 1000; ++attempt) {
        // The first attempt uses the plain name, later ones add "-2", "-3" and so on up to "-999",
        // so earlier files set aside within the same stamp are kept.
        const QString destination = attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, QFile::encodeName(destination).constData(), RENAME_NOREPLACE) == 0)
            return destination;
        if (errno != EEXIST)
            return Result<QString>::failure(QStringLiteral("cannot move %1 aside: %2").arg(path, errnoText(errno)));
    }
    return Result<QString>::failure(QStringLiteral("cannot move %1 aside: no free name").arg(path));
}

Result<QString> copyAside(const QString& path, const QByteArray& data, const QDateTime& time)
{
    // The copy is made from data, as the caller read it; the file at path is neither read nor
    // moved.
    const QString base = path + corruptSuffix(time);
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString destination = attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        const QByteArray native = QFile::encodeName(destination);
        // O_EXCL makes creating the file and claiming its name one step, and 0600 keeps the copy
        // to its owner whatever the original's mode was.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Result<QString>::failure(QStringLiteral("cannot copy %1 aside: %2").arg(path, errnoText(errno)));
        }
        // Flushed before success is reported, so a caller that goes on to overwrite the original
        // has the copy's data on disk.
        bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
        const int writeError = errno;
        ok = (::close(fd) == 0) && ok;
        if (!ok) {
            ::unlink(native.constData());
            return Result<QString>::failure(QStringLiteral("cannot copy %1 aside: %2").arg(path, errnoText(writeError)));
        }
        return destination;
    }
    return Result<QString>::failure(QStringLiteral("cannot copy %1 aside: no free name").arg(path));
}

Result<QString> privateTemporaryRoot()
{
    QString root;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The variable counts only when it names an existing folder by absolute path; a relative one
    // would depend on the current folder. With "/run/user/1000" the root is "/run/user/1000/orlo".
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        root = runtime + QStringLiteral("/orlo");
    else
        root = QDir::homePath() + QStringLiteral("/.cache/Orlo/tmp");
    // Either choice is created if missing and restricted to its owner; a link in its place is
    // refused.
    if (auto status = ensurePrivateDirectory(root); !status)
        return Failure{status.reason()};
    return root;
}

Result<QString> makePrivateTemporaryDirectory(const QString& prefix)
{
    auto root = privateTemporaryRoot();
    if (!root)
        return root;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = *root + QLatin1Char('/') + prefix + QLatin1Char('-') + randomSuffix();
        // mkdir() fails on an existing name, so success means the folder is new and belongs to
        // this call alone. Removing it later is up to the caller.
        if (::mkdir(QFile::encodeName(candidate).constData(), 0700) == 0)
            return candidate;
        if (errno != EEXIST)
            return Result<QString>::failure(QStringLiteral("cannot create %1: %2").arg(candidate, errnoText(errno)));
    }
    return Result<QString>::failure(QStringLiteral("no free temporary folder name under %1").arg(*root));
}

} // namespace orlo::files
