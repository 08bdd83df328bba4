#include "OrloShell/Git/DiffReader.h"

#include "OrloShell/Git/GitRunner.h"
#include "OrloShell/Git/GitText.h"

namespace orlo::DiffReader {

namespace {

const QString endOfOptions = QStringLiteral("--end-of-options");

// What fixes a diff's form whatever the user's configuration or the
// repository's attributes ask (colours, an outside diff program or text
// conversion, other or no path prefixes, copies, a submodule's log or
// content, a hidden submodule): the parser reads git's own form with "a/"
// and "b/", renames found, a submodule as the commit it moved to. Every read
// also runs with Git::readConfiguration().
const QStringList diffForm{QStringLiteral("--no-color"),        QStringLiteral("--no-ext-diff"),
                           QStringLiteral("--no-textconv"),     QStringLiteral("--src-prefix=a/"),
                           QStringLiteral("--dst-prefix=b/"),   QStringLiteral("--no-relative"),
                           QStringLiteral("--find-renames"),    QStringLiteral("--submodule=short"),
                           QStringLiteral("--ignore-submodules=none")};

// A file name given to git is the name, never a pattern.
const QString literalPaths = QStringLiteral("--literal-pathspecs");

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
    return nonEmpty(Git::read(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));
}

std::optional<QString> revParse(const QString& repo, const QString& rev)
{
    return nonEmpty(Git::read(repo, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), endOfOptions, rev}));
}

std::optional<QString> mergeBase(const QString& repo, const QString& branch, const QString& against)
{
    return nonEmpty(Git::read(repo, {QStringLiteral("merge-base"), endOfOptions, against, branch}));
}

std::optional<QString> patch(const QString& repo, const QString& base, const std::optional<QString>& tip)
{
    return outputWhenSuccessful(
        Git::read(repo, QStringList{QStringLiteral("diff")} + diffForm + revisionRange(base, tip)));
}

std::optional<BranchDiffStat> numstat(const QString& repo, const QString& base, const std::optional<QString>& tip)
{
    const Git::RunResult result = Git::read(
        repo, QStringList{QStringLiteral("diff"), QStringLiteral("--numstat")} + diffForm + revisionRange(base, tip));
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
    // NUL-separated: git would quote a name with a quote, a control or a
    // non-ASCII character, which no one could open by it.
    const Git::RunResult result = Git::read(repo, {QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--others"),
                                                  QStringLiteral("--exclude-standard")});
    if (result.status != 0)
        return {};
    return result.output.split(QChar(u'\0'), Qt::SkipEmptyParts);
}

std::optional<QString> untrackedPatch(const QString& repo, const QString& file)
{
    // diff --no-index exits with 1 whenever the files differ, as a file always
    // does from /dev/null, but also when it cannot read the file: a patch
    // without its header is a failure.
    // A large file is read as far as its first part: the patch ends within
    // its hunk, which the reader takes as cut short.
    Git::RunResult result = Git::readBounded(repo, QStringList{QStringLiteral("diff"), QStringLiteral("--no-index")} + diffForm
                                                      + QStringList{QStringLiteral("--"), QStringLiteral("/dev/null"), file},
                                            untrackedPatchLimit);
    if (result.cut) {
        if (!result.output.startsWith(QLatin1String("diff --git ")))
            return std::nullopt;
        // The last line may be cut within itself.
        result.output.truncate(result.output.lastIndexOf(u'\n') + 1);
        return result.output;
    }
    if (result.status != 0 && result.status != 1)
        return std::nullopt;
    if (result.status == 1 && !result.output.startsWith(QLatin1String("diff --git "))
        && !result.output.contains(QLatin1String("\ndiff --git ")))
        return std::nullopt;
    return result.output;
}

std::optional<QString> remoteTrackingBranch(const QString& repo, const QString& branch)
{
    if (branch.isEmpty())
        return std::nullopt;
    const Git::RunResult result = Git::read(repo, {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)"),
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
    return outputWhenSuccessful(Git::read(
        repo, QStringList{literalPaths, QStringLiteral("diff"), QStringLiteral("--cached")} + diffForm + QStringList{QStringLiteral("--"), file}));
}

std::optional<QString> unstagedPatch(const QString& repo, const QString& file)
{
    return outputWhenSuccessful(
        Git::read(repo, QStringList{literalPaths, QStringLiteral("diff")} + diffForm + QStringList{QStringLiteral("--"), file}));
}

} // namespace orlo::DiffReader
