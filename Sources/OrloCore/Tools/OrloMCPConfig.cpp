/*
 * Builds the tool server configuration as one JSON object, with one entry for each grant that is
 * present.
 */
#include "OrloMCPConfig.h"

#include "OrloCore/Foundation/Json.h"
#include "OrloCore/Tools/BrowserDriveHandoff.h"
#include "OrloCore/Tools/PanelToolsHandoff.h"

#include <QJsonArray>
#include <QJsonObject>

namespace orlo::OrloMCPConfig {

QString claudeJSON(const std::optional<BrowserDriveGrant>& browser, const std::optional<PanelGrant>& panels,
                   const QString& outputDir, const QString& browserServerScript)
{
    QJsonObject servers;
    // The grant only decides whether the entry exists; its contents are not written. The script
    // path goes in unchecked, even when empty.
    if (browser) {
        servers.insert(BrowserDriveHandoff::serverName(),
                       QJsonObject{
                           {QStringLiteral("command"), QStringLiteral("node")},
                           {QStringLiteral("args"),
                            QJsonArray::fromStringList(BrowserDriveHandoff::serverArgs(browserServerScript, outputDir))},
                       });
    }
    if (panels)
        servers.insert(PanelToolsHandoff::serverName(), PanelToolsHandoff::claudeServerEntry(*panels));
    // The mcpServers member is written even when servers is empty.
    return QString::fromUtf8(json::encodePretty(QJsonObject{{QStringLiteral("mcpServers"), servers}}));
}

} // namespace orlo::OrloMCPConfig
