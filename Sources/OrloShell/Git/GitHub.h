#pragma once

#include "OrloCore/Git/PRStatus.h"

#include <QList>
#include <QString>

#include <optional>

// Pull requests of a local repository, asked of the GitHub command-line tool
// `gh`, which uses its own sign-in and its own idea of the remote. Every call
// blocks while its processes run (no time-out): call them off the main thread.
// Failures of any kind give none or an empty list.
namespace orlo::GitHub {

// The pull request of a branch with the state of its checks; none when the
// branch has no upstream, has no pull request or gh fails.
std::optional<PRStatus> prStatus(const QString& repoPath, const QString& branch);
// The signed-in user's open pull requests.
QList<PRStatus> authoredPRs(const QString& repoPath);
// The open pull requests that wait for the user's review.
QList<PRStatus> reviewRequestedPRs(const QString& repoPath);

} // namespace orlo::GitHub
