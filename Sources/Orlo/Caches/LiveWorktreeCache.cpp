/*
 * Builds the new panel map aside and compares it with the stored one, so an update with equal
 * content, even in another order, emits nothing.
 */
#include "Orlo/Caches/LiveWorktreeCache.h"

namespace orlo {

LiveWorktreeCache::LiveWorktreeCache(QObject* parent)
    : QObject(parent)
{
}

void LiveWorktreeCache::update(const QList<LiveWorktree::WorktreePanel>& panels)
{
    QHash<QString, LiveWorktree::WorktreePanel> map;
    for (const LiveWorktree::WorktreePanel& panel : panels) {
        if (!map.contains(panel.panelId))
            map.insert(panel.panelId, panel);
    }
    if (map == m_byPanel)
        return;
    m_byPanel = std::move(map);
    emit changed();
}

} // namespace orlo
