#pragma once

#include "Orlo/UI/NewPanel/WorktreeOffer.h"
#include "OrloCore/Models/Panel.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace orlo::AgentPlacement {

// Where a new agent goes: straight into the project's folder, or first the
// worktree sheet asking the given question.
struct Decision {
    bool opensInCheckout = false;
    WorktreeOffer::SheetPurpose purpose = WorktreeOffer::SheetPurpose::avoidCollision;
    bool operator==(const Decision&) const = default;
};

// True when an agent working in cwd works in the project's own checkout:
// the folder or anything inside it, compared with links resolved and
// trailing slashes ignored, but not the worktrees kept under
// ".claude/worktrees".
bool worksInCheckout(const QString& cwd, const QString& projectPath);

// The placement asked for against the folders of the busy agent panels that
// are not known to work in a worktree.
Decision decide(WorktreeOffer::Placement placement, const QString& projectPath, const QStringList& busyAgentFolders);

} // namespace orlo::AgentPlacement

namespace orlo::ForkLaunch {

// The opening prompt of a fork: the hand-over, the brief as confirmed, the
// parent's transcript when there is one on disk, and the ask to confirm.
QString prompt(const QString& brief, const std::optional<QString>& transcriptPointer, const QString& parentSessionId,
               const QString& agentRawValue);

// The fork sheet's name for the parent panel: its custom title when not blank,
// else its title; "An agent" when the panel is gone.
QString parentTitle(const std::optional<Panel>& parent);

} // namespace orlo::ForkLaunch
