/*
 * Turns git's text answers into commit records and a count. The log is asked for one line per
 * commit with tabs between hash, committer time and subject, and parse relies on that layout, so
 * the format in read and the field indexes in parse must change together. Both queries look at the
 * output only when git's status is 0.
 */
#include "OrloShell/Git/RecentCommitsReader.h"

#include "OrloShell/Git/GitRunner.h"
#include "OrloShell/Git/GitText.h"

#include <QTimeZone>

#include <cmath>

namespace orlo::RecentCommitsReader {

namespace {

// A floating-point number of seconds, with nothing around it.
std::optional<double> parseSeconds(const QString& text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

QList<RecentCommit> parse(const QString& output)
{
    QList<RecentCommit> commits;
    for (const QString& line : gittext::nonEmptyLines(output)) {
        const QStringList fields = gittext::splitTabs(line, 2);
        if (fields.size() != 3)
            continue;
        const auto seconds = parseSeconds(fields.at(1));
        if (!seconds)
            continue;
        // Seconds become whole milliseconds: "1700000000" gives 1700000000000.
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(std::llround(*seconds * 1000.0), QTimeZone::utc());
        commits.append(RecentCommit{fields.at(0), fields.at(2), date});
    }
    return commits;
}

QList<RecentCommit> read(const QString& repo, int limit)
{
    const Git::RunResult result = Git::read(repo, {QStringLiteral("log"), QStringLiteral("-") + QString::number(limit),
                                                  QStringLiteral("--no-color"), QStringLiteral("--no-show-signature"),
                                                   QStringLiteral("--encoding=UTF-8"), QStringLiteral("--format=%h%x09%ct%x09%s")});
    if (result.status != 0)
        return {};
    return parse(result.output);
}

std::optional<qint64> commitsAhead(const QString& repo, const QString& base)
{
    // After --end-of-options a base that begins with a dash is still read as a revision, not as an
    // option.
    const Git::RunResult result = Git::read(repo, {QStringLiteral("rev-list"), QStringLiteral("--count"),
                                                  QStringLiteral("--end-of-options"), base + QStringLiteral("..HEAD")});
    if (result.status != 0)
        return std::nullopt;
    const auto trimmed = gittext::nonEmptyTrimmed(result.output);
    if (!trimmed)
        return std::nullopt;
    return gittext::parseDecimal(*trimmed);
}

} // namespace orlo::RecentCommitsReader
