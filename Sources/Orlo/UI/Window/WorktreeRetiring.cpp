/*
 * Decides whether a worktree can go, removes it when it can, and otherwise tells a window why it
 * stays. Retiring runs in two background jobs: the first finds the worktree and reads its
 * contents, the second removes it. Between them the callback weighs what was read against the
 * panels working there, then removes, asks through the window, or keeps the worktree with a
 * notice. The panels are looked up again just before the removal, since the state may have changed
 * while a question stood open. Windows can go during either job, so the callbacks hold guarded
 * pointers and test them.
 */
#include "Orlo/UI/Window/WorktreeRetiring.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "OrloShell/Git/WorktreeManager.h"
#include "Orlo/Caches/LiveWorktreeCache.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Window/WindowRegistry.h"
#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace orlo::WorktreeRetiring {

using namespace WorktreeRetirement;

namespace {

const QLoggingCategory& retireLog() { return log::category("worktree"); }

// Where a request's notices go: its window; for a close, the window in use.
QPointer<WindowSceneModel> teller(WorkspaceWindows& windows, const QPointer<WindowSceneModel>& window, Asking asking)
{
    if (window || asking != Asking::never)
        return window;
    return windows.registry()->fallbackWindow();
}

void tell(WorkspaceWindows& windows, const QPointer<WindowSceneModel>& window, Asking asking,
          const RetireNotice::Content& notice)
{
    // With no window to tell, the notice goes to the log instead of being lost.
    if (const QPointer<WindowSceneModel> shown = teller(windows, window, asking)) {
        shown->setRetireNotice(notice);
        return;
    }
    qCWarning(retireLog()).noquote() << notice.title + QStringLiteral(": ") + notice.message;
}

// Without a path there was no worktree to read, and the read stays empty too. A read that is
// present can still hold a failure, which the decision has to handle.
struct Found {
    std::optional<QString> path;
    std::optional<Result<WorktreeContents>> read;
};

} // namespace

QStringList panelsWorkingIn(const AppEnvironment& env, const QString& worktreePath)
{
    // Symbolic links are resolved so that two spellings of one directory compare equal.
    // canonicalFilePath is empty for a path that does not exist; the cleaned path then stands in,
    // so such a path still compares by its text.
    const auto canonical = [](const QString& path) {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
    };
    // The slash keeps siblings apart: with the root /w/feat, /w/feat/src is inside and /w/feature
    // is not.
    const auto inside = [](const QString& path, const QString& root) {
        return path == root || path.startsWith(root + u'/');
    };
    const QString root = canonical(worktreePath);
    const QHash<QString, LiveWorktree::WorktreePanel>& live = env.liveWorktrees()->byPanel();
    QStringList names;
    // A panel in the workspace works there whether its process runs or not:
    // one restored and not yet woken, or stopped, starts there again.
    for (const Space& space : env.workspace()->workspace().spaces) {
        for (const Project& project : space.projects) {
            for (const Panel& panel : project.panels) {
                if (panel.kind == PanelKind::browser)
                    continue;
                // Either place is enough: the panel's own directory or the worktree it was last
                // seen in. A panel without a live entry is judged by its directory alone.
                const auto seen = live.constFind(panel.id);
                if (inside(canonical(panel.cwd), root)
                    || (seen != live.cend() && inside(canonical(seen->worktreePath), root)))
                    names.append(panel.kind == PanelKind::agent ? env.liveLabel(panel)
                                 : panel.customTitle && !panel.customTitle->isEmpty() ? *panel.customTitle
                                                                                       : panel.title);
            }
        }
    }
    return names;
}

