/*
 * Writes a markdown text to .claude/orlo/STATE.md below a working folder, creating the two folders
 * and a .gitignore there when missing. write goes down one folder at a time and works relative to
 * the open descriptors, so renaming a parent folder midway does not redirect it. Content goes to a
 * temporary file that is synced and then renamed into place, so a reader opening STATE.md gets the
 * old text or the new one, not a part. A symbolic link found at one of the names below the working
 * folder ends the write with a failure.
 */
#include "WhiteboardFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlo::WhiteboardFile {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    // Takes over fd, including the -1 of a failed open, for which the destructor does nothing.
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same number twice, and by then it might belong to another open file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Status failure(const QString& what, int error)
{
    return Status::failure(QStringLiteral("%1: %2").arg(what, errnoText(error)));
}

// Opens (creating when missing) the folder `name` inside `parent` without
// following a link at that name.
Status openChildFolder(int parent, const char* name, const QString& shownPath, int& fd)
{
    // Anything already at the name gives EEXIST and passes; the steps below find out whether it is
    // a folder.
    if (::mkdirat(parent, name, 0755) != 0 && errno != EEXIST)
        return failure(QStringLiteral("cannot create %1").arg(shownPath), errno);
    struct stat info;
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(QStringLiteral("cannot inspect %1").arg(shownPath), errno);
    // This test gives the clear message. O_NOFOLLOW below still rejects a link put there after it.
    if (S_ISLNK(info.st_mode))
        return Status::failure(QStringLiteral("%1 is a symbolic link").arg(shownPath));
    fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return failure(QStringLiteral("cannot open %1").arg(shownPath), errno);
    return Status::success();
}

// Writes data to a new temporary file in the folder and answers its name.
Status writeTemporary(int folder, const QByteArray& data, const QString& shownFolder, QByteArray& name)
{
    // O_EXCL makes a name in use fail with EEXIST instead of opening that file, and each new
    // attempt draws another random name.
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = ".orlo-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + ".tmp";
        const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failure(QStringLiteral("cannot create a file in %1").arg(shownFolder), errno);
        }
        Descriptor file(fd);
        qsizetype written = 0;
        while (written < data.size()) {
            // One call may take only part of the data: if 4096 of 10000 bytes went out, the next
            // call starts at 4096. An interrupted call wrote nothing and is repeated.
            const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Saved first, because unlinkat may change errno.
                const int error = errno;
                ::unlinkat(folder, name.constData(), 0);
                return failure(QStringLiteral("cannot write in %1").arg(shownFolder), error);
            }
            written += n;
        }
        // The data has to reach the disk before the caller renames the file, or a crash could
        // leave the final name on incomplete content.
        if (::fsync(fd) != 0) {
            const int error = errno;
            ::unlinkat(folder, name.constData(), 0);
            return failure(QStringLiteral("cannot write in %1").arg(shownFolder), error);
        }
        // From here the caller has to rename the file or remove it.
        return Status::success();
    }
    return Status::failure(QStringLiteral("no free temporary name in %1").arg(shownFolder));
}

// Whether the name in the folder is a symbolic link (dangling or not); exists
// tells whether there is anything at that name.
bool entryIsLink(int folder, const char* name, bool& exists)
{
    struct stat info;
    exists = ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    return exists && S_ISLNK(info.st_mode);
}

} // namespace

QString relativePath()
{
    return QStringLiteral(".claude/orlo/STATE.md");
}

Status write(const QString& markdown, const QString& cwd)
{
    const QString claudePath = cwd + QStringLiteral("/.claude");
    const QString folderPath = claudePath + QStringLiteral("/orlo");

    Descriptor base(::open(QFile::encodeName(cwd).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base.valid())
        return failure(QStringLiteral("cannot open %1").arg(cwd), errno);
    // Serves both folders in turn; each descriptor is handed to its owner before the next call
    // overwrites the variable.
    int fd = -1;
    if (auto status = openChildFolder(base.get(), ".claude", claudePath, fd); !status)
        return status;
    Descriptor claude(fd);
    if (auto status = openChildFolder(claude.get(), "orlo", folderPath, fd); !status)
        return status;
    Descriptor folder(fd);

    bool exists = false;
    if (entryIsLink(folder.get(), ".gitignore", exists))
        return Status::failure(QStringLiteral("%1/.gitignore is a symbolic link").arg(folderPath));
    // An existing .gitignore is left as it is. The pattern "*" in a new one makes git ignore
    // everything in the folder, the .gitignore included.
    if (!exists) {
        QByteArray temporary;
        if (auto status = writeTemporary(folder.get(), QByteArrayLiteral("*\n"), folderPath, temporary); !status)
            return status;
        // Never replaces a .gitignore that appeared meanwhile.
        const int renamed = ::renameat2(folder.get(), temporary.constData(), folder.get(), ".gitignore", RENAME_NOREPLACE);
        const int error = errno;
        if (renamed != 0) {
            ::unlinkat(folder.get(), temporary.constData(), 0);
            // With EEXIST someone else has created the file since the check; theirs stays and the
            // write goes on.
            if (error != EEXIST)
                return failure(QStringLiteral("cannot write %1/.gitignore").arg(folderPath), error);
        }
    }

    // A link is reported here rather than replaced, although the rename below would not follow it.
    if (entryIsLink(folder.get(), "STATE.md", exists))
        return Status::failure(QStringLiteral("%1/STATE.md is a symbolic link").arg(folderPath));
    QByteArray temporary;
    if (auto status = writeTemporary(folder.get(), markdown.toUtf8(), folderPath, temporary); !status)
        return status;
    // A rename replaces the entry itself and never follows a link there.
    if (::renameat(folder.get(), temporary.constData(), folder.get(), "STATE.md") != 0) {
        const int error = errno;
        ::unlinkat(folder.get(), temporary.constData(), 0);
        return failure(QStringLiteral("cannot write %1/STATE.md").arg(folderPath), error);
    }
    return Status::success();
}

} // namespace orlo::WhiteboardFile
