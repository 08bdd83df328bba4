#pragma once

#include "OrloCore/Git/WorkingTreeStatus.h"

#include <QChar>
#include <QString>

#include <optional>

namespace orlo::WorkingTreeStatusParser {

// Reads the output of `git status --porcelain=v2 --untracked-files=all` (line-feed
// separated, not the NUL form). Headers ("#") and ignored files ("!") are
// passed over; a record it does not understand fails the whole read: the
// status then holds no entries and says which record it was (`failure`).
WorkingTreeStatus parse(const QString& porcelain);
// The same for `git status --porcelain=v2 -z`, whose paths come as git holds
// them (never C-quoted), the original path of a rename in a field of its own.
WorkingTreeStatus parseNul(const QString& porcelain);

// The kind for one status letter (X or Y): A added; M, T modified; D deleted;
// R renamed; C (a copy: its original stays as it was) added; anything else (such as "." for unchanged) gives no entry.
std::optional<ChangeKind> kind(QChar letter);

} // namespace orlo::WorkingTreeStatusParser
