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

// The one tool an agent may call without the user's approval: filing its
// hand-off note. The agent is asked for it while its panel is hidden, where
// no approval could be answered; it writes nothing outside Orlo's own store.
QString unaskedTool();
// Claude Code's name for that tool, as its "--allowedTools" takes it.
QString claudeUnaskedTool();

// The "-c" overrides that declare the orlo-panels server to Codex: the
// bridge script panels.cjs in the panel's output directory, run by node (the
// script finds the server's address in panels.url beside it), and the unasked
// tool approved in advance.
QStringList codexOverrides(const QString& outputDir);

} // namespace PanelToolsHandoff

} // namespace orlo
