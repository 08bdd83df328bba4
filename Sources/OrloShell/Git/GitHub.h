#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Git/PRStatus.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// Pull requests of a local repository, asked of the GitHub command-line tool
// `gh`, which uses its own sign-in and its own idea of the remote. Every call
// blocks while its processes run, each at most `timeout`: call them off the
// main thread. A run past its time-out is ended with everything it started
// and the call fails.
namespace orlo::GitHub {

constexpr std::chrono::milliseconds defaultTimeout{60000};

// The pull request of a branch with the state of its checks; none when the
// branch has no upstream, has no pull request or gh fails.
Result<std::optional<PRStatus>> prStatus(const QString& repoPath, const QString& branch,
                                         std::chrono::milliseconds timeout = defaultTimeout);
// The signed-in user's open pull requests. A list only when gh answered one
// (entries it cannot read are left out); a failure when gh is missing or
// signed out, ends with an error, answers something else or runs past its
// time-out, so a failed ask is never taken for "none".
Result<QList<PRStatus>> authoredPRs(const QString& repoPath, std::chrono::milliseconds timeout = defaultTimeout);
// The open pull requests that wait for the user's review; fails as above.
Result<QList<PRStatus>> reviewRequestedPRs(const QString& repoPath, std::chrono::milliseconds timeout = defaultTimeout);

// Whether a failure of the lists above is gh saying it is not signed in
// (its status 4).
bool isSignedOut(const QString& failureReason);
// What changes when gh's sign-in does: the size and time of its hosts file
// (under GH_CONFIG_DIR, else the user's configuration folder), or "none".
QString signInStamp();

} // namespace orlo::GitHub
