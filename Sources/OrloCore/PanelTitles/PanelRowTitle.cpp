/*
 * Picks a panel's title by trying the sources in order of precedence, with an empty custom or
 * agent title counting as absent.
 */
#include "OrloCore/PanelTitles/PanelRowTitle.h"

#include "OrloCore/PanelTitles/SessionTitleCache.h"

namespace orlo::PanelRowTitle {

QString display(const Panel& panel, SessionTitleCache* titles)
{
    if (panel.customTitle && !panel.customTitle->isEmpty())
        return *panel.customTitle;
    switch (panel.kind) {
    case PanelKind::shell:
        return QStringLiteral("shell");
    case PanelKind::browser:
        return panel.title;
    case PanelKind::agent:
        break;
    }
    if (panel.agentTitle && !panel.agentTitle->isEmpty())
        return *panel.agentTitle;
    // A miss queues a load in the cache, so this call falls back to the stored title and a later
    // one can find the session's own.
    if (titles && panel.sessionId)
        if (auto title = titles->title(*panel.sessionId))
            return *title;
    return panel.title;
}

} // namespace orlo::PanelRowTitle
