/*
 * Scans the open panels in order and returns the first match; a panel without a session id never
 * matches.
 */
#include "MemoryResume.h"

namespace orlo::MemoryResume {

std::optional<QString> wakePanelId(const QString& cardSessionId, const QList<PanelCandidate>& panels)
{
    for (const PanelCandidate& panel : panels) {
        if (panel.sessionId && *panel.sessionId == cardSessionId && panel.canResume)
            return panel.panelId;
    }
    return std::nullopt;
}

} // namespace orlo::MemoryResume
