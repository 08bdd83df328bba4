// Spaces, identities, projects, workstreams and moving panels between a
// project and its workstreams.

#include "OrloShell/Controller/WorkspaceController.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Launch/IdentityStore.h"
#include "OrloShell/Workspace/WorkstreamBrief.h"
#include "OrloShell/Workspace/WorkstreamMoves.h"
#include "OrloShell/Workspace/WorkstreamRemoval.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

namespace orlo {

namespace {

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString homeConfig(AgentID agent) { return QDir::homePath() + QLatin1Char('/') + AgentRegistry::descriptor(agent).configDirName; }

} // namespace

// ---------------------------------------------------------------- spaces

Space WorkspaceController::addSpace(const QString& name, const QString& icon, const std::optional<QString>& identityId,
                                    const std::optional<QString>& rootPath)
{
    // The space is in the list before it is made active, so its id can be found by whoever reacts.
    // Only the first space takes the active place, as one that is already active keeps it.
    Space space;
    space.id = newId();
    space.name = name;
    space.icon = icon;
    space.identityId = identityId;
    space.rootPath = rootPath;
    m_workspace.spaces.append(space);
    if (!m_activeSpaceId)
        setActiveSpaceId(space.id);
    documentChanged();
    return space;
}

// Offsets and destination both refer to the list before the move, and the moved spaces keep their
// order among themselves. Moving offset 0 of A B C D to 3 leaves B C D with one moved space before
// the destination, so A goes in at 3 - 1 = 2 and the result is B C A D.
void WorkspaceController::moveSpaces(const QList<int>& fromOffsets, int toOffset)
{
    QList<Space>& spaces = m_workspace.spaces;
    QList<Space> moving;
    QList<Space> rest;
    int before = 0; // moved spaces that stood before the destination
    for (int i = 0; i < spaces.size(); ++i) {
        // Walking the list instead of the offsets means that repeated offsets and offsets outside
        // the list have no effect.
        if (fromOffsets.contains(i)) {
            moving.append(spaces[i]);
            if (i < toOffset)
                ++before;
        } else {
            rest.append(spaces[i]);
        }
    }
    // A destination past the end lands at the end and a negative one at the start, so the insert
    // index is always valid.
    const int at = std::clamp(toOffset - before, 0, int(rest.size()));
    for (int i = 0; i < moving.size(); ++i)
        rest.insert(at + i, moving[i]);
    spaces = rest;
    documentChanged();
}

// Replaces the whole stored space with the one given, including its projects and panels, so the
// caller has to start from a current copy. An unknown id changes nothing.
void WorkspaceController::updateSpace(const Space& space)
{
    for (Space& stored : m_workspace.spaces) {
        if (stored.id != space.id)
            continue;
        // Kept aside because the assignment below overwrites it.
        const std::optional<QString> oldIdentity = stored.identityId;
        stored = space;
        // Access given to a browser panel was given under the old identity, so it ends when the
        // space changes to another one. Agent and shell panels are not touched here.
        if (oldIdentity != space.identityId) {
            for (const Project& project : space.projects)
                for (const Panel& panel : project.panels) {
                    if (panel.kind != PanelKind::browser)
                        continue;
                    disarmBrowserPanel(panel.id);
                    // remove returns how many entries it took out, so the channel is torn down
                    // only for a panel that had such a grant.
                    if (m_devToolsGrants.remove(panel.id) > 0)
                        tearDownChannel(panel.id);
                }
        }
        documentChanged();
        return;
    }
}

void WorkspaceController::renameSpace(const QString& spaceId, const QString& name)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(name);
    // A blank name is ignored and the old one stays. Otherwise the trimmed text is stored.
    if (trimmed.isEmpty())
        return;
    for (Space& space : m_workspace.spaces)
        if (space.id == spaceId) {
            space.name = trimmed;
            documentChanged();
            return;
        }
}

void WorkspaceController::setIcon(const QString& icon, const QString& spaceId)
{
    for (Space& space : m_workspace.spaces)
        if (space.id == spaceId) {
            space.icon = icon;
            documentChanged();
            return;
        }
}

