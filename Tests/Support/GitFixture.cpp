/*
 * Drives the git program as a child process to build repositories, worktrees and submodules below
 * one temporary folder. Nearly every step goes through git(), which relies on run() for the
 * process and turns its exit status into true or false, so the builders chain steps with && and
 * stop at the first failure. Isolation works through this process's environment, which the
 * children inherit; it therefore has to be set before the first git command and holds for the
 * whole test process. User settings are added by appending to the one global configuration file in
 * that folder.
 */
#include "GitFixture.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace orlo::test {

GitFixture::GitFixture()
{
    // The temporary folder may lie behind a symbolic link, while git prints resolved paths.
    // Resolving it once here lets tests compare the two as plain text.
    m_rootPath = QFileInfo(m_root.path()).canonicalFilePath();
    isolateEnvironment();
}

void GitFixture::isolateEnvironment() const
{
    const QString globalConfig = m_rootPath + QStringLiteral("/gitconfig");
    // The file is written only when missing, so a repeated call keeps the settings that
    // useUserConfiguration() has appended.
    if (!QFileInfo::exists(globalConfig)) {
        QFile file(globalConfig);
        if (file.open(QIODevice::WriteOnly))
            file.write("[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n");
    }
    qputenv("GIT_CONFIG_GLOBAL", globalConfig.toLocal8Bit());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("GIT_AUTHOR_NAME", "Orlo Test");
    qputenv("GIT_AUTHOR_EMAIL", "test@orlo.invalid");
    qputenv("GIT_COMMITTER_NAME", "Orlo Test");
    qputenv("GIT_COMMITTER_EMAIL", "test@orlo.invalid");
    // These would redirect git to another repository, index or search limit even with -C, for
    // example when the tests are started from a git hook.
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_CEILING_DIRECTORIES"})
        qunsetenv(name);
}

QStringList GitFixture::userConfigurations()
{
    return {QStringLiteral("none"),
            QStringLiteral("diff.mnemonicPrefix"),
            QStringLiteral("diff.noprefix"),
            QStringLiteral("color.ui=always"),
            QStringLiteral("diff.external"),
            QStringLiteral("diff.submodule=log"),
            QStringLiteral("diff.submodule=diff"),
            QStringLiteral("diff.ignoreSubmodules=all"),
            QStringLiteral("diff.renames=copies"),
            QStringLiteral("status.showUntrackedFiles=no")};
}

// Appends rather than rewrites, so the settings of several calls add up and the defaults from
// isolateEnvironment() stay. The name "none" leaves the settings empty and succeeds without
// changing the configuration; an unknown name warns and fails, so a mistyped row cannot pass as an
// unchanged configuration.
bool GitFixture::useUserConfiguration(const QString& name) const
{
    QByteArray settings;
    if (name == QLatin1String("diff.mnemonicPrefix")) {
        settings = "[diff]\n\tmnemonicPrefix = true\n";
    } else if (name == QLatin1String("diff.noprefix")) {
        settings = "[diff]\n\tnoprefix = true\n";
    } else if (name == QLatin1String("color.ui=always")) {
        settings = "[color]\n\tui = always\n";
    } else if (name == QLatin1String("diff.external")) {
        // Git runs the external diff as a program, so the script needs its execute bit before the
        // configuration names it.
        const QString script = m_rootPath + QStringLiteral("/external-diff");
        if (!writeFile(m_rootPath, QStringLiteral("external-diff"), "#!/bin/sh\necho \"outside diff of $1\"\n")
            || !QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        settings = "[diff]\n\texternal = " + script.toUtf8() + "\n";
    } else if (name == QLatin1String("diff.submodule=log")) {
        settings = "[diff]\n\tsubmodule = log\n";
    } else if (name == QLatin1String("diff.submodule=diff")) {
        settings = "[diff]\n\tsubmodule = diff\n";
    } else if (name == QLatin1String("diff.ignoreSubmodules=all")) {
        settings = "[diff]\n\tignoreSubmodules = all\n";
    } else if (name == QLatin1String("diff.renames=copies")) {
        settings = "[diff]\n\trenames = copies\n";
    } else if (name == QLatin1String("status.showUntrackedFiles=no")) {
        settings = "[status]\n\tshowUntrackedFiles = no\n";
    } else if (name != QLatin1String("none")) {
        qWarning().noquote() << "No user configuration named" << name;
        return false;
    }
    QFile file(m_rootPath + QStringLiteral("/gitconfig"));
    return file.open(QIODevice::Append) && file.write(settings) == settings.size();
}

// Status is git's exit code, or -1 when git did not start or crashed; in the first case the output
// holds the process error instead of git's text. Once started, git may take as long as it needs,
// since the wait for its end has no limit.
GitFixture::Run GitFixture::run(const QString& dir, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(QStringLiteral("/usr/bin/git"));
    process.setArguments(QStringList{QStringLiteral("-C"), dir} + arguments);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // With the null device as input, a git command that reads standard input gets end of file at
    // once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(30000))
        return Run{-1, process.errorString()};
    process.waitForFinished(-1);
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return Run{status, QString::fromUtf8(process.readAll())};
}

// The output is handed over before the status is checked, so a caller that expects a failure can
// still read git's message.
bool GitFixture::git(const QString& dir, const QStringList& arguments, QString* output)
{
    const Run result = run(dir, arguments);
    if (output)
        *output = result.output;
    if (result.status != 0) {
        qWarning().noquote() << "git" << arguments.join(QLatin1Char(' ')) << "in" << dir << "failed with"
                             << result.status << ":" << result.output;
        return false;
    }
    return true;
}

// An empty result can also mean that git succeeded and printed nothing; use git() where that
// matters. Trimming works on both ends, so a first status line " M a.txt" comes back as "M a.txt".
QString GitFixture::gitOutput(const QString& dir, const QStringList& arguments)
{
    QString output;
    if (!git(dir, arguments, &output))
        return {};
    return output.trimmed();
}

// The first commit matters to the other helpers: a worktree or a push of HEAD needs a commit to
// start from.
QString GitFixture::createRepository(const QString& name, const QString& branch)
{
    const QString repo = path(name);
    if (!QDir().mkpath(repo))
        return {};
    if (!git(repo, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), branch}))
        return {};
    if (!commitFile(repo, QStringLiteral("README.md"), "# " + name.toUtf8() + "\n", QStringLiteral("Initial commit")))
        return {};
    return repo;
}

