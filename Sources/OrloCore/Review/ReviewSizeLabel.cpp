/*
 * Words a diff's counts as one short line; only the file count has a singular, so an empty diff
 * reads "0 files, +0 −0".
 */
#include "OrloCore/Review/ReviewSizeLabel.h"

namespace orlo::ReviewSizeLabel {

QString text(const BranchDiffStat& stat)
{
    const QString files = stat.fileCount == 1 ? QStringLiteral("1 file")
                                              : QString::number(stat.fileCount) + QStringLiteral(" files");
    return files + QStringLiteral(", +") + QString::number(stat.added) + QStringLiteral(" \u2212")
        + QString::number(stat.removed);
}

} // namespace orlo::ReviewSizeLabel
