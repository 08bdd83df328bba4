/*
 * Builds throwaway trees of skill folders and links and checks what is found in them. The first
 * tests cover plug-in caches alone: which versions the manifest admits and how deep the search
 * goes. Then one listing merges library, plug-ins, projects and home folders, dropping repeats and
 * marking name conflicts. The last test asks a narrower question, which copy of a name an agent
 * gets at one place and which layers it hides.
 */
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Skills/SkillAvailability.h"
#include "OrloCore/Skills/SkillInventory.h"
#include "OrloCore/Skills/SkillPluginManifest.h"
#include "Support/SkillTree.h"

#include <QtTest>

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

// Keeps the order of the listing, so comparing the result checks sorting as well as content.
QStringList names(const QList<Skill>& skills)
{
    QStringList result;
    for (const Skill& skill : skills)
        result << skill.name;
    return result;
}

// Works on a copy taken by value, so the registry's shared descriptor keeps its capabilities for
// the other tests.
AgentDescriptor withoutCapability(AgentDescriptor agent, AgentCapabilities capability)
{
    agent.capabilities -= capability;
    return agent;
}

} // namespace

// Listing every skill: the library, plug-ins, repositories, the agents' home
// folders; and which of them reach an agent at a place.
class SkillInventoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows separate a manifest that can be read, which limits the listing to what it names,
    // from one that is missing or unreadable, which limits nothing.
    void manifests_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QStringList>("listed");
        // ROOT in the rows is replaced by the temporary plug-ins folder at run time. The raw
        // strings break off right after ROOT so that this path can be joined on.
        const QByteArray kit = "/cache/acme/pdf-kit/1.4.0";
        // An empty array means that no manifest file is written at all.
        QTest::newRow("missing: everything cached counts") << QByteArray() << QStringList{"extract", "old", "split"};
        QTest::newRow("empty plug-ins: nothing") << QByteArray(R"({"plugins": {}})") << QStringList{};
        // Only version 1.4.0 is named, so "old", cached under 1.3.0, drops out.
        QTest::newRow("install path") << QByteArray(R"({"plugins": {"pdf-kit@acme": [{"installPath": "ROOT)" + kit + R"("}]}})")
                                      << QStringList{"extract", "split"};
        // Install paths are matched as text, without normalising: one extra slash and the version
        // no longer counts as installed.
        QTest::newRow("trailing slash matches nothing")
            << QByteArray(R"({"plugins": {"pdf-kit@acme": [{"installPath": "ROOT)" + kit + R"(/"}]}})") << QStringList{};
        // An entry lacking the path is still a valid entry. It admits nothing, but the manifest as
        // a whole stays in force.
        QTest::newRow("entry without a path") << QByteArray(R"({"plugins": {"x": [{"version": "1"}]}})") << QStringList{};
        // A path of the wrong type spoils the whole manifest, not just its entry, and the listing
        // falls back to everything cached.
        QTest::newRow("wrong type: unreadable, all count")
            << QByteArray(R"({"plugins": {"x": [{"installPath": 7}]}})") << QStringList{"extract", "old", "split"};
        QTest::newRow("plugins not an object") << QByteArray(R"({"plugins": []})") << QStringList{"extract", "old", "split"};
        QTest::newRow("not JSON") << QByteArray("{plugins") << QStringList{"extract", "old", "split"};
    }

    // The manifest decides which cached plug-in versions are installed.
    void manifests()
    {
        QFETCH(QByteArray, manifest);
        SkillTree tree;
        const QString root = tree.path(".claude/plugins");
        SkillTree::writeSkill(root + "/cache/acme/pdf-kit/1.4.0/skills/extract", "extract");
        SkillTree::writeSkill(root + "/cache/acme/pdf-kit/1.4.0/skills/split", "split");
        SkillTree::writeSkill(root + "/cache/acme/pdf-kit/1.3.0/skills/old", "old");
        if (!manifest.isEmpty())
            writeFile(root + "/installed_plugins.json", manifest.replace("ROOT", root.toUtf8()));
        // The manifest is looked up inside the root passed here, next to its cache folder.
        const QList<Skill> skills = SkillInventory::pluginSkills({root});
        QStringList listed = names(skills);
        // This test is about which skills count, so order is taken out of the comparison.
        listed.sort();
        QTEST(listed, "listed");
        for (const Skill& skill : skills)
            QCOMPARE(skill.source.name, QStringLiteral("pdf-kit"));
    }

    // Where skills folders are looked for inside a plug-in cache.
    void pluginSearch()
    {
        // Most of the folders below must not show up. Each has a skill name of its own or repeats
        // "extract", so a wrong find changes the list of names.
        SkillTree tree;
        const QString root = tree.path(".claude/plugins"), v = root + "/cache/acme/pdf-kit/1.4.0";
        SkillTree::writeSkill(v + "/skills/extract", "extract");
        // Folders named node_modules, and hidden ones as in the next line, are not searched,
        // although both hold a proper skills folder.
        SkillTree::writeSkill(v + "/node_modules/x/skills/dep", "dep");
        SkillTree::writeSkill(v + "/.hidden/skills/hidden", "hidden");
        SkillTree::writeSkill(tree.path("outside/skills/linked-in"), "linked-in");
        // A skills folder that is itself a link is not entered, whereas a single linked skill
        // inside a real skills folder, "one" below, is listed.
        SkillTree::link(tree.path("outside/skills"), v + "/linked/skills");
        SkillTree::writeSkill(tree.path("outside/one"), "one");
        SkillTree::link(tree.path("outside/one"), v + "/skills/one");
        // Nine levels below the cache is found, ten is not.
        SkillTree::writeSkill(root + "/cache/a/b/c/d/e/f/g/h/skills/deep9", "deep9");
        // The skills folder counts as a level: a to h are eight and skills the ninth, so the extra
        // folder i pushes this one to ten.
        SkillTree::writeSkill(root + "/cache/a/b/c/d/e/f/g/h/i/skills/deep10", "deep10");
        // The same plug-in version under a second root is listed once, from the first.
        const QString second = tree.path("second/plugins");
        SkillTree::writeSkill(second + "/cache/acme/pdf-kit/1.4.0/skills/extract", "extract");
        // Two folders of one version claiming one name: the first wins.
        SkillTree::writeSkill(v + "/skills/zz-extract-again", "extract");

        const QList<Skill> skills = SkillInventory::pluginSkills({root, second});
        QCOMPARE(names(skills), (QStringList{"deep9", "extract", "one"}));
        QCOMPARE(skills.at(1).path, v + "/skills/extract");
        QCOMPARE(skills.at(1).source, SkillSource::plugin("pdf-kit", "1.4.0"));
        // The two folders above "skills" are taken as plug-in name and version, whatever they are
        // called: here g and h.
        QCOMPARE(skills.at(0).source, SkillSource::plugin("g", "h"));

        // Only one folder stands above "skills", too few for a name and a version, so both become
        // "unknown".
        QCOMPARE(SkillInventory::pluginSource("/x/skills/y"), SkillSource::plugin("unknown", "unknown"));
        // The last "skills" in the path decides. Going by the first would give a and b.
        QCOMPARE(SkillInventory::pluginSource("/a/b/skills/y/skills/z"), SkillSource::plugin("skills", "y"));
    }

    // One listing of everything, each skill once, sorted, with conflicts.
    void inventory()
    {
        SkillTree tree;
        const SkillRoots& roots = tree.roots();
        tree.librarySkill("pdf", "Library PDF");
        tree.librarySkill("Zeta");
        tree.librarySkill("alpha");
        // A library folder without a SKILL.md is not listed and raises no error.
        QDir().mkpath(roots.library + "/no-skill-file");
        QDir().mkpath(roots.library + "/node_modules/x");
        // This one does have a valid SKILL.md and is still left out, because of its folder name.
        SkillTree::writeSkill(roots.library + "/node_modules", "modules");
        // Library links placed in projects and home folders are not listed again.
        const QString site = tree.path("site"), shop = tree.path("shop");
        SkillTree::link(roots.library + "/pdf", site + "/.claude/skills/pdf");
        SkillTree::link(roots.library + "/alpha", tree.path(".claude/skills/alpha"));
        // A repository skill, repeated in .codex by a link, and by a second project.
        SkillTree::writeSkill(site + "/.claude/skills/deploy", "deploy");
        // Both agents' folders in the project now lead to the same real folder, which must appear
        // once.
        SkillTree::link(site + "/.claude/skills/deploy", site + "/.codex/skills/deploy");
        SkillTree::writeSkill(shop + "/.claude/skills/deploy", "deploy");
        // Home folders: built-in, unmanaged real folder, unmanaged foreign link.
        SkillTree::writeSkill(tree.path(".codex/skills/.system/imagegen"), "imagegen");
        // Same name as the built-in one but a separate folder, so both are listed and each must
        // warn about the other.
        SkillTree::writeSkill(tree.path(".codex/skills/imagegen"), "imagegen");
        SkillTree::writeSkill(tree.path(".claude/skills/pdf"), "pdf");
        SkillTree::writeSkill(tree.path("elsewhere/notes"), "notes");
        // The link leads outside the library, so it is listed as unmanaged, under the path of the
        // link and not of its target.
        SkillTree::link(tree.path("elsewhere/notes"), tree.path(".claude/skills/notes"));
        // A plug-in.
        const QString plugins = tree.path(".claude/plugins");
        SkillTree::writeSkill(plugins + "/cache/acme/kit/1.0/skills/pdf", "pdf");

        const QList<Skill> all = SkillInventory::read(roots, {plugins}, {site, shop}, {claude(), codex()});
        // Upper case sorts before lower case, hence Zeta ahead of alpha. Of the two projects'
        // deploy skills one remains.
        QCOMPARE(names(all), (QStringList{"Zeta", "alpha", "deploy", "imagegen", "imagegen", "notes", "pdf", "pdf", "pdf"}));
        const auto at = [&all](qsizetype i) { return all.at(i); };
        // The project given first supplies the remaining copy.
        QCOMPARE(at(2).source, SkillSource::repo(site));
        QCOMPARE(at(3).source, SkillSource::builtin(AgentID::codex));
        QCOMPARE(at(4).source, SkillSource::unmanaged(tree.path(".codex/skills/imagegen")));
        QCOMPARE(at(3).warnings.last(), SkillWarning::nameConflict({tree.path(".codex/skills/imagegen")}));
        QCOMPARE(at(4).warnings.last(), SkillWarning::nameConflict({tree.path(".codex/skills/.system/imagegen")}));
        QCOMPARE(at(5).source, SkillSource::unmanaged(tree.path(".claude/skills/notes")));
        QCOMPARE(at(5).path, tree.path(".claude/skills/notes"));
        // Library first among equals, then the plug-in, then the home folder; two others each.
        QCOMPARE(at(6).source, SkillSource::library());
        QCOMPARE(at(7).source, SkillSource::plugin("kit", "1.0"));
        QCOMPARE(at(8).source, SkillSource::unmanaged(tree.path(".claude/skills/pdf")));
        // The whole list is compared: one conflict warning naming the two other copies in listing
        // order, and no other warning.
        QCOMPARE(at(6).warnings, (QList<SkillWarning>{SkillWarning::nameConflict(
                                     {plugins + "/cache/acme/kit/1.0/skills/pdf", tree.path(".claude/skills/pdf")})}));
        // The second project's copy of deploy is a repeat, not a rival, so it is not reported as a
        // conflict.
        QVERIFY(!at(2).warnings.contains(SkillWarning::nameConflict({shop + "/.claude/skills/deploy"})));

        // No agents: projects still scanned in both folders, no home folder.
        const QList<Skill> bare = SkillInventory::read(roots, {}, {site}, {});
        QCOMPARE(names(bare), (QStringList{"Zeta", "alpha", "deploy", "pdf"}));
    }

    // Which copy reaches an agent at a place, and which layers compete.
    void availability()
    {
        // The tree places the same names in several layers. The outcome shows the precedence:
        // project before toolbox, toolbox before plug-ins.
        SkillTree tree;
        const SkillRoots& roots = tree.roots();
        const QString site = tree.path("site");
        const QString toolbox = roots.identities + "/work/claude-code/skills";
        const QString plugins = roots.identities + "/work/claude-code/plugins";
        SkillTree::writeSkill(site + "/.claude/skills/x", "x");
        SkillTree::writeSkill(toolbox + "/x", "x");
        SkillTree::writeSkill(toolbox + "/y", "y");
        // Folder and front matter disagree on purpose: the skill is reported as b, with the path
        // ending in a.
        SkillTree::writeSkill(toolbox + "/a", "b");
        SkillTree::writeSkill(toolbox + "/z", "y"); // a second toolbox copy of y: ignored
        // Built-in skills below .system are not among the results expected further down.
        SkillTree::writeSkill(toolbox + "/.system/builtin", "builtin");
        SkillTree::writeSkill(plugins + "/cache/acme/kit/2.0/skills/y", "y");
        SkillTree::writeSkill(plugins + "/cache/acme/kit/2.0/skills/p", "p");
        QDir().mkpath(toolbox + "/empty");
        // The target is never created, which makes this the one broken link. The next link leads
        // to a folder that exists but holds no skill, so it is neither broken nor a skill.
        SkillTree::link(toolbox + "/gone-target", toolbox + "/gone");
        SkillTree::link(toolbox + "/empty", toolbox + "/to-empty");
        writeFile(toolbox + "/file.txt", "plain");
        const SkillPlace place{SkillScopeKind::space("work"), site};

        const QList<SkillReaching> reaching = SkillAvailability::effective(place, claude(), roots);
        // The fields are name, winning layer, path and the layers that lost, sorted by name. For x
        // the project wins and the toolbox is listed as competing; for y the toolbox wins over the
        // plug-in.
        const QList<SkillReaching> expected{
            {"b", SkillLayer::toolbox(toolbox), toolbox + "/a", {}},
            {"p", SkillLayer::plugin("kit", "2.0"), plugins + "/cache/acme/kit/2.0/skills/p", {}},
            {"x", SkillLayer::project(site + "/.claude/skills"), site + "/.claude/skills/x", {SkillLayer::toolbox(toolbox)}},
            {"y", SkillLayer::toolbox(toolbox), toolbox + "/y", {SkillLayer::plugin("kit", "2.0")}},
        };
        QCOMPARE(reaching, expected);
        QCOMPARE(SkillAvailability::brokenLinks(place, claude(), roots), QStringList{toolbox + "/gone"});

        // Without a project only the toolbox and plug-ins count; without
        // plug-in skills no plug-in; without the library capability nothing,
        // though broken links are still told.
        const SkillPlace noProject{SkillScopeKind::space("work"), std::nullopt};
        // Still four: x loses its project copy, but the toolbox copy takes its place.
        QCOMPARE(SkillAvailability::effective(noProject, claude(), roots).size(), 4);
        QCOMPARE(SkillAvailability::effective(noProject, claude(), roots).at(3).competing, QList<SkillLayer>{SkillLayer::plugin("kit", "2.0")});
        // Only p disappears, since it came from the plug-in alone; y is still served by the
        // toolbox.
        QCOMPARE(SkillAvailability::effective(place, withoutCapability(claude(), AgentCapabilities::pluginSkills), roots).size(), 3);
        const AgentDescriptor noLibrary = withoutCapability(claude(), AgentCapabilities::skillLibrary);
        QVERIFY(SkillAvailability::effective(place, noLibrary, roots).isEmpty());
        QCOMPARE(SkillAvailability::brokenLinks(place, noLibrary, roots), QStringList{toolbox + "/gone"});
    }
};

QTEST_GUILESS_MAIN(SkillInventoryTest)
#include "tst_SkillInventory.moc"
