#pragma once

#include "OrloCore/Models/ClosedBrowserPage.h"
#include "OrloCore/Models/FavoritePage.h"

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// A project's favourite pages: kept in the order they were added, compared by
// their exact address text.
namespace BrowserBookmarks {

// The address when it parses as a URL and is not a blank page ("about:blank"
// in any case at its start); none otherwise.
std::optional<QString> keepable(const std::optional<QString>& url);
bool isFavorite(const std::optional<QString>& url, const QList<FavoritePage>& favorites);
// Removes every entry of a listed address, else appends the page; a page that
// cannot be kept leaves the list as it is.
QList<FavoritePage> toggling(const std::optional<QString>& url, const std::optional<QString>& title,
                             const QList<FavoritePage>& favorites);
// The query (lower-cased) is in the lower-cased address or title.
bool matches(const FavoritePage& page, const QString& query);

} // namespace BrowserBookmarks

// The pages most recently closed in a project, newest first.
namespace RecentlyClosedPages {

constexpr qsizetype limit = 10;

// The page first, earlier entries of its address dropped, at most `limit`;
// a page that cannot be kept leaves the list as it is.
QList<ClosedBrowserPage> recording(const ClosedBrowserPage& page, const QList<ClosedBrowserPage>& pages);
QList<ClosedBrowserPage> forgetting(const QString& url, const QList<ClosedBrowserPage>& pages);

} // namespace RecentlyClosedPages

} // namespace orlo
