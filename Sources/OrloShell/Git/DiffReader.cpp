#include "OrloShell/Git/DiffReader.h"

#include "OrloShell/Git/GitRunner.h"
#include "OrloShell/Git/GitText.h"

namespace orlo::DiffReader {

namespace {

const QString endOfOptions = QStringLiteral("--end-of-options");

// A commit id: the trimmed output of a successful run, when not empty.
std::optional<QString> nonEmpty(const Git::RunResult& result)
{
    if (result.status != 0)
        return std::nullopt;
    return gittext::nonEmptyTrimmed(result.output);
}

std::optional<QString> outputWhenSuccessful(const Git::RunResult& result)
{
    if (result.status != 0)
        return std::nullopt;
    return result.output;
}

QStringList revisionRange(const QString& base, const std::optional<QString>& tip)
{
    QStringList arguments{endOfOptions, base};
    if (tip)
        arguments.append(*tip);
    arguments.append(QStringLiteral("--"));
    return arguments;
}

} // namespace

std::optional<QString> head(const QString& repo)
{
    return nonEmpty(Git::run(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));
}

std::optional<QString> revParse(const QString& repo, const QString& rev)
{
    return nonEmpty(Git::run(repo, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), endOfOptions, rev}));
}

std::optional<QString> mergeBase(const QString& repo, const QString& branch, const QString& against)
{
    return nonEmpty(Git::run(repo, {QStringLiteral("merge-base"), endOfOptions, against, branch}));
}

std::optional<QString> patch(const QString& repo, const QString& base, const std::optional<QString>& tip)
{
    return outputWhenSuccessful(Git::run(repo, QStringList{QStringLiteral("diff")} + revisionRange(base, tip)));
}

std::optional<BranchDiffStat> numstat(const QString& repo, const QString& base, const std::optional<QString>& tip)
{
    const Git::RunResult result = Git::run(
        repo, QStringList{QStringLiteral("diff"), QStringLiteral("--numstat")} + revisionRange(base, tip));
    if (result.status != 0)
        return std::nullopt;
    return parseNumstat(result.output);
}

BranchDiffStat parseNumstat(const QString& output)
{
    BranchDiffStat stat;
    for (const QString& line : gittext::nonEmptyLines(output)) {
        const QStringList fields = gittext::splitTabs(line, 2);
        if (fields.size() != 3)
            continue;
        ++stat.fileCount;
        const auto added = gittext::parseDecimal(fields.at(0));
        const auto removed = gittext::parseDecimal(fields.at(1));
        if (added && removed) {
            stat.added += *added;
            stat.removed += *removed;
        }
    }
    return stat;
}

QStringList untrackedPaths(const QString& repo)
{
    const Git::RunResult result = Git::run(
        repo, {QStringLiteral("ls-files"), QStringLiteral("--others"), QStringLiteral("--exclude-standard")});
    if (result.status != 0)
        return {};
    return gittext::nonEmptyLines(result.output);
}

std::optional<QString> untrackedPatch(const QString& repo, const QString& file)
{
    // diff --no-index exits with 1 whenever the files differ, as a file always
    // does from /dev/null.
    const Git::RunResult result = Git::run(repo, {QStringLiteral("diff"), QStringLiteral("--no-index"),
                                                  QStringLiteral("--"), QStringLiteral("/dev/null"), file});
    if (result.status != 0 && result.status != 1)
        return std::nullopt;
    return result.output;
}

std::optional<QString> remoteTrackingBranch(const QString& repo, const QString& branch)
{
    if (branch.isEmpty())
        return std::nullopt;
    const Git::RunResult result = Git::run(repo, {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)"),
                                                  QStringLiteral("refs/remotes/*/") + branch});
    if (result.status != 0)
        return std::nullopt;
    const QString suffix = u'/' + branch;
    for (const QString& line : gittext::nonEmptyLines(result.output)) {
        // "refs/remotes/<remote>/<branch>" with a remote of one path component.
        const QString ref = line.trimmed();
        if (ref.endsWith(suffix) && ref.count(u'/') == 3 + branch.count(u'/'))
            return ref;
    }
    return std::nullopt;
}

std::optional<QString> stagedPatch(const QString& repo, const QString& file)
{
    return outputWhenSuccessful(
        Git::run(repo, {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--"), file}));
}

std::optional<QString> unstagedPatch(const QString& repo, const QString& file)
{
    return outputWhenSuccessful(Git::run(repo, {QStringLiteral("diff"), QStringLiteral("--"), file}));
}

} // namespace orlo::DiffReader
