#pragma once

#include <QString>

#include <optional>

namespace orlo {

// One worktree as "git worktree list --porcelain" lists it.
struct WorktreeEntry {
    QString path; // as git prints it
    std::optional<QString> branch; // without "refs/heads/"; none when detached or bare

    // The last path component.
    QString name() const
    {
        QString trimmed = path;
        while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
    }
    // The branch when there is one, else the folder name.
    QString displayName() const { return branch ? *branch : name(); }

    bool operator==(const WorktreeEntry&) const = default;
};

} // namespace orlo
