#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloShell/Git/WorktreeEntry.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace orlo {

// The branches and worktrees of one repository.
struct RepoBranchFacts {
    QSet<QString> branches; // local branch names
    QSet<QString> mergedBranches; // local branches merged into the checked-out commit
    std::optional<QString> currentBranch;
    QList<WorktreeEntry> worktrees; // in git's order
    bool operator==(const RepoBranchFacts&) const = default;
};

// The state of one worktree.
struct WorktreeStatus {
    QString branch;
    bool isDirty = false; // any change or untracked file
    qint64 aheadCount = 0; // commits ahead of the upstream; 0 when unknown
    bool operator==(const WorktreeStatus&) const = default;
};

// Why a worktree could not be created. Carries no message of its own: callers
// word what they show.
struct WorktreeError {
    enum class Kind {
        notAGitRepo, // text: the repository path given
        invalidBranch, // text: the branch name as given
        gitFailed, // text: git's whole output
    };
    Kind kind = Kind::gitFailed;
    QString text;
    bool operator==(const WorktreeError&) const = default;
};

// What a worktree's folder holds besides its commits, as Orlo reads it
// whatever the user's git settings: each path as git names it relative to the
// folder, a folder git ignores as a whole ending in "/".
struct WorktreeContents {
    QStringList changed; // modified, staged, deleted or untracked
    QStringList ignored; // files and folders git ignores
    bool isEmpty() const { return changed.isEmpty() && ignored.isEmpty(); }
    bool operator==(const WorktreeContents&) const = default;
};

// What retiring a worktree did.
struct RetireOutcome {
    enum class Kind {
        failed, // message: git's whole output, or why the folder could not be read
        removed,
        removedKeptBranch,
        keptDirty, // files: its modified and untracked files
        keptIgnored, // files: ignored files the removal was not told it may take
        noWorktree, // for callers that found no worktree to retire
    };
    Kind kind = Kind::failed;
    QString message;
    QStringList files = {};

    // "failed(<message>)", "removed", "removedKeptBranch", "keptDirty",
    // "keptIgnored" or "noWorktree".
    QString description() const;
    bool operator==(const RetireOutcome&) const = default;
};

// Creates and retires the worktrees the application gives agents (always under
// <repo>/.claude/worktrees/<slug>) and reads a repository's branches and
// worktrees. Every operation runs git and blocks until it exits: never call them
// on the main thread. Reads fall back to empty values.
namespace WorktreeManager {

// "worktree list --porcelain -z"; empty when git fails.
QList<WorktreeEntry> list(const QString& repo);
// Parses the porcelain worktree listing with NUL-terminated fields.
QList<WorktreeEntry> parseList(const QString& text);
// True exactly when "rev-parse --is-inside-work-tree" succeeds.
bool isGitRepo(const QString& path);
// The folder name of a branch's worktree: lower-cased, every character other
// than a-z and 0-9 replaced by one "-".
QString slug(const QString& branch);
// repo + "/.claude/worktrees/" + slug(branch).
QString worktreePath(const QString& repo, const QString& branch);
// True when git accepts the name for a new branch ("check-ref-format --branch")
// and it neither starts with "-" nor holds "@{".
bool isValidBranchName(const QString& repo, const QString& branch);
// Makes a worktree on a new branch; gives its path or the reason it failed.
// Nothing is cleaned up after a failed add. A made worktree's folder is
// excluded in the repository (excludeWorktrees).
std::variant<QString, WorktreeError> create(const QString& repo, const QString& branch);
// Writes "/.claude/worktrees/" (under the repository's folder within its
// checkout, when it lies below the checkout's top) once to the info/exclude
// file of the repository's common git folder, so the user's checkout does not
// list the worktrees as untracked; the rest of .claude/ stays as the user
// keeps it.
// False when it could not be read or written.
bool excludeWorktrees(const QString& repo);
// What the folder holds outside its commits: "status --porcelain=v1 -z" with
// every untracked file, the ignored ones and every submodule, whatever the
// user's settings; the reason when git fails or writes what it cannot be read as.
Result<WorktreeContents> contents(const QString& worktreePath);
// Parses that output; the reason when a record is not one git writes there.
Result<WorktreeContents> parseContents(const QString& output);
// Removes a worktree, then deletes its branch with "-d". The folder is read
// first: it stays, and the branch with it, while it holds a modified or
// untracked file (keptDirty) or an ignored file not among mayTake
// (keptIgnored), or when it cannot be read (failed). git's own check runs
// too, told to see every untracked file; nothing is forced.
RetireOutcome retire(const QString& repo, const QString& worktreePath, const QString& branch,
                     const QStringList& mayTake = {});
// The worktree listing, the local and merged branches and the branch checked
// out in the repository's own folder (three git runs).
RepoBranchFacts branchFacts(const QString& repo);
// Local branch names in git's order; empty when git fails.
QStringList localBranches(const QString& repo);
// Local branches merged into HEAD; empty when git fails.
QSet<QString> mergedBranches(const QString& repo);
// The checked-out branch; none when detached or when git fails.
std::optional<QString> currentBranch(const QString& repo);
// The repository's default branch: the local branch that origin/HEAD names,
// else "main", else "master", the first that exists; none without any.
std::optional<QString> defaultBranch(const QString& repo);
// The path of the repository's worktree on the branch.
std::optional<QString> path(const QString& repo, const QString& forBranch);
// The path of the first entry on the branch; none for an empty name.
std::optional<QString> path(const QString& forBranch, const QList<WorktreeEntry>& in);
// "status --porcelain=v1 -b --untracked-files=all --ignore-submodules=none" in
// the worktree; none when git fails or prints a line of another form.
std::optional<WorktreeStatus> status(const QString& worktreePath);
// Parses that status output.
std::optional<WorktreeStatus> parseStatus(const QString& output);

} // namespace WorktreeManager

} // namespace orlo