// Returns false if the hook refuses one of the space's workstreams. The space and its panels then
// stay as they were. An unknown id counts as removed.
bool WorkspaceController::removeSpace(const QString& spaceId)
{
    // A copy, because closing panels changes the document while these loops run.
    QList<Project> projects;
    for (const Space& space : std::as_const(m_workspace.spaces))
        if (space.id == spaceId) {
            projects = space.projects;
            break;
        }
    // The hook is asked about the workstreams before the first panel is closed, since a closed
    // panel could not be brought back after a refusal.
    for (const Project& project : std::as_const(projects))
        if (project.isWorkstream() && onWorkstreamRemoved && !onWorkstreamRemoved(project.id))
            return false;
    for (const Project& project : std::as_const(projects))
        for (const Panel& panel : project.panels)
            closePanel(panel.id, true, SessionEndCause::panelClosed);
    m_workspace.spaces.removeIf([&](const Space& space) { return space.id == spaceId; });
    // Decided after the removal, so the first space left takes over, or none if the list is empty.
    if (m_activeSpaceId == spaceId)
        setActiveSpaceId(m_workspace.spaces.isEmpty() ? std::nullopt : std::optional(m_workspace.spaces.first().id));
    documentChanged();
    return true;
}

// ---------------------------------------------------------------- identities

QList<Identity> WorkspaceController::identities() const
{
    // The home identity is made on the spot and put in front of the stored ones.
    QList<Identity> all{Identity::home()};
    all += m_workspace.identities;
    return all;
}

std::variant<Identity, IdentityError> WorkspaceController::identityForSpace(const QString& spaceId) const
{
    for (const Space& space : m_workspace.spaces)
        if (space.id == spaceId)
            return m_workspace.identity(space);
    // A space that isn't found is treated as using the home identity, not as an error.
    return Identity::home();
}

std::variant<Identity, IdentityError> WorkspaceController::identityForProject(const QString& projectId) const
{
    if (const auto place = locate(projectId))
        return m_workspace.identity(m_workspace.spaces[place->first]);
    return Identity::home();
}

// The folder is made and seeded before the identity enters the document, so a failure on the way
// adds no identity that points at an unusable folder.
Result<Identity> WorkspaceController::addIdentity(const QString& name)
{
    if (m_isReadOnly)
        return Result<Identity>::failure(IdentityError::workspaceReadOnly().description());
    const QString root = m_services.identitiesRoot;
    const QString slug = IdentityStore::slug(name);
    // For a slug of work the names tried are work, work-2, work-3 and so on, each with its
    // claude-code folder inside.
    QString candidate = root + QLatin1Char('/') + slug + QStringLiteral("/claude-code");
    // exists() follows links and says no for one whose target is missing. The extra test keeps
    // such a name from being taken as free.
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = root + QLatin1Char('/') + slug + QLatin1Char('-') + QString::number(n) + QStringLiteral("/claude-code");
    if (!QDir().mkpath(candidate))
        return Result<Identity>::failure(QStringLiteral("Could not create %1").arg(candidate));
    const Status seeded = IdentityStore::repair(candidate, AgentID::claudeCode, homeConfig(AgentID::claudeCode));
    if (!seeded)
        return Result<Identity>::failure(seeded.reason());
    const Identity identity{newId(), name, candidate};
    m_workspace.identities.append(identity);
    documentChanged();
    return identity;
}

