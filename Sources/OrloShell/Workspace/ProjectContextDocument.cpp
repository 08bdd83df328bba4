/*
 * Builds the text that tells an agent where it works. render leaves at the first case that fits: a
 * plain project, a workstream without a brief, one whose brief is too large, and last the brief in
 * full. The file is reached only through the read callback.
 */
#include "ProjectContextDocument.h"

namespace orlo::ProjectContextDocument {

QString render(const Project& project, const std::optional<Project>& parent, const std::optional<QString>& briefPath,
               const BriefReader& read)
{
    // A workstream without a given parent is answered as a plain project too, since the heading
    // below needs the parent's name.
    if (!project.isWorkstream() || !parent)
        return QStringLiteral("You are working in the project \u201C%1\u201D. Orlo holds no extra instructions for it; "
                              "the repository's own instructions apply.")
            .arg(project.name);

    const QString head = QStringLiteral("You are working in the workstream \u201C%1\u201D of the project \u201C%2\u201D. "
                                        "It shares this repository with that project and its other workstreams; "
                                        "the repository's own instructions still apply.")
                             .arg(project.name, parent->name);
    const QString none = head + QStringLiteral("\n\nIt has no brief yet.");
    if (!briefPath)
        return none;
    const std::optional<QByteArray> data = read(*briefPath);
    if (!data)
        return none;
    // Counted in bytes before decoding: 262144 are still returned, 262145 give the path instead.
    if (data->size() > maxInlineBytes)
        return head + QStringLiteral("\n\nIts private brief is at %1; it is too large to return here.").arg(*briefPath) +
               QStringLiteral("\n\n") + WorkstreamBrief::notInRepositorySentence();
    const std::optional<QString> brief = WorkstreamBrief::presentText(data);
    if (!brief)
        return none;
    return head + QStringLiteral("\n\n") + *brief + QStringLiteral("\n\n") + WorkstreamBrief::notInRepositorySentence();
}

} // namespace orlo::ProjectContextDocument
