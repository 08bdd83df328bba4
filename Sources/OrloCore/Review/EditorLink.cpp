/*
 * Builds and reads the links that open a file at a line. Percent-encoding the path keeps it one
 * query item: "/a&b" is written as "%2Fa%26b", so its "&" does not split the query when parse
 * reads it back.
 */
#include "EditorLink.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace orlo {

QString EditorLink::href(const EditorLink& link)
{
    QString text = QStringLiteral("orlo://open?path=") + QString::fromLatin1(QUrl::toPercentEncoding(link.path));
    if (link.line)
        text += QStringLiteral("&line=") + QString::number(*link.line);
    return text;
}

std::optional<EditorLink> EditorLink::parse(const QUrl& url)
{
    if (!url.isValid() || url.scheme() != QLatin1String(scheme) || url.host() != u"open")
        return std::nullopt;
    const QUrlQuery query(url);
    const QString path = query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
    if (path.isEmpty())
        return std::nullopt;
    EditorLink link{path, std::nullopt};
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString line = query.queryItemValue(QStringLiteral("line"), QUrl::FullyDecoded);
    // The sign is optional, so "+12" gives 12. Digits too large for 64 bits match the pattern but
    // fail toLongLong; the link then keeps its path and has no line.
    if (decimal.match(line).hasMatch()) {
        bool ok = false;
        const qint64 value = line.toLongLong(&ok);
        if (ok)
            link.line = value;
    }
    return link;
}

} // namespace orlo
