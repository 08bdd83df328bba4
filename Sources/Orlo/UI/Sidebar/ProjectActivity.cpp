/*
 * Tallies a project's activity badge in a single pass over its panels, keeping no state between
 * calls.
 */
#include "Orlo/UI/Sidebar/ProjectActivity.h"

namespace orlo::ProjectActivity {

Summary summary(const QList<PanelActivity>& panels, const QSet<QString>& liveSessionIds,
                const QSet<QString>& flaggedSessionIds)
{
    Summary result;
    for (const PanelActivity& panel : panels) {
        switch (panel.kind) {
        case PanelKind::shell:
            result.runningShells += panel.isRunning ? 1 : 0;
            break;
        case PanelKind::agent:
            // A panel with a controller is judged by isBusy alone: an idle one is not counted even
            // when liveSessionIds holds its session.
            if (panel.hasController ? panel.isBusy : panel.sessionId && liveSessionIds.contains(*panel.sessionId))
                ++result.liveAgents;
            break;
        case PanelKind::browser:
            break;
        }
        if (!result.hasFlagged && panel.sessionId && flaggedSessionIds.contains(*panel.sessionId))
            result.hasFlagged = true;
    }
    return result;
}

} // namespace orlo::ProjectActivity
