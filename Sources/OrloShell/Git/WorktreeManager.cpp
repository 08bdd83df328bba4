#include "OrloShell/Git/WorktreeManager.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Git/IgnorePattern.h"
#include "OrloShell/Git/GitRunner.h"
#include "OrloShell/Git/GitText.h"
#include "OrloShell/Git/PathNormalization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextBoundaryFinder>

namespace orlo {

QString RetireOutcome::description() const
{
    switch (kind) {
    case Kind::failed:
        return QStringLiteral("failed(") + message + QLatin1Char(')');
    case Kind::removed:
        return QStringLiteral("removed");
    case Kind::removedKeptBranch:
        return QStringLiteral("removedKeptBranch");
    case Kind::keptDirty:
        return QStringLiteral("keptDirty");
    case Kind::keptIgnored:
        return QStringLiteral("keptIgnored");
    case Kind::noWorktree:
        return QStringLiteral("noWorktree");
    }
    return {};
}

namespace WorktreeManager {

namespace {

const QString endOfOptions = QStringLiteral("--end-of-options");

// The pattern that keeps the worktrees' folder of a repository lying at
// prefix within its checkout out of the checkout's status: its name as it
// stands, anchored at the checkout's top.
QByteArray worktreesPattern(const QString& prefix)
{
    return (QLatin1Char('/') + IgnorePattern::literal(prefix) + QStringLiteral(".claude/worktrees/")).toUtf8();
}

// A repository's exclude file is a few lines; one past this is not read.
constexpr qint64 maxExcludeBytes = 16 * 1024 * 1024;

// The most of a folder's state read before a removal: past it the read
// fails and the worktree stays.
constexpr qint64 contentsReadLimit = 64 * 1024 * 1024;

QStringList trimmedNonEmptyLines(const QString& output)
{
    QStringList names;
    for (const QString& line : gittext::nonEmptyLines(output)) {
        const QString name = text::trimmedWhitespace(line);
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

} // namespace

QList<WorktreeEntry> list(const QString& repo)
{
    const Git::RunResult result
        = Git::read(repo, {QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain"),
                           QStringLiteral("-z")});
    if (result.status != 0)
        return {};
    return parseList(result.output);
}

QList<WorktreeEntry> parseList(const QString& text)
{
    static const QString worktreePrefix = QStringLiteral("worktree ");
    static const QString branchPrefix = QStringLiteral("branch refs/heads/");
    QList<WorktreeEntry> entries;
    std::optional<WorktreeEntry> open;
    // Fields end with NUL: a path may hold line feeds.
    for (const QString& line : text.split(QChar(u'\0'))) {
        if (line.startsWith(worktreePrefix)) {
            if (open)
                entries.append(*open);
            open = WorktreeEntry{line.mid(worktreePrefix.size()), std::nullopt};
        } else if (line.startsWith(branchPrefix)) {
            if (open)
                open->branch = line.mid(branchPrefix.size());
        }
    }
    if (open)
        entries.append(*open);
    return entries;
}

bool isGitRepo(const QString& path)
{
    return Git::read(path, {QStringLiteral("rev-parse"), QStringLiteral("--is-inside-work-tree")}).status == 0;
}

QString slug(const QString& branch)
{
    const QString lowered = branch.toLower();
    QString result;
    result.reserve(lowered.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lowered);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end >= 0; end = finder.toNextBoundary()) {
        if (end == start)
            continue;
        const QStringView character = QStringView(lowered).mid(start, end - start);
        const bool kept = character.size() == 1
            && ((character.at(0) >= QLatin1Char('a') && character.at(0) <= QLatin1Char('z'))
                || (character.at(0) >= QLatin1Char('0') && character.at(0) <= QLatin1Char('9')));
        if (kept)
            result.append(character);
        else
            result.append(QLatin1Char('-'));
        start = end;
    }
    return result;
}

QString worktreePath(const QString& repo, const QString& branch)
{
    return repo + QStringLiteral("/.claude/worktrees/") + slug(branch);
}

bool isValidBranchName(const QString& repo, const QString& branch)
{
    // check-ref-format reads its argument without --end-of-options, so a leading
    // "-" is refused before git sees the name; it also expands "@{-N}" to an
    // earlier branch, which would pass as valid and name another branch.
    if (branch.isEmpty() || branch.startsWith(QLatin1Char('-')) || branch.contains(QLatin1String("@{")))
        return false;
    return Git::run(repo, {QStringLiteral("check-ref-format"), QStringLiteral("--branch"), branch}).status == 0;
}

std::variant<QString, WorktreeError> create(const QString& repo, const QString& branch)
{
    if (!isGitRepo(repo))
        return WorktreeError{WorktreeError::Kind::notAGitRepo, repo};
    const QString name = text::trimmedWhitespace(branch);
    if (name.isEmpty() || !isValidBranchName(repo, name))
        return WorktreeError{WorktreeError::Kind::invalidBranch, branch};

    const QString path = worktreePath(repo, name);
    const Git::RunResult result = Git::run(
        repo, {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-b"), name, endOfOptions, path});
    if (result.status != 0)
        return WorktreeError{WorktreeError::Kind::gitFailed, result.output};
    // The user's checkout does not list the agents' worktrees as new files.
    excludeWorktrees(repo);
    return path;
}

bool excludeWorktrees(const QString& repo)
{
    const Git::RunResult common = Git::read(
        repo, {QStringLiteral("rev-parse"), QStringLiteral("--git-common-dir"), QStringLiteral("--show-prefix")});
    // Two lines: the common folder, relative to the repository or absolute,
    // and where the repository lies within its checkout ("" at its top).
    const QStringList lines = common.output.split(u'\n');
    if (common.status != 0 || lines.size() != 3 || !lines.last().isEmpty() || lines.first().isEmpty())
        return false;
    const QString folder = lines.at(0);
    const QByteArray pattern = worktreesPattern(lines.at(1));
    const QString info = QDir(QDir(repo).absoluteFilePath(folder)).filePath(QStringLiteral("info"));
    const QString exclude = info + QStringLiteral("/exclude");
    // A link would carry the line into another file.
    if (QFileInfo(info).isSymLink() || QFileInfo(exclude).isSymLink() || !QDir().mkpath(info))
        return false;
    // The repository's file: a regular file only, never waited on, bounded.
    QByteArray text;
    if (QFileInfo::exists(exclude)) {
        const Result<QByteArray> read = files::readRegularFile(exclude, maxExcludeBytes);
        if (!read)
            return false;
        text = *read;
    }
    for (const QByteArray& line : text.split('\n'))
        if (line.trimmed() == pattern)
            return true;
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    text += pattern + '\n';
    QSaveFile save(exclude);
    return save.open(QIODevice::WriteOnly) && save.write(text) == text.size() && save.commit();
}

Result<WorktreeContents> contents(const QString& worktreePath)
{
    // A fixed form whatever the user's configuration: every untracked file
    // (status.showUntrackedFiles=no would hide them), the ignored files and
    // folders by the patterns that match them, every submodule change
    // (diff.ignoreSubmodules), no rename pairs, no file-system monitor, and
    // paths as they are, NUL-terminated. Only its standard output is read.
    const Git::RunResult result = Git::readBounded(
        worktreePath, {QStringLiteral("--no-optional-locks"), QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"),
                       QStringLiteral("-c"), QStringLiteral("status.renames=false"), QStringLiteral("status"),
                       QStringLiteral("--porcelain=v1"), QStringLiteral("-z"), QStringLiteral("--untracked-files=all"),
                       QStringLiteral("--ignored=matching"), QStringLiteral("--ignore-submodules=none")},
        contentsReadLimit);
    if (result.cut)
        return Result<WorktreeContents>::failure(QStringLiteral("The folder holds more files than Orlo reads at once."));
    if (result.status != 0)
        return Result<WorktreeContents>::failure(QStringLiteral("git could not read the folder: ")
                                                 + (result.errors.trimmed().isEmpty() ? result.output : result.errors).trimmed());
    // git reads past what it cannot open (a folder it may not list) with a
    // warning: what it could not see may hold anything.
    if (!result.errors.trimmed().isEmpty())
        return Result<WorktreeContents>::failure(QStringLiteral("git could not read the whole folder: ")
                                                 + result.errors.trimmed().left(500));
    return parseContents(result.output);
}

Result<WorktreeContents> parseContents(const QString& output)
{
    static const QString codes = QStringLiteral(" MTADRCU");
    WorktreeContents read;
    const QStringList records = output.split(QChar(u'\0'));
    // The output ends with a NUL: the last piece is empty.
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString& record = records.at(i);
        if (record.isEmpty() && i == records.size() - 1)
            break;
        const auto refused = [&record] {
            return Result<WorktreeContents>::failure(QStringLiteral("git wrote what is not a file's state: ")
                                                     + record.left(200));
        };
        if (record.size() < 4 || record.at(2) != u' ')
            return refused();
        const QStringView code = QStringView(record).left(2);
        const QString path = record.mid(3);
        if (code == u"!!") {
            read.ignored.append(path);
        } else if (code == u"??") {
            read.changed.append(path);
        } else if (codes.contains(code.at(0)) && codes.contains(code.at(1)) && code != u"  ") {
            read.changed.append(path);
            // A rename or copy names where it came from in the next record.
            if (code.at(0) == u'R' || code.at(0) == u'C' || code.at(1) == u'R' || code.at(1) == u'C') {
                if (++i >= records.size() || records.at(i).isEmpty())
                    return refused();
            }
        } else {
            return refused();
        }
    }
    return read;
}

RetireOutcome retire(const QString& repo, const QString& worktreePath, const QString& branch, const QStringList& mayTake)
{
    // Orlo decides what goes, not git: its own check obeys the user's
    // status.showUntrackedFiles and never counts ignored files.
    const QString folder = QDir(repo).absoluteFilePath(worktreePath);
    if (QFileInfo(folder).isDir()) {
        const Result<WorktreeContents> read = contents(folder);
        if (!read)
            return RetireOutcome{RetireOutcome::Kind::failed, read.reason(), {}};
        if (!read->changed.isEmpty())
            return RetireOutcome{RetireOutcome::Kind::keptDirty, {}, read->changed};
        QStringList unshown;
        for (const QString& file : read->ignored)
            if (!mayTake.contains(file))
                unshown.append(file);
        if (!unshown.isEmpty())
            return RetireOutcome{RetireOutcome::Kind::keptIgnored, {}, unshown};
    }
    // git's check as well, seeing every untracked file: a file written since
    // the read keeps the worktree.
    const Git::RunResult removal
        = Git::run(repo, {QStringLiteral("-c"), QStringLiteral("status.showUntrackedFiles=all"), QStringLiteral("worktree"),
                          QStringLiteral("remove"), endOfOptions, worktreePath});
    if (removal.status != 0) {
        if (removal.output.contains(QLatin1String("contains modified or untracked files")))
            return RetireOutcome{RetireOutcome::Kind::keptDirty, {}, {}};
        return RetireOutcome{RetireOutcome::Kind::failed, removal.output, {}};
    }
    if (!isValidBranchName(repo, branch))
        return RetireOutcome{RetireOutcome::Kind::removedKeptBranch, {}, {}};
    const Git::RunResult deletion
        = Git::run(repo, {QStringLiteral("branch"), QStringLiteral("-d"), endOfOptions, branch});
    return RetireOutcome{deletion.status == 0 ? RetireOutcome::Kind::removed : RetireOutcome::Kind::removedKeptBranch,
                         {}, {}};
}

RepoBranchFacts branchFacts(const QString& repo)
{
    RepoBranchFacts facts;
    facts.worktrees = list(repo);
    const QString normalizedRepo = PathNormalization::normalize(repo);
    for (const WorktreeEntry& entry : std::as_const(facts.worktrees)) {
        if (PathNormalization::normalize(entry.path) == normalizedRepo) {
            facts.currentBranch = entry.branch;
            break;
        }
    }
    const QStringList local = localBranches(repo);
    facts.branches = QSet<QString>(local.begin(), local.end());
    facts.mergedBranches = mergedBranches(repo);
    return facts;
}

QStringList localBranches(const QString& repo)
{
    const Git::RunResult result = Git::read(
        repo, {QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("--format=%(refname:short)")});
    if (result.status != 0)
        return {};
    return trimmedNonEmptyLines(result.output);
}

QSet<QString> mergedBranches(const QString& repo)
{
    const Git::RunResult result = Git::read(
        repo, {QStringLiteral("branch"), QStringLiteral("--format=%(refname:short)"), QStringLiteral("--merged")});
    if (result.status != 0)
        return {};
    const QStringList names = trimmedNonEmptyLines(result.output);
    return QSet<QString>(names.begin(), names.end());
}

std::optional<QString> currentBranch(const QString& repo)
{
    const Git::RunResult result = Git::read(
        repo, {QStringLiteral("symbolic-ref"), QStringLiteral("--short"), QStringLiteral("-q"), QStringLiteral("HEAD")});
    if (result.status != 0)
        return std::nullopt;
    return gittext::nonEmptyTrimmed(result.output);
}

std::optional<QString> defaultBranch(const QString& repo)
{
    const auto localExists = [&repo](const QString& name) {
        return !name.isEmpty()
               && Git::read(repo, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                                  QStringLiteral("refs/heads/") + name})
                          .status
                      == 0;
    };
    const Git::RunResult remoteHead =
        Git::read(repo, {QStringLiteral("symbolic-ref"), QStringLiteral("-q"), QStringLiteral("--short"),
                         QStringLiteral("refs/remotes/origin/HEAD")});
    if (remoteHead.status == 0) {
        const QString named = remoteHead.output.trimmed();
        const QString prefix = QStringLiteral("origin/");
        if (named.startsWith(prefix) && localExists(named.mid(prefix.size())))
            return named.mid(prefix.size());
    }
    for (const QString& name : {QStringLiteral("main"), QStringLiteral("master")})
        if (localExists(name))
            return name;
    return std::nullopt;
}

std::optional<QString> path(const QString& repo, const QString& forBranch)
{
    return path(forBranch, list(repo));
}

std::optional<QString> path(const QString& forBranch, const QList<WorktreeEntry>& in)
{
    if (forBranch.isEmpty())
        return std::nullopt;
    for (const WorktreeEntry& entry : in) {
        if (entry.branch == forBranch)
            return entry.path;
    }
    return std::nullopt;
}

std::optional<WorktreeStatus> status(const QString& worktreePath)
{
    const Git::RunResult result
        // Without optional locks git status leaves the index alone: reading a
        // status never counts as a change of the worktree. Every new file and
        // submodule counts, whatever the user's settings hide.
        = Git::read(worktreePath, {QStringLiteral("--no-optional-locks"), QStringLiteral("status"),
                                   QStringLiteral("--porcelain=v1"), QStringLiteral("-b"),
                                   QStringLiteral("--untracked-files=all"), QStringLiteral("--ignore-submodules=none")});
    if (result.status != 0)
        return std::nullopt;
    return parseStatus(result.output);
}

std::optional<WorktreeStatus> parseStatus(const QString& output)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    if (lines.isEmpty() || !lines.first().startsWith(QLatin1String("## ")))
        return std::nullopt;
    const QString header = lines.first().mid(3);

    WorktreeStatus status;
    const qsizetype dots = header.indexOf(QLatin1String("..."));
    const QString branchPart = dots < 0 ? header : header.left(dots);
    const QStringList words = branchPart.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    status.branch = words.isEmpty() ? branchPart : words.first();

    const qsizetype ahead = header.indexOf(QLatin1String("ahead "));
    if (ahead >= 0) {
        qsizetype end = ahead + 6;
        while (end < header.size() && header.at(end).isDigit())
            ++end;
        status.aheadCount = gittext::parseDecimal(header.mid(ahead + 6, end - ahead - 6)).value_or(0);
    }

    // Each other line is one "XY <path>" record; a line of any other form
    // fails the read.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.isEmpty())
            continue;
        if (line.size() < 4 || line.at(2) != QLatin1Char(' '))
            return std::nullopt;
        status.isDirty = true;
    }
    return status;
}

} // namespace WorktreeManager

} // namespace orlo