// Replaces the contents of an existing file. Missing folders come from the target's own path, so
// "notes/a.txt" first creates "notes" below the repository. A short write counts as failure.
bool GitFixture::writeFile(const QString& repo, const QString& relative, const QByteArray& contents)
{
    const QString target = repo + QLatin1Char('/') + relative;
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(contents) == contents.size();
}

// Staging with -A takes in new, changed and deleted files. With nothing to commit, git exits with
// an error and this returns false.
bool GitFixture::commitAll(const QString& repo, const QString& message)
{
    return git(repo, {QStringLiteral("add"), QStringLiteral("-A")})
        && git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
}

// Only the named file is added, but the commit takes the whole index, so anything staged earlier
// goes in too. Writing contents that equal the committed ones leaves nothing to commit and fails.
bool GitFixture::commitFile(const QString& repo, const QString& relative, const QByteArray& contents,
                            const QString& message)
{
    return writeFile(repo, relative, contents) && git(repo, {QStringLiteral("add"), QStringLiteral("--"), relative})
        && git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
}

// Starts from an empty bare repository and fills it by the push. Pushing HEAD sends the current
// branch under its own name, and -u records it as the upstream. The repository must not have an
// "origin" yet, or the remote step fails.
QString GitFixture::createBareUpstream(const QString& repo, const QString& name)
{
    const QString bare = path(name + QStringLiteral(".git"));
    if (!git(m_rootPath, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), bare}))
        return {};
    if (!git(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), bare}))
        return {};
    if (!git(repo, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"),
                    QStringLiteral("HEAD")}))
        return {};
    return bare;
}

// The branch must be new, since -b refuses an existing name.
bool GitFixture::addWorktree(const QString& repo, const QString& worktreePath, const QString& branch)
{
    return git(repo, {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
                      branch, worktreePath});
}

bool GitFixture::addDetachedWorktree(const QString& repo, const QString& worktreePath)
{
    return git(repo,
               {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("--detach"),
                worktreePath});
}

// The upstream gets an empty commit first, because a submodule needs a commit that the parent can
// record. "submodule add" stages both .gitmodules and the submodule entry, so the commit follows
// without a separate add.
bool GitFixture::addSubmodule(const QString& repo, const QString& name)
{
    const QString upstream = path(name + QStringLiteral("-upstream"));
    if (!git(m_rootPath, {QStringLiteral("init"), QStringLiteral("-q"), upstream})
        || !git(upstream, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                           QStringLiteral("-m"), QStringLiteral("first")}))
        return false;
    // A submodule from a local folder is a local clone, which git allows
    // only when asked.
    return git(repo, {QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
                      QStringLiteral("add"), QStringLiteral("-q"), upstream, name})
        && git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Add ") + name});
}

// The update checks out the commit recorded in the parent, and the new empty commit then makes the
// submodule differ from that record. A second call first returns to the recorded commit, so calls
// do not stack commits on each other.
bool GitFixture::moveSubmodule(const QString& checkout, const QString& name)
{
    return git(checkout, {QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
                          QStringLiteral("update"), QStringLiteral("-q"), QStringLiteral("--init"), QStringLiteral("--"), name})
        && git(checkout + QLatin1Char('/') + name, {QStringLiteral("commit"), QStringLiteral("-q"),
                                                    QStringLiteral("--allow-empty"), QStringLiteral("-m"),
                                                    QStringLiteral("next")});
}

// The order decides which state each file ends in. Both base files are committed first; after that
// only "staged.txt" and the rename reach the index. "tracked.txt" is rewritten without an add, and
// the last two files are written after all staging, so they stay untracked.
bool GitFixture::makeWorkingTreeChanges(const QString& repo)
{
    if (!writeFile(repo, QStringLiteral("tracked.txt"), "one\ntwo\n")
        || !writeFile(repo, QStringLiteral("old name.txt"), "a file that will be renamed\nwith some lines\nof text\n")
        || !commitAll(repo, QStringLiteral("Add tracked files")))
        return false;
    if (!writeFile(repo, QStringLiteral("staged.txt"), "new\n")
        || !git(repo, {QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("staged.txt")}))
        return false;
    if (!writeFile(repo, QStringLiteral("tracked.txt"), "one\ntwo changed\n"))
        return false;
    // The moved file keeps its contents, which lets git pair the old and new names as a rename.
    if (!git(repo, {QStringLiteral("mv"), QStringLiteral("old name.txt"), QStringLiteral("new name.txt")}))
        return false;
    // The length is given because the data begins with a null byte, where a plain C string would
    // end. Null bytes are also what makes git treat the file as binary.
    const QByteArray binary("\x00\x01\x02\xff\x00binary", 11);
    return writeFile(repo, QStringLiteral("notes/untracked.txt"), "draft\n")
        && writeFile(repo, QStringLiteral("image.bin"), binary);
}

} // namespace orlo::test
