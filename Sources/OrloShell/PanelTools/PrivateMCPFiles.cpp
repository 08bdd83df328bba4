/*
 * Builds the contents of one agent's tool files in memory, then writes them one after another into
 * the agent's folder and stops at the first failure. The set depends on the grants: a panel grant
 * adds the bridge script and its URL, and the kind of agent decides on the JSON configuration.
 */
#include "PrivateMCPFiles.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Json.h"
#include "OrloCore/Tools/OrloMCPConfig.h"
#include "OrloCore/Tools/PanelsBridgeScript.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

namespace orlo::PrivateMCPFiles {

Status write(const QByteArray& data, const QString& path) { return files::writePrivateFile(path, data); }

QString outputDirectory(const QString& supportDir, const QString& agentPanelId)
{
    return supportDir + QStringLiteral("/browser/") + agentPanelId;
}

Status writeAgentFiles(const QString& outputDir, const AgentGrants& grants, const QString& browserServerScript)
{
    // A list and not a map, because the files are written in the order in which they are added.
    QList<std::pair<QString, QByteArray>> files;
    files.append({QStringLiteral("playwright.json"),
                  json::encodeCompact(QJsonObject{
                      {QStringLiteral("browser"), QJsonObject{{QStringLiteral("cdpEndpoint"), grants.browser.url()}}}})});
    if (grants.panels) {
        files.append({QStringLiteral("panels.url"), grants.panels->url().toUtf8()});
        files.append({QStringLiteral("panels.cjs"), PanelsBridgeScript::text()});
    }
    if (grants.agent != AgentID::codex) {
        files.append({QStringLiteral("orlo.mcp.json"),
                      OrloMCPConfig::claudeJSON(grants.browser, grants.panels, outputDir, browserServerScript).toUtf8()});
    }
    for (const auto& [name, data] : std::as_const(files)) {
        // When the third file fails, the two before it go as well, along with anything an earlier
        // run left in the folder.
        const Status status = write(data, outputDir + QLatin1Char('/') + name);
        if (!status) {
            // A link in the folder's place was refused before anything was
            // written; never walk into what it points at.
            if (!files::isSymbolicLink(outputDir))
                files::removeTreeNoFollow(outputDir);
            return status;
        }
    }
    return Status::success();
}

} // namespace orlo::PrivateMCPFiles
