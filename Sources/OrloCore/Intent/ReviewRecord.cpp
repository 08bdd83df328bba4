/*
 * Converts review verdicts and finding dispositions to and from the text the store keeps, and
 * decides which finding notes are worth storing. Unknown text yields no value rather than an
 * error. The texts are a storage format: changing one makes rows already written with it read back
 * as absent.
 */
#include "ReviewRecord.h"

#include "OrloCore/Foundation/Text.h"

namespace orlo {

QString reviewVerdictText(ReviewVerdict)
{
    return QStringLiteral("accept");
}

std::optional<ReviewVerdict> reviewVerdictFromText(const QString& text)
{
    if (text == u"accept")
        return ReviewVerdict::accept;
    return std::nullopt;
}

const QList<ReviewVerdict>& allReviewVerdicts()
{
    static const QList<ReviewVerdict> all{ReviewVerdict::accept};
    return all;
}

QString findingDispositionText(FindingDisposition disposition)
{
    switch (disposition) {
    case FindingDisposition::worklist:
        return QStringLiteral("worklist");
    case FindingDisposition::dismissed:
        return QStringLiteral("dismissed");
    }
    return {};
}

std::optional<FindingDisposition> findingDispositionFromText(const QString& text)
{
    // Searches the list using the writing function, so both directions share one spelling. A
    // disposition missing from allFindingDispositions could be written but not read back.
    for (FindingDisposition disposition : allFindingDispositions()) {
        if (text == findingDispositionText(disposition))
            return disposition;
    }
    return std::nullopt;
}

const QList<FindingDisposition>& allFindingDispositions()
{
    static const QList<FindingDisposition> all{FindingDisposition::worklist, FindingDisposition::dismissed};
    return all;
}

bool requiresReason(FindingDisposition disposition)
{
    return disposition == FindingDisposition::dismissed;
}

bool isRecordable(std::optional<FindingDisposition> disposition, const QString& text)
{
    // Dismissed with only spaces gives false, worklist with empty text gives true, and no
    // disposition needs visible text.
    return !text::trimmedWhitespaceAndNewlines(text).isEmpty() || disposition == FindingDisposition::worklist;
}

} // namespace orlo
