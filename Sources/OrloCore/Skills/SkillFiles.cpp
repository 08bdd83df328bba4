/*
 * Wraps the POSIX file calls that the skills code needs and builds copying, removing, moving and
 * link replacement from them. Small helpers encode the path, count the access on the calling
 * thread and report failure as an errno value, with 0 for success. copyTree, removeTree and move
 * work recursively on top of these helpers, and look at entries with lstat so that links are
 * handled as links. The path functions at the end work on text alone and do not touch the disk.
 */
#include "OrloCore/Skills/SkillFiles.h"

#include "OrloCore/Foundation/Files.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlo::SkillFiles {

namespace {

thread_local quint64 t_accesses = 0;

void counted()
{
    ++t_accesses;
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool lstatOf(const QString& path, struct stat& info)
{
    counted();
    return ::lstat(native(path).constData(), &info) == 0;
}

bool statOf(const QString& path, struct stat& info)
{
    counted();
    return ::stat(native(path).constData(), &info) == 0;
}

int copyFile(const QByteArray& from, const QByteArray& to, mode_t mode)
{
    counted();
    // O_NOFOLLOW makes the open fail if a link stands at the source, so the bytes of a link's
    // target are not copied by mistake.
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return errno;
    counted();
    // O_EXCL refuses a name that is already taken, so an existing file is not overwritten.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        // The code is saved first because close may change errno.
        const int code = errno;
        ::close(in);
        return code;
    }
    char buffer[64 * 1024];
    int code = 0;
    for (;;) {
        counted();
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
            break;
        }
        if (got == 0)
            break;
        ssize_t done = 0;
        // write may take fewer bytes than offered. If 65536 were read and the first write takes
        // 40000, the next one offers the remaining 25536 from offset 40000.
        while (done < got) {
            const ssize_t wrote = ::write(out, buffer + done, size_t(got - done));
            if (wrote < 0) {
                if (errno == EINTR)
                    continue;
                code = errno;
                break;
            }
            done += wrote;
        }
        if (code)
            break;
    }
    ::close(in);
    // Some write errors show up only at close, so a failure here counts as a failed copy, unless
    // an earlier error is already held.
    if (::close(out) != 0 && !code)
        code = errno;
    return code;
}

int copyEntry(const QString& from, const QString& to, bool followLink = false)
{
    struct stat info {};
    if (!(followLink ? statOf(from, info) : lstatOf(from, info)))
        return errno;
    const QByteArray target = native(to);
    if (S_ISLNK(info.st_mode)) {
        const std::optional<QString> content = readLink(from);
        // A failure must not come back as 0, which callers read as success; EIO stands in when
        // errno is not set.
        if (!content)
            return errno ? errno : EIO;
        return makeLink(to, *content);
    }
    if (S_ISREG(info.st_mode))
        return copyFile(native(from), target, info.st_mode);
    if (S_ISDIR(info.st_mode)) {
        counted();
        // The owner gets full access while the folder is being filled. A source with mode 0555
        // could otherwise not take its own entries; the chmod after the loop puts the source's
        // bits back.
        if (::mkdir(target.constData(), (info.st_mode & 07777) | S_IRWXU) != 0)
            return errno;
        QStringList names = entryNames(from);
        names.sort();
        for (const QString& name : names) {
            // followLink is not passed on, so it applies to the top entry alone and links further
            // down are recreated as links.
            if (const int code = copyEntry(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
                return code;
        }
        counted();
        ::chmod(target.constData(), info.st_mode & 07777);
        return 0;
    }
    // Sockets, fifos and devices are not part of a skill.
    return 0;
}

} // namespace

quint64 accessCount()
{
    return t_accesses;
}

std::optional<QString> readLink(const QString& path)
{
    counted();
    const QByteArray name = native(path);
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink(name.constData(), buffer.data(), buffer.size());
        if (length < 0)
            return std::nullopt;
        // readlink cuts long content short without an error. A length equal to the buffer size may
        // therefore be a cut, so the buffer grows from 256 to 1024 and so on until there is room
        // to spare.
        if (size_t(length) < buffer.size())
            return QFile::decodeName(QByteArray(buffer.data(), length));
        buffer.resize(buffer.size() * 4);
    }
}

bool isLink(const QString& path)
{
    struct stat info {};
    return lstatOf(path, info) && S_ISLNK(info.st_mode);
}

bool exists(const QString& path)
{
    struct stat info {};
    return statOf(path, info);
}

bool isDirectory(const QString& path)
{
    struct stat info {};
    return statOf(path, info) && S_ISDIR(info.st_mode);
}

QStringList entryNames(const QString& folder)
{
    QStringList names;
    counted();
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        names.append(QFile::decodeName(QByteArray(name)));
    }
    ::closedir(dir);
    return names;
}

