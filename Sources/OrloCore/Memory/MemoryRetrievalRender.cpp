/*
 * Builds the plain texts that answer a search: a list of hits, or a notice that nothing matched,
 * that the repository has no cards, or that its name is not known.
 */
#include "MemoryRetrievalRender.h"

#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Foundation/Text.h"

#include <algorithm>

namespace orlo::MemoryRetrievalRender {

QString repoName(const QString& path) { return PathComponents::last(path); }

// The local day can differ from the UTC one: 23:30 UTC on the 1st is shown as the 2nd at UTC+1.
QString day(const QDateTime& time) { return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")); }

// Here repoName is the parameter, which hides the function of the same name: the caller passes a
// finished name, and a path would be printed whole.
QString results(const QList<MemoryRetrievalRanker::Scored>& hits, const QString& query, const QString& repoName)
{
    const QString quoted = QLatin1Char('"') + query + QLatin1Char('"');
    if (hits.isEmpty())
        return QStringLiteral("No cards matching ") + quoted + QStringLiteral(" in ") + repoName
            + QStringLiteral(". Try fewer words, or a different way of saying it.");
    // The empty second entry becomes a blank line under the heading once the lines are joined.
    QStringList lines{QString::number(hits.size()) + (hits.size() == 1 ? QStringLiteral(" card") : QStringLiteral(" cards"))
                          + QStringLiteral(" matching ") + quoted + QStringLiteral(" in ") + repoName,
                      QString()};
    for (const MemoryRetrievalRanker::Scored& hit : hits) {
        const MemoryRetrievalDocument& document = hit.document;
        lines.append(document.sessionId + QStringLiteral("  ") + day(document.createdAt) + QStringLiteral("  ") + document.agent
                     + QStringLiteral("  ") + document.branch);
        lines.append(QStringLiteral("  ") + document.title);
        lines.append(QStringLiteral("  \"") + hit.excerpt + QLatin1Char('"'));
        lines.append(QString());
    }
    lines.append(QStringLiteral("Read one in full with memory_read(session_id)."));
    return lines.join(QLatin1Char('\n'));
}

QString noCards(const QString& repoName)
{
    return repoName + QStringLiteral(" has no memory cards yet, so there is nothing to search. ")
        + QStringLiteral("Cards are written with memory_capture.");
}

QString unknownRepo(const QString& asked, const QList<RepoCardCount>& known)
{
    QStringList lines{QStringLiteral("No cards for a repo matching \"") + asked + QStringLiteral("\".")};
    if (!known.isEmpty()) {
        lines.append(QStringLiteral("Repos with cards:"));
        // The first loop finds the longest name and the second pads to it: "orlo" next to
        // "website" gets 7 - 4 = 3 extra spaces, so the counts start in one column. Widths are in
        // grapheme clusters, since size() can count a combined character more than once.
        qsizetype width = 0;
        for (const RepoCardCount& entry : known)
            width = std::max(width, text::graphemeCount(repoName(entry.repoPath)));
        for (const RepoCardCount& entry : known) {
            const QString name = repoName(entry.repoPath);
            lines.append(QStringLiteral("  ") + name + QString(width - text::graphemeCount(name), QLatin1Char(' ')) + QStringLiteral("  ")
                         + QString::number(entry.count));
        }
    }
    lines.append(QStringLiteral("Pass one of these as `repo`, or omit it for your own."));
    return lines.join(QLatin1Char('\n'));
}

} // namespace orlo::MemoryRetrievalRender
