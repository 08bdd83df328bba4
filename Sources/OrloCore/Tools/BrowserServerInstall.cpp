/*
 * Finds the server's entry script by trying each candidate folder in order; the disk is looked at
 * anew on each call.
 */
#include "BrowserServerInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace orlo::BrowserServerInstall {

QStringList candidateFolders(const QString& applicationDir)
{
    // Resolves ".." in the text alone: /opt/x/bin gives /opt/x/share/orlo/node_modules.
    QStringList folders{QDir::cleanPath(applicationDir + QStringLiteral("/../share/orlo/node_modules"))};
#ifdef ORLO_SOURCE_NODE_MODULES
    folders.append(QStringLiteral(ORLO_SOURCE_NODE_MODULES));
#endif
    return folders;
}

QString scriptPath(const QString& applicationDir)
{
    for (const QString& folder : candidateFolders(applicationDir)) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(entryScript);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

// Needs a live QCoreApplication, without which Qt has no program folder to give.
QString scriptPath() { return scriptPath(QCoreApplication::applicationDirPath()); }

} // namespace orlo::BrowserServerInstall
