#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orlo::Git {
class RunStop;
}

// The changes page's writes. Each answers none on success or a text to show the
// user. Blocks until git exits.
namespace orlo::GitStaging {

// The paths go to git on standard input and are taken as exact names (never
// patterns), so any number of paths and any name works.
// Adds each path's working-tree state to the index (a deleted file leaves
// it); an empty list runs nothing.
std::optional<QString> stage(const QStringList& paths, const QString& repo);
// Puts each path back in the index as HEAD holds it (out of the index when
// HEAD lacks it, and always in a repository without commits); an empty list
// runs nothing.
std::optional<QString> unstage(const QStringList& paths, const QString& repo);
// Stages conflicted paths once the user resolved them: when a path's file
// still holds conflict markers (a line opening with "<<<<<<<" or ">>>>>>>"),
// nothing is staged and the text names the file.
std::optional<QString> stageResolved(const QStringList& paths, const QString& repo);
// Whether the file holds a conflict marker line; a file that cannot be read
// as a regular file holds none.
bool holdsConflictMarkers(const QString& file);
// What a commit came to: whether HEAD moved to a new commit, and a text for
// the user (why nothing was committed, or what else happened); none when the
// commit was made and all went well.
struct CommitOutcome {
    bool committed = false;
    std::optional<QString> message;
    bool operator==(const CommitOutcome&) const = default;
};

// The text of a stop after HEAD moved: the commit holds, its hooks ended.
QString hookStoppedText();

// "commit -m <message>" with the message trimmed; an empty message gives
// "Enter a commit message." and runs nothing. The commit runs the user's
// hooks, which take as long as they take: no time-out, until git exits or
// the stop is asked. A stop before HEAD moved gives "The commit was
// stopped. Nothing was committed."; a stop once HEAD moved (a slow
// post-commit hook) is a commit made, with hookStoppedText().
CommitOutcome commit(const QString& message, const QString& repo, const std::shared_ptr<Git::RunStop>& stop = nullptr);

} // namespace orlo::GitStaging
