#pragma once

#include "OrloCore/Agents/LoginFailureLedger.h"
#include "OrloCore/Foundation/Result.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace orlo {

// Reading and writing login-failures.json, and Codex's own record of when it
// last refreshed its credentials.
namespace LoginFailureFile {

// The ledger in the file; an empty ledger when the file is missing, unreadable
// or not a valid document (the file is left as it is).
LoginFailureLedger load(const QString& path);

// Replaces the file atomically. The folder must exist: it is not created.
Status save(const LoginFailureLedger& ledger, const QString& path);

// "last_refresh" of auth.json in configDir (default: ~/.codex), with or
// without a fraction of a second; no value when unreadable or malformed.
std::optional<QDateTime> codexLastRefresh(const std::optional<QString>& configDir);

} // namespace LoginFailureFile

} // namespace orlo
