/*
 * Runs its tests from the most basic to the most specific, so the user gets the message of the
 * first one that fails.
 */
#include "ProjectFolderCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace orlo::ProjectFolderCheck {

std::optional<QString> refusal(const QString& path)
{
    const QFileInfo folder(path);
    // QFileInfo follows links, so a dangling link counts as missing.
    if (path.isEmpty() || !folder.exists())
        return QStringLiteral("\u201c%1\u201d doesn't exist. Choose an existing folder.").arg(path);
    if (!folder.isDir())
        return QStringLiteral("\u201c%1\u201d is not a folder. Choose a project's folder.").arg(path);
    // The canonical path has links and ".." resolved, so a link to "/" is refused as well.
    if (QDir(folder.canonicalFilePath()).isRoot())
        return QStringLiteral("The whole file system can't be a project. Choose a project's own folder.");
    // Git, the changes and every shell started there need to list and
    // enter it.
    if (::access(QFile::encodeName(path).constData(), R_OK | X_OK) != 0)
        return QStringLiteral("You don't have permission to open \u201c%1\u201d (to list and enter it). "
                              "Choose a folder you can open, or change its permissions.")
            .arg(path);
    return std::nullopt;
}

} // namespace orlo::ProjectFolderCheck
