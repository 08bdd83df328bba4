#pragma once

#include "OrloCore/Models/Identity.h"
#include "OrloCore/Models/Space.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace orlo {

// The user's whole arrangement of work: spaces of projects of panels, and the
// identities the spaces can run their agents under. A plain value; its owner
// keeps the invariants (unique ids, an active space that exists).
struct Workspace {
    static constexpr qint64 currentSchemaVersion = 2;

    qint64 schemaVersion = currentSchemaVersion;
    QList<Space> spaces{};
    std::optional<QString> activeSpaceId{};
    // The identities the user added; the built-in home identity is not listed.
    QList<Identity> identities{};

    bool operator==(const Workspace&) const = default;

    // Schema version 2, no spaces, no active space, no identities.
    static Workspace empty() { return Workspace{}; }

    // The identity the space runs under: home when the space names none or
    // "home" (a listed identity with the id "home" is never answered), else the
    // first listed identity with the space's id, else unknownIdentity.
    std::variant<Identity, IdentityError> identity(const Space& space) const;
};

} // namespace orlo
