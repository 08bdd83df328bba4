/*
 * Works out the new favourites and recently closed lists of a project from the old ones. Nothing
 * is changed in place: the functions that edit a list return a new value, which the caller has to
 * keep. Both lists use keepable to decide what may enter and compare addresses as exact text.
 */
#include "OrloCore/Browser/BrowserPages.h"

#include <QUrl>

namespace orlo {

namespace BrowserBookmarks {

std::optional<QString> keepable(const std::optional<QString>& url)
{
    if (!url)
        return std::nullopt;
    // Text without a scheme, such as "readme", parses as a relative URL and is refused by the
    // scheme test.
    const QUrl parsed(*url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return std::nullopt;
    if (parsed.toString().toLower().startsWith(QStringLiteral("about:blank")))
        return std::nullopt;
    // The text as given, not the parsed form, because later comparisons are by exact text.
    return url;
}

bool isFavorite(const std::optional<QString>& url, const QList<FavoritePage>& favorites)
{
    if (!url)
        return false;
    return std::any_of(favorites.begin(), favorites.end(), [&](const FavoritePage& page) { return page.url == *url; });
}

QList<FavoritePage> toggling(const std::optional<QString>& url, const std::optional<QString>& title,
                             const QList<FavoritePage>& favorites)
{
    const auto kept = keepable(url);
    if (!kept)
        return favorites;
    if (isFavorite(kept, favorites)) {
        QList<FavoritePage> rest;
        for (const FavoritePage& page : favorites)
            if (page.url != *kept)
                rest.append(page);
        return rest;
    }
    QList<FavoritePage> added = favorites;
    added.append(FavoritePage{*kept, title});
    return added;
}

bool matches(const FavoritePage& page, const QString& query)
{
    // An empty query is contained in any text, so it matches every page.
    const QString needle = query.toLower();
    return page.url.toLower().contains(needle) || (page.title && page.title->toLower().contains(needle));
}

} // namespace BrowserBookmarks

namespace RecentlyClosedPages {

QList<ClosedBrowserPage> recording(const ClosedBrowserPage& page, const QList<ClosedBrowserPage>& pages)
{
    if (!BrowserBookmarks::keepable(page.url))
        return pages;
    QList<ClosedBrowserPage> result{page};
    // Closing A with the list B, A, C gives A, B, C; the cut below then drops the oldest.
    result += forgetting(page.url, pages);
    if (result.size() > limit)
        result.resize(limit);
    return result;
}

QList<ClosedBrowserPage> forgetting(const QString& url, const QList<ClosedBrowserPage>& pages)
{
    QList<ClosedBrowserPage> rest;
    for (const ClosedBrowserPage& page : pages)
        if (page.url != url)
            rest.append(page);
    return rest;
}

} // namespace RecentlyClosedPages

} // namespace orlo
