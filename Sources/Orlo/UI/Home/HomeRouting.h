#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace orlo::HomeRouting {

// Whether a project shows a panel: one of its panels is not hidden while its
// hand-off close runs.
inline bool hasVisiblePanels(const QStringList& panelIds, const QSet<QString>& hiding)
{
    if (hiding.isEmpty())
        return !panelIds.isEmpty();
    for (const QString& id : panelIds)
        if (!hiding.contains(id))
            return true;
    return false;
}

} // namespace orlo::HomeRouting
