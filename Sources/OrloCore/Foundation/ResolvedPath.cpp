/*
 * Resolves a path one component at a time, holding the finished part in resolved and the
 * components still to walk in pending. A component that is a symbolic link is replaced by its
 * target's components, put at the front of pending, so links inside targets are resolved by the
 * same loop.
 */
#include "ResolvedPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace orlo {

namespace {

constexpr int maxLinkHops = 40;

QStringList componentsOf(const QString& path) { return path.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

QString parentOf(const QString& path)
{
    // The parent of "/" or "/a" is "/", so ".." never climbs above the root.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.first(slash);
}

std::optional<QString> linkTarget(const QString& path)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    // readlink() cuts a long target without an error, so a completely filled buffer counts as
    // failure.
    if (length < 0 || static_cast<size_t>(length) >= sizeof buffer)
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, length));
}

} // namespace

std::optional<QString> resolvedPath(const QString& path)
{
    QStringList pending = componentsOf(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QString resolved = QStringLiteral("/");
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString component = pending.takeFirst();
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            resolved = parentOf(resolved);
            continue;
        }
        const QString candidate = resolved == QLatin1String("/") ? resolved + component : resolved + QLatin1Char('/') + component;
        struct stat info;
        // A failed lstat(), as for a missing name, keeps the component as written and the walk
        // goes on.
        if (::lstat(QFile::encodeName(candidate).constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            resolved = candidate;
            continue;
        }
        const auto target = linkTarget(candidate);
        if (!target || ++hops > maxLinkHops)
            return std::nullopt;
        if (target->startsWith(QLatin1Char('/')))
            resolved = QStringLiteral("/");
        // A relative target starts from the link's folder, which resolved still holds: with "/a/l"
        // linking to "../b", "/a/l/c" leaves "..", "b", "c" pending and gives "/b/c".
        pending = componentsOf(*target) + pending;
    }
    return resolved;
}

} // namespace orlo
