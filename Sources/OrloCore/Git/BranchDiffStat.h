#pragma once

#include <QtGlobal>

namespace orlo {

// The size of a diff: lines added, lines removed and files changed.
struct BranchDiffStat {
    qint64 added = 0;
    qint64 removed = 0;
    qint64 fileCount = 0;
    bool operator==(const BranchDiffStat&) const = default;
};

} // namespace orlo
