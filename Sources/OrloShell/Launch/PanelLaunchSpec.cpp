#include "PanelLaunchSpec.h"

#include <QSet>

#include <algorithm>

namespace orlo {

QStringList PanelLaunchSpec::pathEntries(const QString& path)
{
    QStringList entries;
    for (const QString& piece : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        qsizetype begin = 0;
        qsizetype end = piece.size();
        while (begin < end && (piece[begin] == u' ' || piece[begin] == u'\t'))
            ++begin;
        while (end > begin && (piece[end - 1] == u' ' || piece[end - 1] == u'\t'))
            --end;
        if (end > begin)
            entries.append(piece.mid(begin, end - begin));
    }
    return entries;
}

std::optional<QString> PanelLaunchSpec::seededPath(const std::optional<QString>& loginShellPath, const std::optional<QString>& inherited)
{
    if (!loginShellPath)
        return std::nullopt;
    const QStringList login = pathEntries(*loginShellPath);
    if (login.isEmpty())
        return std::nullopt;
    QStringList merged;
    QSet<QString> seen;
    for (const QStringList& list : {login, inherited ? pathEntries(*inherited) : QStringList()}) {
        for (const QString& entry : list) {
            if (!seen.contains(entry)) {
                seen.insert(entry);
                merged.append(entry);
            }
        }
    }
    return merged.join(QLatin1Char(':'));
}

QStringList PanelLaunchSpec::renderEnvironment(const QMap<QString, QString>& environment)
{
    QList<QByteArray> entries;
    entries.reserve(environment.size());
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        entries.append((it.key() + QLatin1Char('=') + it.value()).toUtf8());
    std::sort(entries.begin(), entries.end());
    QStringList rendered;
    rendered.reserve(entries.size());
    for (const QByteArray& entry : entries)
        rendered.append(QString::fromUtf8(entry));
    return rendered;
}

} // namespace orlo
