/*
 * Reopens a closed panel's work as a fresh agent panel: it reads the old session's card and note
 * on a worker, builds the first prompt from them, then opens the panel back on the main thread.
 * Both ends go through one closure, which logs a failure and passes it to done; none means the
 * panel opened.
 */
#include "OrloShell/Handoff/AccountSwitchRelaunch.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Handoff/AccountDrift.h"

namespace orlo::AccountSwitchRelaunch {

void relaunch(const HandoffCloseCoordinator::Pending& pending, QPointer<WorkspaceController> workspace, Reads reads,
              std::function<void(std::optional<QString> failure)> done)
{
    const auto finish = [done](std::optional<QString> failure) {
        if (failure)
            log::failure(log::category("handoff"), QStringLiteral("reopen under the space's account"), *failure);
        if (done)
            done(std::move(failure));
    };
    if (!workspace || !pending.projectId) {
        finish(QStringLiteral("the panel belongs to no project"));
        return;
    }
    runInBackground(
        workspace.data(),
        [reads, sessionId = pending.sessionId] {
            // Without a session id, or with a reader unset, the value stays none; if both do, the
            // panel opens without a first prompt.
            std::optional<QString> card;
            std::optional<ThreadNextRecord> note;
            if (sessionId && reads.cardMarkdown)
                card = reads.cardMarkdown(*sessionId);
            if (sessionId && reads.note)
                note = reads.note(*sessionId);
            return AccountSwitchPrompt::make(card, note);
        },
        [workspace, pending, finish](std::optional<QString> prompt) {
            if (!workspace) {
                finish(QStringLiteral("the workspace is gone"));
                return;
            }
            // The worktree is reused when both its folder and its branch are known; with one
            // missing, the panel opens in the project.
            const PanelOpening opened = pending.cwd && pending.worktreeBranch
                ? workspace->openAgentPanelInWorktree(*pending.projectId, *pending.cwd, *pending.worktreeBranch,
                                                      pending.agentId, prompt)
                : workspace->openAgentPanel(*pending.projectId, pending.agentId, prompt);
            // An opening can fail with an error, or succeed yet hold nothing, which means the
            // project no longer exists.
            if (!opened)
                finish(opened.error().description());
            else if (!*opened)
                finish(QStringLiteral("the project is gone"));
            else
                finish(std::nullopt);
        });
}

} // namespace orlo::AccountSwitchRelaunch