// Gives an existing identity a folder for one more agent and returns its path. The document isn't
// changed. Calling it again is allowed: mkpath accepts a folder that is already there, and repair
// runs on it once more.
Result<QString> WorkspaceController::provisionAgent(const QString& identityId, AgentID agent)
{
    if (m_isReadOnly)
        return Result<QString>::failure(IdentityError::workspaceReadOnly().description());
    for (const Identity& identity : std::as_const(m_workspace.identities)) {
        if (identity.id != identityId)
            continue;
        const auto folder = IdentityAgentDirs::identityDir(identity, m_services.identitiesRoot);
        // Leaving the loop leads to the same error as an unknown id: without a folder for the
        // identity there is no place to put the agent's.
        if (!folder)
            break;
        // Codex has its own subfolder, and any other agent value leads to claude-code.
        const QString dir = *folder + (agent == AgentID::codex ? QStringLiteral("/codex") : QStringLiteral("/claude-code"));
        if (!QDir().mkpath(dir))
            return Result<QString>::failure(QStringLiteral("Could not create %1").arg(dir));
        const Status seeded = IdentityStore::repair(dir, agent, homeConfig(agent));
        if (!seeded)
            return Result<QString>::failure(seeded.reason());
        return dir;
    }
    return Result<QString>::failure(IdentityError::notProvisioned(identityId).description());
}

// Goes through the agents in turn and stops at the first failure, so agents after it are not
// repaired. An identity that isn't stored counts as a success, as there is nothing to repair.
Status WorkspaceController::repairIdentity(const QString& identityId)
{
    for (const Identity& identity : std::as_const(m_workspace.identities)) {
        if (identity.id != identityId)
            continue;
        for (const AgentDescriptor& agent : AgentRegistry::all()) {
            // Orlo seeds only the folders it made, inside the identities' root.
            const auto dir = IdentityAgentDirs::configDir(identity, agent.id, m_services.identitiesRoot);
            if (!dir || !QFileInfo(*dir).isDir() || !IdentityAgentDirs::isInsideRoot(*dir, m_services.identitiesRoot))
                continue;
            const Status repaired = IdentityStore::repair(*dir, agent.id);
            if (!repaired)
                return repaired;
        }
        return Status::success();
    }
    return Status::success();
}

// An identity that a space still uses is refused, and one that isn't stored is reported as
// removed. In the remaining case the work goes on in finish, which may run later, after the
// browser's store has been removed.
void WorkspaceController::removeIdentity(const QString& identityId, std::function<void(std::optional<IdentityError>)> done)
{
    for (const Space& space : std::as_const(m_workspace.spaces))
        if (space.identityId == identityId) {
            done(IdentityError::identityInUse(identityId));
            return;
        }
    const bool stored = std::any_of(m_workspace.identities.begin(), m_workspace.identities.end(),
                                    [&](const Identity& identity) { return identity.id == identityId; });
    if (!stored) {
        done(std::nullopt);
        return;
    }
    QPointer<WorkspaceController> self(this);
    // finish holds the controller through a guarded pointer and everything else by value, since it
    // may be called after this method has returned.
    auto finish = [self, identityId, done](Status removed) {
        // A store that could not be removed is only reported on the console. The identity is
        // removed all the same, and done receives no error.
        if (!removed) {
            const QByteArray line = (QStringLiteral("Orlo: couldn't remove the cookie jar for identity ") + identityId
                                     + QStringLiteral(": ") + removed.reason())
                                        .toUtf8();
            std::fprintf(stderr, "%s\n", line.constData());
        }
        // With the controller gone there is no document left to change, but the caller still gets
        // its answer.
        if (!self) {
            done(std::nullopt);
            return;
        }
        // Done a second time because a page of this identity may have been opened while its store
        // was being removed.
        self->evictNavigatorControllers(identityId);
        // The agent folders are worked out from the stored identity, so they must be unseeded
        // before it is taken off the list below. Folders outside the identities' root are left
        // alone.
        for (const Identity& identity : std::as_const(self->m_workspace.identities)) {
            if (identity.id != identityId)
                continue;
            for (const AgentDescriptor& agent : AgentRegistry::all())
                if (const auto dir = IdentityAgentDirs::configDir(identity, agent.id, self->m_services.identitiesRoot);
                    dir && IdentityAgentDirs::isInsideRoot(*dir, self->m_services.identitiesRoot))
                    (void)IdentityStore::unseed(*dir, agent.id);
            break;
        }
        self->m_workspace.identities.removeIf([&](const Identity& identity) { return identity.id == identityId; });
        self->documentChanged();
        done(std::nullopt);
    };
    // The identity's pages go before its website data does.
    evictNavigatorControllers(identityId);
    // Without a browser hook there is no store to wait for, and finish runs at once.
    if (m_browser.removeStore)
        m_browser.removeStore(identityId, finish);
    else
        finish(Status::success());
}

