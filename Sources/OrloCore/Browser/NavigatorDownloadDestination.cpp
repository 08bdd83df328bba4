/*
 * Turns a suggested file name and a folder into a path that the caller's fileExists reports as
 * unused, and derives a popup's title from its address. Bad names are refused rather than
 * repaired. Nothing is created on disk, so the path is free only as of the check.
 */
#include "OrloCore/Browser/NavigatorDownloadDestination.h"

#include <QDir>
#include <QFileInfo>

namespace orlo {

std::optional<QString> NavigatorDownloadDestination::uniquePath(const QString& name, const QString& directory,
                                                                 const std::function<bool(const QString& path)>& fileExists)
{
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(u'\\'))
        return std::nullopt;
    // Whole code points rather than UTF-16 units, so a format character outside the basic plane is
    // seen as itself and not as two surrogates.
    for (const char32_t scalar : name.toUcs4()) {
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return std::nullopt;
    }
    const QString folder = QDir::cleanPath(directory);
    const QString candidate = QDir::cleanPath(folder + u'/' + name);
    // Both sides have gone through cleanPath, so plain text comparison is enough to tell that the
    // file sits directly in the folder.
    if (QFileInfo(candidate).path() != folder)
        return std::nullopt;
    if (!fileExists(candidate))
        return candidate;
    const QString file = QFileInfo(candidate).fileName();
    const qsizetype dot = file.lastIndexOf(u'.');
    // A dot at index 0 starts a hidden file's name, not an extension: ".env" becomes ".env 2",
    // while "a.tar.gz" becomes "a.tar 2.gz".
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? file.left(dot) : file;
    const QString extension = hasExtension ? file.mid(dot + 1) : QString();
    for (int n = 2; n < 100000; ++n) {
        const QString numbered =
            folder + u'/' + base + u' ' + QString::number(n) + (extension.isEmpty() ? QString() : u'.' + extension);
        if (!fileExists(numbered))
            return numbered;
    }
    return std::nullopt;
}

QString NavigatorPopupTitle::title(const std::optional<QUrl>& url)
{
    if (url && !url->host().isEmpty())
        return url->host();
    return QStringLiteral("Sign in");
}

} // namespace orlo
