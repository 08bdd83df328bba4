#pragma once

#include "Orlo/UI/NewPanel/WorktreeOffer.h"
#include "OrloCore/Agents/CustomAgent.h"
#include "OrloCore/Models/Project.h"
#include "OrloShell/Launch/AgentArgv.h"
#include "OrloShell/PanelTools/PanelToolController.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace orlo {

class WorkspaceSidebar;

// The worktree sheet the sidebar shows before an agent starts.
struct WorktreeOfferRequest {
    Project project;
    bool isGitRepo = true;
    QStringList branches; // local branches of the repository
    AgentID agent = AgentID::claudeCode;
    std::optional<AgentLaunchCustomization> customization;
    WorktreeOffer::SheetPurpose purpose = WorktreeOffer::SheetPurpose::avoidCollision;
    // The branch the sheet starts with: <agent>/<n> (claude/1, codex/1) free
    // among the repository's branches and the project's worktree panels.
    QString suggestedBranch() const;
};

// What the sidebar starts: shells, browsers, local models and agents (in
// the checkout or a new worktree, asking first when another agent works in
// the checkout), and the forks agents ask for. Failures go to the sidebar's
// "Couldn't open panel" alert; opened panels are revealed.
class SidebarLaunches : public QObject {
    Q_OBJECT

public:
    explicit SidebarLaunches(WorkspaceSidebar* sidebar);

    void openShell(const Project& project);
    void openBrowser(const Project& project, const std::optional<QUrl>& url);
    void openLocalModel(const Project& project, const QString& model, OllamaModelLocation location, bool launchAnyway);

    // The customization a custom agent starts with under an agent: its model
    // only when its preferred runtime is that agent.
    static AgentLaunchCustomization customization(const CustomAgent& custom, AgentID agent);
    void startAgent(AgentID agent, const Project& project, WorktreeOffer::Placement placement,
                    const std::optional<CustomAgent>& customAgent);
    void openInCheckout(const Project& project, AgentID agent, const std::optional<AgentLaunchCustomization>& customization);
    void openInNewWorktree(const Project& project, const QString& branch, AgentID agent,
                           const std::optional<AgentLaunchCustomization>& customization);

    // The fork sheet's answers.
    void confirmFork(const ForkRequest& request, const QString& projectId, const QString& brief, ForkPlacement placement,
                     const QString& branch);
    void declineFork(const ForkRequest& request);
    QString parentTitle(const QString& panelId) const;

    // Shows the worktree sheet; the default is a window-modal WorktreeSheet.
    std::function<void(const WorktreeOfferRequest& request)> presentWorktreeOffer;
    // The user's home folder, where transcripts are looked for.
    QString home;

signals:
    // A worktree offer was made (after the background git probe).
    void worktreeOffered();
    // A fork ended in its report to the parent, or its failure.
    void forkSettled(const QString& requestId);

private:
    void startFork(const ForkRequest& request, const Project& project, const QString& brief, ForkPlacement placement,
                   const QString& branch);
    void forkOpened(const Panel& panel, const ForkRequest& request, const Project& project, ForkPlacement placement);
    void forkFailed(const ForkRequest& request, const QString& reason, bool alert);
    void presentDefaultOffer(const WorktreeOfferRequest& request);

    WorkspaceSidebar* m_sidebar;
};

} // namespace orlo