void retire(WorkspaceWindows& windows, QPointer<WindowSceneModel> window, const Request& request,
            std::function<void(bool)> done)
{
    QPointer<WorkspaceWindows> owner(&windows);
    runInBackground(
        &windows,
        [request] {
            Found found;
            if (request.worktreePath) {
                // A given path that is no longer a directory leaves the path empty, which the
                // callback treats as no worktree.
                if (QFileInfo(*request.worktreePath).isDir())
                    found.path = request.worktreePath;
            } else {
                found.path = WorktreeManager::path(request.repoPath, request.branch);
            }
            if (found.path)
                found.read = WorktreeManager::contents(*found.path);
            return found;
        },
        [owner, window, request, done = std::move(done)](Found found) mutable {
            // Holds done by reference, so it must not be called once done has been moved into
            // remove or askRetire; both branches return right after the move.
            const auto finish = [&done](bool quiet) {
                if (done)
                    done(quiet);
            };
            if (!owner || !found.path || !found.read) {
                // A closed panel's worktree already gone needs no saying.
                if (owner && request.asking != Asking::never && window)
                    window->setRetireNotice(*RetireNotice::notice(RetireOutcome{RetireOutcome::Kind::noWorktree, {}, {}},
                                                                  request.branch));
                finish(false);
                return;
            }
            WorkspaceWindows& windows = *owner;
            const QString path = *found.path;
            // The panels are looked up here and not before the job, so one opened during the read
            // still counts.
            const Decision decision = decide(panelsWorkingIn(*windows.env(), path), *found.read, request.asking);
            const auto question = [&](const QStringList& ignored) {
                return RetireQuestion{QUuid::createUuid(), request.repoPath, request.branch, path, ignored,
                                      request.asking != WorktreeRetirement::Asking::never};
            };
            if (const auto* goes = std::get_if<Remove>(&decision)) {
                remove(windows, window, question(goes->ignored), std::move(done));
                return;
            }
            if (const auto* asked = std::get_if<Ask>(&decision)) {
                // The window that would ask has gone: without an answer nothing is removed, and
                // done gets false.
                if (!window) {
                    finish(false);
                    return;
                }
                window->askRetire(question(asked->ignored), std::move(done));
                return;
            }
            // What is left keeps the worktree. The last branch takes KeepUnread for granted:
            // std::get throws on another alternative, so a new kind of decision needs its own
            // branch above.
            RetireNotice::Content notice;
            if (const auto* panels = std::get_if<KeepForPanels>(&decision))
                notice = RetireNotice::keptForPanels(request.branch, panels->panels);
            else if (const auto* changed = std::get_if<KeepChanged>(&decision))
                notice = RetireNotice::keptChanged(request.branch, path, changed->files);
            else if (const auto* ignored = std::get_if<KeepIgnored>(&decision))
                notice = RetireNotice::keptIgnored(question(ignored->ignored));
            else
                notice = RetireNotice::keptUnread(request.branch, path, std::get<KeepUnread>(decision).reason);
            tell(windows, window, request.asking, notice);
            finish(false);
        });
}

// Takes an answered question or a decision that needed none. A window that has closed since counts
// as no window, so its notice goes to the fallback window.
void remove(WorkspaceWindows& windows, QPointer<WindowSceneModel> window, const RetireQuestion& asked,
            std::function<void(bool)> done)
{
    // Asked again: a panel may have started there while the user was asked.
    // A request without a window came from a close, which never asks.
    const Asking asking = window ? Asking::withIgnoredFiles : Asking::never;
    const QStringList working = panelsWorkingIn(*windows.env(), asked.worktreePath);
    if (!working.isEmpty()) {
        tell(windows, window, asking, RetireNotice::keptForPanels(asked.branch, working));
        if (done)
            done(false);
        return;
    }
    QPointer<WorkspaceWindows> owner(&windows);
    // Guarded apart from the windows, because the rescan below needs only the cache and runs even
    // when they have gone.
    QPointer<RepoBranchesCache> branches(windows.env()->repoBranches());
    runInBackground(
        &windows,
        [asked] { return WorktreeManager::retire(asked.repoPath, asked.worktreePath, asked.branch, asked.ignoredFiles); },
        [owner, window, branches, asked, asking, done = std::move(done)](RetireOutcome outcome) {
            const std::optional<RetireNotice::Content> notice = RetireNotice::notice(outcome, asked.branch, asked);
            // Only an outcome that took the worktree away makes the cached branches stale, whether
            // or not the branch itself was kept.
            if (branches
                && (outcome.kind == RetireOutcome::Kind::removed || outcome.kind == RetireOutcome::Kind::removedKeptBranch))
                branches->forceScan(asked.repoPath, [] {});
            if (owner && notice)
                tell(*owner, window, asking, *notice);
            // True means there was nothing to tell. A removal that comes with a notice reports
            // false, even if no window was left to show it.
            if (done)
                done(!notice.has_value());
        });
}

} // namespace orlo::WorktreeRetiring
