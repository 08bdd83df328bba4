#pragma once

#include "OrloCore/Models/Workspace.h"
#include "OrloShell/Workspace/ProjectRouting.h"

#include <QList>
#include <QString>

namespace orlo {

// Which memory cards the whiteboard of a panel shows. Works on the intent
// store's memory card records (their repoPath and workstreamId).
namespace WhiteboardScope {

// The project holding the panel: the first, spaces and projects in order.
const Project* projectHolding(const QString& panelId, const Workspace& workspace);

// The cards of the panel's project (its repository, and its own workstream or
// none for a top-level project); for a panel no project holds, the cards
// without a workstream from every repository. In the given order.
template <class Card>
QList<Card> cards(const QList<Card>& cards, const QString& panelId, const Workspace& workspace)
{
    const Project* project = projectHolding(panelId, workspace);
    QList<Card> kept;
    for (const Card& card : cards) {
        const bool matches = project
            ? card.repoPath == project->path && card.workstreamId == ProjectScope::workstreamId(*project)
            : !card.workstreamId.has_value();
        if (matches)
            kept.append(card);
    }
    return kept;
}

} // namespace WhiteboardScope

} // namespace orlo
