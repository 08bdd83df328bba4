/*
 * Turns the outcome of a load into text for the banner: bannerText picks the name to show and
 * sentence words it for the notice's kind. A notice comes before the plain read-only sentence,
 * which is left for a load that has no notice.
 */
#include "WorkspaceLoad.h"

#include <QFileInfo>

namespace orlo {

QString WorkspaceLoadNotice::sentence(const QString& fileName) const
{
    switch (kind) {
    case Kind::unsupportedSchemaVersion:
        return QStringLiteral("This workspace was written by a newer version of Orlo (format %1). "
                              "Opened read-only so it isn't overwritten.")
            .arg(version);
    case Kind::corruptFileBackedUp:
        return QStringLiteral("Your workspace file couldn't be read and was backed up to %1. Starting fresh.").arg(fileName);
    // Here arg applies to the last literal only, so a "%1" in a panel title stays as it is.
    case Kind::panelsLeftOut:
        return (panels.size() == 1 ? QStringLiteral("A panel of a kind this version of Orlo doesn't know was left out: ")
                                   : QStringLiteral("Panels of kinds this version of Orlo doesn't know were left out: "))
            + panels.join(QStringLiteral(", ")) + QStringLiteral(". Your workspace file was copied to %1.").arg(fileName);
    case Kind::unreadable:
        return QStringLiteral("Your workspace file \u201C%1\u201D couldn't be read (%2). Changes are not saved this run, "
                              "and the file is left as it is.")
            .arg(path, reason);
    }
    return {};
}

std::optional<QString> WorkspaceLoad::bannerText() const
{
    // The name passed for an unreadable file is its whole path; a copy at "/a/b.json" is named
    // "b.json".
    if (notice)
        return notice->sentence(notice->kind == WorkspaceLoadNotice::Kind::unreadable ? notice->path
                                                                                       : QFileInfo(notice->path).fileName());
    if (isReadOnly)
        return QStringLiteral("Workspace is read-only; changes won't be saved.");
    return std::nullopt;
}

} // namespace orlo
