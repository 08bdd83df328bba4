// The tools through which an agent sees and opens panels: panel_list,
// panel_open_browser, panel_open_shell, panel_open_agent and panel_context.

#include "PanelOpenDecision.h"
#include "PanelToolService.h"

#include "OrloCore/Browser/CredentialFreeScope.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Messages/PanelMessageAddressing.h"
#include "OrloShell/Git/LiveWorktree.h"
#include "OrloShell/Git/PanelContextClaim.h"
#include "OrloShell/Launch/ShellPrefill.h"

#include <QDir>
#include <QUuid>

#include <map>
#include <memory>

namespace orlo {

// Neither purpose is refused: both results carry the URL to open. They differ in the kind and in
// the reason, which is empty for display and otherwise becomes the part of the agent's answer that
// tells it to ask for arming.
PanelOpenDecision PanelOpenDecision::decide(const QUrl& url, BrowserPurpose purpose)
{
    if (purpose == BrowserPurpose::display)
        return {Kind::openDisplay, url, {}};
    return {Kind::openUnarmed, url,
            QStringLiteral("Orlo opened the panel without arming it. Browser access, including localhost pages, needs your "
                           "consent. Ask the user to arm this panel for you from the panel's toolbar (the pointer icon), then "
                           "retry.")};
}

namespace {

namespace calls = PanelToolCalls;

// The words for a location in a panel_list row. A location that is none of the three kinds named
// here gives nothing, and the row then simply has no location.
std::optional<QString> locationText(const PanelLocation& location)
{
    if (std::holds_alternative<PanelLocation::Main>(location.value))
        return QStringLiteral("main checkout");
    if (const auto* worktree = std::get_if<PanelLocation::Worktree>(&location.value))
        return QStringLiteral("worktree path:") + worktree->path + QStringLiteral(" branch:") + worktree->branch;
    if (std::holds_alternative<PanelLocation::Outside>(location.value))
        return QStringLiteral("outside the project");
    return std::nullopt;
}


} // namespace

// Lists the folder's worktrees in the background and places each working directory among them,
// then hands the result to done. The keys of cwds are panel ids and come back as the keys of the
// result. No value means that the worktrees could not be had, which is not the same as an empty
// map.
void PanelToolService::locate(const QString& projectFolder, const QHash<QString, QString>& cwds, std::function<void(Locations)> done)
{
    // A copy, so that the background work uses its own function and never reaches into the
    // service's members.
    const ListWorktrees list = m_services.listWorktrees;
    runInBackground(
        this,
        [list, projectFolder, cwds]() -> Locations {
            const QList<WorktreeEntry> worktrees = list(projectFolder);
            // An empty list is taken as a failed reading, not as a project without worktrees.
            // panelContext answers it with "try again"; list leaves the locations out.
            if (worktrees.isEmpty())
                return std::nullopt;
            // Built once for all the directories, since they share one project folder and one
            // worktree list.
            const LiveWorktree::Classifier classifier(projectFolder, worktrees);
            QHash<QString, PanelLocation> locations;
            for (auto it = cwds.begin(); it != cwds.end(); ++it)
                locations.insert(it.key(), classifier.classify(it.value()));
            return locations;
        },
        std::move(done));
}

// Works in two stages. The panels, peers and folders are collected at once; the locations come
// from the background, one request per project, and the last answer to arrive writes the lines.
// Whatever the second stage needs is copied, because this function has returned by then.
void PanelToolService::list(const Caller& caller, Done done)
{
    QList<Panel> listed = m_controller->panels(caller.panelId);
    if (listed.isEmpty())
        return done({PanelToolResult::ok(QStringLiteral("No panels in this project.")), {}});
    const QList<MessagePeer> peers = m_controller->messagePeers();
    const MessagePeer* callerPeer = peerWithId(peers, caller.panelId);

    // Family in other projects: the caller's parent and children.
    if (callerPeer) {
        // Guards against listing a panel twice: the family loop below goes over all peers,
        // including those already in the list.
        QSet<QString> inScope;
        for (const Panel& panel : std::as_const(listed))
            inScope.insert(panel.id);
        for (const MessagePeer& peer : peers) {
            if (inScope.contains(peer.id))
                continue;
            // The peer comes first and the caller second, as in the rows below, so parent means
            // that the peer is the caller's parent. Other relations are passed over; such panels
            // appear only when they were in the first list.
            const PanelRelation relation = PanelMessageAddressing::relation(peer, *callerPeer);
            if (relation != PanelRelation::parent && relation != PanelRelation::child)
                continue;
            // The peer may have no panel to show, in which case it is left out.
            if (const std::optional<Panel> panel = m_controller->panel(peer.id))
                listed.append(*panel);
        }
    }

    // The agent panels with a working directory, by the project (and its
    // folder) that holds them; each project's worktrees are listed once.
    QHash<QString, QString> folderByProject;
    // Project id first, then panel id to working directory. Two agents in one project and a third
    // in another make two entries, and so two worktree listings instead of three.
    QHash<QString, QHash<QString, QString>> cwdsByProject;
    const Workspace& workspace = m_controller->workspace();
    for (const Panel& panel : std::as_const(listed)) {
        // Panels skipped in this loop lose only their location. They stay in the list and get a
        // row.
        if (panel.kind != PanelKind::agent || panel.cwd.isEmpty())
            continue;
        const std::optional<PanelToolController::PanelPlace> place = m_controller->locatePanel(panel.id);
        // The place is a pair of indexes, so both are checked against the workspace before they
        // are used. The space index must come first, because the second test already indexes with
        // it.
        if (!place || place->spaceIndex >= workspace.spaces.size()
            || place->projectIndex >= workspace.spaces[place->spaceIndex].projects.size())
            continue;
        const Project& project = workspace.spaces[place->spaceIndex].projects[place->projectIndex];
        // Without a folder there are no worktrees to compare the directory with.
        if (project.path.isEmpty())
            continue;
        folderByProject.insert(project.id, project.path);
        cwdsByProject[project.id].insert(panel.id, panel.cwd);
    }

    // A panel with its own copy of its peer. Pointers into peers would dangle by the time render
    // runs.
    struct Row {
        Panel panel;
        std::optional<MessagePeer> peer;
    };
    QList<Row> rows;
    for (const Panel& panel : std::as_const(listed)) {
        // Only agent panels are given a peer, so browser and shell rows show no relation and no
        // running or exited mark.
        const MessagePeer* peer = panel.kind == PanelKind::agent ? peerWithId(peers, panel.id) : nullptr;
        rows.append({panel, peer ? std::optional(*peer) : std::nullopt});
    }
    // Copied for the same reason as the rows' peers.
    const std::optional<MessagePeer> callerCopy = callerPeer ? std::optional(*callerPeer) : std::nullopt;

    // The locations of all projects, gathered before the lines are made.
    struct Gathering {
        QHash<QString, PanelLocation> locations;
        // Projects whose answer is still to come. It is a plain number without a lock, so the
        // callbacks that lower it must not run at the same time.
        qsizetype waiting = 0;
    };
    // Shared by render and every callback, so it lives until the last of them is gone.
    auto gathering = std::make_shared<Gathering>();
    // Set to the full count before the first request starts. Counting up inside the loop could let
    // an early answer bring it to zero and write the list while other projects are still missing.
    gathering->waiting = folderByProject.size();
    // Turns null when the service is destroyed; render then stops without touching it.
    QPointer<PanelToolService> self(this);
    // done moves in here, so from this point on the answer can be given only through render. Each
    // callback holds a copy of render, but only the one that brings the count to zero calls it.
    auto render = [self, rows, callerCopy, caller, gathering, done = std::move(done)] {
        if (!self)
            return;
        // Looked up again, because the controller may have gone while the worktrees were being
        // listed.
        PanelToolController* controller = self->m_controller;
        if (!controller)
            return done({PanelToolResult::failed(QStringLiteral("Orlo is no longer running.")), {}});
        QStringList lines;
        for (const Row& row : rows) {
            const Panel& panel = row.panel;
            // A row starts with id, kind and title; relation, running state, location, URL and
            // marks follow where they apply, with two spaces between the parts.
            QStringList parts{panel.id + QStringLiteral("  ") + rawValue(panel.kind), PanelToolService::displayTitle(panel)};
            if (row.peer) {
                // A caller that is not a peer itself has no relation to anyone, so its rows say
                // none.
                const PanelRelation relation =
                    callerCopy ? PanelMessageAddressing::relation(*row.peer, *callerCopy) : PanelRelation::none;
                parts.append(QStringLiteral("relation:") + panelRelationText(relation));
                parts.append(row.peer->isLive ? QStringLiteral("(running)") : QStringLiteral("(exited)"));
                // No entry when the panel was never placed or its project's worktrees could not be
                // read. The row is written without a location, and the call does not fail.
                const auto location = gathering->locations.constFind(panel.id);
                if (location != gathering->locations.constEnd()) {
                    if (auto text = locationText(*location))
                        parts.append(*text);
                }
            }
            if (panel.url)
                parts.append(*panel.url);
            if (panel.id == caller.panelId)
                parts.append(QStringLiteral("(you)"));
            // Asked while the rows are written, so the marks show who drives the panel now and not
            // when the call came in.
            if (const std::optional<QString> driver = controller->browserDriver(panel.id))
                parts.append(*driver == caller.panelId ? QStringLiteral("(driven by you)") : QStringLiteral("(driven by another agent)"));
            if (controller->isPinnedToLoopback(panel.id))
                parts.append(QStringLiteral("(pinned to loopback)"));
            lines.append(parts.join(QStringLiteral("  ")));
        }
        done({PanelToolResult::ok(lines.join(QLatin1Char('\n'))), {}});
    };
    // With no folder to look at no callback would ever run, and the agent would wait for an answer
    // that never comes.
    if (folderByProject.isEmpty())
        return render();
    for (auto it = folderByProject.begin(); it != folderByProject.end(); ++it) {
        locate(it.value(), cwdsByProject.value(it.key()), [gathering, render](Locations locations) {
            // An answer without locations adds nothing but is still counted below. Otherwise one
            // unreadable project would hold back the whole list.
            if (locations)
                gathering->locations.insert(*locations);
            // With two projects the first answer takes the count from 2 to 1 and the second to 0,
            // which writes the list. The locations must be added before this, or the last
            // project's would be missing.
            if (--gathering->waiting == 0)
                render();
        });
    }
}

// Shows the page in the browser panel already on record for this project, or opens one. On reuse
// the new page takes the place of the old one, so repeated calls do not pile up panels. Returns
// the panel's id, or nothing when opening failed.
std::optional<QString> PanelToolService::display(const QUrl& url, const QString& projectId, const std::optional<PanelPin>& pin)
{
    if (const std::optional<QString> existing = m_controller->agentDisplayPanel(projectId)) {
        m_controller->loadInLiveBrowser(*existing, url);
        return existing;
    }
    const Result<Panel> opened = m_controller->openBrowserPanel(projectId, url, false, pin);
    if (!opened)
        return std::nullopt;
    // Recorded only after the panel has opened, so a failed attempt leaves no id behind.
    m_controller->recordAgentOpenedBrowser(projectId, opened->id);
    return opened->id;
}

PanelToolResult PanelToolService::openBrowser(const calls::OpenBrowser& call, const Caller& caller)
{
    // The decision shapes only the answer. The panel is opened the same way for both kinds, and
    // the agent learns from the text what it may do next.
    const PanelOpenDecision decision = PanelOpenDecision::decide(call.url, call.purpose);
    // A page an agent opens to drive on this machine's loopback gets a panel
    // pinned there: it shows loopback pages only and none of the account's
    // cookies, whoever is let drive it later.
    std::optional<PanelPin> pin;
    if (call.purpose == BrowserPurpose::drive && CredentialFreeScope::isCredentialFree(call.url))
        pin = PanelPin{};
    const std::optional<QString> panelId = display(call.url, caller.projectId, pin);
    if (!panelId)
        return PanelToolResult::failed(QStringLiteral("Orlo could not open a browser panel in this project."));
    const QString opened = QStringLiteral("Opened ") + call.url.toString() + QStringLiteral(" in panel ") + *panelId;
    if (decision.kind == PanelOpenDecision::Kind::openDisplay) {
        return PanelToolResult::ok(opened + QStringLiteral(" for the user to look at. ")
                                   + QString::fromUtf8("It did not take focus, so tell them where to look. You cannot read this page \u2014 ")
                                   + QStringLiteral("reopen it with purpose \"drive\" if you need to, then ask the user to arm it."));
    }
    return PanelToolResult::ok(opened + QStringLiteral(". ") + decision.reason);
}

// The command is checked before any panel is opened, so a refused command does not leave an empty
// shell behind.
PanelToolResult PanelToolService::openShell(const calls::OpenShell& call, const Caller& caller)
{
    if (call.command) {
        const auto checked = ShellPrefill::checked(*call.command);
        if (!checked) {
            // Only the empty command has words of its own. Every other error is reported as a
            // newline or control byte.
            if (checked.error().kind == ShellPrefillError::Kind::empty)
                return PanelToolResult::failed(QStringLiteral("That command is empty."));
            return PanelToolResult::failed(QString::fromUtf8(
                "That command would run itself \u2014 it contains a newline or a control byte. Orlo types a command for the user "
                "to read and run; it never runs one. Send one line with no newline."));
        }
    }
    const Result<Panel> opened = m_controller->openShellPanel(caller.projectId, false, call.command);
    if (!opened)
        return PanelToolResult::failed(QStringLiteral("Orlo could not open a shell panel in this project."));
    // Without a command nothing is waiting at the prompt, so the advice about pressing Return is
    // left out.
    if (!call.command)
        return PanelToolResult::ok(QStringLiteral("Opened shell panel ") + opened->id + QLatin1Char('.'));
    return PanelToolResult::ok(QStringLiteral("Opened shell panel ") + opened->id + QStringLiteral(" with `") + *call.command
                               + QStringLiteral("` typed at the prompt. ")
                               + QString::fromUtf8("It has NOT run \u2014 the user presses Return. Wait for them before assuming it is running. ")
                               + QStringLiteral("The panel did not take focus, so tell them where to look."));
}

// Opens nothing itself: it settles the brief, the agent and the target project, then asks the user
// through the hook. Anything wrong with the three is answered before the user is bothered.
PanelToolResult PanelToolService::openAgent(const calls::OpenAgent& call, const Caller& caller)
{
    const auto& request = m_controller->hooks().onForkRequested;
    if (!request)
        return PanelToolResult::failed(QStringLiteral("This Orlo build cannot fork an agent panel."));
    // The trimmed text is what goes into the request, not only what is tested.
    const QString brief = text::trimmedWhitespaceAndNewlines(call.brief);
    if (brief.isEmpty())
        return PanelToolResult::failed(
            QString::fromUtf8("`brief` is empty \u2014 it is what the new session starts from, so write it yourself."));

    // Used only when no agent is named and the caller's own panel cannot be found. A name comes
    // first, then the caller's own agent, then this one.
    AgentID agent = AgentID::claudeCode;
    if (call.agent) {
        const std::optional<AgentID> named = agentIDFromRawValue(*call.agent);
        // An unknown name is an error and does not fall back to the caller's agent; the answer
        // lists the names that would work.
        if (!named) {
            QStringList known;
            for (const AgentID id : allAgentIDs())
                known.append(rawValue(id));
            return PanelToolResult::failed(QStringLiteral("No agent called ") + *call.agent + QStringLiteral(". Orlo knows: ")
                                           + known.join(QStringLiteral(", ")) + QStringLiteral(". Leave `agent` out to fork onto your own."));
        }
        agent = *named;
    } else if (const std::optional<Panel> own = m_controller->panel(caller.panelId)) {
        agent = own->agentId;
    }

    QString target = caller.projectId;
    if (call.targetProject) {
        const QString wanted = text::trimmedWhitespaceAndNewlines(*call.targetProject);
        // Only an absolute path is compared with the project folders. Something like "src/app" can
        // match an id or a name but never a folder.
        const bool isPath = wanted.startsWith(QLatin1Char('/'));
        QStringList matches;
        for (const Space& space : m_controller->workspace().spaces) {
            for (const Project& project : space.projects) {
                // One condition for all three ways to match, so a project whose id and name both
                // fit is added once. cleanPath makes "/work/app/" and "/work/./app" equal; it
                // works on the text alone and follows no links.
                if (project.id == wanted || project.name == wanted
                    || (isPath && !project.path.isEmpty() && QDir::cleanPath(project.path) == QDir::cleanPath(wanted)))
                    matches.append(project.id);
            }
        }
        // Projects of all spaces were searched, so two with the same name give two matches and are
        // refused instead of the first being picked. No match ends here too.
        if (matches.size() != 1)
            return PanelToolResult::failed(QStringLiteral(
                "`target_project` must identify one existing Project. Use a unique project ID, name, or absolute path; the "
                "supplied target is unknown or ambiguous."));
        target = matches.first();
    }

    // Each request gets a fresh id in upper case without braces. The caller's panel and session go
    // along beside the target, which may be another project.
    request(ForkRequest{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), target, brief, call.placement, agent,
                        caller.panelId, callerSession(caller)});
    return PanelToolResult::ok(QStringLiteral("Asked the user to confirm a new ") + rawValue(agent)
                               + QStringLiteral(" panel for this tangent, in a ") + rawValue(call.placement)
                               + QStringLiteral(". They can edit the brief, project, and placement before it starts. ")
                               + notToldWhetherAccepted());
}

