#include "WorkspaceLoad.h"

#include <QFileInfo>

namespace orlo {

std::optional<QString> WorkspaceLoad::bannerText() const
{
    if (notice) {
        switch (notice->kind) {
        case WorkspaceLoadNotice::Kind::unsupportedSchemaVersion:
            return QStringLiteral("This workspace was written by a newer version of Orlo (format %1). "
                                  "Opened read-only so it isn't overwritten.")
                .arg(notice->version);
        case WorkspaceLoadNotice::Kind::corruptFileBackedUp:
            return QStringLiteral("Your workspace file couldn't be read and was backed up to %1. Starting fresh.")
                .arg(QFileInfo(notice->path).fileName());
        }
    }
    if (isReadOnly)
        return QStringLiteral("Workspace is read-only; changes won't be saved.");
    return std::nullopt;
}

} // namespace orlo
