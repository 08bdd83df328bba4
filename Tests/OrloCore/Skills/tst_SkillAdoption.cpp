#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Skills/SkillAdoption.h"
#include "OrloCore/Skills/SkillInventory.h"
#include "OrloCore/Skills/SkillMigration.h"
#include "Support/SkillTree.h"

#include <QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace orlo;
using namespace orlo::test;

namespace {

const AgentDescriptor& claude()
{
    return AgentRegistry::descriptor(AgentID::claudeCode);
}
const AgentDescriptor& codex()
{
    return AgentRegistry::descriptor(AgentID::codex);
}

Skill unmanaged(const QString& path)
{
    std::optional<Skill> skill = Skill::read(path, SkillSource::unmanaged(path));
    if (!skill)
        qFatal("no skill at %s", qPrintable(path));
    return *skill;
}

QList<SkillAdoption::Action> actions(const QList<SkillAdoption::PlannedAdoption>& plan)
{
    QList<SkillAdoption::Action> result;
    for (const auto& planned : plan)
        result << planned.action;
    return result;
}

dev_t deviceOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : dev_t(0);
}

} // namespace

// Bringing skills found outside the library into it, giving spaces their own
// skills folders, and forking plug-in skills.
class SkillAdoptionTest : public QObject {
    Q_OBJECT

    bool m_privateMounts = false;

