#include "OrloShell/Git/GitStateStamp.h"

#include "OrloCore/Foundation/Files.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <sys/stat.h>

namespace orlo::GitStateStamp {

namespace {

// One file or folder's line: its name, then what changes when it is
// written, replaced or removed.
void add(QByteArray& stamp, const QString& path)
{
    struct stat info {};
    stamp += path.toUtf8();
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        stamp += " -\n";
        return;
    }
    stamp += ' ' + QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(info.st_mtim.tv_nsec))
        + ' ' + QByteArray::number(qint64(info.st_size)) + ' ' + QByteArray::number(quint64(info.st_ino)) + '\n';
}

// Every file and folder under a folder, in a fixed order.
void addTree(QByteArray& stamp, const QString& folder)
{
    add(stamp, folder);
    QStringList paths;
    QDirIterator walk(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        paths.append(walk.next());
    paths.sort();
    for (const QString& path : std::as_const(paths))
        add(stamp, path);
}

// The folder a record of git's names ("gitdir: …" or a bare path), taken
// from the record's own folder when relative; empty when unreadable.
QString namedFolder(const QString& record, const QByteArray& prefix)
{
    const Result<QByteArray> text = files::readRegularFilePrefix(record, 4096, files::Links::follow);
    if (!text.ok())
        return {};
    QByteArray line = text->left(text->indexOf('\n')).trimmed();
    if (!line.startsWith(prefix))
        return {};
    const QString named = QFile::decodeName(line.mid(prefix.size()).trimmed());
    if (named.isEmpty())
        return {};
    return QDir::cleanPath(QDir(QFileInfo(record).absolutePath()).absoluteFilePath(named));
}

bool isGitFolder(const QString& folder)
{
    return QFileInfo(folder + QStringLiteral("/HEAD")).isFile() && QFileInfo(folder + QStringLiteral("/refs")).isDir()
        && QFileInfo(folder + QStringLiteral("/objects")).isDir();
}

// Where a folder's repository keeps its records.
struct Location {
    enum class Kind { repository, none, unknown };
    Kind kind = Kind::unknown;
    QString dotGit; // the ".git" entry, when there is one
    QString gitDir;
};

// The repository's own git folder: a ".git" folder or file in the folder or
// a folder above, or the folder itself when it is a bare repository.
Location locate(const QString& folder)
{
    const QFileInfo start(folder);
    // A git folder named from outside is read whatever the folder.
    if (!start.isDir() || qEnvironmentVariableIsSet("GIT_DIR"))
        return {};
    Location location;
    for (QString at = start.absoluteFilePath();; at = QFileInfo(at).path()) {
        const QString candidate = at + QStringLiteral("/.git");
        const QFileInfo found(candidate);
        if (found.isDir()) {
            location.gitDir = candidate;
        } else if (found.isFile()) {
            location.gitDir = namedFolder(candidate, "gitdir:");
            if (location.gitDir.isEmpty())
                return {};
        }
        if (found.exists()) {
            location.dotGit = candidate;
            break;
        }
        if (isGitFolder(at)) {
            location.gitDir = at;
            break;
        }
        if (QDir(at).isRoot()) {
            location.kind = Location::Kind::none;
            return location;
        }
    }
    location.kind = Location::Kind::repository;
    return location;
}

} // namespace

bool isOutsideAnyRepository(const QString& folder)
{
    return locate(folder).kind == Location::Kind::none;
}

QByteArray of(const QString& folder)
{
    const Location location = locate(folder);
    if (location.kind == Location::Kind::unknown)
        return {};
    if (location.kind == Location::Kind::none)
        return QByteArrayLiteral("none");
    const QString& gitDir = location.gitDir;
    // A linked worktree's git folder keeps its HEAD; the branches and the
    // worktrees' records are in the common one.
    QString common = gitDir;
    if (QFileInfo(gitDir + QStringLiteral("/commondir")).exists()) {
        common = namedFolder(gitDir + QStringLiteral("/commondir"), "");
        if (common.isEmpty())
            return {};
    }
    QByteArray stamp;
    if (!location.dotGit.isEmpty())
        add(stamp, location.dotGit);
    add(stamp, gitDir + QStringLiteral("/HEAD"));
    add(stamp, common + QStringLiteral("/HEAD"));
    add(stamp, common + QStringLiteral("/config"));
    add(stamp, common + QStringLiteral("/packed-refs"));
    addTree(stamp, common + QStringLiteral("/refs/heads"));
    addTree(stamp, common + QStringLiteral("/worktrees"));
    // What git reads of the user's configuration.
    const QString home = QDir::homePath();
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    add(stamp, qEnvironmentVariable("GIT_CONFIG_GLOBAL", home + QStringLiteral("/.gitconfig")));
    add(stamp, config + QStringLiteral("/git/config"));
    add(stamp, QStringLiteral("/etc/gitconfig"));
    return stamp;
}

} // namespace orlo::GitStateStamp
