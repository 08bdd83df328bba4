/*
 * Decides whether typed text is an address or a search by trying rules in a fixed order, from
 * white space through explicit scheme and bare port to host name. The first rule that settles it
 * wins, and text that strict URL parsing rejects ends as a search. The order matters because later
 * rules assume that the text has no white space and is not empty.
 */
#include "OrloCore/Browser/NavigatorURL.h"

#include <QStringList>

namespace orlo::NavigatorURL {

namespace {

bool isIPv4(const QString& host)
{
    // Empty pieces are dropped before counting, so "127.0.0.1." with a final dot still counts as a
    // dotted quad.
    const QStringList pieces = host.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() != 4)
        return false;
    for (const QString& piece : pieces) {
        bool ok = false;
        const int value = piece.toInt(&ok, 10);
        if (!ok || value < 0 || value > 255)
            return false;
    }
    return true;
}

QString trimmed(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin).isSpace())
        ++begin;
    while (end > begin && text.at(end - 1).isSpace())
        --end;
    return text.mid(begin, end - begin);
}

std::optional<QUrl> parsed(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace

NavigatorInput resolve(const QString& text)
{
    const QString t = trimmed(text);
    if (t.isEmpty())
        return NavigatorInput::search(QString());
    for (const QChar c : t)
        if (c.isSpace())
            return NavigatorInput::search(t);

    // A colon at index 0 is left to the port rule below. Only a lower-case scheme matches, and a
    // failed parse goes on to the host rule rather than returning here.
    if (const qsizetype colon = t.indexOf(u':'); colon > 0) {
        const QString scheme = t.left(colon);
        if (scheme == u"http" || scheme == u"https")
            if (const auto url = parsed(t); url && url->scheme() == scheme)
                return NavigatorInput::navigate(*url);
    }

    if (t.size() >= 2 && t.startsWith(u':')) {
        bool digits = true;
        for (qsizetype i = 1; i < t.size() && digits; ++i)
            digits = t.at(i).isDigit();
        if (digits) {
            // Non-ASCII digits and ports beyond the parser's range end as searches.
            const auto url = parsed(QStringLiteral("http://localhost") + t);
            if (url && url->port() >= 0)
                return NavigatorInput::navigate(*url);
            return NavigatorInput::search(t);
        }
    }

    // The host ends at whichever of "/", "?" and "#" comes first, so a dot in a path or query does
    // not make an address: "foo/a.b" is a search. In "example.com:8080/a" the host part is
    // "example.com:8080" and the host "example.com".
    qsizetype hostEnd = t.size();
    for (const QChar stop : {u'/', u'?', u'#'})
        if (const qsizetype at = t.indexOf(stop); at >= 0 && at < hostEnd)
            hostEnd = at;
    const QString hostPart = t.left(hostEnd);
    const QStringList pieces = hostPart.split(u':', Qt::SkipEmptyParts);
    const QString host = pieces.isEmpty() ? hostPart : pieces.first();
    if (!host.contains(u'.') && host != u"localhost")
        return NavigatorInput::search(t);

    // Decides only the scheme. The whole text is parsed after it, so port, path and query are
    // kept.
    const bool local = host == u"localhost" || host.endsWith(QStringLiteral(".local")) || isIPv4(host);
    if (const auto url = parsed((local ? QStringLiteral("http://") : QStringLiteral("https://")) + t);
        url && !url->host().isEmpty())
        return NavigatorInput::navigate(*url);
    return NavigatorInput::search(t);
}

bool isBlank(const std::optional<QUrl>& url)
{
    // A prefix test, so "about:blank#x" is blank too.
    return !url || url->toString().toLower().startsWith(QStringLiteral("about:blank"));
}

} // namespace orlo::NavigatorURL