// Drops the page controllers of one identity and notes their panels as revoked.
void WorkspaceController::evictNavigatorControllers(const QString& identityId)
{
    bool evicted = false;
    for (auto it = m_navigators.begin(); it != m_navigators.end();) {
        if (it.value() && it.value()->identityId() == identityId) {
            // The key is read before the erase, which makes the iterator invalid. erase returns
            // the next entry, so the loop steps forward itself only when nothing was erased.
            m_revokedBrowserPanelIds.insert(it.key());
            it = m_navigators.erase(it);
            evicted = true;
        } else {
            ++it;
        }
    }
    // The signals wait until the loop is over, because a receiver might change the map. They are
    // not sent when no controller belonged to the identity.
    if (evicted) {
        emit navigatorControllersChanged();
        emit revokedBrowserPanelIdsChanged();
    }
}

// ---------------------------------------------------------------- projects and workstreams

std::optional<Project> WorkspaceController::addProject(const QString& path, const QString& spaceId)
{
    for (Space& space : m_workspace.spaces) {
        if (space.id != spaceId)
            continue;
        Project project;
        project.id = newId();
        // The project is named after the last component of its path: /home/me/site becomes site.
        // Adding the same path twice gives two projects with ids of their own.
        project.name = PathComponents::last(path);
        project.path = path;
        space.projects.append(project);
        documentChanged();
        return project;
    }
    return std::nullopt;
}

std::optional<Project> WorkspaceController::addWorkstream(const QString& name, const QString& parentProjectId)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(name);
    const auto place = locate(parentProjectId);
    if (trimmed.isEmpty() || !place)
        return std::nullopt;
    Space& space = m_workspace.spaces[place->first];
    // A copy, because appending to the space's projects below may move the list's elements and
    // leave a reference to the parent invalid.
    const Project parentProject = space.projects[place->second];
    // Workstreams go one level deep: a workstream can't be the parent of another.
    if (parentProject.isWorkstream())
        return std::nullopt;
    Project workstream;
    workstream.id = newId();
    workstream.name = trimmed;
    // The workstream works in its parent's folder. What ties the two together is the parent's id.
    workstream.path = parentProject.path;
    workstream.parentProjectId = parentProject.id;
    space.projects.append(workstream);
    documentChanged();
    return workstream;
}

QList<Project> WorkspaceController::workstreams(const QString& parentProjectId) const
{
    QList<Project> found;
    for (const Space& space : m_workspace.spaces)
        for (const Project& project : space.projects)
            if (project.parentProjectId == parentProjectId)
                found.append(project);
    return found;
}

// Gives what a launch tells its agent about the workstream: its name, the parent's name and the
// path of the brief. It is empty for an ordinary project and for a workstream whose parent can't
// be found.
std::optional<WorkstreamLaunch> WorkspaceController::workstreamLaunch(const QString& projectId) const
{
    const auto workstream = project(projectId);
    if (!workstream || !workstream->isWorkstream())
        return std::nullopt;
    const auto parentProject = parent(projectId);
    if (!parentProject)
        return std::nullopt;
    return WorkstreamLaunch{workstream->name, parentProject->name, WorkstreamBrief::path(workstream->id, m_services.briefRoot)};
}

void WorkspaceController::renameProject(const QString& projectId, const QString& name)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(name);
    const auto place = locate(projectId);
    if (trimmed.isEmpty() || !place)
        return;
    m_workspace.spaces[place->first].projects[place->second].name = trimmed;
    documentChanged();
}

void WorkspaceController::renamePanel(const QString& panelId, const QString& name)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(name);
    Panel* found = trimmed.isEmpty() ? nullptr : findPanel(panelId);
    if (!found)
        return;
    // Kept apart from title, which setTitle overwrites whenever the terminal reports a new one, so
    // the name the user chose survives.
    found->customTitle = trimmed;
    documentChanged();
}

