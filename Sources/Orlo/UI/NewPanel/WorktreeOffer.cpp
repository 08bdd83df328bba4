#include "Orlo/UI/NewPanel/WorktreeOffer.h"

#include <QSet>

namespace orlo::WorktreeOffer {

QString suggestBranch(const QStringList& existingBranches)
{
    const QSet<QString> taken(existingBranches.begin(), existingBranches.end());
    for (qint64 n = 1;; ++n) {
        const QString name = QStringLiteral("claude/") + QString::number(n);
        if (!taken.contains(name))
            return name;
    }
}

} // namespace orlo::WorktreeOffer
