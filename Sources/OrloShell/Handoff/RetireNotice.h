#pragma once

#include "OrloShell/Git/WorktreeManager.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace orlo {

// A worktree the user is asked about before it is removed.
struct RetireQuestion {
    QUuid id;
    QString repoPath;
    QString branch;
    QString worktreePath;
    QStringList ignoredFiles;
    // Asked after a review was accepted (Accept, the home's Retire), not
    // offered by the notice of a close that kept the worktree.
    bool afterReview = false;
    bool operator==(const RetireQuestion&) const = default;
};

// The texts of retiring a worktree: the notice shown after it was to be
// retired (none when the worktree and its branch went as asked), the notice
// when panels still work in it, and the question before it is removed.
namespace RetireNotice {

struct Content {
    QString title;
    QString message;
    // The worktree was kept for files git ignores: the notice offers to
    // remove it, which asks this question first.
    std::optional<RetireQuestion> offersRemoval = std::nullopt;
    bool operator==(const Content&) const = default;
};

// A kept worktree names its files; one kept for ignored files alone offers
// the question for the same worktree.
std::optional<Content> notice(const RetireOutcome& outcome, const QString& branch,
                              const std::optional<RetireQuestion>& removal = std::nullopt);

// Kept for modified or untracked files, which the notice names.
Content keptChanged(const QString& branch, const QString& worktreePath, const QStringList& files);
// Kept for files git ignores, which the notice names, offering the removal.
Content keptIgnored(const RetireQuestion& removal);
// Kept because its folder could not be read.
Content keptUnread(const QString& branch, const QString& worktreePath, const QString& reason);

// The worktree is kept while panels work in it; the panels by name.
Content keptForPanels(const QString& branch, const QStringList& panels);

// How many files a notice or question names before it counts the rest.
inline constexpr qsizetype namedIgnoredFiles = 12;

// Its folder goes, and with it the files git ignores there.
Content question(const RetireQuestion& question);

} // namespace RetireNotice

} // namespace orlo
