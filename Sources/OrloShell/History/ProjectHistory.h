#pragma once

#include "OrloCore/Indexing/SessionRecord.h"
#include "OrloCore/Layout/HistoryRow.h"
#include "OrloCore/Models/Project.h"
#include "OrloCore/Models/Workspace.h"
#include "OrloCore/State/AttentionKind.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace orlo {

// The past sessions of a project, as rows of its history.
namespace ProjectHistory {

// The transcript folders of the project under every Claude Code project root
// of the workspace.
QStringList projectPaths(const Project& project, const Workspace& workspace, const QString& homeConfigDir);

struct Inputs {
    QList<SessionRecord> sessions;
    // Per session id, its earliest user messages.
    QHash<QString, QStringList> candidates;
    QSet<QString> openSessionIds;
    QSet<QString> liveSessionIds;
    QHash<QString, AttentionKind> attentionKinds;
};

// The sessions not open in a panel, newest first (stable), each titled,
// labelled with its account and worktree and given its status.
QList<HistoryRow> rows(const Inputs& inputs, const Workspace& workspace, const QString& homeConfigDir,
                       const QString& codexHomeConfigDir, const QString& identityRoot);

} // namespace ProjectHistory

} // namespace orlo
