#pragma once

#include <QString>
#include <QStringList>

namespace orlo::BrowserServerInstall {

// The browser-driving server's entry script inside a node_modules folder.
inline constexpr char entryScript[] = "@playwright/mcp/cli.js";

// The node_modules folders searched, in order: beside an installed copy,
// <prefix>/share/orlo/node_modules for <prefix>/bin/<program>; then the
// checkout a build tree was configured from (the folder the setup script
// installs into).
QStringList candidateFolders(const QString& applicationDir);

// The first candidate holding the entry script, or "" when none does (the
// agent then gets no working orlo-browser server).
QString scriptPath(const QString& applicationDir);
// The same for the running program.
QString scriptPath();

} // namespace orlo::BrowserServerInstall
