#pragma once

#include "OrloCore/Models/SpaceDraft.h"

namespace orlo {

class WorkspaceController;

// Writes a space draft into the workspace.
namespace SpaceCommit {
// Over the space as stored at this moment (found by id), so what agents or
// other windows added to it meanwhile stays; nothing when the id is gone.
void update(const SpaceDraft& draft, const QString& spaceId, WorkspaceController& workspace);
// Adds a space from the draft (the name trimmed) and writes the rest of the
// draft over it; the new space.
Space create(const SpaceDraft& draft, WorkspaceController& workspace);
} // namespace SpaceCommit

} // namespace orlo
