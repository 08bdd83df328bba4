#pragma once

#include "OrloCore/Review/ReviewTarget.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace orlo {

// The per-target state a review model keeps while pages hold the target: one
// entry per repository, branch and worktree, made on first use, counted by
// its holders and dropped by the release() of the last one. Entry needs a
// `target` and a `holders` member.
template <typename Entry>
class ReviewTargetEntries {
public:
    // The entry of the target, made (and passed to `made`) when it had none.
    Entry& entry(const ReviewTarget& target, const std::function<void(Entry&)>& made = {})
    {
        std::shared_ptr<Entry>& slot = m_entries[keyOf(target)];
        if (!slot) {
            slot = std::make_shared<Entry>();
            slot->target = target;
            if (made)
                made(*slot);
        }
        return *slot;
    }

    Entry* existing(const ReviewTarget& target) const
    {
        const auto it = m_entries.constFind(keyOf(target));
        return it == m_entries.cend() ? nullptr : it->get();
    }

    // Drops the entry when its last holder lets go, after `dropping` saw it.
    void release(const ReviewTarget& target, const std::function<void(Entry&)>& dropping = {})
    {
        Entry* e = existing(target);
        if (!e || --e->holders > 0)
            return;
        if (dropping)
            dropping(*e);
        m_entries.remove(keyOf(target));
    }

    // Every entry, for a change that reaches all targets of a branch.
    template <typename Visit>
    void forEach(Visit&& visit) const
    {
        for (const std::shared_ptr<Entry>& e : m_entries)
            visit(*e);
    }

private:
    static QString keyOf(const ReviewTarget& target)
    {
        return target.repoPath + QChar(0x1) + target.branch + QChar(0x1)
            + (target.worktreePath ? *target.worktreePath : QString(QChar(0x2)));
    }

    QHash<QString, std::shared_ptr<Entry>> m_entries;
};

} // namespace orlo
