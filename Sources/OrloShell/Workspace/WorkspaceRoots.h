#pragma once

#include "OrloCore/Models/Workspace.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace orlo {

// Where the agents keep their home configuration, and which configuration
// directories hold the transcripts of all identities.
namespace WorkspaceRoots {

// ORLO_HOME_CONFIG_DIR when set and not empty, else home + "/.claude".
QString homeClaudeConfigDir(const QMap<QString, QString>& environment, const QString& home);
// ORLO_HOME_CODEX_DIR when set and not empty, else home + "/.codex".
QString homeCodexConfigDir(const QMap<QString, QString>& environment, const QString& home);

// The "projects" folders of the Claude home directory and of every identity,
// without duplicates, sorted.
QStringList projectRoots(const Workspace& workspace, const QString& homeConfigDir);

// The Codex home directory and the Codex directories of the identities that
// live under identityRoot and have a "sessions" folder, without duplicates,
// sorted. exists answers whether something is at a path.
QStringList codexConfigDirs(const Workspace& workspace, const QString& homeConfigDir, const QString& identityRoot,
                            const std::function<bool(const QString&)>& exists);
// The same, asking the file system.
QStringList codexConfigDirs(const Workspace& workspace, const QString& homeConfigDir, const QString& identityRoot);

} // namespace WorkspaceRoots

} // namespace orlo
