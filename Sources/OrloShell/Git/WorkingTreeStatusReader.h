#pragma once

#include "OrloCore/Git/WorkingTreeStatus.h"

#include <QString>

namespace orlo::WorkingTreeStatusReader {

// The staged and unstaged changes of a checkout ("status --porcelain=v2
// --untracked-files=all -z", so paths come as git holds them, never quoted);
// the empty status when git fails, a status with its `failure` when git
// printed a record that is not understood. Blocks until git exits.
WorkingTreeStatus read(const QString& repoPath);

} // namespace orlo::WorkingTreeStatusReader
