#pragma once

#include "OrloCore/Models/Workspace.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace orlo::WorkstreamCreation {

// The texts of the new-workstream sheet.
struct SheetCopy {
    QString title;
    QString lead;
    QStringList notes;
    bool operator==(const SheetCopy&) const = default;
};

// The project of the space already on exactly this path (a workstream never
// counts): adding its folder again becomes the offer of a workstream of it.
std::optional<Project> offer(const QString& addingPath, const Space& space);

// "in <parent's name>" for a workstream whose parent is among the projects;
// none for a project that is not a workstream or whose parent is gone.
std::optional<QString> parentLabel(const Project& project, const QList<Project>& projects);
// The same over every project of every space, in order.
std::optional<QString> parentLabel(const Project& project, const Workspace& workspace);

SheetCopy sheetCopy(const QString& parentName, bool fromAddFolder);

// The brief file of a workstream, only for an id that is one plain folder
// name under the root; none otherwise, so no folder is made from it.
std::optional<QString> briefFilePath(const QString& workstreamId, const QString& root);

// Makes an empty file at path, with its missing folders, unless something is
// there already (never truncated). False on any failure; nothing is logged.
bool ensureBriefFile(const QString& path);

} // namespace orlo::WorkstreamCreation
