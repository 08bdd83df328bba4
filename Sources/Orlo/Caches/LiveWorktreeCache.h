#pragma once

#include "OrloShell/Git/LiveWorktree.h"

#include <QHash>
#include <QList>
#include <QObject>

namespace orlo {

// The worktree each agent panel works in right now, as the application last
// resolved it. `changed` fires only when an update really changes it, so the
// views that rebuild on it are not woken every five seconds for nothing.
class LiveWorktreeCache : public QObject {
    Q_OBJECT

public:
    explicit LiveWorktreeCache(QObject* parent = nullptr);

    // Replaces the map with one entry per panel (the first of a repeated panel).
    void update(const QList<LiveWorktree::WorktreePanel>& panels);
    const QHash<QString, LiveWorktree::WorktreePanel>& byPanel() const { return m_byPanel; }

signals:
    void changed();

private:
    QHash<QString, LiveWorktree::WorktreePanel> m_byPanel;
};

} // namespace orlo
