#pragma once

#include "OrloCore/Intent/ReviewRecord.h"
#include "OrloCore/Review/BranchDiff.h"

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// How far the user has read a loaded diff. Only the user's own marks (author
// "human") count; a reviewing agent's coverage never does.
namespace ReviewProgress {

// stale: read while the branch stood at another commit.
enum class FileState { unseen, seen, stale };

struct Summary {
    qsizetype seen = 0;
    qsizetype total = 0;
    qsizetype stale = 0;
    qsizetype unseen() const { return total - seen - stale; }
    bool operator==(const Summary&) const = default;
};

// The first human record of the file's path decides: seen at the loaded
// commit (or with none loaded), else stale; no record: unseen.
FileState state(const DiffFile& file, const QList<FileReviewRecord>& records, const std::optional<QString>& currentSha);
Summary summary(const QList<DiffFile>& files, const QList<FileReviewRecord>& records,
                const std::optional<QString>& currentSha);
// "2 of these 5 files haven't been looked at, and 1 changed since you read
// them."; none when everything is read at the loaded commit.
std::optional<QString> disclosure(const Summary& summary);

} // namespace ReviewProgress

} // namespace orlo
