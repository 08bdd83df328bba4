/*
 * Supports adding a workstream: it finds the project already on a chosen folder, words the sheet
 * and the parent label, and prepares an empty brief file. briefFilePath() turns an id into a path
 * only when WorkstreamRemoval::briefDirectory accepts it. ensureBriefFile() makes no such check,
 * so its path should come from there.
 */
#include "OrloShell/Workspace/WorkstreamCreation.h"

#include "OrloCore/Foundation/PathComponents.h"
#include "OrloShell/Workspace/WorkstreamRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orlo::WorkstreamCreation {

std::optional<Project> offer(const QString& addingPath, const Space& space)
{
    // Paths are compared exactly as they stand, so "/a/b" and "/a/b/" do not match. Of several
    // matching top-level projects the first is offered.
    for (const Project& project : space.projects)
        if (project.path == addingPath && !project.isWorkstream())
            return project;
    return std::nullopt;
}

std::optional<QString> parentLabel(const Project& project, const QList<Project>& projects)
{
    if (!project.parentProjectId)
        return std::nullopt;
    for (const Project& candidate : projects)
        if (candidate.id == *project.parentProjectId)
            return QStringLiteral("in ") + candidate.name;
    return std::nullopt;
}

std::optional<QString> parentLabel(const Project& project, const Workspace& workspace)
{
    if (!project.parentProjectId)
        return std::nullopt;
    // The parent may be in another space than the project, so a space without it only moves the
    // search on.
    for (const Space& space : workspace.spaces) {
        if (std::optional<QString> label = parentLabel(project, space.projects))
            return label;
    }
    return std::nullopt;
}

SheetCopy sheetCopy(const QString& parentName, bool fromAddFolder)
{
    SheetCopy copy;
    if (fromAddFolder) {
        copy.title = parentName + QStringLiteral(" is already in this Space");
        copy.lead = QStringLiteral("Add a workstream of it instead: a separate card on the same folder, for one "
                                   "long-running piece of work.");
    } else {
        copy.title = QStringLiteral("New Workstream");
        copy.lead = QStringLiteral("A separate card on ") + parentName +
                    QStringLiteral("'s folder, for one long-running piece of work.");
    }
    // The notes are the same for both ways in; only title and lead depend on fromAddFolder.
    copy.notes = {
        QStringLiteral("Its own Next list, memory and history. ") + parentName +
            QStringLiteral(" and other workstreams don't see them."),
        QStringLiteral("A private brief every agent here reads when it starts, kept outside the repository. Write it "
                       "from the card's Files tab."),
        QStringLiteral("Agents still run in the same folder, so building and testing work as usual."),
    };
    return copy;
}

std::optional<QString> briefFilePath(const QString& workstreamId, const QString& root)
{
    // Uses the same folder check and file name as WorkstreamBrief::write(), so with the same root
    // both reach the same file.
    const std::optional<QString> folder = WorkstreamRemoval::briefDirectory(workstreamId, root);
    if (!folder)
        return std::nullopt;
    return *folder + QStringLiteral("/CLAUDE.md");
}

bool ensureBriefFile(const QString& path)
{
    // exists() follows links and is false for one whose target is missing, so isSymLink() is asked
    // as well. Such a link counts as present and nothing is created through it.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return true;
    if (!QDir().mkpath(PathComponents::deletingLast(path)))
        return false;
    QFile file(path);
    // NewOnly: a file that appeared meanwhile is left as it is.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || QFileInfo::exists(path);
}

} // namespace orlo::WorkstreamCreation
