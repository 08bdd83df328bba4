#include "AgentDescriptor.h"

namespace orlo {

QStringList HeadlessWriteGrant::arguments(const QString& folder) const
{
    if (const auto* sandbox = asSandboxWithDir())
        return {sandbox->sandboxFlag, sandbox->sandboxMode, sandbox->dirFlag, folder};
    const AddDirAndEditRule& grant = std::get<AddDirAndEditRule>(value);
    return {grant.dirFlag, folder, grant.ruleFlag, QStringLiteral("Edit(/") + folder + QStringLiteral("/**)")};
}

} // namespace orlo
