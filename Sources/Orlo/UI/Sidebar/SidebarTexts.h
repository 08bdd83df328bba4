#pragma once

#include "Orlo/Caches/PanelSweeps.h"
#include "OrloCore/Attention/NotchChipState.h"

#include <QList>
#include <QString>

namespace orlo::SidebarTexts {

// The space header's pending dot: why a session of the space waits.
QString pendingTooltip(NotchChipState::Tint tint);
// "1 session is running under a different account", "<n> sessions are …".
QString driftTooltip(int count);
// "Close 1 Idle Session", "Close <n> Idle Sessions".
QString idleSweepItem(int count);
// "Close <n> idle sessions?"
QString idleSweepAlertTitle(int count);
QString idleSweepAlertMessage();

// A project header's badges.
QString shellsTooltip(int count);
QString agentsTooltip(int count);

// "Delete “<name>”?" and "Remove “<name>” from this Space?".
QString spaceDeletionTitle(const QString& name);
QString projectRemovalTitle(const QString& name);

// What removing a space or a project costs the agents still working in it.
QString removalWarning(const QList<NotesAtRisk::Candidate>& atRisk);

} // namespace orlo::SidebarTexts
