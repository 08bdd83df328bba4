/*
 * Turns a write grant into command-line arguments, choosing between a TOML permission profile and
 * a directory flag with an edit rule.
 */
#include "AgentDescriptor.h"

#include "OrloCore/Tools/TomlText.h"

namespace orlo {

QStringList HeadlessWriteGrant::arguments(const QString& folder) const
{
    if (const auto* profile = asPermissionProfile()) {
        const QString& name = profile->profileName;
        // The name enters the dotted key unquoted, so it must be a bare TOML key, such as
        // "orlo_reviewer".
        const QString prefix = QStringLiteral("permissions.") + name;
        return {profile->configFlag, QStringLiteral("default_permissions=") + TomlText::basicString(name),
                profile->configFlag, prefix + QStringLiteral(".extends=\":read-only\""),
                profile->configFlag,
                prefix + QStringLiteral(".filesystem={") + TomlText::basicString(folder) + QStringLiteral("=\"write\"}")};
    }
    const AddDirAndEditRule& grant = std::get<AddDirAndEditRule>(value);
    return {grant.dirFlag, folder, grant.ruleFlag, QStringLiteral("Edit(/") + folder + QStringLiteral("/**)")};
}

} // namespace orlo
