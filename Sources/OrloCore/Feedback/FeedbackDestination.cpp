#include "OrloCore/Feedback/FeedbackDestination.h"

#include "OrloCore/Foundation/Text.h"

namespace orlo {

namespace {

bool isBlank(QStringView text)
{
    return text::trimmedWhitespaceAndNewlines(text).isEmpty();
}

QString withoutTrailingSlash(QString origin)
{
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

} // namespace

FeedbackDestination::FeedbackDestination(FeedbackEndpoints endpoints)
    : m_endpoints(std::move(endpoints))
{
}

QString FeedbackDestination::owner() const
{
    return m_endpoints.repository.section(QLatin1Char('/'), 0, 0);
}

QString FeedbackDestination::repo() const
{
    return m_endpoints.repository.section(QLatin1Char('/'), 1, 1);
}

QUrl FeedbackDestination::repoURL() const
{
    return QUrl(withoutTrailingSlash(m_endpoints.webOrigin) + QLatin1Char('/') + slug());
}

QUrl FeedbackDestination::discussionsURL() const
{
    return QUrl(repoURL().toString() + QStringLiteral("/discussions"));
}

QString FeedbackDestination::verificationPageLabel() const
{
    return QUrl(m_endpoints.webOrigin).host() + QStringLiteral("/login/device");
}

std::optional<QUrl> FeedbackDestination::supportMailURL(const std::optional<QString>& subject) const
{
    if (!m_endpoints.hasSupport())
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(m_endpoints.supportEmail);
    if (subject && !isBlank(*subject))
        url.setQuery(encodedQuery({{QStringLiteral("subject"), *subject}}), QUrl::StrictMode);
    return url;
}

QString FeedbackDestination::encodedQuery(const QList<std::pair<QString, QString>>& items)
{
    QStringList pairs;
    for (const auto& [name, value] : items)
        pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)));
    return pairs.join(QLatin1Char('&'));
}

std::optional<QUrl> FeedbackDestination::buildURL(FeedbackKind kind, const QMap<QString, QString>& prefill,
                                                  const std::optional<QString>& title) const
{
    QList<std::pair<QString, QString>> items{{QStringLiteral("template"), FeedbackKinds::templateFile(kind)}};
    if (title && !isBlank(*title))
        items.append({QStringLiteral("title"), *title});
    for (auto it = prefill.cbegin(); it != prefill.cend(); ++it) { // keys in ascending order
        if (!isBlank(it.value()))
            items.append({it.key(), it.value()});
    }
    QUrl url(repoURL().toString() + QStringLiteral("/issues/new"));
    url.setQuery(encodedQuery(items), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QUrl FeedbackDestination::newIssueURL(FeedbackKind kind, const QMap<QString, QString>& prefill,
                                      const std::optional<QString>& title) const
{
    const auto length = [](const QUrl& url) { return url.toString(QUrl::FullyEncoded).size(); };
    std::optional<QUrl> url = buildURL(kind, prefill, title);
    if (!url)
        return repoURL();
    if (length(*url) <= prefillLimit)
        return *url;
    QMap<QString, qsizetype> budgets;
    for (auto it = prefill.cbegin(); it != prefill.cend(); ++it)
        budgets.insert(it.key(), text::graphemeCount(it.value()));
    for (;;) {
        auto largest = budgets.end();
        for (auto it = budgets.begin(); it != budgets.end(); ++it) {
            if (it.value() > 0 && (largest == budgets.end() || it.value() > largest.value()))
                largest = it;
        }
        if (largest == budgets.end())
            return repoURL();
        largest.value() /= 2;
        QMap<QString, QString> cut;
        for (auto it = prefill.cbegin(); it != prefill.cend(); ++it) {
            const qsizetype budget = budgets.value(it.key());
            QString value = it.value();
            if (budget < text::graphemeCount(value)) {
                const QString candidate = text::graphemePrefix(value, budget) + truncationMarker;
                if (candidate.toUtf8().size() < value.toUtf8().size())
                    value = candidate;
            }
            cut.insert(it.key(), value);
        }
        url = buildURL(kind, cut, title);
        if (!url)
            return repoURL();
        if (length(*url) <= prefillLimit)
            return *url;
    }
}

FeedbackConfirmation::FeedbackConfirmation(FeedbackKind kind, int issueNumber)
    : headline(kind == FeedbackKind::bug ? QStringLiteral("Thanks \u2014 that's filed")
                                         : QStringLiteral("Thanks \u2014 that's on the list"))
    , body(kind == FeedbackKind::bug
               ? QStringLiteral("Bug reports go straight to triage. Watch the issue for updates.")
               : QStringLiteral("Feature requests are read and weighed against what's already planned. No promises, but it's seen."))
    , linkLabel(QStringLiteral("Open #") + QString::number(issueNumber) + QStringLiteral(" on GitHub \u2192"))
{
}

} // namespace orlo
