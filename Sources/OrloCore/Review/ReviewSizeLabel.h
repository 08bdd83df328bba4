#pragma once

#include "OrloCore/Git/BranchDiffStat.h"

#include <QString>

namespace orlo::ReviewSizeLabel {

// "12 files, +240 −18" ("1 file" in the singular; the minus is U+2212).
QString text(const BranchDiffStat& stat);

} // namespace orlo::ReviewSizeLabel
