/*
 * Carries out what the user or an agent asks the sidebar to start, from a plain shell to a forked
 * agent. Each path asks the workspace controller for a panel, then either reveals it or reports
 * the failure. Agent starts first decide between the checkout and a worktree offer, and git work
 * runs in the background with its result handled in a second function. Forks follow the same route
 * but also owe the parent an answer, so their paths end by settling the request and emitting
 * forkSettled.
 */
#include "Orlo/UI/Sidebar/SidebarLaunches.h"

#include "Orlo/Caches/OllamaModelsCache.h"
#include "Orlo/Environment/ForkMessenger.h"
#include "Orlo/UI/Sidebar/AgentPlacement.h"
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"
#include "Orlo/UI/Sidebar/WorktreeSheet.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Agents/BackendID.h"
#include "OrloCore/Agents/TranscriptSource.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Indexing/TranscriptLocation.h"
#include "OrloCore/Messages/PanelMessageText.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Git/WorktreeManager.h"
#include "OrloShell/Git/WorktreeStatusCache.h"
#include "OrloShell/Launch/LaunchFailureText.h"

#include <QDir>
#include <QFileInfo>

namespace orlo {

QString WorktreeOfferRequest::suggestedBranch() const
{
    // A branch that a panel records but the repository's list lacks still blocks its name. With
    // claude/1 in the repository and claude/2 on a panel, neither is offered again.
    QStringList existing = branches;
    for (const Panel& panel : project.panels) {
        if (panel.worktreeBranch)
            existing.append(*panel.worktreeBranch);
    }
    return WorktreeOffer::suggestBranch(existing, agent);
}

SidebarLaunches::SidebarLaunches(WorkspaceSidebar* sidebar)
    : QObject(sidebar)
    , home(QDir::homePath())
    , m_sidebar(sidebar)
{
    // Callers can replace this function. startAgent calls it without testing it, so it must not be
    // left empty.
    presentWorktreeOffer = [this](const WorktreeOfferRequest& request) { presentDefaultOffer(request); };
}

void SidebarLaunches::openShell(const Project& project)
{
    WorkspaceController* workspace = m_sidebar->models().workspace;
    // The result has two layers: an error means the start failed and is shown, while a success
    // without a panel ends quietly because there is nothing to reveal.
    const auto opened = workspace->openShell(project.id, true, std::nullopt);
    if (!opened) {
        // The panel could not start: said like every other failed start.
        m_sidebar->showLaunchError(LaunchFailureText::describe(opened.error().value));
        return;
    }
    if (*opened)
        m_sidebar->reveal(**opened, project.id, WorkspaceSidebar::RevealFocus::terminal);
}

void SidebarLaunches::openBrowser(const Project& project, const std::optional<QUrl>& url)
{
    const auto opened = m_sidebar->models().workspace->openBrowser(project.id, url, true);
    // Here the error and the optional panel are alternatives of one variant, so the error has to
    // be ruled out before std::get reads the panel.
    if (const auto* error = std::get_if<IdentityError>(&opened)) {
        m_sidebar->showLaunchError(LaunchFailureText::describe(*error));
        return;
    }
    if (const auto& panel = std::get<std::optional<Panel>>(opened))
        m_sidebar->reveal(*panel, project.id, WorkspaceSidebar::RevealFocus::addressBar);
}

void SidebarLaunches::openLocalModel(const Project& project, const QString& model, OllamaModelLocation location,
                                     bool launchAnyway)
{
    // A local model runs under the claudeCode agent with a command built for it. The model and its
    // location are also passed separately, beside the command.
    const QString command = LocalModelLaunch::command(AgentID::claudeCode, model, BackendID::defaultOllamaHost(), launchAnyway);
    const PanelOpening opened = m_sidebar->models().workspace->openAgentPanel(project.id, AgentID::claudeCode, std::nullopt,
                                                                            command, model, location, std::nullopt);
    if (!opened) {
        m_sidebar->showLaunchError(LaunchFailureText::describe(opened.error().value));
        return;
    }
    if (*opened)
        m_sidebar->reveal(**opened, project.id, WorkspaceSidebar::RevealFocus::terminal);
}

AgentLaunchCustomization SidebarLaunches::customization(const CustomAgent& custom, AgentID agent)
{
    AgentLaunchCustomization out;
    out.name = custom.name;
    out.slug = custom.slug();
    out.description = custom.description;
    out.instructions = custom.instructions;
    // A model chosen for one runtime is not carried to another. A custom agent that prefers
    // claudeCode and is started under a different agent leaves the model at its default.
    if (customAgentRuntimeAgentId(custom.preferredRuntime) == agent)
        out.model = custom.model;
    return out;
}

// Takes one of three ways: open in the checkout at once, refuse a worktree for a folder without
// git, or present the worktree offer. The first is settled from known panels alone; the other two
// wait for a git probe.
void SidebarLaunches::startAgent(AgentID agent, const Project& project, WorktreeOffer::Placement placement,
                                 const std::optional<CustomAgent>& customAgent)
{
    std::optional<AgentLaunchCustomization> custom;
    if (customAgent)
        custom = customization(*customAgent, agent);
    WorkspaceController* workspace = m_sidebar->models().workspace;
    WorktreeStatusCache* statuses = m_sidebar->models().worktreeStatuses;
    // The folders of busy agents not known to work in a worktree.
    QStringList busyFolders;
    for (const Panel& panel : project.panels) {
        // Idle agents and panels of other kinds do not count as a possible collision in the
        // checkout.
        if (panel.kind != PanelKind::agent || !workspace->isBusy(panel.id))
            continue;
        // A status means the panel is known to work in a worktree, so it does not occupy the
        // checkout. Without a status cache nothing is skipped here and each busy agent's folder is
        // listed.
        if (statuses && statuses->status(panel.id))
            continue;
        busyFolders.append(panel.cwd);
    }
    const AgentPlacement::Decision decision = AgentPlacement::decide(placement, project.path, busyFolders);
    // This way needs nothing from git, so the panel opens within this call and no probe is
    // started.
    if (decision.opensInCheckout) {
        openInCheckout(project, agent, custom);
        return;
    }
    const QString path = project.path;
    struct Probe {
        bool isGitRepo = false;
        QStringList branches;
    };
    // The probe works on a copied path and touches no sidebar object. Everything that needs the
    // sidebar waits for the second function, which has its own copies because the caller's
    // references may be gone by then.
    runInBackground(
        this,
        [path] {
            Probe probe;
            probe.isGitRepo = WorktreeManager::isGitRepo(path);
            // Branches are read only from a repository; for another folder the list stays empty.
            if (probe.isGitRepo)
                probe.branches = WorktreeManager::localBranches(path);
            return probe;
        },
        [this, project, agent, custom, placement, purpose = decision.purpose](Probe probe) {
            // Only an explicit wish for a worktree fails here. With another placement the offer
            // still appears and is told through isGitRepo that the folder has no repository.
            if (placement == WorktreeOffer::Placement::worktree && !probe.isGitRepo) {
                m_sidebar->showLaunchError(
                    QStringLiteral("This folder isn't a git repository, so a worktree isn't available."));
                return;
            }
            WorktreeOfferRequest request{project, probe.isGitRepo, probe.branches, agent, custom, purpose};
            // Emitted before the offer is presented, so listeners hear of it whichever function
            // does the presenting.
            emit worktreeOffered();
            presentWorktreeOffer(request);
        });
}

void SidebarLaunches::presentDefaultOffer(const WorktreeOfferRequest& request)
{
    // The sheet outlives this call, so both callbacks hold their own copy of the request. The
    // first starts the agent in a new worktree on the branch the sheet hands back, the second in
    // the checkout.
    auto* sheet = new WorktreeSheet(
        request.project.name, request.purpose, request.isGitRepo, request.suggestedBranch(),
        [this, request](const QString& branch) {
            openInNewWorktree(request.project, branch, request.agent, request.customization);
        },
        [this, request] { openInCheckout(request.project, request.agent, request.customization); }, m_sidebar);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

void SidebarLaunches::openInCheckout(const Project& project, AgentID agent,
                                     const std::optional<AgentLaunchCustomization>& customization)
{
    // The model goes to the controller both as its own argument and inside the customization.
    // Without a customization neither is set.
    const std::optional<QString> model = customization ? customization->model : std::nullopt;
    const PanelOpening opened = m_sidebar->models().workspace->openAgentPanel(project.id, agent, std::nullopt, std::nullopt,
                                                                            model, std::nullopt, customization);
    if (!opened) {
        m_sidebar->showLaunchError(LaunchFailureText::describe(opened.error().value));
        return;
    }
    if (*opened)
        m_sidebar->reveal(**opened, project.id, WorkspaceSidebar::RevealFocus::terminal);
}

void SidebarLaunches::openInNewWorktree(const Project& project, const QString& branch, AgentID agent,
                                        const std::optional<AgentLaunchCustomization>& customization)
{
    const QString repo = project.path;
    // The worktree must exist before a panel can open in it, so opening waits for the background
    // result. A failed creation is shown and no panel is opened.
    runInBackground(
        this, [repo, branch] { return WorktreeManager::create(repo, branch); },
        [this, project, branch, agent, customization](std::variant<QString, WorktreeError> created) {
            if (const auto* error = std::get_if<WorktreeError>(&created)) {
                m_sidebar->showLaunchError(LaunchFailureText::describe(*error));
                return;
            }
            // The controller gets the project's id and not the copy held since the start, which
            // may have aged while git ran.
            const PanelOpening opened = m_sidebar->models().workspace->openAgentPanelInWorktree(
                project.id, std::get<QString>(created), branch, agent, std::nullopt, customization);
            if (!opened) {
                m_sidebar->showLaunchError(LaunchFailureText::describe(opened.error().value));
                return;
            }
            if (*opened)
                m_sidebar->reveal(**opened, project.id, WorkspaceSidebar::RevealFocus::terminal);
        });
}

QString SidebarLaunches::parentTitle(const QString& panelId) const
{
    return ForkLaunch::parentTitle(m_sidebar->models().workspace->panel(panelId));
}

void SidebarLaunches::declineFork(const ForkRequest& request)
{
    ForkMessenger* messenger = m_sidebar->models().forkMessenger;
    // The message goes out only if settle accepts the request. The signal below is emitted in
    // either case, so listeners waiting on this request are released even without a messenger.
    if (messenger && messenger->settle(request, ForkMessenger::Settlement::declined))
        messenger->send(request, PanelMessageText::forkDeclined(request.brief));
    emit forkSettled(request.id);
}

void SidebarLaunches::confirmFork(const ForkRequest& request, const QString& projectId, const QString& brief,
                                  ForkPlacement placement, const QString& branch)
{
    // The messenger learns of the confirmation before the project is looked up, so it is told even
    // when the fork then fails.
    if (ForkMessenger* messenger = m_sidebar->models().forkMessenger)
        messenger->confirmed(request);
    const std::optional<Project> project = m_sidebar->models().workspace->project(projectId);
    if (!project) {
        // False means no alert in the sidebar; the reason goes to the parent agent alone.
        forkFailed(request, QStringLiteral("Orlo could not find the project"), false);
        return;
    }
    startFork(request, *project, brief, placement, branch);
}

// The shared end of the failing fork paths. The alert flag decides whether the user sees the
// reason too; the parent is told through the messenger, and the request is settled either way.
void SidebarLaunches::forkFailed(const ForkRequest& request, const QString& reason, bool alert)
{
    if (alert)
        m_sidebar->showLaunchError(reason);
    ForkMessenger* messenger = m_sidebar->models().forkMessenger;
    if (messenger && messenger->settle(request, ForkMessenger::Settlement::reported))
        messenger->send(request, PanelMessageText::forkFailed(reason));
    emit forkSettled(request.id);
}

void SidebarLaunches::startFork(const ForkRequest& request, const Project& project, const QString& brief,
                                ForkPlacement placement, const QString& branch)
{
    WorkspaceController* workspace = m_sidebar->models().workspace;
    // The parent panel may have closed since it asked. The transcript is then looked for under the
    // project's own folder with no configuration folder.
    const std::optional<Panel> parent = workspace->panel(request.parentPanelId);
    const QString cwd = parent ? parent->cwd : project.path;
    const std::optional<QString> configDir = parent ? parent->configDir : std::nullopt;
    std::optional<QString> pointer;
    // A transcript path is given only when the session has an id, the agent keeps its transcripts
    // in the claudeProjects way and the file exists. A folder /t and a session abc give
    // /t/abc.jsonl.
    if (request.parentSessionId && !request.parentSessionId->isEmpty()) {
        const AgentDescriptor& descriptor = AgentRegistry::descriptor(request.agentId);
        const std::optional<QString> folder = TranscriptLocation::projectPath(descriptor, configDir, cwd, home);
        if (folder && descriptor.transcriptSource == TranscriptSource::claudeProjects) {
            const QString file = *folder + QLatin1Char('/') + *request.parentSessionId + QStringLiteral(".jsonl");
            if (QFileInfo::exists(file))
                pointer = file;
        }
    }
    // The session id goes into the prompt call even when no transcript file was found, as an empty
    // string if the request has none.
    const QString prompt = ForkLaunch::prompt(brief, pointer, request.parentSessionId.value_or(QString()),
                                              rawValue(request.agentId));
    // Both placements end here, so they share one way of reporting. It captures by value because
    // the worktree path runs it after this function has returned.
    const auto finish = [this, request, project, placement](const PanelOpening& opened) {
        if (!opened) {
            forkFailed(request, LaunchFailureText::describe(opened.error().value), true);
            return;
        }
        // A start that yields no panel ends quietly elsewhere, but here the parent is waiting for
        // an answer, so it counts as a failure.
        if (!*opened) {
            forkFailed(request, QStringLiteral("Orlo could not open the panel"), false);
            return;
        }
        forkOpened(**opened, request, project, placement);
    };
    // The checkout needs no preparation, so the panel opens and finish runs before this call
    // returns.
    if (placement == ForkPlacement::checkout) {
        finish(workspace->openAgentPanel(project.id, request.agentId, prompt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt));
        return;
    }
    const QString repo = project.path;
    // The prompt was built beforehand and is carried along, so it reflects the parent as it was
    // when the fork was confirmed.
    runInBackground(
        this, [repo, branch] { return WorktreeManager::create(repo, branch); },
        [this, request, project, branch, prompt, finish](std::variant<QString, WorktreeError> created) {
            if (const auto* error = std::get_if<WorktreeError>(&created)) {
                forkFailed(request, LaunchFailureText::describe(*error), true);
                return;
            }
            finish(m_sidebar->models().workspace->openAgentPanelInWorktree(project.id, std::get<QString>(created), branch,
                                                                          request.agentId, prompt, std::nullopt));
        });
}

void SidebarLaunches::forkOpened(const Panel& panel, const ForkRequest& request, const Project& project,
                                 ForkPlacement placement)
{
    WorkspaceController* workspace = m_sidebar->models().workspace;
    workspace->setForkParent(panel.id, request.parentPanelId, request.parentSessionId);
    // The project may sit in a space that is not active, so its space is made active before the
    // panel is revealed. The search stops at the first space holding the project; if none does,
    // the active space stays.
    for (const Space& space : workspace->workspace().spaces) {
        const bool holds = std::any_of(space.projects.cbegin(), space.projects.cend(),
                                       [&](const Project& p) { return p.id == project.id; });
        if (holds) {
            workspace->setActiveSpaceId(space.id);
            break;
        }
    }
    // No focus is asked for, unlike the panels a user starts, since a fork can open while the user
    // is typing elsewhere.
    m_sidebar->reveal(panel, project.id, WorkspaceSidebar::RevealFocus::none);
    ForkMessenger* messenger = m_sidebar->models().forkMessenger;
    if (messenger && messenger->settle(request, ForkMessenger::Settlement::reported)) {
        // The panel is read again so the report names the branch the workspace holds now. If it
        // has already gone, the branch of the copy passed in is used.
        const std::optional<Panel> opened = workspace->panel(panel.id);
        const QString where = placement == ForkPlacement::worktree ? QStringLiteral("in a new worktree")
                                                                   : QStringLiteral("in the shared checkout");
        messenger->send(request, PanelMessageText::forkStarted(panel.id, rawValue(panel.agentId), project.name, where,
                                                               opened ? opened->worktreeBranch : panel.worktreeBranch));
    }
    emit forkSettled(request.id);
}

} // namespace orlo
