#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Feedback/FeedbackDraft.h"
#include "OrloCore/Models/Project.h"
#include "OrloCore/Notes/ProjectNote.h"
#include "OrloCore/Overlays/BreakProvider.h"
#include "OrloCore/Overlays/BreakState.h"
#include "Orlo/UI/Home/ThreadDispatch.h"
#include "Orlo/UI/NewPanel/NewPanelTrayRequest.h"
#include "Orlo/UI/NewPanel/WorktreeOffer.h"
#include "Orlo/UI/Notes/ProjectNoteEditorRequest.h"
#include "Orlo/UI/Skills/SkillsFocus.h"
#include "Orlo/UI/Settings/SettingsRoute.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <variant>

// The values that open a workspace window's sheets and overlays. The screens
// they open (settings, feedback, the note editor, the sky view, the break)
// live elsewhere; these are the parts the window and its model agree on.
namespace orlo {

// The offer to run a dispatched prompt in a new worktree.
struct DispatchWorktreeOffer {
    QUuid id;
    QString projectId;
    QString projectName;
    QString projectPath;
    bool isGitRepo = false;
    QString suggestedBranch;
    QString prompt;
    std::optional<QString> title{};
    AgentID agentId = AgentID::claudeCode;
    bool operator==(const DispatchWorktreeOffer&) const = default;
};

// What running a thread comes to: a panel in the project, the worktree
// sheet first, or a refusal worded for the user.
using DispatchPlan = ThreadDispatch::Plan;

} // namespace orlo
