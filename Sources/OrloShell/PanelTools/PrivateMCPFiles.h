#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Browser/BrowserDriveGrant.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Tools/PanelGrant.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orlo::PrivateMCPFiles {

// Writes one of an agent's private tool files: mode 0600 in a 0700 folder
// (created with its parents, tightened when it exists), through a temporary
// file renamed over the name, never following a link. A folder that is a
// symbolic link is refused and nothing is written.
Status write(const QByteArray& data, const QString& path);

// "<support dir>/browser/<agent panel id>": the folder of one agent panel's
// tool files.
QString outputDirectory(const QString& supportDir, const QString& agentPanelId);

// What one agent panel is granted.
struct AgentGrants {
    AgentID agent = AgentID::claudeCode;
    BrowserDriveGrant browser;
    std::optional<PanelGrant> panels; // none when the tool server is not running
};

// Writes the folder's files in order: playwright.json; panels.url and
// panels.cjs when there is a panel grant; orlo.mcp.json for every agent but
// Codex (which is given command-line overrides instead). When a write fails
// the folder is removed with whatever was written and the failure returned.
Status writeAgentFiles(const QString& outputDir, const AgentGrants& grants, const QString& browserServerScript);

} // namespace orlo::PrivateMCPFiles
