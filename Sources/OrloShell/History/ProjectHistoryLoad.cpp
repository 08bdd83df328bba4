/*
 * Collects what the history rows need from the session index and from the copied state, then has
 * rows() build them. The order matters: the sessions are first narrowed to those belonging to the
 * project, and only their ids are used to fetch messages and attention kinds.
 */
#include "OrloShell/History/ProjectHistoryLoad.h"

#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloShell/History/ProjectHistory.h"

namespace orlo::ProjectHistory {

QList<HistoryRow> load(const ProjectHistoryInputs& inputs)
{
    if (!inputs.index)
        return {};
    const QStringList paths = projectPaths(inputs.project, inputs.workspace, inputs.homeConfigDir);
    auto found = inputs.index->sessions(paths, QDateTime::currentDateTime());
    Inputs rowInputs;
    if (found) {
        const bool isWorkstream = inputs.project.parentProjectId.has_value();
        for (const SessionRecord& session : *found) {
            const auto assigned = inputs.sessionWorkstreams.constFind(session.id);
            // A session assigned to workstream W is listed by W alone; an unassigned one is listed
            // by a project without a parent and by no workstream.
            const bool belongs = isWorkstream
                ? assigned != inputs.sessionWorkstreams.constEnd() && *assigned == inputs.project.id
                : assigned == inputs.sessionWorkstreams.constEnd();
            if (belongs)
                rowInputs.sessions.append(session);
        }
    }
    QStringList ids;
    for (const SessionRecord& session : std::as_const(rowInputs.sessions))
        ids.append(session.id);
    if (!ids.isEmpty()) {
        if (auto candidates = inputs.index->earliestUserMessages(ids, 5))
            rowInputs.candidates = *candidates;
    }
    // Only the kinds of listed sessions are copied, while the live ids below go over whole, as
    // rows() looks them up by listed session anyway.
    for (const QString& id : std::as_const(ids)) {
        const auto kind = inputs.attentionKinds.constFind(id);
        if (kind != inputs.attentionKinds.constEnd())
            rowInputs.attentionKinds.insert(id, *kind);
    }
    // Only this project's panels count as open here.
    for (const Panel& panel : inputs.project.panels)
        if (panel.sessionId)
            rowInputs.openSessionIds.insert(*panel.sessionId);
    rowInputs.liveSessionIds = inputs.liveSessionIds;
    return rows(rowInputs, inputs.workspace, inputs.homeConfigDir, inputs.codexHomeConfigDir, inputs.identityRoot);
}

} // namespace orlo::ProjectHistory
