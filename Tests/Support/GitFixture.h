#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace orlo::test {

// Builds real git repositories in a temporary folder and runs the real git on
// them. The constructor isolates git from the machine: an empty global
// configuration, no system configuration and a fixed author and committer, so
// results never depend on who runs the tests. The folder is removed with the
// fixture.
class GitFixture {
public:
    struct Run {
        int status = -1;
        QString output; // standard output and error together
    };

    GitFixture();

    bool isValid() const { return m_root.isValid(); }
    // The fixture's folder, with symbolic links resolved.
    QString root() const { return m_rootPath; }
    QString path(const QString& relative) const { return m_rootPath + QLatin1Char('/') + relative; }

    // Sets the environment variables that keep git away from the user's own
    // configuration (GIT_CONFIG_GLOBAL, GIT_CONFIG_NOSYSTEM, author and committer).
    // The constructor calls it; repeat it after changing the environment.
    void isolateEnvironment() const;

    // Ordinary settings of a user's own git configuration that change how git
    // prints, by row name: "none", "diff.mnemonicPrefix", "diff.noprefix",
    // "color.ui=always", "diff.external" (a script printing its own text),
    // "diff.submodule=log", "diff.submodule=diff", "diff.ignoreSubmodules=all",
    // "diff.renames=copies" and "status.showUntrackedFiles=no".
    static QStringList userConfigurations();
    // Adds the named row's settings to the fixture's global configuration,
    // which every git started with this environment reads.
    bool useUserConfiguration(const QString& name) const;

    // Runs "git -C <dir> <arguments>".
    static Run run(const QString& dir, const QStringList& arguments);
    // Runs git and reports a failure (with git's output) as a warning; true on success.
    static bool git(const QString& dir, const QStringList& arguments, QString* output = nullptr);
    // The trimmed output of a git command, or an empty text when it fails.
    static QString gitOutput(const QString& dir, const QStringList& arguments);

    // A new repository at root()/<name> on the given branch with one commit
    // holding README.md ("# <name>\n"). Empty when anything fails.
    QString createRepository(const QString& name, const QString& branch = QStringLiteral("main"));

    // Writes a file (creating folders) below the repository.
    static bool writeFile(const QString& repo, const QString& relative, const QByteArray& contents);
    // Stages everything and commits it with the message.
    static bool commitAll(const QString& repo, const QString& message);
    // Writes one file and commits it.
    static bool commitFile(const QString& repo, const QString& relative, const QByteArray& contents,
                           const QString& message);

    // A bare clone at root()/<name>.git that becomes the repository's "origin",
    // with the current branch pushed and tracking it. Empty when anything fails.
    QString createBareUpstream(const QString& repo, const QString& name);

    // "worktree add -b <branch> <path>" from the current HEAD.
    static bool addWorktree(const QString& repo, const QString& worktreePath, const QString& branch);
    // "worktree add --detach <path>".
    static bool addDetachedWorktree(const QString& repo, const QString& worktreePath);

    // A submodule at <repo>/<name>, cloned from a new repository of one
    // commit at root()/<name>-upstream, added and committed.
    bool addSubmodule(const QString& repo, const QString& name);
    // Checks the submodule out in that checkout when it is not yet (a
    // worktree's is not), then moves it on by one new commit, not staged.
    static bool moveSubmodule(const QString& checkout, const QString& name);

    // A small mix of working-tree changes on top of a repository made by
    // createRepository: a staged new file "staged.txt", "tracked.txt" committed
    // and then changed without staging, a staged rename "old name.txt" ->
    // "new name.txt", an untracked "notes/untracked.txt" and an untracked binary
    // "image.bin".
    static bool makeWorkingTreeChanges(const QString& repo);

private:
    QTemporaryDir m_root;
    QString m_rootPath;
};

} // namespace orlo::test