// Moves a project within its own space only: a target in another space isn't found, and nothing
// happens.
void WorkspaceController::moveProject(const QString& projectId, const QString& targetId, bool placeBefore)
{
    if (projectId == targetId)
        return;
    const auto place = locate(projectId);
    if (!place)
        return;
    QList<Project>& projects = m_workspace.spaces[place->first].projects;
    // The move is tried on a copy, and the target is searched for after the project was taken out,
    // so its index needs no correction. To put A after C in A B C, the copy is B C with the target
    // at 1, and inserting at 2 gives B C A.
    QList<Project> shortened = projects;
    const Project moving = shortened.takeAt(place->second);
    qsizetype target = -1;
    for (qsizetype i = 0; i < shortened.size(); ++i)
        if (shortened[i].id == targetId)
            target = i;
    if (target < 0)
        return;
    shortened.insert(placeBefore ? target : target + 1, moving);
    // Dropping a project where it already stands gives the same order, for example A before B in A
    // B. The document is then left unchanged.
    bool same = true;
    for (qsizetype i = 0; i < projects.size(); ++i)
        same = same && projects[i].id == shortened[i].id;
    if (same)
        return;
    projects = shortened;
    documentChanged();
}

// Removes a project together with the workstreams that go with it. Returns false if the hook
// refuses, in which case nothing in the document has been changed here. An unknown id counts as
// already removed.
bool WorkspaceController::removeProject(const QString& projectId)
{
    // A flat copy of the projects of all spaces. Parent and children are worked out from it before
    // the document is touched.
    QList<Project> all;
    for (const Space& space : std::as_const(m_workspace.spaces))
        all += space.projects;
    const auto found = std::find_if(all.begin(), all.end(), [&](const Project& project) { return project.id == projectId; });
    if (found == all.end())
        return true;
    const Project removing = *found;
    const bool returnsToParent = WorkstreamRemoval::returnsToParent(removing, all);
    const QList<Project> children = WorkstreamRemoval::workstreamsRemoved(removing, all);
    // Removing a workstream asks about that one alone, and removing a project asks about each
    // workstream that goes with it.
    const QList<Project> announced = removing.isWorkstream() ? QList<Project>{removing} : children;
    for (const Project& workstream : announced)
        if (onWorkstreamRemoved && !onWorkstreamRemoved(workstream.id))
            return false;

    // The panels of such a workstream are handed to its parent instead of being closed, and their
    // programs keep running.
    if (removing.isWorkstream() && returnsToParent) {
        const auto from = locate(removing.id);
        const auto to = locate(*removing.parentProjectId);
        if (from && to) {
            Project& workstream = m_workspace.spaces[from->first].projects[from->second];
            Project& parentProject = m_workspace.spaces[to->first].projects[to->second];
            parentProject.panels += workstream.panels;
            // The workstream's active panel becomes the parent's. If it had none, the parent keeps
            // its own choice.
            if (workstream.activePanelId)
                parentProject.activePanelId = workstream.activePanelId;
            // Without this the loop below would collect the same panel ids from the workstream and
            // close the panels that were just handed over.
            workstream.panels.clear();
        }
    }
    QSet<QString> removed{removing.id};
    for (const Project& child : children)
        removed.insert(child.id);
    for (qsizetype s = 0; s < m_workspace.spaces.size(); ++s) {
        // The ids are gathered first and the panels closed afterwards, because closing changes the
        // very lists that are being walked.
        QStringList closing;
        for (const Project& project : std::as_const(m_workspace.spaces[s].projects))
            if (removed.contains(project.id))
                for (const Panel& panel : project.panels)
                    closing.append(panel.id);
        for (const QString& panelId : std::as_const(closing))
            closePanel(panelId, true, SessionEndCause::panelClosed);
        // The projects go last, as their panels have to be in the document for closePanel to find
        // them.
        m_workspace.spaces[s].projects.removeIf([&](const Project& project) { return removed.contains(project.id); });
    }
    documentChanged();
    return true;
}

