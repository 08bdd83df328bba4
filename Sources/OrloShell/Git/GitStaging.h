#pragma once

#include <QString>
#include <QStringList>

#include <optional>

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
// "commit -m <message>" with the message trimmed; an empty message gives
// "Enter a commit message." and runs nothing.
std::optional<QString> commit(const QString& message, const QString& repo);

} // namespace orlo::GitStaging
