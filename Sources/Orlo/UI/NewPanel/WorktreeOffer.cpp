/*
 * Picks a free branch name by counting upwards against a set of the existing names.
 */
#include "Orlo/UI/NewPanel/WorktreeOffer.h"

#include "OrloCore/Agents/AgentRegistry.h"

#include <QSet>

namespace orlo::WorktreeOffer {

QString suggestBranch(const QStringList& existingBranches, AgentID agent)
{
    const QSet<QString> taken(existingBranches.begin(), existingBranches.end());
    const QString prefix = AgentRegistry::descriptor(agent).binaryName + QLatin1Char('/');
    // With 1 and 3 taken, this returns 2.
    for (qint64 n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        if (!taken.contains(name))
            return name;
    }
}

} // namespace orlo::WorktreeOffer
