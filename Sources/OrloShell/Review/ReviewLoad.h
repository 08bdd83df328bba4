#pragma once

#include "OrloCore/Git/BranchDiffStat.h"
#include "OrloCore/Git/PRStatus.h"
#include "OrloCore/Review/BranchDiff.h"
#include "OrloCore/Review/DiffLayout.h"
#include "OrloCore/Review/ReviewBatch.h"
#include "OrloShell/Review/ReviewGitFacts.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace orlo {

// How a review is drawn: the review page renderer, injected so this layer
// never depends on the page layer.
struct ReviewPageRenderer {
    std::function<QString(const QList<DiffFile>& files, const QString& baseLabel, const QString& root, DiffLayout layout)> page;
    std::function<QString(const QString& baseLabel)> emptyPage;
    std::function<QString(const QString& message)> errorPage;
};

// One load of a review target, from choosing its batch to its rendered page.
// Runs git throughout: call it off the main thread.
namespace ReviewLoad {

// Lines kept per file and untracked files read with their content.
inline constexpr qint64 maxLinesPerFile = 2000;
inline constexpr qsizetype untrackedWithContent = 50;
// Untracked files read side by side.
inline constexpr int untrackedReaders = 6;

struct Input {
    ReviewTarget target;
    std::optional<PRStatus> pullRequest;
    std::optional<QString> watermark;
    bool wholeBatch = false;
    DiffLayout layout = DiffLayout::sideBySide;
};

struct Output {
    QString html;
    // The batch shown: the whole batch when the increment held nothing.
    ReviewBatch batch;
    QList<DiffFile> files;
    // None after a failure.
    std::optional<QString> loadedSha;
    std::optional<BranchDiffStat> batchSize;
    std::optional<BranchDiffStat> wholeBatchSize;
    // The diff could not be read; html is the error page.
    bool failed = false;
};

Output run(const Input& input, const ReviewGitFacts& git, const ReviewPageRenderer& renderer);

// The size of a list of files: lines added and removed, files (placeholders too).
BranchDiffStat size(const QList<DiffFile>& files);

} // namespace ReviewLoad

} // namespace orlo
