#pragma once

#include "OrloCore/Layout/HistoryRow.h"
#include "OrloCore/Models/Project.h"
#include "OrloCore/Models/Workspace.h"
#include "OrloCore/State/AttentionKind.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

namespace orlo {

class SessionIndex;

// What the project page's History tab is read from: copies of the main
// thread's state, so the read runs on a worker.
struct ProjectHistoryInputs {
    Project project;
    Workspace workspace;
    std::shared_ptr<SessionIndex> index;
    // Session id to the workstream project it was assigned to.
    QHash<QString, QString> sessionWorkstreams;
    QSet<QString> liveSessionIds;
    QHash<QString, AttentionKind> attentionKinds;
    QString homeConfigDir; // Claude Code's
    QString codexHomeConfigDir;
    QString identityRoot;
};

namespace ProjectHistory {

// The project's past sessions not open in its panels, newest first: a
// workstream lists the sessions assigned to it, any other project those
// assigned to no workstream. A failing query gives no sessions (or no title
// candidates); nothing is reported. Blocks on the index.
QList<HistoryRow> load(const ProjectHistoryInputs& inputs);

} // namespace ProjectHistory

} // namespace orlo
