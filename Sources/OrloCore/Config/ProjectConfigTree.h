#pragma once

#include "OrloCore/Config/ProjectConfig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Reads a project's agent configuration files (the instruction files at its
// root, its ".claude" and "docs" folders and its workstream's brief) as an
// outline with sizes. Asks only the kind and size of each entry, never reads a
// file's contents except through preview(), and never reports a failure: what
// cannot be read is absent, empty or of size 0.
namespace orlo::ProjectConfigTree {

// Deepest level listed below a section's folder.
inline constexpr int maxDepth = 4;
// Largest previewable file; a file of exactly this size is previewable.
inline constexpr qint64 maxPreviewBytes = 524288;
inline const QStringList excludedNames = {QStringLiteral("worktrees"), QStringLiteral(".git"),
                                          QStringLiteral("node_modules"), QStringLiteral(".build")};
inline const QString workstreamBriefName = QStringLiteral("Workstream brief");

// The whole outline, read eagerly on the caller's thread.
ProjectConfig read(const QString& projectPath, const std::optional<QString>& workstreamBriefPath);

// A folder's listed entries (depth 1 for the entries of a section's folder):
// hidden and excluded names left out, links not followed (a link is a file of
// the link's own size), folders first, then by name as a file browser orders
// them (case-insensitive, digit runs by value). Empty beyond maxDepth.
QList<ConfigNode> children(const QString& folder, int depth);

// The contents of a file for its preview: only a regular file (links
// followed) of at most maxPreviewBytes, read to at most that many bytes even
// when it grows meanwhile; none for anything else (a folder, a device, a
// pipe, a larger file, an unreadable one).
std::optional<QByteArray> preview(const QString& path);

} // namespace orlo::ProjectConfigTree
