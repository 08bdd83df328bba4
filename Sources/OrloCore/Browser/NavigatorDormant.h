#pragma once

#include "OrloCore/Browser/NavigatorOmnibox.h"
#include "OrloCore/Models/ClosedBrowserPage.h"
#include "OrloCore/Models/FavoritePage.h"
#include "OrloCore/Models/ListeningPort.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace orlo {

// One row of a browser panel's launcher list (its start page, and the list
// under the address field): a section title, a listening port, a recently
// closed page, a favourite or one of the address field's own rows.
struct DormantRow {
    struct Header {
        QString title;
        bool operator==(const Header&) const = default;
    };
    std::variant<Header, DetectedPort, ClosedBrowserPage, FavoritePage, OmniboxRow> value;

    static DormantRow header(QString title) { return {Header{std::move(title)}}; }
    bool isHeader() const { return std::holds_alternative<Header>(value); }
    bool operator==(const DormantRow&) const = default;
};

namespace DetectedPortLabel {
// "http://localhost:<port>".
QString url(const DetectedPort& port);
} // namespace DetectedPortLabel

// The launcher list's rows and its highlight and commit rules. Pure.
namespace NavigatorDormant {

// Browsing (blank text): favourites, the project's ports, the first five
// closed pages. Searching: the favourites, project ports and closed pages
// that match, the other ports, then the address field's rows.
QList<DormantRow> rows(const QString& input, const std::optional<PortGroups>& groups, const QString& projectName,
                       const QStringList& suggestions, const QList<ClosedBrowserPage>& recentlyClosed,
                       const QList<FavoritePage>& favorites);
// No rows for none; a header with the title followed by the rows otherwise.
QList<DormantRow> section(const QString& title, const QList<DormantRow>& rows);
// The next (step > 0) or previous selectable row; stays on the last row
// going down and leaves the list going up.
std::optional<int> moveHighlight(std::optional<int> current, int by, const QList<DormantRow>& rows);
// What choosing the highlighted row, or else the typed text, opens.
std::optional<NavigatorInput> commit(const QString& input, const QList<DormantRow>& rows, std::optional<int> highlighted);
// An address without its "https://", "http://", "www." and one trailing "/".
QString shortAddress(const QString& address);

} // namespace NavigatorDormant

} // namespace orlo
