#pragma once

#include <QString>
#include <QStringList>

namespace orlo {

// What an agent needs to start the browser-driving tool server against its
// drive grant. The server is the copy installed with the application (pinned
// by its lockfile) and is run by node from that install; nothing is fetched
// when an agent starts.
namespace BrowserDriveHandoff {

// "orlo-browser": the name under which agents know the browser-driving server.
QString serverName();

// The instruction text for an agent that holds a drive grant and no
// panel-tools grant.
QString instructions();

// The arguments that follow node: the installed server's entry script, then
// "--config", outputDir + "/playwright.json", "--output-dir", outputDir. The
// grant itself does not appear: the server finds its endpoint in the file.
QStringList serverArgs(const QString& serverScript, const QString& outputDir);

// The four "-c" overrides that declare the orlo-browser server to Codex.
QStringList codexOverrides(const QString& serverScript, const QString& outputDir);

} // namespace BrowserDriveHandoff

} // namespace orlo
