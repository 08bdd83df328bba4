#pragma once

#include "OrloCore/Browser/BrowserDriveGrant.h"
#include "OrloCore/Tools/PanelGrant.h"

#include <QString>

#include <optional>

namespace orlo::OrloMCPConfig {

// The text of orlo.mcp.json, the tool servers Claude Code is told about:
// "orlo-browser" run by node from the installed browser-driving server when
// there is a drive grant, "orlo-panels" over HTTP when there is a panel
// grant. Pretty-printed with sorted keys; {"mcpServers": {}} with neither.
QString claudeJSON(const std::optional<BrowserDriveGrant>& browser, const std::optional<PanelGrant>& panels,
                   const QString& outputDir, const QString& browserServerScript);

} // namespace orlo::OrloMCPConfig
