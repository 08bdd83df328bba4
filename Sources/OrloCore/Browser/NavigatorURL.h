#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace orlo {

// What text typed into an address field asks for: an address to load or a
// web search.
struct NavigatorInput {
    enum class Kind { navigate, search };
    Kind kind = Kind::search;
    QUrl url;     // navigate
    QString text; // search

    static NavigatorInput navigate(QUrl url) { return {Kind::navigate, std::move(url), {}}; }
    static NavigatorInput search(QString text) { return {Kind::search, {}, std::move(text)}; }
    bool isNavigate() const { return kind == Kind::navigate; }
    bool operator==(const NavigatorInput&) const = default;
};

namespace NavigatorURL {

// Typed text to an address or a search. A phrase with white space is a
// search; "http(s)://..." is taken as written; ":5173" is a local port; a
// host with a dot, or "localhost", gets http for local names and dotted
// quads and https otherwise; anything else is a search. Never fails.
NavigatorInput resolve(const QString& text);
// No address, or one whose text starts with "about:blank" in any case.
bool isBlank(const std::optional<QUrl>& url);

} // namespace NavigatorURL

} // namespace orlo
