/*
 * Splits slash-separated paths as plain text, without touching the file system, so "." and ".."
 * are ordinary names. Both functions drop trailing slashes first, which gives "/a/b/" and "/a/b"
 * the same answers.
 */
#include "PathComponents.h"

namespace orlo::PathComponents {

namespace {

// The path without trailing slashes; a path of slashes only becomes "/".
QString withoutTrailingSlashes(const QString& path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    return path.left(end);
}

} // namespace

QString last(const QString& path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text.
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
