#include "OrloShell/Git/PathNormalization.h"

#include "OrloCore/Foundation/PathComponents.h"

#include <QDir>
#include <QFileInfo>

namespace orlo::PathNormalization {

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
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            cleaned = rest.isEmpty() ? canonical : QDir::cleanPath(canonical + QLatin1Char('/') + rest);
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
