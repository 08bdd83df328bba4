/*
 * Lists where a session can move and words the message for one moved into a workstream. The caller
 * looks up the parent; the reader serves only to tell whether a brief is present, as its text is
 * not put in the message.
 */
#include "WorkstreamMoves.h"

namespace orlo {

QList<Project> WorkstreamMoves::targets(const Project& from, const Space& space)
{
    QList<Project> targets;
    for (const Project& project : space.projects) {
        if (project.id != from.id && project.path == from.path)
            targets.append(project);
    }
    return targets;
}

std::optional<QString> WorkstreamMoves::catchUpText(const Project& target, const std::optional<Project>& parent,
                                                    const BriefReader& brief)
{
    if (!target.parentProjectId || !parent)
        return std::nullopt;
    // The path is under the default root, whichever reader is passed in.
    const QString path = WorkstreamBrief::path(target.id);
    QString text = QStringLiteral("This session now belongs to the workstream \u201C%1\u201D of \u201C%2\u201D.").arg(target.name, parent->name);
    if (WorkstreamBrief::presentText(brief(path)))
        return text +
               QStringLiteral(" Call project_read_context to read its private brief before you continue (it is also at %1). ").arg(path) +
               WorkstreamBrief::notInRepositorySentence();
    return text + QStringLiteral(" It has no brief yet.");
}

} // namespace orlo
