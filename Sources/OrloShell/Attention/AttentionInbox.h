#pragma once

#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Intent/ReviewRecord.h"
#include "OrloCore/Intent/ThreadNextRecord.h"
#include "OrloCore/Models/Space.h"
#include "OrloCore/Git/PRStatus.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace orlo {

// Builds the sorted attention inbox from one snapshot of facts. Pure.
namespace AttentionInbox {

// One agent session that carries an attention flag, or an agent panel whose
// screen shows a menu before its agent named a session (sessionId empty,
// panelId set).
struct FlaggedSession {
    QString sessionId;
    QString repoPath;
    std::optional<QString> branch;
    QString projectId;
    QString projectName;
    QDateTime since;
    bool isErrored = false;
    bool isQuestion = false;
    std::optional<QString> detail;
    std::optional<QString> panelId;
    // The panel's agent, by the name shown to the user.
    std::optional<QString> agentName;
    bool operator==(const FlaggedSession&) const = default;
};

// The git and workspace facts of one rebuild.
struct Facts {
    QList<Space> spaces;
    std::optional<QString> activeSpaceId;
    // Project id -> name.
    QHash<QString, QString> projectNames;
    // Repository -> local branches.
    QHash<QString, QSet<QString>> branchesByRepo;
    // Repository + U+0001 + workstream id (empty when none) -> branches a busy
    // agent panel works on.
    QHash<QString, QSet<QString>> liveAgentBranchesByRepo;
    // Repository -> branches already merged.
    QHash<QString, QSet<QString>> mergedBranchesByRepo;
    // Repository -> branch checked out in its own folder.
    QHash<QString, QString> currentBranchByRepo;
    // Repository -> branch -> pull request.
    QHash<QString, QHash<QString, PRStatus>> prStatusByRepo;
    bool operator==(const Facts&) const = default;
};

// Session rows, then review rows for handed-off work not yet reviewed, then
// rows for open pull requests with failing checks; sorted by urgency, then
// oldest first, then by id.
QList<InboxRow> rows(const QList<FlaggedSession>& sessions, const QList<ThreadNextRecord>& nexts,
                     const QList<ReviewRecord>& reviews, const Facts& facts);

} // namespace AttentionInbox

} // namespace orlo
