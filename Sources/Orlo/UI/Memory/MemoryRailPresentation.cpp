/*
 * Works out the wording for a memory card: its title, the quote under it at rest, and who wrote
 * it. restingQuote calls spineTitle so that the two never show the same text.
 */
#include "MemoryRailPresentation.h"

#include "OrloCore/Foundation/Text.h"

namespace orlo::MemoryRailPresentation {

QString spineTitle(const MemoryCardRecord& record)
{
    if (record.title) {
        const QString trimmed = text::trimmedWhitespaceAndNewlines(*record.title);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    for (const std::optional<QString>* field : {&record.objective, &record.status, &record.next}) {
        if (*field)
            return **field;
    }
    return QStringLiteral("Untitled card");
}

std::optional<QString> restingQuote(const RailSpine& spine)
{
    if (spine.authoredVisibleRow || !spine.record.next || spine.record.next->isEmpty())
        return std::nullopt;
    // Without title, objective or status, spineTitle falls back to next: a card holding only "Run
    // the tests" has that as its title, and quoting it would print it twice.
    if (*spine.record.next == spineTitle(spine.record))
        return std::nullopt;
    return spine.record.next;
}

QString provenanceLine(const QString& author, const std::optional<QString>& model)
{
    if (author == QLatin1String("agent"))
        return QStringLiteral("Written by the session's own agent")
               + (model ? QStringLiteral(" (") + *model + QLatin1Char(')') : QString())
               + QStringLiteral(" \u2014 unverified self-report");
    if (author == QLatin1String("orlo-reaper"))
        return QStringLiteral("Written by the Orlo reaper from the transcript \u2014 unverified self-report");
    // A card the refresh pass wrote is the agent's summary, not the user's words.
    if (author == QLatin1String("orlo-refresh"))
        return QStringLiteral("Written by Orlo at your request \u2014 unverified");
    // Every other author value ends up here, unknown ones included; the model is used only for
    // "agent".
    return QStringLiteral("Written by you");
}

} // namespace orlo::MemoryRailPresentation
