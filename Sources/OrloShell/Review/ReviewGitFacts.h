#pragma once

#include "OrloCore/Git/BranchDiffStat.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orlo {

// The git facts the review models read, each replaceable (tests count or
// script them). All are safe to call off the main thread, and are only ever
// called there.
struct ReviewGitFacts {
    std::function<std::optional<QString>(const QString& checkout)> head;
    std::function<std::optional<QString>(const QString& repo, const QString& rev)> revParse;
    std::function<std::optional<QString>(const QString& repo, const QString& branch, const QString& against)> mergeBase;
    std::function<std::optional<QString>(const QString& checkout, const QString& base, const std::optional<QString>& tip)> patch;
    std::function<std::optional<BranchDiffStat>(const QString& checkout, const QString& base, const std::optional<QString>& tip)> numstat;
    std::function<QStringList(const QString& checkout)> untrackedPaths;
    // Called from several threads at once, one file each.
    std::function<std::optional<QString>(const QString& checkout, const QString& relativePath)> untrackedPatch;
    std::function<std::optional<QString>(const QString& repo)> currentBranch;
    // The remote-tracking branch of a branch name, for a pull request whose
    // head exists only on a remote.
    std::function<std::optional<QString>(const QString& repo, const QString& branch)> remoteBranch;

    // Every fact over the git readers.
    static ReviewGitFacts live();
};

} // namespace orlo
