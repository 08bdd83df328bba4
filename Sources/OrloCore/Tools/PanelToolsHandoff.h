#pragma once

#include "OrloCore/Tools/PanelGrant.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace orlo {

// What an agent is handed about the panel-tools server.
namespace PanelToolsHandoff {

// "orlo-panels": the name under which both agents know the tool server.
QString serverName();

// The standing instruction text given to an agent that holds a panel-tools
// grant; built once.
const QString& instructions();

// {"type": "http", "url": the grant's address}: the server's entry in a
// Claude Code server configuration.
QJsonObject claudeServerEntry(const PanelGrant& grant);

// The four "-c" overrides that declare the orlo-panels server to Codex: the
// bridge script panels.cjs in the panel's output directory, run by node (the
// script finds the server's address in panels.url beside it).
QStringList codexOverrides(const QString& outputDir);

} // namespace PanelToolsHandoff

} // namespace orlo
