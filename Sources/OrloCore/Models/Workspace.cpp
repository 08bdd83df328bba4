/*
 * Resolves a space's identity, returning a copy or an error value, so callers must check which
 * alternative they hold.
 */
#include "Workspace.h"

namespace orlo {

std::variant<Identity, IdentityError> Workspace::identity(const Space& space) const
{
    if (!space.identityId || *space.identityId == Identity::homeId())
        return Identity::home();
    for (const Identity& identity : identities) {
        if (identity.id == *space.identityId)
            return identity;
    }
    return IdentityError::unknownIdentity(*space.identityId);
}

} // namespace orlo
