#include "AgentDescriptor.h"

namespace orlo {

QStringList HeadlessWriteGrant::arguments(const QString& folder) const
{
    const AddDirAndEditRule& grant = std::get<AddDirAndEditRule>(value);
    return {grant.dirFlag, folder, grant.ruleFlag, QStringLiteral("Edit(/") + folder + QStringLiteral("/**)")};
}

} // namespace orlo
