#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Skills/SkillAudience.h"
#include "OrloCore/Skills/SkillFiles.h"
#include "OrloCore/Skills/SkillProjection.h"
#include "Support/GitFixture.h"
#include "Support/SkillTree.h"

#include <QtTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace orlo;
using namespace orlo::test;

namespace {

const AgentDescriptor& claude()
{
    return AgentRegistry::descriptor(AgentID::claudeCode);
}

AgentDescriptor withoutLibrary()
{
    AgentDescriptor agent = claude();
    agent.capabilities -= AgentCapabilities::skillLibrary;
    return agent;
}

SkillScope space(const QString& slug)
{
    return {SkillScopeKind::space(slug), AgentID::claudeCode};
}

SkillScope project(const QString& path)
{
    return {SkillScopeKind::project(path), AgentID::claudeCode};
}

const SkillScope systemScope{SkillScopeKind::system(), AgentID::claudeCode};

// Every path below a folder, links not followed, with what each is.
QStringList snapshot(const QString& root)
{
    QStringList result;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        result << path + (QFileInfo(path).isSymLink() ? " -> " + SkillTree::readLink(path) : QString());
    }
    result.sort();
    return result;
}

} // namespace

Q_DECLARE_METATYPE(SkillCellState)

// Switching library skills on and off by links, and keeping a project's links
// out of its repository.
class SkillProjectionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The state of a cell read from disk, for each thing that can stand at
    // the skill's place.
    void cellStates()
    {
        SkillTree tree;
        const SkillRoots& roots = tree.roots();
        const QString skills = roots.identities + "/work/claude-code/skills";
        tree.librarySkill("pdf");
        SkillTree::link(roots.library + "/pdf", skills + "/absolute");
        SkillTree::link("../../../../skills/gone", skills + "/relative"); // into the library, target deleted
        SkillTree::link(roots.library, skills + "/library-itself");
        SkillTree::link(roots.library + "-old/x", skills + "/old");
        SkillTree::link("/elsewhere/x", skills + "/foreign");
        QDir().mkpath(skills + "/real");
        writeFile(skills + "/file", "x");
        SkillTree::link(tree.path("shared-skills"), roots.identities + "/shared/claude-code/skills");
        SkillTree::link(tree.path("shared-skills"), tree.path(".claude/skills"));
        SkillTree::link(roots.library + "/pdf", tree.path("shared-skills/pdf"));

        using Reason = SkillCellState::BlockedReason;
        const QList<std::tuple<QString, SkillScope, SkillCellState>> cases{
            {"absolute", space("work"), SkillCellState::on()},
            {"relative", space("work"), SkillCellState::on()},
            {"library-itself", space("work"), SkillCellState::on()},
            {"old", space("work"), SkillCellState::blocked(Reason::foreignSymlink(skills + "/old", roots.library + "-old/x"))},
            {"foreign", space("work"), SkillCellState::blocked(Reason::foreignSymlink(skills + "/foreign", "/elsewhere/x"))},
            {"real", space("work"), SkillCellState::blocked(Reason::realDirectory(skills + "/real"))},
            {"file", space("work"), SkillCellState::blocked(Reason::realDirectory(skills + "/file"))},
            {"missing", space("work"), SkillCellState::off()},
            {"pdf", space("nowhere"), SkillCellState::off()},
            // A space sharing one linked folder is blocked for every name; the
            // system scope looks through its link.
            {"pdf", space("shared"), SkillCellState::blocked(Reason::unconvertedScope(roots.identities + "/shared/claude-code/skills"))},
            {"not-in-library", space("shared"), SkillCellState::blocked(Reason::unconvertedScope(roots.identities + "/shared/claude-code/skills"))},
            {"pdf", systemScope, SkillCellState::on()},
            // A name that is no single path component (from a plug-in's or a
            // repository's front matter) has no place: what its text would
            // reach outside the folder is not read.
            {"..", space("work"), SkillCellState::off()},
            {"../skills", space("work"), SkillCellState::off()},
            {"real/..", space("work"), SkillCellState::off()},
            {"", space("work"), SkillCellState::off()},
        };
        for (const auto& [name, scope, state] : cases) {
            QVERIFY2(SkillAudience::state(name, scope, roots, claude()) == state, qPrintable(name + " in " + scope.id()));
            // The batch read of a scope agrees, whatever else it is asked.
            const QList<SkillCellState> batch = SkillAudience::states({"../x", name, "pdf", name}, scope, roots, claude());
            QVERIFY2(batch.at(1) == state && batch.at(3) == state, qPrintable(name + " in " + scope.id()));
        }
        QCOMPARE(SkillAudience::state("absolute", space("work"), roots, withoutLibrary()), SkillCellState::unavailable());
    }

    // Switching on and off, and what stands in the way.
    void switching()
    {
        SkillTree tree;
        const SkillRoots& roots = tree.roots();
        tree.librarySkill("pdf");
        const QString skills = roots.identities + "/work/claude-code/skills";

        // Missing from the library: nothing is looked at or created.
        QCOMPARE(SkillProjection::enable("absent", space("work"), roots, claude()), SkillProjectionError::libraryMissing("absent"));
        QVERIFY(!QFileInfo::exists(roots.identities));
        QCOMPARE(SkillProjection::enable("pdf", space("work"), roots, withoutLibrary()), SkillProjectionError::unavailableAgent(AgentID::claudeCode));
        QCOMPARE(SkillProjection::disable("pdf", space("work"), roots, withoutLibrary()), std::nullopt);

        // On: the folder is made, the link holds the library folder's absolute path.
        QCOMPARE(SkillProjection::enable("pdf", space("work"), roots, claude()), std::nullopt);
        QCOMPARE(SkillTree::readLink(skills + "/pdf"), roots.library + "/pdf");
        // Again: rewritten through a temporary name, none left behind.
        QCOMPARE(SkillProjection::enable("pdf", space("work"), roots, claude()), std::nullopt);
        QCOMPARE(SkillTree::entries(skills), QStringList{"pdf"});
        // Off, and off again.
        QCOMPARE(SkillProjection::disable("pdf", space("work"), roots, claude()), std::nullopt);
        QCOMPARE(SkillTree::entries(skills), QStringList{});
        QCOMPARE(SkillProjection::disable("pdf", space("work"), roots, claude()), std::nullopt);

        // A relative link into the library is ours: replaced on, removed off.
        SkillTree::link("../../../../skills/pdf", skills + "/pdf");
        QCOMPARE(SkillProjection::enable("pdf", space("work"), roots, claude()), std::nullopt);
        QCOMPARE(SkillTree::readLink(skills + "/pdf"), roots.library + "/pdf");
        QFile::remove(skills + "/pdf");
        SkillTree::link("../../../../skills/pdf", skills + "/pdf");
        QCOMPARE(SkillProjection::disable("pdf", space("work"), roots, claude()), std::nullopt);
        QVERIFY(!SkillTree::isLink(skills + "/pdf"));

        // A link into a folder that merely begins like the library, and a real
        // folder: both block both ways; nothing is touched.
        using Reason = SkillCellState::BlockedReason;
        SkillTree::link(roots.library + "-old/pdf", skills + "/pdf");
        const auto foreign = SkillProjectionError::blocked(Reason::foreignSymlink(skills + "/pdf", roots.library + "-old/pdf"));
        QCOMPARE(SkillProjection::enable("pdf", space("work"), roots, claude()), foreign);
        QCOMPARE(SkillProjection::disable("pdf", space("work"), roots, claude()), foreign);
        QFile::remove(skills + "/pdf");
        SkillTree::writeSkill(skills + "/pdf", "pdf");
        const auto real = SkillProjectionError::blocked(Reason::realDirectory(skills + "/pdf"));
        QCOMPARE(SkillProjection::enable("pdf", space("work"), roots, claude()), real);
        QCOMPARE(SkillProjection::disable("pdf", space("work"), roots, claude()), real);
        QVERIFY(QFileInfo::exists(skills + "/pdf/SKILL.md"));

        // A space still sharing one skills folder.
        const QString shared = roots.identities + "/shared/claude-code/skills";
        SkillTree::link(tree.path(".claude/skills"), shared);
        QCOMPARE(SkillProjection::enable("pdf", space("shared"), roots, claude()), SkillProjectionError::unconvertedScope(shared));
        QCOMPARE(SkillProjection::disable("pdf", space("shared"), roots, claude()),
                 SkillProjectionError::blocked(Reason::unconvertedScope(shared)));

        // A folder that cannot be made, and a link that cannot be placed.
        writeFile(roots.identities + "/blocked", "a file where a folder must go");
        QCOMPARE(SkillProjection::enable("pdf", space("blocked"), roots, claude()),
                 SkillProjectionError::cannotCreateDirectory(roots.identities + "/blocked/claude-code/skills"));
    }

    // Names from plug-ins and cloned repositories are not trusted as path
    // components: nothing is written anywhere for them.
    void hostileNames()
    {
        SkillTree tree;
        const SkillRoots& roots = tree.roots();
        tree.librarySkill("pdf");
        SkillTree::writeSkill(tree.path(".orlo/x"), "x"); // what "../x" would reach
        QDir().mkpath(roots.library + "/a");
        SkillTree::writeSkill(roots.library + "/a/b", "b");
        const QString site = tree.path("site");
        QDir().mkpath(site + "/.git");
        const QStringList before = snapshot(tree.home());
        for (const QString& name : {QString("../x"), QString("a/b"), QString(), QString("."), QString(".."), QString("a\nb"),
                                    QString("a\rb"), QString::fromUtf8("nul\0x", 5)}) {
            for (const SkillScope& scope : {space("work"), project(site), systemScope}) {
                QCOMPARE(SkillProjection::enable(name, scope, roots, claude()), SkillProjectionError::invalidName(name));
                QCOMPARE(SkillProjection::disable(name, scope, roots, claude()), SkillProjectionError::invalidName(name));
            }
            QCOMPARE(SkillRepoExclusion::exclude(name, site, claude()), SkillProjectionError::invalidName(name));
        }
        QCOMPARE(snapshot(tree.home()), before);
    }

    // The built-in skills folder linked into a scope as ".system".
    void builtins()
    {
        SkillTree tree;
        const SkillRoots& roots = tree.roots();
        const QString skills = roots.identities + "/work/claude-code/skills";
        // No built-in folder: nothing.
        QCOMPARE(SkillProjection::linkBuiltins(space("work"), roots, claude()), std::nullopt);
        QVERIFY(!QFileInfo::exists(skills));
        const QString source = tree.path(".claude/skills/.system");
        QDir().mkpath(source);
        QCOMPARE(SkillProjection::linkBuiltins(space("work"), roots, claude()), std::nullopt);
        QCOMPARE(SkillTree::readLink(skills + "/.system"), source);
        // The system scope's own folder is the source: nothing.
        QCOMPARE(SkillProjection::linkBuiltins(systemScope, roots, claude()), std::nullopt);
        QVERIFY(!SkillTree::isLink(source));
        // A link elsewhere is replaced, whoever made it; a real folder stays.
        QFile::remove(skills + "/.system");
        SkillTree::link("/somewhere", skills + "/.system");
        QCOMPARE(SkillProjection::linkBuiltins(space("work"), roots, claude()), std::nullopt);
        QCOMPARE(SkillTree::readLink(skills + "/.system"), source);
        QFile::remove(skills + "/.system");
        QDir().mkpath(skills + "/.system");
        QCOMPARE(SkillProjection::linkBuiltins(space("work"), roots, claude()), std::nullopt);
        QVERIFY(!SkillTree::isLink(skills + "/.system"));
    }

    void excludeLines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "pdf-tools" << "/.claude/skills/pdf-tools";
        QTest::newRow("star") << "*" << "/.claude/skills/\\*";
        QTest::newRow("question mark and brackets") << "a?[b]" << "/.claude/skills/a\\?\\[b]";
        QTest::newRow("backslash") << "a\\b" << "/.claude/skills/a\\\\b";
        QTest::newRow("trailing spaces") << "pdf  " << "/.claude/skills/pdf\\ \\ ";
        QTest::newRow("inner space") << "a b" << "/.claude/skills/a b";
        QTest::newRow("leading hash and bang") << "#!x" << "/.claude/skills/#!x";
    }

    // Real git judges the lines: the link is ignored, nothing else is.
    void excludeLines()
    {
        QFETCH(QString, name);
        QFETCH(QString, line);
        QCOMPARE(SkillRepoExclusion::excludeLine(name, claude()), line);

        GitFixture git;
        SkillTree tree;
        const QString repo = git.createRepository("site");
        tree.librarySkill(name);
        writeFile(repo + "/.claude/skills/notes.md", "untracked, and must stay visible\n");
        QCOMPARE(SkillProjection::enable(name, project(repo), tree.roots(), claude()), std::nullopt);
        const GitFixture::Run ignored = GitFixture::run(repo, {"check-ignore", "-v", "--", ".claude/skills/" + name});
        QCOMPARE(ignored.status, 0);
        QVERIFY2(ignored.output.startsWith(".git/info/exclude:") && ignored.output.contains(":" + line + "\t"), qPrintable(ignored.output));
        QCOMPARE(GitFixture::run(repo, {"check-ignore", "-q", "--", ".claude/skills/notes.md"}).status, 1);
        QCOMPARE(GitFixture::gitOutput(repo, {"status", "--porcelain", "--untracked-files=all"}), QStringLiteral("?? .claude/skills/notes.md"));
    }

    // The exclude file: its header once, one line per skill, kept idempotent.
    void excludeFile()
    {
        GitFixture git;
        SkillTree tree;
        const QString repo = git.createRepository("site");
        const QString file = repo + "/.git/info/exclude";
        QFile::remove(file);
        QDir(repo + "/.git/info").removeRecursively();
        for (const char* name : {"pdf", "deploy"})
            tree.librarySkill(name);
        QCOMPARE(SkillProjection::enable("pdf", project(repo), tree.roots(), claude()), std::nullopt);
        QCOMPARE(SkillProjection::enable("pdf", project(repo), tree.roots(), claude()), std::nullopt);
        QCOMPARE(SkillProjection::enable("deploy", project(repo), tree.roots(), claude()), std::nullopt);
        QCOMPARE(readFile(file), QByteArray("# Orlo: machine-local skill links\n/.claude/skills/pdf\n/.claude/skills/deploy\n"));
        // Off leaves its line.
        QCOMPARE(SkillProjection::disable("pdf", project(repo), tree.roots(), claude()), std::nullopt);
        QVERIFY(readFile(file).contains("/.claude/skills/pdf\n"));

        // No final line feed gains one; an existing header is not repeated; CRLF lines are recognised.
        writeFile(file, "*.log");
        QCOMPARE(SkillRepoExclusion::exclude("pdf", repo, claude()), std::nullopt);
        QCOMPARE(readFile(file), QByteArray("*.log\n# Orlo: machine-local skill links\n/.claude/skills/pdf\n"));
        writeFile(file, "# Orlo: machine-local skill links\r\n/.claude/skills/pdf\r\n");
        QCOMPARE(SkillRepoExclusion::exclude("pdf", repo, claude()), std::nullopt);
        QCOMPARE(readFile(file), QByteArray("# Orlo: machine-local skill links\r\n/.claude/skills/pdf\r\n"));
        QCOMPARE(SkillRepoExclusion::exclude("deploy", repo, claude()), std::nullopt);
        QCOMPARE(readFile(file), QByteArray("# Orlo: machine-local skill links\r\n/.claude/skills/pdf\r\n/.claude/skills/deploy\n"));
        // A file that is not UTF-8 is left as it is; the link is still made.
        writeFile(file, "caf\xe9\n");
        QVERIFY(SkillRepoExclusion::exclude("x", repo, claude()).has_value());
        QCOMPARE(readFile(file), QByteArray("caf\xe9\n"));

        // Not a repository, or a space: no exclude file.
        const QString plain = tree.path("plain");
        QDir().mkpath(plain);
        QCOMPARE(SkillProjection::enable("pdf", project(plain), tree.roots(), claude()), std::nullopt);
        QVERIFY(!QFileInfo::exists(plain + "/.git"));
    }

    // A linked worktree (".git" a file naming its own folder) gets its links
    // kept out by the repository's shared exclude file, which git reads for
    // every worktree: git's status there stays clean, also with a relative
    // "gitdir" and with the worktree's folder elsewhere.
    void excludeInLinkedWorktrees()
    {
        GitFixture git;
        SkillTree tree;
        tree.librarySkill("pdf");
        tree.librarySkill("deploy");
        const QString repo = git.createRepository("site");
        const QString worktree = git.path("wt");
        QVERIFY(GitFixture::addWorktree(repo, worktree, "feature"));
        QCOMPARE(SkillProjection::enable("pdf", project(worktree), tree.roots(), claude()), std::nullopt);
        QVERIFY(SkillTree::isLink(worktree + "/.claude/skills/pdf"));
        QCOMPARE(GitFixture::gitOutput(worktree, {"status", "--porcelain", "--untracked-files=all"}), QString());
        QCOMPARE(GitFixture::gitOutput(repo, {"rev-parse", "--path-format=absolute", "--git-common-dir"}) + "/info/exclude",
                 repo + "/.git/info/exclude");
        QVERIFY(readFile(repo + "/.git/info/exclude").endsWith("/.claude/skills/pdf\n"));

        // Relative paths, as "git worktree add --relative-paths" writes them.
        const QString relative = git.path("rel");
        QVERIFY(GitFixture::addWorktree(repo, relative, "other"));
        const QString gitDir = GitFixture::gitOutput(relative, {"rev-parse", "--absolute-git-dir"});
        writeFile(relative + "/.git", "gitdir: ../site/.git/worktrees/rel\n");
        writeFile(gitDir + "/commondir", "../..\n");
        QCOMPARE(SkillProjection::enable("deploy", project(relative), tree.roots(), claude()), std::nullopt);
        QCOMPARE(GitFixture::gitOutput(relative, {"status", "--porcelain", "--untracked-files=all"}), QString());
        QCOMPARE(GitFixture::gitOutput(repo, {"status", "--porcelain", "--untracked-files=all"}), QString());
    }

    // A link replaced over and over is never missing for a reader.
    void replacementIsAtomic()
    {
        SkillTree tree;
        const QString link = tree.path("link");
        SkillTree::link("/a", link);
        std::atomic<bool> done{false};
        std::atomic<int> missing{0};
        std::thread reader([&] {
            const QByteArray path = QFile::encodeName(link);
            struct stat info {};
            while (!done.load()) {
                if (::lstat(path.constData(), &info) != 0)
                    ++missing;
            }
        });
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(SkillProjection::repoint(link, i % 2 ? "/a" : "/b"), std::nullopt);
        done = true;
        reader.join();
        QCOMPARE(missing.load(), 0);
        QCOMPARE(SkillTree::entries(tree.home()), QStringList{"link"});
        // A failed replacement leaves the old link and no temporary one.
        const QString folder = tree.path("folder");
        QDir().mkpath(folder + "/inside");
        QVERIFY(SkillProjection::repoint(folder, "/x").has_value());
        QCOMPARE(SkillTree::entries(tree.home()), (QStringList{"folder", "link"}));
    }
};

QTEST_GUILESS_MAIN(SkillProjectionTest)
#include "tst_SkillProjection.moc"
