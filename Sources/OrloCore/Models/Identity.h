#pragma once

#include <QString>

#include <optional>

namespace orlo {

// An account under which a space runs its agents. The built-in identity "home"
// stands for the user's own agent configuration directories.
struct Identity {
    QString id{};
    QString name{};
    // The identity's Claude Code configuration directory (the other agents'
    // folders are derived from it); absent for the home identity.
    std::optional<QString> configDir{};

    bool operator==(const Identity&) const = default;

    // "home"
    static QString homeId();
    // The identity "home", named "Home", without a configuration directory.
    static Identity home();
};

// Why an identity cannot be used or changed.
struct IdentityError {
    enum class Kind {
        unknownIdentity, // an id names no identity
        identityInUse, // a space still uses the identity that was to be removed
        notProvisioned, // no configuration directory yet for the agent to start
        workspaceReadOnly, // the workspace was opened read-only
    };
    Kind kind = Kind::unknownIdentity;
    QString identityId{}; // empty for workspaceReadOnly

    bool operator==(const IdentityError&) const = default;

    static IdentityError unknownIdentity(const QString& id) { return {Kind::unknownIdentity, id}; }
    static IdentityError identityInUse(const QString& id) { return {Kind::identityInUse, id}; }
    static IdentityError notProvisioned(const QString& id) { return {Kind::notProvisioned, id}; }
    static IdentityError workspaceReadOnly() { return {Kind::workspaceReadOnly, {}}; }

    // A sentence fit to show or log.
    QString description() const;
};

} // namespace orlo
