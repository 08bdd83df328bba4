#pragma once

#include "OrloCore/Intent/MemoryCardRecord.h"
#include "OrloCore/Intent/ReviewRecord.h"
#include "OrloCore/Intent/ThreadBoardRow.h"
#include "OrloCore/Intent/ThreadNextRecord.h"
#include "OrloCore/Models/Space.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace orlo::ThreadBoard {

// What the rows need of the workspace and the repositories.
struct Facts {
    QList<Space> spaces;
    std::optional<QString> activeSpaceId;
    // Live-panel key (repository path, U+0001, workstream id or nothing) ->
    // branch -> the busy agent panel on it.
    QHash<QString, QHash<QString, QString>> livePanels;
    // The branches of each scanned repository.
    QHash<QString, QSet<QString>> branchesByRepo;
    // The branches checked out in each scanned repository's worktrees.
    QHash<QString, QSet<QString>> worktreeBranchesByRepo;
    bool operator==(const Facts&) const = default;
};

// One row per current next step, with its newest memory card applied when
// the card is not older, its review state, project, live panel, branch and
// worktree; newest first, equal times in the order of nexts.
QList<ThreadBoardRow> rows(const QList<ThreadNextRecord>& nexts, const QList<ReviewRecord>& reviews,
                           const QList<MemoryCardRecord>& cards, const Facts& facts);

} // namespace orlo::ThreadBoard