    // A tmpfs at path whose inode limit is then lowered to what it holds, so
    // the next new entry (a link) fails with ENOSPC while renames inside it
    // still work. Only in the test's own mount namespace.
    bool mountFull(const QString& path, const std::function<void()>& fill, int spare = 0)
    {
        QDir().mkpath(path);
        if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, "size=4m,nr_inodes=1000") != 0)
            return false;
        fill();
        struct statvfs info {};
        ::statvfs(QFile::encodeName(path).constData(), &info);
        const QByteArray options = "size=4m,nr_inodes=" + QByteArray::number(qulonglong(info.f_files - info.f_ffree + spare));
        return ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_REMOUNT, options.constData()) == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A mount namespace of our own keeps the test's mounts away from the machine.
        m_privateMounts = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

    void migration()
    {
        SkillTree tree;
        const SkillRoots& roots = tree.roots();
        const QString claudeHome = tree.path(".claude/skills"), codexHome = tree.path(".codex/skills");
        SkillTree::writeSkill(claudeHome + "/a", "a");
        QDir().mkpath(claudeHome + "/b");
        SkillTree::writeSkill(claudeHome + "/.system/builtin", "builtin");
        SkillTree::writeSkill(tree.path("elsewhere/c"), "c");
        SkillTree::link(tree.path("elsewhere/c"), claudeHome + "/c");
        SkillTree::writeSkill(claudeHome + "/x", "x");
        SkillTree::writeSkill(codexHome + "/x", "x");
        tree.librarySkill("lib");
        QDir().mkpath(roots.library + "/no-skill");
        // Spaces: one sharing the home folder by a link (as identity seeding
        // leaves it), one without a skills folder, one with a real folder and
        // a stale ".system" link.
        SkillTree::link(claudeHome, roots.identities + "/shared/claude-code/skills");
        SkillTree::link(codexHome, roots.identities + "/shared/codex/skills");
        QDir().mkpath(roots.identities + "/bare/claude-code");
        QDir().mkpath(roots.identities + "/own/claude-code/skills");
        SkillTree::link("/stale", roots.identities + "/own/claude-code/skills/.system");

        // No agents: nothing changes.
        const QStringList untouched = SkillTree::entries(claudeHome);
        QCOMPARE(*SkillMigration::run(roots, {}, {"bare", "own", "shared"}), SkillMigrationReport{});
        QCOMPARE(SkillTree::entries(claudeHome), untouched);

        const SkillOutcome<SkillMigrationReport> report = SkillMigration::run(roots, {claude(), codex()}, {"bare", "own", "shared"});
        QVERIFY(report);
        const QString shared = roots.identities + "/shared/claude-code/skills", sharedCodex = roots.identities + "/shared/codex/skills";
        QCOMPARE(*report, (SkillMigrationReport{{"a", "x"}, {"x"}, {shared, sharedCodex},
                                                {roots.identities + "/own/claude-code/skills/.system", shared + "/.system"}}));
        // a and the first x moved and linked back; b, .system and c stay; the second x stays.
        QCOMPARE(SkillTree::readLink(claudeHome + "/a"), roots.library + "/a");
        QCOMPARE(SkillTree::readLink(claudeHome + "/x"), roots.library + "/x");
        QVERIFY(QFileInfo::exists(roots.library + "/a/SKILL.md"));
        QVERIFY(!SkillTree::isLink(claudeHome + "/b") && !SkillTree::isLink(claudeHome + "/.system"));
        QCOMPARE(SkillTree::readLink(claudeHome + "/c"), tree.path("elsewhere/c"));
        QVERIFY(!SkillTree::isLink(codexHome + "/x"));
        // The shared space now has a folder of its own: one link per library skill, and the built-ins.
        QVERIFY(!SkillTree::isLink(shared));
        QCOMPARE(SkillTree::entries(shared), (QStringList{".system", "a", "lib", "x"}));
        QCOMPARE(SkillTree::readLink(shared + "/lib"), roots.library + "/lib");
        QCOMPARE(SkillTree::readLink(shared + "/.system"), claudeHome + "/.system");
        // Codex has no built-in folder here: no link.
        QCOMPARE(SkillTree::entries(sharedCodex), (QStringList{"a", "lib", "x"}));
        // Nothing deleted from what the link led to, nor made for the bare space.
        QVERIFY(QFileInfo::exists(claudeHome + "/b"));
        QVERIFY(!QFileInfo::exists(roots.identities + "/bare/claude-code/skills"));
        QCOMPARE(SkillTree::readLink(roots.identities + "/own/claude-code/skills/.system"), claudeHome + "/.system");

        // A space whose skills folder links into the library itself: the library keeps everything.
        SkillTree::link(roots.library, roots.identities + "/lib-linked/claude-code/skills");
        QVERIFY(*SkillMigration::convertScope({SkillScopeKind::space("lib-linked"), AgentID::claudeCode}, roots, claude()));
        QCOMPARE(SkillTree::entries(roots.library), (QStringList{"a", "lib", "no-skill", "x"}));
    }

    void planAndAdopt()
    {
        SkillTree tree;
        const SkillRoots& roots = tree.roots();
        const QString home = tree.path(".claude/skills");
        tree.librarySkill("taken");
        const Skill taken = unmanaged(SkillTree::writeSkill(home + "/taken", "taken"));
        const Skill renamed = unmanaged(SkillTree::writeSkill(home + "/folder-name", "skill-name"));
        SkillTree::writeSkill(tree.path("mine/notes"), "notes");
        SkillTree::link("../../mine/./notes/", home + "/notes");
        const Skill linked = unmanaged(home + "/notes");
        const Skill twin = unmanaged(SkillTree::writeSkill(home + "/twin-2", "skill-name"));
        const Skill climbing = unmanaged(SkillTree::writeSkill(home + "/climbing", "../escaped"));
        const Skill nested = unmanaged(SkillTree::writeSkill(home + "/nested", "a/b"));
        const QList<Skill> candidates{taken, renamed, linked, twin, climbing, nested};

        using Action = SkillAdoption::Action;
        QCOMPARE(SkillAdoption::candidates({Skill{"l", "l", "", "/l"}, taken}), QList<Skill>{taken});
        QCOMPARE(actions(SkillAdoption::plan(candidates, roots)),
                 (QList<Action>{Action::skipNameTaken, Action::move, Action::reference, Action::move, Action::skipInvalidName,
                                Action::skipInvalidName}));

        // No agents: the migration after it changes nothing here (it has a test of its own).
        const SkillOutcome<SkillAdoption::Report> report = SkillAdoption::adopt(candidates, roots, {}, {});
        QVERIFY(report);
        QCOMPARE(*report, (SkillAdoption::Report{{"skill-name"}, {"notes"}, {"../escaped", "a/b", "skill-name", "taken"}, {}}));
        // Moved under its skill's name; its old place links there.
        QVERIFY(QFileInfo::exists(roots.library + "/skill-name/SKILL.md"));
        QCOMPARE(SkillTree::readLink(home + "/folder-name"), roots.library + "/skill-name");
        // Referenced by the absolute, standardised place it leads to.
        QCOMPARE(SkillTree::readLink(roots.library + "/notes"), tree.path("mine/notes"));
        QCOMPARE(SkillTree::readLink(home + "/notes"), roots.library + "/notes");
        // Skipped ones are where they were; nothing escaped the library.
        QVERIFY(!SkillTree::isLink(home + "/taken") && !SkillTree::isLink(home + "/twin-2"));
        QVERIFY(!SkillTree::isLink(home + "/climbing") && !SkillTree::isLink(home + "/nested"));
        QVERIFY(!QFileInfo::exists(tree.path(".orlo/escaped")));
        QCOMPARE(SkillTree::entries(roots.library), (QStringList{"notes", "skill-name", "taken"}));

        // An empty adoption still converts the spaces.
        SkillTree::link(home, roots.identities + "/work/claude-code/skills");
        const SkillOutcome<SkillAdoption::Report> again = SkillAdoption::adopt({}, roots, {claude()}, {"work"});
        QCOMPARE(again->convertedScopes, QStringList{roots.identities + "/work/claude-code/skills"});
        QVERIFY(again->moved.isEmpty() && again->skipped.isEmpty());

        QCOMPARE(*SkillAdoption::resolvedTarget(home + "/notes"), roots.library + "/notes");
        QVERIFY(!SkillAdoption::resolvedTarget(home + "/taken"));
    }

    // A file where the library folder must go: every skill is skipped, the
    // migration's failure is reported, and nothing is lost.
    void failingMidway()
    {
        SkillTree tree;
        const SkillRoots& roots = tree.roots();
        const QString home = tree.path(".claude/skills");
        const Skill skill = unmanaged(SkillTree::writeSkill(home + "/a", "a"));
        writeFile(tree.path(".orlo/skills"), "a file where the library must go");
        const SkillOutcome<SkillAdoption::Report> report = SkillAdoption::adopt({skill}, roots, {claude()}, {});
        QVERIFY(!report);
        QCOMPARE(report.error().kind, SkillProjectionError::Kind::fileSystem);
        QCOMPARE(report.error().path, roots.library);
        QVERIFY(QFileInfo::exists(home + "/a/SKILL.md") && !SkillTree::isLink(home + "/a"));

    }

    // When the link back cannot be made (the file system is full), the moved
    // folder goes back, so the agent keeps its skill.
    void linkBackFails()
    {
        if (!m_privateMounts)
            QSKIP("no private mount namespace here");
        SkillTree tree;
        const SkillRoots& roots = tree.roots();
        const QString home = tree.path(".claude/skills");
        const bool mounted = mountFull(tree.home(), [&] {
            SkillTree::writeSkill(home + "/a", "a");
            QDir().mkpath(roots.library);
        });
        if (!mounted)
            QSKIP("tmpfs cannot be mounted here");
        const auto cleanup = qScopeGuard([&] { ::umount2(QFile::encodeName(tree.home()).constData(), MNT_DETACH); });

        const SkillOutcome<SkillMigrationReport> migrated = SkillMigration::run(roots, {claude()}, {});
        QVERIFY(!migrated);
        QCOMPARE(migrated.error(), SkillProjectionError::syscallFailed(home + "/a", ENOSPC));
        QVERIFY(QFileInfo::exists(home + "/a/SKILL.md") && !SkillTree::isLink(home + "/a"));
        QCOMPARE(SkillTree::entries(roots.library), QStringList{});

        // Adoption skips it the same way (the migration after it fails too).
        const SkillOutcome<SkillAdoption::Report> adopted = SkillAdoption::adopt({unmanaged(home + "/a")}, roots, {}, {});
        QCOMPARE(*adopted, (SkillAdoption::Report{{}, {}, {"a"}, {}}));
        QVERIFY(QFileInfo::exists(home + "/a/SKILL.md") && !SkillTree::isLink(home + "/a"));
        QCOMPARE(SkillTree::entries(roots.library), QStringList{});
    }

    // A conversion that runs out of room midway keeps the links it made and
    // says where it stopped.
    void conversionStopsMidway()
    {
        if (!m_privateMounts)
            QSKIP("no private mount namespace here");
        SkillTree tree;
        const SkillRoots& roots = tree.roots();
        const QString shared = roots.identities + "/work/claude-code/skills";
        const bool mounted = mountFull(tree.home(), [&] {
            tree.librarySkill("first");
            tree.librarySkill("second");
            QDir().mkpath(tree.path(".claude/skills"));
            SkillTree::link(tree.path(".claude/skills"), shared);
        }, 1);
        if (!mounted)
            QSKIP("tmpfs cannot be mounted here");
        const auto cleanup = qScopeGuard([&] { ::umount2(QFile::encodeName(tree.home()).constData(), MNT_DETACH); });
        const SkillOutcome<bool> converted = SkillMigration::convertScope({SkillScopeKind::space("work"), AgentID::claudeCode}, roots, claude());
        QVERIFY(!converted);
        QCOMPARE(converted.error(), SkillProjectionError::syscallFailed(shared + "/second", ENOSPC));
        QCOMPARE(SkillTree::entries(shared), QStringList{"first"});
    }

    // A library on another file system: a move is a whole copy, links inside
    // copied as links, the original removed once the copy is complete.
    void acrossFileSystems()
    {
        QTemporaryDir shm(QStringLiteral("/dev/shm/orlo-skills-XXXXXX"));
        SkillTree tree;
        if (!shm.isValid() || deviceOf(shm.path()) == deviceOf(tree.home()))
            QSKIP("no second file system for the library");
        SkillRoots roots = tree.roots();
        roots.library = shm.path() + "/skills";
        const QString home = tree.path(".claude/skills");
        SkillTree::writeSkill(home + "/a", "a");
        writeFile(home + "/a/scripts/run.sh", "#!/bin/sh\n");
        QFile::setPermissions(home + "/a/scripts/run.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SkillTree::link("/", home + "/a/root");
        const SkillOutcome<SkillAdoption::Report> report = SkillAdoption::adopt({unmanaged(home + "/a")}, roots, {claude()}, {});
        QCOMPARE(report->moved, QStringList{"a"});
        QCOMPARE(SkillTree::readLink(home + "/a"), roots.library + "/a");
        QCOMPARE(SkillTree::readLink(roots.library + "/a/root"), QStringLiteral("/"));
        QVERIFY(QFileInfo(roots.library + "/a/scripts/run.sh").isExecutable());
        QCOMPARE(SkillTree::entries(roots.library + "/a"), (QStringList{"SKILL.md", "root", "scripts"}));
    }

    void forking()
    {
        SkillTree tree;
        const SkillRoots& roots = tree.roots();
        const QString source = SkillTree::writeSkill(tree.path(".claude/plugins/cache/acme/kit/1.0/skills/pdf"), "pdf");
        SkillTree::link("/", source + "/root");
        const Skill plugin = *Skill::read(source, SkillSource::plugin("kit", "1.0"));
        QCOMPARE(*SkillAdoption::fork(plugin, roots), roots.library + "/pdf");
        QCOMPARE(SkillTree::entries(roots.library + "/pdf"), (QStringList{"SKILL.md", "root"}));
        QCOMPARE(SkillTree::readLink(roots.library + "/pdf/root"), QStringLiteral("/"));
        QVERIFY(QFileInfo::exists(source + "/SKILL.md"));
        // The name is taken now: nothing is copied.
        QCOMPARE(SkillAdoption::fork(plugin, roots).error(),
                 SkillProjectionError::blocked(SkillCellState::BlockedReason::realDirectory(roots.library + "/pdf")));
        // A plug-in skill named to climb out of the library is refused.
        const Skill climbing = *Skill::read(SkillTree::writeSkill(tree.path(".claude/plugins/cache/acme/kit/1.0/skills/evil"), "../../evil"), SkillSource::plugin("kit", "1.0"));
        QCOMPARE(SkillAdoption::fork(climbing, roots).error(), SkillProjectionError::invalidName("../../evil"));
        QVERIFY(!QFileInfo::exists(tree.path("evil")));
    }
};

QTEST_GUILESS_MAIN(SkillAdoptionTest)
#include "tst_SkillAdoption.moc"
