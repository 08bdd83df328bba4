/*
 * Reads modification times relative to folder handles that stay open between calls. locate() turns
 * a path into a slot and a name once, and modified() then uses that location repeatedly, comparing
 * the handle with the folder's path on the first use in each round. A location is an index into
 * this object's folder list, so it means nothing to another instance.
 */
#include "FileTimes.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlo {

namespace {

qint64 nanoseconds(const struct stat& info)
{
    return static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

} // namespace

FileTimes::~FileTimes()
{
    for (const Folder& folder : std::as_const(m_folders)) {
        if (folder.handle >= 0)
            ::close(folder.handle);
    }
}

FileTimes::Location FileTimes::locate(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b.txt" gives folder "/a", "/b.txt" gives "/", and a bare "b.txt" gives ".", the current
    // folder.
    const QString folderPath = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.first(slash);
    auto slot = m_slots.constFind(folderPath);
    if (slot == m_slots.constEnd()) {
        m_folders.append(Folder{QFile::encodeName(folderPath)});
        slot = m_slots.insert(folderPath, m_folders.size() - 1);
    }
    return {*slot, QFile::encodeName(path.sliced(slash + 1))};
}

bool FileTimes::open(Folder& folder)
{
    if (folder.handle >= 0) {
        ::close(folder.handle);
        folder.handle = -1;
    }
    const int handle = ::open(folder.path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return false;
    struct stat info;
    if (::fstat(handle, &info) != 0) {
        ::close(handle);
        return false;
    }
    folder.handle = handle;
    folder.device = info.st_dev;
    folder.inode = info.st_ino;
    return true;
}

std::optional<qint64> FileTimes::modified(const Location& location)
{
    if (location.folder < 0 || location.folder >= m_folders.size() || location.name.isEmpty())
        return std::nullopt;
    Folder& folder = m_folders[location.folder];
    if (folder.checkedInRound != m_round) {
        // Marked before the check, so a folder that cannot be opened is not tried again until the
        // next round.
        folder.checkedInRound = m_round;
        struct stat info;
        // Device and inode together identify a folder; a different pair means the path now leads
        // to another one.
        const bool same = folder.handle >= 0 && ::stat(folder.path.constData(), &info) == 0
            && info.st_dev == folder.device && info.st_ino == folder.inode;
        if (!same && !open(folder))
            return std::nullopt;
    }
    if (folder.handle < 0)
        return std::nullopt;
    struct stat info;
    if (::fstatat(folder.handle, location.name.constData(), &info, 0) != 0)
        return std::nullopt;
    return nanoseconds(info);
}

} // namespace orlo
