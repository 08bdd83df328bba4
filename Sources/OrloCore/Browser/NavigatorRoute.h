#pragma once

#include <QUrl>

namespace orlo {

// Where a link goes: into a browser panel, out to the system's handler, or
// nowhere.
struct NavigatorDestination {
    enum class Kind { navigator, system, ignore };
    Kind kind = Kind::ignore;
    QUrl url; // empty for ignore

    static NavigatorDestination navigator(QUrl url) { return {Kind::navigator, std::move(url)}; }
    static NavigatorDestination system(QUrl url) { return {Kind::system, std::move(url)}; }
    static NavigatorDestination ignore() { return {}; }
    bool operator==(const NavigatorDestination&) const = default;
};

namespace NavigatorRoute {

// http, https, about, data and blob load in a browser panel (any case); every
// other scheme leaves for the system; an address without a scheme is ignored.
NavigatorDestination destination(const QUrl& link);

} // namespace NavigatorRoute

} // namespace orlo
