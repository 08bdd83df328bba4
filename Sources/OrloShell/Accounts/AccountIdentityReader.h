#pragma once

#include "OrloCore/Agents/AgentID.h"

#include <QString>

#include <optional>

// Which account an agent configuration directory is signed in to, read from
// the agent's own account file. Only reads; never contacts a server, never
// checks a token's signature or expiry, never logs. Safe from any thread.
namespace orlo::AccountIdentityReader {

// configDir absent: the agent's home configuration.
std::optional<QString> email(AgentID agent, const std::optional<QString>& configDir);

// "oauthAccount"."emailAddress" of "<configDir or home>/.claude.json".
std::optional<QString> claudeEmail(const std::optional<QString>& configDir);

// The e-mail claim of "tokens"."id_token" in "<configDir or ~/.codex>/auth.json".
std::optional<QString> codexEmail(const std::optional<QString>& configDir);

// The "email" claim of a JSON Web Token's payload.
std::optional<QString> jwtEmailClaim(const QString& token);

} // namespace orlo::AccountIdentityReader
