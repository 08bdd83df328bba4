/*
 * Applies a space draft through the workspace controller, either over a stored space or over one
 * it has just added.
 */
#include "OrloShell/Controller/SpaceCommit.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Controller/WorkspaceController.h"

namespace orlo {

void SpaceCommit::update(const SpaceDraft& draft, const QString& spaceId, WorkspaceController& workspace)
{
    for (const Space& space : workspace.workspace().spaces) {
        if (space.id == spaceId) {
            // Returning straight after this call avoids walking on through a list it may have
            // changed.
            workspace.updateSpace(draft.applied(space));
            return;
        }
    }
}

Space SpaceCommit::create(const SpaceDraft& draft, WorkspaceController& workspace)
{
    const Space added = workspace.addSpace(text::trimmedWhitespaceAndNewlines(draft.name), draft.icon, draft.identityId,
                                           draft.rootPath);
    // Applied over what addSpace() returned, so the new space's id is the one written back.
    const Space written = draft.applied(added);
    workspace.updateSpace(written);
    return written;
}

} // namespace orlo
