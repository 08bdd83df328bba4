/*
 * Turns spaces and live panel facts into a tree of blocks, cards and rows, and moves a highlight
 * through it. The build step makes the tree by value; the flat order of panel ids and the lookup
 * of a panel's place both walk it in the same nesting, and the selection step needs only that flat
 * order.
 */
#include "Orlo/Environment/SkyField.h"

#include <algorithm>

namespace orlo {

bool SkySpaceBlock::isQuiet() const
{
    return std::all_of(cards.cbegin(), cards.cend(), [](const SkyProjectCard& card) { return card.rows.isEmpty(); });
}

namespace SkyField {

QList<SkySpaceBlock> build(const QList<Space>& spaces, const Facts& facts)
{
    QList<SkySpaceBlock> blocks;
    blocks.reserve(spaces.size());
    for (const Space& space : spaces) {
        SkySpaceBlock block;
        block.spaceId = space.id;
        block.name = space.name;
        block.icon = space.icon;
        block.accentId = space.accent;
        if (const auto label = facts.identityLabels.constFind(space.id); label != facts.identityLabels.constEnd())
            block.identityLabel = *label;
        // Without an active space no block is marked.
        block.isActive = facts.activeSpaceId && *facts.activeSpaceId == space.id;
        block.cards.reserve(space.projects.size());
        for (const Project& project : space.projects) {
            SkyProjectCard card{project.id, project.name, {}};
            // A project without an entry in the live facts still gets its card, with no rows.
            const auto live = facts.live.constFind(project.id);
            if (live != facts.live.constEnd()) {
                card.rows.reserve(live->size());
                for (const LiveRow& row : *live) {
                    card.rows.append({row.panelId, project.id, row.label, row.forkCount,
                                      facts.agentSymbols.value(row.panelId, QStringLiteral("sparkle")),
                                      facts.attentionPanelIds.contains(row.panelId)});
                }
            }
            block.cards.append(std::move(card));
        }
        blocks.append(std::move(block));
    }
    return blocks;
}

QStringList order(const QList<SkySpaceBlock>& blocks)
{
    QStringList ids;
    for (const SkySpaceBlock& block : blocks)
        for (const SkyProjectCard& card : block.cards)
            for (const SkySessionRow& row : card.rows)
                ids.append(row.panelId);
    return ids;
}

std::optional<SkyLocation> locate(const QString& panelId, const QList<SkySpaceBlock>& blocks)
{
    for (const SkySpaceBlock& block : blocks)
        for (const SkyProjectCard& card : block.cards)
            for (const SkySessionRow& row : card.rows)
                if (row.panelId == panelId)
                    return SkyLocation{block.spaceId, card.projectId};
    return std::nullopt;
}

} // namespace SkyField

std::optional<QString> SkySelection::step(const std::optional<QString>& from, const QStringList& order, int by)
{
    if (order.isEmpty())
        return std::nullopt;
    // No starting panel and one that has left the order both give -1, and so start from an end.
    const qsizetype at = from ? order.indexOf(*from) : -1;
    if (at < 0)
        return by < 0 ? order.constLast() : order.constFirst();
    const qsizetype n = order.size();
    // The remainder of a negative number is negative in C++, so n is added and the remainder taken
    // again. With three panels, a step of -1 from 0 gives -1, then 2; a step of 1 from 2 gives 0.
    return order.at(((at + by) % n + n) % n);
}

} // namespace orlo
