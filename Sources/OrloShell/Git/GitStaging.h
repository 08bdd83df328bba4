#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The changes page's writes. Each answers none on success or a text to show the
// user. Blocks until git exits.
namespace orlo::GitStaging {

// "add -- <paths...>"; an empty list runs nothing.
std::optional<QString> stage(const QStringList& paths, const QString& repo);
// "restore --staged -- <paths...>"; an empty list runs nothing.
std::optional<QString> unstage(const QStringList& paths, const QString& repo);
// "commit -m <message>" with the message trimmed; an empty message gives
// "Enter a commit message." and runs nothing.
std::optional<QString> commit(const QString& message, const QString& repo);

} // namespace orlo::GitStaging
