#pragma once

#include "OrloCore/Models/Project.h"
#include "OrloShell/Workspace/ProjectRouting.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// The answer of the next_list tool: the open Next items of the caller's project
// or workstream, each with the id that next_remove takes back. Works on the
// intent store's queue items (their id, text, repoPath, runPanelId, title and
// workstreamId).
namespace NextListDocument {

// Notes longer than this (characters) are cut.
constexpr qsizetype noteLimit = 280;

// The items of the project's repository whose workstream matches: the
// project's own id for a workstream, none for a top-level project. In order.
template <class Item>
QList<Item> scoped(const QList<Item>& items, const Project& project)
{
    const std::optional<QString> workstream = ProjectScope::workstreamId(project);
    QList<Item> kept;
    for (const Item& item : items) {
        if (item.repoPath == project.path && item.workstreamId == workstream)
            kept.append(item);
    }
    return kept;
}

// One item's block: its id, its headline, its note when it has one that
// differs from the headline, and where it runs.
QString block(const QString& id, const QString& text, const std::optional<QString>& title,
              const std::optional<QString>& runPanelId, const std::optional<QString>& callerPanelId);

// The header and the blocks, a blank line between consecutive parts.
QString render(const QStringList& blocks);

// The next_list text for items already scoped.
template <class Item>
QString render(const QList<Item>& items, const std::optional<QString>& callerPanelId)
{
    QStringList blocks;
    for (const Item& item : items)
        blocks.append(block(item.id, item.text, item.title, item.runPanelId, callerPanelId));
    return render(blocks);
}

} // namespace NextListDocument

} // namespace orlo
