/*
 * Splits and joins slash-separated paths as text; the functions build on the two that strip or add
 * trailing slashes, so "/a/b" and "/a/b//" give the same last component and the same parent.
 */
#include "PathComponents.h"

namespace orlo::PathComponents {

QString withoutTrailingSlashes(const QString& path)
{
    qsizetype end = path.size();
    // Stopping at one character keeps the root: "///" becomes "/", and an empty path stays empty.
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    return path.left(end);
}

QString withoutTrailingSlash(const QString& path)
{
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        return path.chopped(1);
    return path;
}

QString withTrailingSlash(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString joined(const QString& folder, const QString& name)
{
    return withTrailingSlash(folder) + name;
}

bool isSameOrBelow(const QString& path, const QString& folder)
{
    // The added slash makes the match end at a component border; the folder "/" keeps its single
    // slash.
    return path == folder || path.startsWith(withTrailingSlash(folder));
}

QString last(const QString& path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole name.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString deletingLast(const QString& path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

} // namespace orlo::PathComponents
