/*
 * Converts between file addresses and the addresses pages are served under. pageUrl() builds a
 * page's address from its base, linkTarget() takes a clicked address back to a file URL, and the
 * remaining functions compare such file URLs to tell links into the same document or base.
 */
#include "OrloSessionUI/WebView/PageAddress.h"

#include <QDir>

namespace orlo::PageAddress {

namespace {

bool isFileBase(const std::optional<QUrl>& base)
{
    return base && base->isLocalFile();
}

} // namespace

QUrl pageUrl(const QString& host, const std::optional<QUrl>& base, quint64 load)
{
    QUrl url;
    url.setScheme(QLatin1String(scheme));
    url.setHost(host);
    // The path stays percent-encoded and is set in tolerant mode; the default mode would encode
    // the percent sign again, turning %23 into %2523.
    url.setPath(isFileBase(base) && !base->path().isEmpty() ? base->path(QUrl::FullyEncoded) : QStringLiteral("/"),
                QUrl::TolerantMode);
    url.setQuery(QStringLiteral("load=%1").arg(load));
    return url;
}

std::optional<QUrl> linkTarget(const QUrl& clicked, const QUrl& page, const std::optional<QUrl>& base)
{
    if (clicked.scheme() != QLatin1String(scheme) || clicked.host() != page.host())
        return clicked;
    // A link to another query of the page has no file to stand for.
    if (clicked.hasQuery() && clicked.query() != page.query())
        return std::nullopt;
    if (isFileBase(base)) {
        QUrl file;
        file.setScheme(QStringLiteral("file"));
        file.setPath(clicked.path(QUrl::FullyEncoded), QUrl::TolerantMode);
        if (clicked.hasFragment())
            file.setFragment(clicked.fragment(QUrl::FullyEncoded), QUrl::TolerantMode);
        return file;
    }
    if (clicked.path() == page.path())
        return QUrl(QStringLiteral("about:blank#") + clicked.fragment(QUrl::FullyEncoded));
    return std::nullopt;
}

bool sameFile(const QUrl& a, const QUrl& b)
{
    // cleanPath also drops a closing slash, so /a/b/ and /a/./b count as the same; it works on the
    // text alone and does not resolve symbolic links.
    return a.isLocalFile() && b.isLocalFile() && QDir::cleanPath(a.path()) == QDir::cleanPath(b.path());
}

bool isOwnAnchor(const QUrl& link, const std::optional<QUrl>& document)
{
    return link.hasFragment() && document && link.isLocalFile() && sameFile(link, *document);
}

bool isInPage(const QUrl& link, const std::optional<QUrl>& base)
{
    return link.hasFragment() && isFileBase(base) && sameFile(link, *base);
}

} // namespace orlo::PageAddress
