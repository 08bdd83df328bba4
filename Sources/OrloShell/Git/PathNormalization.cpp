#include "OrloShell/Git/PathNormalization.h"

#include "OrloCore/Foundation/PathComponents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace orlo::PathNormalization {

namespace {

// The path with every symbolic link resolved, absolute; empty when it does
// not exist. The kernel walks the path once and names what it found, where
// resolving component by component costs a call per component.
QString canonical(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOENT || errno == ENOTDIR ? QString() : QFileInfo(path).canonicalFilePath();
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target);
    ::close(descriptor);
    const QByteArrayView named(target, length > 0 ? length : 0);
    // Without /proc, or for a name the kernel marks as gone or unreachable,
    // the slow way answers.
    if (length <= 0 || length >= qsizetype(sizeof target) || named[0] != '/' || named.endsWith(" (deleted)"))
        return QFileInfo(path).canonicalFilePath();
    return QFile::decodeName(named.toByteArray());
}

} // namespace

QString normalize(const QString& path)
{
    if (path.isEmpty())
        return path;
    QString expanded = path;
    if (expanded == QLatin1String("~"))
        expanded = QDir::homePath();
    else if (expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);

    QString cleaned = QDir::cleanPath(expanded);

    // Resolve the longest part that exists and keep the rest as it is.
    QString existing = cleaned;
    QString rest;
    while (true) {
        const QString resolved = canonical(existing);
        if (!resolved.isEmpty()) {
            cleaned = rest.isEmpty() ? resolved : QDir::cleanPath(resolved + QLatin1Char('/') + rest);
            break;
        }
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        rest = rest.isEmpty() ? existing.mid(slash + 1) : existing.mid(slash + 1) + QLatin1Char('/') + rest;
        existing = existing.left(slash);
    }

    return PathComponents::withoutTrailingSlashes(cleaned);
}

bool contains(const QString& normalizedFolder, const QString& normalizedPath)
{
    if (normalizedPath == normalizedFolder)
        return true;
    return normalizedPath.startsWith(normalizedFolder)
        && normalizedPath.at(normalizedFolder.size()) == QLatin1Char('/');
}

} // namespace orlo::PathNormalization
