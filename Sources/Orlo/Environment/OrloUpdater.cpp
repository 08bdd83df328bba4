/*
 * Stores the available version and signals only when it differs from the stored one.
 */
#include "Orlo/Environment/OrloUpdater.h"

namespace orlo {

void OrloUpdater::setAvailableUpdateVersion(const std::optional<QString>& version)
{
    if (m_available == version)
        return;
    m_available = version;
    emit availableUpdateVersionChanged();
}

} // namespace orlo
