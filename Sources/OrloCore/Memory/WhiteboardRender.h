#pragma once

#include "OrloCore/Intent/MemoryCardRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// The whiteboard: a short generated page listing the latest card of each
// thread of one repository, written to ".claude/orlo/STATE.md" when a panel
// starts so its agent sees what agents on other branches reported.
namespace WhiteboardRender {

// The page for the panel's repository and branch from the given card rows
// (rows of other repositories, compared exactly, are left out): the caller's
// branch first, each group newest first. Absent when no row is of the
// repository.
std::optional<QString> markdown(const QString& repoPath, const QString& branch, const QList<MemoryCardRecord>& cards,
                                const QDateTime& now);

// "<hours>h ago" up to 23 hours, then "<days>d ago"; a time after now is "0h ago".
QString age(const QDateTime& time, const QDateTime& now);

} // namespace WhiteboardRender

} // namespace orlo
