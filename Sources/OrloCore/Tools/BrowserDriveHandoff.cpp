/*
 * Builds the texts and argument lists that start the browser-driving server. Both ways of
 * declaring it share serverArgs, so the paths stay the same for each agent.
 */
#include "BrowserDriveHandoff.h"

#include "OrloCore/Tools/TomlText.h"

namespace orlo::BrowserDriveHandoff {

QString serverName() { return QStringLiteral("orlo-browser"); }

QString instructions()
{
    return QStringLiteral(
        "Your browser tools drive a Orlo browser panel. If they fail to connect, ask the user to arm a browser panel for this "
        "agent from that panel's toolbar (the pointer icon), then retry.");
}

QStringList serverArgs(const QString& serverScript, const QString& outputDir)
{
    return {serverScript, QStringLiteral("--config"), outputDir + QStringLiteral("/playwright.json"), QStringLiteral("--output-dir"), outputDir};
}

QStringList codexOverrides(const QString& serverScript, const QString& outputDir)
{
    // Each "-c" takes the entry after it. The keys spell out orlo-browser, so they must change
    // together with serverName().
    return {
        QStringLiteral("-c"),
        QStringLiteral("mcp_servers.orlo-browser.command=\"node\""),
        QStringLiteral("-c"),
        QStringLiteral("mcp_servers.orlo-browser.args=") + TomlText::stringArray(serverArgs(serverScript, outputDir)),
    };
}

} // namespace orlo::BrowserDriveHandoff
