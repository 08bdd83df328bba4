/*
 * Builds the rows offered for a typed text from favorites, local ports, closed pages and search
 * suggestions, moves a highlight among them, and turns the highlighted row or the text into a
 * navigation or search. A highlight is an index into the full list that rows() returned, headers
 * included, so it has to be used with that same list.
 */
#include "OrloCore/Browser/NavigatorDormant.h"

#include "OrloCore/Browser/BrowserPages.h"

#include <QUrl>

namespace orlo {

QString DetectedPortLabel::url(const DetectedPort& port) { return QStringLiteral("http://localhost:%1").arg(port.port); }

namespace NavigatorDormant {

namespace {

QString portLabel(const DetectedPort& port)
{
    return port.command + QStringLiteral(" \u2014 localhost:") + QString::number(port.port);
}

// The query must already be lower case, as just the label is lowered here. The label holds command
// and port, so both "node" and "3000" find "node — localhost:3000"; an empty query keeps every
// port.
QList<DormantRow> ports(const QList<DetectedPort>& found, const QString& query)
{
    QList<DormantRow> rows;
    for (const DetectedPort& port : found)
        if (query.isEmpty() || portLabel(port).toLower().contains(query))
            rows.append({port});
    return rows;
}

bool closedMatches(const ClosedBrowserPage& page, const QString& query)
{
    return page.url.toLower().contains(query) || (page.title && page.title->toLower().contains(query));
}

std::optional<NavigatorInput> pageAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // Text without a scheme, such as "example.com/a", can still parse as a relative address, so
    // validity alone is not enough.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return NavigatorInput::navigate(url);
}

} // namespace

QList<DormantRow> section(const QString& title, const QList<DormantRow>& rows)
{
    // No rows means no header either, so callers can join sections without checking for empty
    // ones.
    if (rows.isEmpty())
        return {};
    QList<DormantRow> sectioned{DormantRow::header(title)};
    sectioned += rows;
    return sectioned;
}

QList<DormantRow> rows(const QString& input, const std::optional<PortGroups>& groups, const QString& projectName,
                       const QStringList& suggestions, const QList<ClosedBrowserPage>& recentlyClosed,
                       const QList<FavoritePage>& favorites)
{
    const QString query = input.trimmed();
    const QString lowered = query.toLower();
    const QList<DetectedPort> inProject = groups ? groups->inProject : QList<DetectedPort>();
    const QList<DetectedPort> elsewhere = groups ? groups->elsewhere : QList<DetectedPort>();
    const QString projectTitle = QStringLiteral("In ") + projectName;

    QList<DormantRow> favoriteRows, closedRows;
    // With nothing typed the list is short: all favorites, the project's ports and the first five
    // closed pages. Ports found elsewhere and omnibox rows are added once there is a query.
    if (query.isEmpty()) {
        for (const FavoritePage& page : favorites)
            favoriteRows.append({page});
        for (const ClosedBrowserPage& page : recentlyClosed.mid(0, 5))
            closedRows.append({page});
        return section(QStringLiteral("Favorites"), favoriteRows) + section(projectTitle, ports(inProject, {}))
            + section(QStringLiteral("Recently closed"), closedRows);
    }

    // Favorites are matched against the query as typed, while closed pages and ports get the
    // lowered one their helpers need.
    for (const FavoritePage& page : favorites)
        if (BrowserBookmarks::matches(page, query))
            favoriteRows.append({page});
    for (const ClosedBrowserPage& page : recentlyClosed)
        if (closedMatches(page, lowered))
            closedRows.append({page});
    QList<DormantRow> all = section(QStringLiteral("Favorites"), favoriteRows) + section(projectTitle, ports(inProject, lowered))
        + section(QStringLiteral("Recently closed"), closedRows)
        + section(QStringLiteral("Elsewhere on this computer"), ports(elsewhere, lowered));
    // Omnibox rows come last and have no header of their own.
    for (const OmniboxRow& row : NavigatorOmnibox::rows(query, suggestions))
        all.append({row});
    return all;
}

// Moves one selectable row at a time; just the sign of `by` counts. With headers at 0 and 3 and
// rows at 1, 2 and 4, down from 2 gives 4, down from 4 stays there, and up from 1 gives none,
// which means no highlight.
std::optional<int> moveHighlight(std::optional<int> current, int by, const QList<DormantRow>& rows)
{
    if (by == 0)
        return std::nullopt;
    QList<int> selectable;
    for (int i = 0; i < rows.size(); ++i)
        if (!rows[i].isHeader())
            selectable.append(i);
    if (selectable.isEmpty())
        return std::nullopt;
    if (by > 0) {
        if (!current)
            return selectable.first();
        for (int index : selectable)
            if (index > *current)
                return index;
        return selectable.last();
    }
    if (!current)
        return std::nullopt;
    for (auto it = selectable.crbegin(); it != selectable.crend(); ++it)
        if (*it < *current)
            return *it;
    return std::nullopt;
}

std::optional<NavigatorInput> commit(const QString& input, const QList<DormantRow>& rows, std::optional<int> highlighted)
{
    const QString query = input.trimmed();
    // An index outside the list is treated like no highlight, and the typed text decides.
    if (highlighted && *highlighted >= 0 && *highlighted < rows.size()) {
        const auto& value = rows[*highlighted].value;
        if (const auto* port = std::get_if<DetectedPort>(&value))
            return NavigatorInput::navigate(QUrl(DetectedPortLabel::url(*port)));
        if (const auto* closed = std::get_if<ClosedBrowserPage>(&value)) {
            // When the stored address does not parse, control leaves this chain and the typed text
            // is used instead. A highlighted header ends up there too.
            if (auto address = pageAddress(closed->url))
                return address;
        } else if (const auto* favorite = std::get_if<FavoritePage>(&value)) {
            if (auto address = pageAddress(favorite->url))
                return address;
        } else if (const auto* omnibox = std::get_if<OmniboxRow>(&value)) {
            if (query.isEmpty())
                return std::nullopt;
            // A suggestion searches for its own text, which may differ from what was typed; the
            // other omnibox kinds resolve the typed query.
            if (omnibox->kind == OmniboxRow::Kind::suggestion)
                return NavigatorInput::search(omnibox->text);
            return NavigatorURL::resolve(query);
        }
    }
    if (query.isEmpty())
        return std::nullopt;
    return NavigatorURL::resolve(query);
}

QString shortAddress(const QString& address)
{
    QString text = address;
    if (text.startsWith(QStringLiteral("https://")))
        text.remove(0, 8);
    if (text.startsWith(QStringLiteral("http://")))
        text.remove(0, 7);
    if (text.startsWith(QStringLiteral("www.")))
        text.remove(0, 4);
    if (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace NavigatorDormant

} // namespace orlo
