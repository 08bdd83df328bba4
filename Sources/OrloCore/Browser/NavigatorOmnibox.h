#pragma once

#include "OrloCore/Browser/NavigatorURL.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace orlo {

// A row of the address field's own: what Return does with the typed text,
// or one search suggestion.
struct OmniboxRow {
    enum class Kind { literal, suggestion };
    Kind kind = Kind::literal;
    QString text; // the literal row's label, or the suggestion

    static OmniboxRow literal(QString label) { return {Kind::literal, std::move(label)}; }
    static OmniboxRow suggestion(QString text) { return {Kind::suggestion, std::move(text)}; }
    bool operator==(const OmniboxRow&) const = default;
};

namespace NavigatorOmnibox {

// No rows for blank text; else the literal row, then every suggestion.
QList<OmniboxRow> rows(const QString& input, const QStringList& suggestions);
// "Go to <text>" for an address, "Search Google for "<query>"" for a search.
QString literalLabel(const QString& text);
// None for blank text; a highlighted suggestion searches its own text;
// anything else resolves the typed text.
std::optional<NavigatorInput> commit(const QString& input, const QList<OmniboxRow>& rows, std::optional<int> highlighted);
// The web search for a query.
QUrl searchURL(const QString& query);

} // namespace NavigatorOmnibox

} // namespace orlo