// A path that leads to a file instead of a folder counts as missing too.
bool WorkspaceController::isMissing(const Project& project) { return !QFileInfo(project.path).isDir(); }

// ---------------------------------------------------------------- moving panels and sessions

QList<Project> WorkspaceController::moveTargets(const QString& projectId) const
{
    const auto place = locate(projectId);
    if (!place)
        return {};
    const Space& space = m_workspace.spaces[place->first];
    return WorkstreamMoves::targets(space.projects[place->second], space);
}

// Moves a panel with its running terminal. Everything that can refuse comes before the first
// change: the panel, the target and the session hook. On false the panel is where it was.
bool WorkspaceController::movePanel(const QString& panelId, const QString& targetProjectId)
{
    const auto place = locatePanel(panelId);
    if (!place)
        return false;
    Project& source = m_workspace.spaces[place->spaceIndex].projects[place->projectIndex];
    // The list holds copies of the projects. It serves to check that the move is allowed, and the
    // project to change is looked up by id further down.
    const QList<Project> targets = moveTargets(source.id);
    const auto target = std::find_if(targets.begin(), targets.end(), [&](const Project& project) { return project.id == targetProjectId; });
    if (target == targets.end())
        return false;
    const qsizetype index = std::distance(source.panels.begin(), std::find_if(source.panels.begin(), source.panels.end(),
                                                                                [&](const Panel& panel) { return panel.id == panelId; }));
    if (index >= source.panels.size())
        return false;
    const Panel moving = source.panels[index];
    // The hook receives the workstream's id, or nothing when the panel goes to the main project.
    const std::optional<QString> workstreamId = target->isWorkstream() ? std::optional(target->id) : std::nullopt;
    if (moving.sessionId && onSessionMoved && !onSessionMoved(*moving.sessionId, workstreamId))
        return false;

    source.panels.removeAt(index);
    const bool wasActive = source.activePanelId == panelId;
    // The source falls back to its first remaining panel, or to none. The moved panel becomes
    // active in its new project only if it was active before, otherwise the choice there stays.
    if (wasActive)
        source.activePanelId = source.panels.isEmpty() ? std::nullopt : std::optional(source.panels.first().id);
    const auto targetPlace = locate(targetProjectId);
    Project& destination = m_workspace.spaces[targetPlace->first].projects[targetPlace->second];
    if (wasActive)
        destination.activePanelId = panelId;
    destination.panels.append(moving);
    documentChanged();

    if (moving.kind == PanelKind::agent) {
        // An agent that lands in another context is told about it by text typed into its terminal,
        // if there is any to give. A shell is left alone, since the text would be run as a
        // command.
        const Project landed = destination;
        if (const auto text = WorkstreamMoves::catchUpText(landed, parent(landed.id),
                                                           [](const QString& path) { return WorkstreamBrief::readFile(path); }))
            typeAndSubmit(panelId, *text);
    }
    return true;
}

// Moves a session by its id. If a panel still holds it, the panel is moved and sourceProjectId
// plays no part. Otherwise no panel changes, and the move consists of telling the hook where the
// session belongs now.
bool WorkspaceController::moveClosedSession(const QString& sessionId, const QString& sourceProjectId, const QString& targetProjectId)
{
    for (const Space& space : std::as_const(m_workspace.spaces))
        for (const Project& project : space.projects)
            for (const Panel& panel : project.panels)
                if (panel.sessionId == sessionId)
                    return movePanel(panel.id, targetProjectId);
    const QList<Project> targets = moveTargets(sourceProjectId);
    const auto target = std::find_if(targets.begin(), targets.end(), [&](const Project& project) { return project.id == targetProjectId; });
    if (target == targets.end())
        return false;
    // With no hook set, nobody can refuse, and the move counts as done once the target has proved
    // valid.
    if (!onSessionMoved)
        return true;
    return onSessionMoved(sessionId, target->isWorkstream() ? std::optional(target->id) : std::nullopt);
}

} // namespace orlo
