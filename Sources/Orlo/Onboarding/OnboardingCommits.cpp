/*
 * Writes the answers of the onboarding steps into the workspace and reads them back for the forms
 * and the preview. The steps are tied together by flow.committedSpaceId: BerthStep::commit sets it
 * when it creates a space, and ProjectStep finds its space through it, so a space has to be
 * committed or adopted before a project can be added. The id is looked up afresh on each call, so
 * a space that has since been removed counts as none.
 */
#include "OnboardingCommits.h"

#include "Orlo/Onboarding/OnboardingFlow.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Controller/SpaceCommit.h"
#include "OrloShell/Controller/WorkspaceController.h"

namespace orlo {

namespace {

// Null for no id as well as for an id that matches nothing. The pointer leads into the workspace's
// own list, so use it before that list changes.
const Space* spaceWithId(const WorkspaceController& workspace, const std::optional<QString>& id)
{
    if (!id)
        return nullptr;
    for (const Space& space : workspace.workspace().spaces)
        if (space.id == *id)
            return &space;
    return nullptr;
}

} // namespace

namespace BerthStep {

SpaceDraft defaults()
{
    SpaceDraft draft;
    draft.name = QStringLiteral("Personal");
    draft.icon = QStringLiteral("person");
    return draft;
}

SpaceDraft seed(const OnboardingFlow& flow, const WorkspaceController& workspace)
{
    if (const Space* space = spaceWithId(workspace, flow.committedSpaceId))
        return SpaceDraft::from(*space);
    return defaults();
}

bool canCommit(const SpaceDraft& draft)
{
    return !text::trimmedWhitespaceAndNewlines(draft.name).isEmpty();
}

QString commit(const SpaceDraft& draft, OnboardingFlow& flow, WorkspaceController& workspace)
{
    if (const Space* space = spaceWithId(workspace, flow.committedSpaceId)) {
        // Copied first, so the id stays usable whatever the update does to the list that space
        // points into.
        const QString id = space->id;
        SpaceCommit::update(draft, id, workspace);
        workspace.setActiveSpaceId(id);
        return id;
    }
    const Space created = SpaceCommit::create(draft, workspace);
    workspace.setActiveSpaceId(created.id);
    // Remembering the id makes a second commit, after going back, edit this space and not add
    // another. If the old space was gone, this replaces its id.
    flow.committedSpaceId = created.id;
    return created.id;
}

} // namespace BerthStep

namespace ProjectStep {

bool add(const QString& path, const OnboardingFlow& flow, WorkspaceController& workspace)
{
    const Space* space = spaceWithId(workspace, flow.committedSpaceId);
    if (!space)
        return false;
    // Paths are compared as exact text: "/a/b" and "/a/b/" count as two folders.
    for (const Project& project : space->projects)
        if (project.path == path)
            return false;
    return workspace.addProject(path, space->id).has_value();
}

QStringList existing(const OnboardingFlow& flow, const WorkspaceController& workspace)
{
    QStringList names;
    if (const Space* space = spaceWithId(workspace, flow.committedSpaceId))
        for (const Project& project : space->projects)
            names.append(project.name);
    return names;
}

} // namespace ProjectStep

WorkspacePreviewContent WorkspacePreviewContent::resolve(const std::optional<QString>& spaceName,
                                                         const std::optional<QString>& projectName)
{
    const auto trimmed = [](const std::optional<QString>& name) {
        return name ? text::trimmedWhitespaceAndNewlines(*name) : QString();
    };
    const QString space = trimmed(spaceName);
    const QString project = trimmed(projectName);
    // One missing name is enough to set the flag: " Work " with no project gives "Work", "orlo"
    // and true.
    return {space.isEmpty() ? fallbackSpace : space, project.isEmpty() ? fallbackProject : project,
            space.isEmpty() || project.isEmpty()};
}

WorkspacePreviewContent WorkspacePreviewContent::of(const WorkspaceController& workspace,
                                                    const std::optional<QString>& spaceId)
{
    const Space* space = spaceWithId(workspace, spaceId);
    if (!space)
        return resolve(std::nullopt, std::nullopt);
    // The check for an empty list has to come first, since first() needs an element.
    return resolve(space->name, space->projects.isEmpty() ? std::nullopt : std::optional(space->projects.first().name));
}

} // namespace orlo
