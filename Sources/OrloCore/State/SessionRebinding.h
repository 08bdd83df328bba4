#pragma once

#include "OrloCore/Indexing/SessionRecord.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace orlo {

// Which session continues a panel's session once the agent has moved on to a
// new session id in the same project folder.
namespace SessionRebinding {

// The folder in which a panel's agent works: the bound session's working
// directory when known, else the panel's.
QString searchDirectory(const std::optional<SessionRecord>& bound, const QString& panelCwd);

// The id of the session that continues bound, or none: only when bound has
// ended, the newest live top-level candidate of the expected project folder
// that is newer than bound and belongs to no other panel and no companion run
// (the first in candidates among equal times).
std::optional<QString> successor(const std::optional<SessionRecord>& bound, const QList<SessionRecord>& candidates,
                                 const QSet<QString>& claimed, const QSet<QString>& companions,
                                 const std::optional<QString>& expectedProjectPath);

} // namespace SessionRebinding

} // namespace orlo
