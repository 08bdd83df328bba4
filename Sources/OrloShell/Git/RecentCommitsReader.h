#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// One commit of a checkout's recent history.
struct RecentCommit {
    QString hash; // the abbreviated id exactly as git prints it
    QString subject; // the first line of the message
    QDateTime date; // committer time, UTC
    bool operator==(const RecentCommit&) const = default;
};

namespace RecentCommitsReader {

// The last `limit` commits ("log -<limit> --format=%h%x09%ct%x09%s") in git's
// order; empty when git fails. Blocks until git exits.
QList<RecentCommit> read(const QString& repo, int limit);

// How many commits HEAD has that `base` lacks ("rev-list --count <base>..HEAD");
// none when git fails or prints anything but a decimal integer.
std::optional<qint64> commitsAhead(const QString& repo, const QString& base);

// Reads the log output above; lines that do not fit are skipped.
QList<RecentCommit> parse(const QString& output);

} // namespace RecentCommitsReader

} // namespace orlo
