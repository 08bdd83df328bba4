/*
 * Puts library skills and an agent's built-in skills into a scope as symbolic links, and lists
 * project links in git's local exclude file. enable and disable look at what lies at the link path
 * before they write: an owned link is replaced or removed, while a foreign link or a real entry
 * stops them with a blocked error. createLink serves an empty place, repoint one that holds a
 * link. After linking in a project, enable calls exclude, which finds the shared git folder, reads
 * the exclude file whole and writes it back only when the line is absent.
 */
#include "OrloCore/Skills/SkillProjection.h"

#include "OrloCore/Git/IgnorePattern.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Skills/SkillAudience.h"
#include "OrloCore/Skills/SkillFiles.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>

namespace orlo {

namespace SkillProjection {

namespace {

bool takesLibrary(const AgentDescriptor& agent)
{
    return agent.capabilities.contains(AgentCapabilities::skillLibrary);
}

QString builtinsSource(const SkillRoots& roots, const AgentDescriptor& agent)
{
    return SkillTargets::homeSkillsDirectory(roots, agent) + QStringLiteral("/.system");
}

// Expects nothing at the link path. The parent comes first because a symbolic link cannot be made
// in a folder that does not exist.
SkillWriteFailure createLink(const QString& link, const QString& content)
{
    if (SkillWriteFailure failed = makeParent(link))
        return failed;
    if (const int code = SkillFiles::makeLink(link, content))
        return SkillProjectionError::syscallFailed(link, code);
    return std::nullopt;
}

} // namespace

SkillWriteFailure enable(const QString& skillName, const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent)
{
    // The name is checked before it is joined into a path, so one that cannot stand as a single
    // component never reaches the file system calls below.
    if (!SkillFiles::isSafeName(skillName))
        return SkillProjectionError::invalidName(skillName);
    if (!takesLibrary(agent))
        return SkillProjectionError::unavailableAgent(agent.id);
    const QString source = SkillTargets::libraryPath(skillName, roots);
    if (!SkillFiles::exists(source))
        return SkillProjectionError::libraryMissing(skillName);
    // While the skills folder is itself one shared link, a link made inside it would land in the
    // folder it points to and show up in the other scopes that share it.
    if (const std::optional<QString> folder = SkillAudience::unconvertedScopeDirectory(scope, roots, agent))
        return SkillProjectionError::unconvertedScope(*folder);
    const QString link = SkillTargets::linkPath(skillName, scope, roots, agent);
    // readLink comes before exists, so a link is judged by its content and the realDirectory
    // answer below is left for entries that are no link, plain files included.
    if (const std::optional<QString> content = SkillFiles::readLink(link)) {
        if (!SkillAudience::isOwned(*content, link, roots))
            return SkillProjectionError::blocked(SkillCellState::BlockedReason::foreignSymlink(link, *content));
        // An owned link is rewritten even when it already holds the source, so enabling twice
        // succeeds.
        if (SkillWriteFailure failed = repoint(link, source))
            return failed;
    } else if (SkillFiles::exists(link)) {
        return SkillProjectionError::blocked(SkillCellState::BlockedReason::realDirectory(link));
    } else if (SkillWriteFailure failed = createLink(link, source)) {
        return failed;
    }
    // The link counts as on even when its exclusion line could not be written.
    if (scope.kind.isProject())
        SkillRepoExclusion::exclude(skillName, scope.kind.value, agent);
    return std::nullopt;
}

SkillWriteFailure disable(const QString& skillName, const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent)
{
    if (!SkillFiles::isSafeName(skillName))
        return SkillProjectionError::invalidName(skillName);
    // An agent that takes no library skills has nothing to switch off, so this is success here,
    // where enable reports an error.
    if (!takesLibrary(agent))
        return std::nullopt;
    if (const std::optional<QString> folder = SkillAudience::unconvertedScopeDirectory(scope, roots, agent))
        return SkillProjectionError::blocked(SkillCellState::BlockedReason::unconvertedScope(*folder));
    // The library entry is not looked up, so a skill that has left the library is not refused as
    // missing. The project's exclusion line stays in place, and exclude finds it again on a later
    // enable.
    const QString link = SkillTargets::linkPath(skillName, scope, roots, agent);
    if (const std::optional<QString> content = SkillFiles::readLink(link)) {
        if (!SkillAudience::isOwned(*content, link, roots))
            return SkillProjectionError::blocked(SkillCellState::BlockedReason::foreignSymlink(link, *content));
        if (const int code = SkillFiles::removeLink(link))
            return SkillProjectionError::syscallFailed(link, code);
        return std::nullopt;
    }
    if (SkillFiles::exists(link))
        return SkillProjectionError::blocked(SkillCellState::BlockedReason::realDirectory(link));
    return std::nullopt;
}

SkillWriteFailure linkBuiltins(const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent)
{
    const QString source = builtinsSource(roots, agent);
    if (!SkillFiles::exists(source))
        return std::nullopt;
    const QString link = SkillTargets::skillsDirectory(scope, roots, agent) + QStringLiteral("/.system");
    // In the system scope both paths come out as home + "/" + configDirName + "/skills/.system".
    // Going on would risk turning the built-in folder's own entry into a link to itself.
    if (link == source)
        return std::nullopt;
    if (const std::optional<QString> content = SkillFiles::readLink(link)) {
        if (*content == source)
            return std::nullopt;
        // Any link with other content is retargeted without an ownership test, whereas a real
        // entry at this place is kept and counts as success.
        return repoint(link, source);
    }
    if (SkillFiles::exists(link))
        return std::nullopt;
    return createLink(link, source);
}

SkillWriteFailure repoint(const QString& linkPath, const QString& target)
{
    // The error carries the path and code that replaceLink reports, which need not be linkPath,
    // since a temporary link takes part.
    if (const std::optional<SkillFiles::LinkFailure> failed = SkillFiles::replaceLink(linkPath, target))
        return SkillProjectionError::syscallFailed(failed->path, failed->code);
    return std::nullopt;
}

SkillWriteFailure makeParent(const QString& path)
{
    // One trailing slash is dropped so that "/a/b/" gives the parent "/a" and not "/a/b". For "/a"
    // the last slash is at 0, which selects "/".
    QString trimmed = path;
    if (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash <= 0 ? QStringLiteral("/") : trimmed.left(slash);
    if (SkillFiles::exists(parent))
        return std::nullopt;
    if (!SkillFiles::makeDirectories(parent))
        return SkillProjectionError::cannotCreateDirectory(parent);
    return std::nullopt;
}

} // namespace SkillProjection

namespace SkillRepoExclusion {

namespace {

// A repository's exclude file is a few lines; one past this is not read.
constexpr qint64 maxExcludeBytes = 16 * 1024 * 1024;

// The range 0x0A to 0x0D includes the carriage return, so "\r\n" counts as two breaks with an
// empty line between them, and a line ending that way still compares equal without its "\r".
bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The first line of a small regular file, trimmed; none when there is none.
std::optional<QString> firstLine(const QString& path)
{
    const std::optional<QByteArray> bytes = SkillFiles::readRegularFilePrefix(path, 4096);
    if (!bytes)
        return std::nullopt;
    const QString line = QString::fromUtf8(bytes->left(bytes->indexOf('\n') < 0 ? bytes->size() : bytes->indexOf('\n'))).trimmed();
    if (line.isEmpty())
        return std::nullopt;
    return line;
}

// The clean-up works on the text alone: "/r/.git/worktrees/w" with "../.." becomes "/r/.git".
QString resolvedAgainst(const QString& folder, const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : folder + QLatin1Char('/') + path);
}

// The folder of the files git shares between a repository's worktrees
// (info/exclude among them), found as git finds it: ".git" when it is a
// folder; for a linked worktree, whose ".git" is a file "gitdir: <folder>",
// the folder that one's "commondir" names, or that folder itself. Relative
// paths count from the file that holds them.
std::optional<QString> commonGitDirectory(const QString& projectPath)
{
    const QString dotGit = projectPath + QStringLiteral("/.git");
    if (SkillFiles::isDirectory(dotGit))
        return dotGit;
    const std::optional<QString> pointer = firstLine(dotGit);
    static const QString prefix = QStringLiteral("gitdir:");
    if (!pointer || !pointer->startsWith(prefix))
        return std::nullopt;
    const QString gitDir = resolvedAgainst(projectPath, pointer->mid(prefix.size()).trimmed());
    // A ".git" file without a "commondir" beside its target, as in a submodule, leads to the
    // target folder itself.
    if (const std::optional<QString> common = firstLine(gitDir + QStringLiteral("/commondir")))
        return resolvedAgainst(gitDir, *common);
    return gitDir;
}

} // namespace

// The leading slash ties the pattern to the top of the work tree. There is no trailing slash
// because git would then match folders only, and the entry is a symbolic link.
QString excludeLine(const QString& skillName, const AgentDescriptor& agent)
{
    return QLatin1Char('/') + agent.configDirName + QStringLiteral("/skills/") + IgnorePattern::literal(skillName);
}

SkillWriteFailure exclude(const QString& skillName, const QString& projectPath, const AgentDescriptor& agent)
{
    if (!SkillFiles::isSafeName(skillName))
        return SkillProjectionError::invalidName(skillName);
    if (!SkillFiles::exists(projectPath + QStringLiteral("/.git")))
        return std::nullopt;
    // A linked worktree's own folder is no place for it: git reads the
    // shared exclude file for every worktree.
    const std::optional<QString> common = commonGitDirectory(projectPath);
    // A ".git" that leads nowhere usable is treated like no repository: nothing is written and no
    // failure is returned.
    if (!common || !SkillFiles::isDirectory(*common))
        return std::nullopt;
    const QString info = *common + QStringLiteral("/info");
    const QString path = info + QStringLiteral("/exclude");
    const QString line = excludeLine(skillName, agent);

    QString text;
    if (QFile::exists(path)) {
        // The repository's file: a regular file only, never waited on, bounded.
        const Result<QByteArray> data = files::readRegularFile(path, maxExcludeBytes, files::Links::follow);
        if (!data) {
            const bool denied = !QFileInfo(path).isReadable();
            return SkillProjectionError::fileSystem(QStringLiteral("read"), path, denied ? EACCES : EIO);
        }
        // Stateless decoding makes a sequence cut off at the end an error too. Bad bytes must stop
        // the work here, because the whole text is written back and replacement characters would
        // damage the user's other lines.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder.decode(*data);
        if (decoder.hasError())
            return SkillProjectionError::fileSystem(QStringLiteral("read"), path, EILSEQ);
    }
    qsizetype start = 0;
    // The loop runs one past the last character so that a final line without a newline is compared
    // as well: in "a\nb" the break at 1 yields "a" and the end at 3 yields "b".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isNewline(text.at(i))) {
            if (QStringView(text).mid(start, i - start) == line)
                return std::nullopt;
            start = i + 1;
        }
    }

    if (!SkillFiles::isDirectory(info) && !SkillFiles::makeDirectories(info))
        return SkillProjectionError::fileSystem(QStringLiteral("create folder"), info, errno ? errno : EIO);
    // Without this break the new text would be glued to an unfinished last line and change that
    // pattern. An empty file ends up holding just the header and the line; when the header is
    // already present, the line simply goes to the end of the file.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text.append(QLatin1Char('\n'));
    if (!text.contains(header))
        text.append(header + QLatin1Char('\n'));
    text.append(line + QLatin1Char('\n'));
    QSaveFile save(path);
    // QSaveFile replaces the target only on commit, so a failed open or write leaves the old
    // exclude file as it was.
    if (!save.open(QIODevice::WriteOnly) || save.write(text.toUtf8()) < 0 || !save.commit())
        return SkillProjectionError::fileSystem(QStringLiteral("write"), path, EIO);
    return std::nullopt;
}

} // namespace SkillRepoExclusion

} // namespace orlo
