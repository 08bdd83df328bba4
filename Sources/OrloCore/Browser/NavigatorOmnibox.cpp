/*
 * Builds the address field's rows and decides what Return opens. The literal row's label and the
 * commit both go through NavigatorURL::resolve on the trimmed text, so the row promises what the
 * commit then does.
 */
#include "OrloCore/Browser/NavigatorOmnibox.h"

namespace orlo::NavigatorOmnibox {

QList<OmniboxRow> rows(const QString& input, const QStringList& suggestions)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return {};
    QList<OmniboxRow> rows{OmniboxRow::literal(literalLabel(text))};
    for (const QString& suggestion : suggestions)
        rows.append(OmniboxRow::suggestion(suggestion));
    return rows;
}

QString literalLabel(const QString& text)
{
    const NavigatorInput input = NavigatorURL::resolve(text);
    if (input.isNavigate())
        return QStringLiteral("Go to ") + text;
    return QStringLiteral("Search Google for \"") + input.text + u'"';
}

std::optional<NavigatorInput> commit(const QString& input, const QList<OmniboxRow>& rows, std::optional<int> highlighted)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // The literal row, a negative index and one past the end all fall through to the typed text,
    // so a stale highlight does no harm.
    if (highlighted && *highlighted >= 0 && *highlighted < rows.size() && rows[*highlighted].kind == OmniboxRow::Kind::suggestion)
        return NavigatorInput::search(rows[*highlighted].text);
    return NavigatorURL::resolve(text);
}

QUrl searchURL(const QString& query)
{
    // "+" is a space in a query; sent as "%2B" it stays a plus.
    QUrl url(QStringLiteral("https://www.google.com/search"));
    // Percent-encoding also keeps "&" and "#" inside the query: "a&b" is sent as "q=a%26b" rather
    // than ending the parameter early.
    url.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(query)), QUrl::StrictMode);
    return url;
}

} // namespace orlo::NavigatorOmnibox
