#pragma once

#include "OrloCore/Git/BranchDiffStat.h"

#include <QString>
#include <QStringList>

#include <optional>

// Commit ids, patches and diff sizes of a repository. Every operation runs git
// and blocks until it exits; failures give the empty value (none or an empty
// list). Revisions and branch names are always passed where git reads them as
// revisions, never as options; file names are literal paths, never patterns.
// Every diff is read in git's own form ("a/" and "b/" prefixes, no colours, no
// outside diff program), whatever the user's configuration says.
namespace orlo::DiffReader {

// "rev-parse HEAD": the commit id of HEAD.
std::optional<QString> head(const QString& repo);
// "rev-parse --verify <rev>": the commit id a revision names.
std::optional<QString> revParse(const QString& repo, const QString& rev);
// "merge-base <against> <branch>".
std::optional<QString> mergeBase(const QString& repo, const QString& branch, const QString& against);
// "diff <base> [<tip>] --": the raw patch.
std::optional<QString> patch(const QString& repo, const QString& base, const std::optional<QString>& tip = std::nullopt);
// "diff --numstat <base> [<tip>] --" summed up; a binary file counts as a file
// without lines.
std::optional<BranchDiffStat> numstat(const QString& repo, const QString& base,
                                      const std::optional<QString>& tip = std::nullopt);
// "ls-files -z --others --exclude-standard": the untracked paths, unquoted.
QStringList untrackedPaths(const QString& repo);
// How much of an untracked file's patch is read: the first lines of a large
// file, well past what a page shows.
inline constexpr qint64 untrackedPatchLimit = 4 * 1024 * 1024;
// The patch that adds an untracked file ("diff --no-index -- /dev/null <file>");
// none when git could not read the file. Of a file whose patch is longer than
// untrackedPatchLimit only the complete lines within it, its hunk cut short.
std::optional<QString> untrackedPatch(const QString& repo, const QString& file);
// The remote-tracking branch of that name ("refs/remotes/<remote>/<branch>",
// the first in ref order); none when no remote has it.
std::optional<QString> remoteTrackingBranch(const QString& repo, const QString& branch);
// "diff --cached -- <file>".
std::optional<QString> stagedPatch(const QString& repo, const QString& file);
// "diff -- <file>".
std::optional<QString> unstagedPatch(const QString& repo, const QString& file);

// Sums a "--numstat" output (exposed for its callers' tests).
BranchDiffStat parseNumstat(const QString& output);

} // namespace orlo::DiffReader