std::optional<QByteArray> readRegularFilePrefix(const QString& path, qint64 limit)
{
    counted();
    Result<QByteArray> data = files::readRegularFilePrefix(path, limit, files::Links::follow);
    if (!data)
        return std::nullopt;
    return std::move(*data);
}

int makeLink(const QString& path, const QString& content)
{
    counted();
    return ::symlink(native(content).constData(), native(path).constData()) == 0 ? 0 : errno;
}

int rename(const QString& from, const QString& to)
{
    counted();
    return ::rename(native(from).constData(), native(to).constData()) == 0 ? 0 : errno;
}

int removeLink(const QString& path)
{
    counted();
    // unlink also removes regular files, which removeTree relies on for everything that is not a
    // folder.
    return ::unlink(native(path).constData()) == 0 ? 0 : errno;
}

bool makeDirectories(const QString& path)
{
    counted();
    QDir().mkpath(path);
    // The outcome is judged by what stands at the path, not by mkpath's result, so a folder that
    // was already there counts as success.
    return isDirectory(path);
}

int copyTree(const QString& from, const QString& to, bool followLink)
{
    struct stat info {};
    // lstat also sees a dangling link at the destination. Refusing any existing entry here matters
    // for the clean-up below, which removes the whole destination and must not take older content
    // with it.
    if (lstatOf(to, info))
        return EEXIST;
    const int code = copyEntry(from, to, followLink);
    if (code)
        removeTree(to);
    return code;
}

int removeTree(const QString& path)
{
    struct stat info {};
    if (!lstatOf(path, info))
        return errno;
    // The type comes from lstat, so a link to a folder is unlinked and the folder it leads to
    // keeps its content.
    if (S_ISDIR(info.st_mode)) {
        for (const QString& name : entryNames(path)) {
            // The first failure ends the removal; entries already removed stay removed.
            if (const int code = removeTree(path + QLatin1Char('/') + name))
                return code;
        }
        counted();
        return ::rmdir(native(path).constData()) == 0 ? 0 : errno;
    }
    return removeLink(path);
}

int move(const QString& from, const QString& to)
{
    const int code = rename(from, to);
    // Success and all errors but EXDEV end here. Only a move between file systems goes on to copy.
    if (code != EXDEV)
        return code;
    // isLink is asked as well because exists is false for a dangling link.
    if (exists(to) || isLink(to))
        return EEXIST;
    if (const int copied = copyTree(from, to, false))
        return copied;
    // The copy is whole; only now does the original go. Should that fail,
    // the copy stays: nothing is lost, though the original may be partial.
    return removeTree(from);
}

QString temporaryName(const QString& path)
{
    // The suffix keeps the temporary entry in the same folder as the path, so the later rename
    // stays within one file system.
    return path + QStringLiteral(".orlo-tmp-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::optional<LinkFailure> replaceLink(const QString& path, const QString& content)
{
    const QString temporary = temporaryName(path);
    if (const int code = makeLink(temporary, content))
        return LinkFailure{code, temporary};
    // rename puts the finished link over the old one in a single step. If it fails, the old entry
    // is still in place and only the temporary link has to go.
    if (const int code = rename(temporary, path)) {
        removeLink(temporary);
        return LinkFailure{code, path};
    }
    return std::nullopt;
}

QString standardized(const QString& path)
{
    const bool absolute = path.startsWith(QLatin1Char('/'));
    QStringList kept;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // "/a/./b/../c/" becomes "/a/c". A relative path keeps leading ".." parts, as in
            // "../../x", because there is nothing before them to cancel; in an absolute path they
            // are dropped, so "/../x" becomes "/x".
            if (!kept.isEmpty() && kept.last() != QLatin1String(".."))
                kept.removeLast();
            else if (!absolute)
                kept.append(part);
            continue;
        }
        kept.append(part);
    }
    const QString joined = kept.join(QLatin1Char('/'));
    return absolute ? QLatin1Char('/') + joined : joined;
}

QString resolvedContent(const QString& content, const QString& linkPath)
{
    if (content.startsWith(QLatin1Char('/')))
        return standardized(content);
    // Content "../lib/a" in a link at "/p/skills/a" is joined to "/p/skills" and becomes
    // "/p/lib/a". The target need not exist.
    const qsizetype slash = linkPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : linkPath.left(slash);
    return standardized(folder + QLatin1Char('/') + content);
}

bool isSafeName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        switch (c.unicode()) {
        case 0x0000:
        case '/':
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0085:
        case 0x2028:
        case 0x2029: return false;
        default: break;
        }
    }
    return true;
}

} // namespace orlo::SkillFiles