// Records where the calling agent says it works, but only after the directory has been placed
// among the project's worktrees. That placing runs in the background, so the answer goes through
// done, also for the failures found before it starts.
void PanelToolService::panelContext(const calls::PanelContext& call, const Caller& caller, Done done)
{
    if (!m_controller->hooks().onPanelContextReported)
        return done({PanelToolResult::failed(QStringLiteral("This Orlo build cannot record where a panel is working.")), {}});
    const std::optional<Project> project = m_controller->project(caller.projectId);
    if (!project)
        return done({PanelToolResult::failed(QStringLiteral("This panel's project no longer exists.")), {}});
    // Holds either a rejection or the canonical path. The rejection must be ruled out first, since
    // std::get throws when the other one is held.
    const auto canonical = PanelContextClaim::canonicalize(call.cwd);
    if (const auto* rejection = std::get_if<PanelContextClaim::Rejection>(&canonical))
        return done({PanelToolResult::failed(rejection->message), {}});
    const QString cwd = std::get<QString>(canonical);

    QPointer<PanelToolService> self(this);
    // The same lookup as for the list, with a single entry under the caller's id. The title is
    // copied into the callback because call is a reference that may be gone when it runs.
    locate(project->path, {{caller.panelId, cwd}}, [self, caller, cwd, title = call.title, done = std::move(done)](Locations located) {
        PanelToolController* controller = self->m_controller;
        if (!controller)
            return done({PanelToolResult::failed(QStringLiteral("Orlo is no longer running.")), {}});
        // Kept apart from the refusal below: here the worktrees could not be read and a second try
        // may work, while there the directory itself is not accepted.
        if (!located)
            return done({PanelToolResult::failed(QStringLiteral(
                             "Orlo could not read this project's worktrees just now, so nothing was recorded. Try again.")),
                         {}});
        const PanelLocation location = located->value(caller.panelId);
        // Comes before the title and the report, so a refused directory changes neither.
        if (!PanelContextClaim::isAttributable(location))
            return done({PanelToolResult::failed(PanelContextClaim::refusal()), {}});
        const std::optional<QString> shortTitle = PanelContextClaim::title(title);
        // Without a usable title the panel keeps the one it has.
        if (shortTitle)
            controller->setAgentTitle(*shortTitle, caller.panelId);
        const auto& report = controller->hooks().onPanelContextReported;
        // Checked a second time, because the hook can have been taken away while the worktrees
        // were being listed.
        if (!report)
            return done({PanelToolResult::failed(QStringLiteral("This Orlo build cannot record where a panel is working.")), {}});
        // Carries the time at which the location was settled, not the time of the call.
        report(PanelContextReport{caller.panelId, self->callerSession(caller), cwd, shortTitle, location, self->m_services.clock.now()});
        done({PanelToolResult::ok(PanelContextClaim::confirmation(location, cwd, shortTitle)), {}});
    });
}

} // namespace orlo
