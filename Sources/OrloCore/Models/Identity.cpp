/*
 * Supplies the built-in home identity and words identity errors as sentences, putting the id into
 * every sentence except the read-only one.
 */
#include "Identity.h"

namespace orlo {

QString Identity::homeId()
{
    return QStringLiteral("home");
}

Identity Identity::home()
{
    return Identity{homeId(), QStringLiteral("Home"), std::nullopt};
}

QString IdentityError::description() const
{
    switch (kind) {
    case Kind::unknownIdentity:
        return QStringLiteral("There is no identity with the id %1.").arg(identityId);
    case Kind::identityInUse:
        return QStringLiteral("The identity %1 is still used by a space.").arg(identityId);
    case Kind::notProvisioned:
        return QStringLiteral("The identity %1 has no configuration directory for this agent yet.").arg(identityId);
    case Kind::workspaceReadOnly:
        return QStringLiteral("The workspace was opened read-only.");
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // about an unhandled kind.
    return {};
}

} // namespace orlo
