#include "OrloShell/Git/GitStaging.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Git/GitRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace orlo::GitStaging {

namespace {

std::optional<QString> errorMessage(const Git::RunResult& result)
{
    if (result.status == 0)
        return std::nullopt;
    const QString trimmed = text::trimmedWhitespaceAndNewlines(result.output);
    return trimmed.isEmpty() ? QStringLiteral("git command failed") : trimmed;
}

QByteArray nulSeparated(const QStringList& paths)
{
    QByteArray input;
    for (const QString& path : paths) {
        input += path.toUtf8();
        input += '\0';
    }
    return input;
}

// More paths than this are looked up in HEAD's whole tree rather than named
// to git one by one.
constexpr qsizetype namedLookupLimit = 256;

// "<mode> <type> <object>\t<path>" of each path that HEAD holds, keyed by
// path; none when there is no HEAD commit.
std::optional<QHash<QString, QByteArray>> headEntries(const QString& repo, const QStringList& paths)
{
    QStringList arguments = {QStringLiteral("--literal-pathspecs"), QStringLiteral("ls-tree"), QStringLiteral("-r"),
                             QStringLiteral("-z"), QStringLiteral("--full-tree"), QStringLiteral("HEAD")};
    if (paths.size() <= namedLookupLimit)
        arguments += QStringList{QStringLiteral("--")} + paths;
    const Git::RunResult result = Git::read(repo, arguments);
    if (result.status != 0)
        return std::nullopt;
    QHash<QString, QByteArray> entries;
    for (const QStringView record : QStringView(result.output).split(QChar(u'\0'), Qt::SkipEmptyParts)) {
        const qsizetype tab = record.indexOf(QLatin1Char('\t'));
        if (tab > 0)
            entries.insert(record.mid(tab + 1).toString(), record.left(tab).toUtf8());
    }
    return entries;
}

} // namespace

// The index is written through "update-index" with the paths on standard
// input: the time grows with the number of paths, where "add" and "restore"
// match every file against every path named (tens of seconds for a folder
// of 40,000 new files), and no list meets the kernel's limit on a command
// line. Names are taken exactly as given, never as patterns.
std::optional<QString> stage(const QStringList& paths, const QString& repo)
{
    if (paths.isEmpty())
        return std::nullopt;
    return errorMessage(Git::run(repo,
                                 {QStringLiteral("update-index"), QStringLiteral("--add"), QStringLiteral("--remove"),
                                  QStringLiteral("-z"), QStringLiteral("--stdin")},
                                 nulSeparated(paths)));
}

std::optional<QString> unstage(const QStringList& paths, const QString& repo)
{
    if (paths.isEmpty())
        return std::nullopt;
    const bool hasHead = Git::read(repo, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                                         QStringLiteral("HEAD^{commit}")})
                             .status
        == 0;
    if (!hasHead) {
        // Before the first commit, leaving a file out takes it out of the
        // index, also when it was edited after it was staged.
        return errorMessage(Git::run(repo,
                                     {QStringLiteral("update-index"), QStringLiteral("--force-remove"), QStringLiteral("-z"),
                                      QStringLiteral("--stdin")},
                                     nulSeparated(paths)));
    }
    const auto entries = headEntries(repo, paths);
    if (!entries)
        return QStringLiteral("Couldn't read the last commit.");
    // Each path back to HEAD's version, or out of the index when HEAD lacks it.
    static const QByteArray absent = QByteArrayLiteral("0 0000000000000000000000000000000000000000");
    QByteArray input;
    for (const QString& path : paths) {
        input += entries->value(path, absent);
        input += '\t';
        input += path.toUtf8();
        input += '\0';
    }
    return errorMessage(
        Git::run(repo, {QStringLiteral("update-index"), QStringLiteral("-z"), QStringLiteral("--index-info")}, input));
}

bool holdsConflictMarkers(const QString& file)
{
    QFile reading;
    if (!files::openRegularFile(reading, file))
        return false;
    const auto isMarker = [](const QByteArray& line, char sign) {
        if (line.size() < 7)
            return false;
        for (int i = 0; i < 7; ++i)
            if (line.at(i) != sign)
                return false;
        return line.size() == 7 || line.at(7) == ' ' || line.at(7) == '\n' || line.at(7) == '\r';
    };
    // Line by line: a large file is never held whole. A piece of a longer
    // line only counts when it starts the line.
    bool atLineStart = true;
    while (!reading.atEnd()) {
        const QByteArray line = reading.readLine(64 * 1024);
        if (line.isEmpty())
            break;
        if (atLineStart && (isMarker(line, '<') || isMarker(line, '>')))
            return true;
        atLineStart = line.endsWith('\n');
    }
    return false;
}

std::optional<QString> stageResolved(const QStringList& paths, const QString& repo)
{
    const QString root = repo.endsWith(QLatin1Char('/')) ? repo : repo + QLatin1Char('/');
    for (const QString& path : paths) {
        if (holdsConflictMarkers(root + path))
            return QStringLiteral("%1 still holds conflict markers. Resolve the conflict, then include it.").arg(path);
    }
    return stage(paths, repo);
}

QString hookStoppedText()
{
    return QStringLiteral("The commit was made; its post-commit hook was stopped before it finished.");
}

namespace {

// The commit HEAD names; none before the first commit.
std::optional<QString> headCommit(const QString& repo)
{
    const Git::RunResult result = Git::read(repo, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                                                   QStringLiteral("HEAD^{commit}")});
    if (result.status != 0)
        return std::nullopt;
    return text::trimmedWhitespaceAndNewlines(result.output);
}

} // namespace

CommitOutcome commit(const QString& message, const QString& repo, const std::shared_ptr<Git::RunStop>& stop)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(message);
    if (trimmed.isEmpty())
        return CommitOutcome{false, QStringLiteral("Enter a commit message.")};
    const std::optional<QString> before = headCommit(repo);
    const Git::RunResult result = Git::runUntilStopped(repo, {QStringLiteral("commit"), QStringLiteral("-m"), trimmed}, stop);
    if (result.stopped) {
        // git moves HEAD before it runs the post-commit hook: a stop there
        // ends the hook, not the commit.
        const std::optional<QString> after = headCommit(repo);
        if (after && after != before)
            return CommitOutcome{true, hookStoppedText()};
        return CommitOutcome{false, QStringLiteral("The commit was stopped. Nothing was committed.")};
    }
    const std::optional<QString> error = errorMessage(result);
    return CommitOutcome{!error, error};
}

} // namespace orlo::GitStaging
