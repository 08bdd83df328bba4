#include "ProjectFolderCheck.h"

#include <QDir>
#include <QFileInfo>

namespace orlo::ProjectFolderCheck {

std::optional<QString> refusal(const QString& path)
{
    const QFileInfo folder(path);
    if (path.isEmpty() || !folder.exists())
        return QStringLiteral("\u201c%1\u201d doesn't exist. Choose an existing folder.").arg(path);
    if (!folder.isDir())
        return QStringLiteral("\u201c%1\u201d is not a folder. Choose a project's folder.").arg(path);
    if (QDir(folder.canonicalFilePath()).isRoot())
        return QStringLiteral("The whole file system can't be a project. Choose a project's own folder.");
    return std::nullopt;
}

} // namespace orlo::ProjectFolderCheck
