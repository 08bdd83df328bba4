/*
 * Feeds hand-made skills, spaces and layers to the models behind the skills views and compares
 * what comes back with literal values; no view is built. Only the cache test touches the disk: it
 * fills a temporary SkillTree, switches two skills on there, then lets SkillAudienceCache scan
 * that tree in the background and waits for its published signal. The other tests call static
 * functions with values from the small builders in the unnamed namespace, which turn skills and
 * edges into plain strings so that a failed comparison reads easily. The tests share no state, so
 * each can run alone.
 */
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Skills/SkillProjection.h"
#include "Orlo/UI/Skills/SkillAdoptionText.h"
#include "Orlo/UI/Skills/SkillAudienceCache.h"
#include "Orlo/UI/Skills/SkillGraphModel.h"
#include "Orlo/UI/Skills/SkillRowModel.h"
#include "Support/SkillTree.h"

#include <QtTest>

using namespace orlo;
using namespace orlo::test;

// Lets the filter enum travel through a QTest data column, where filtering_data stores it and
// QFETCH reads it back. The macro has to stand outside any namespace and use the full name.
Q_DECLARE_METATYPE(orlo::SkillSourceFilter)

namespace {

// Hands out a reference, so the registry's descriptor has to outlive the call. A test that needs a
// variant copies it first, as rowRules does.
const AgentDescriptor& claude()
{
    return AgentRegistry::descriptor(AgentID::claudeCode);
}
const AgentDescriptor& codex()
{
    return AgentRegistry::descriptor(AgentID::codex);
}

// The one name fills the first two fields and ends the path: "lib" gives "/s/lib". The shared
// "/s/" prefix is what the filtering row "path is not searched" looks for.
Skill skill(const QString& name, SkillSource source, const QString& description = {})
{
    return Skill{name, name, description, "/s/" + name, std::move(source)};
}

QStringList names(const QList<Skill>& skills)
{
    QStringList result;
    for (const Skill& s : skills)
        result << s.name;
    return result;
}

// Id and path of a project are the same string, while its name gets a prefix. A title of "two" for
// "/p/two" therefore proves that it came from the path and not from "Named /p/two".
Space space(const QString& id, const std::optional<QString>& identity, const QStringList& projectPaths = {})
{
    Space result;
    result.id = id;
    result.name = "Space " + id;
    result.identityId = identity;
    for (const QString& path : projectPaths) {
        Project project;
        project.id = path;
        project.name = "Named " + path;
        project.path = path;
        result.projects.append(project);
    }
    return result;
}

// The edge kind is used as an index into the array, so the words must stand in the enum's order. A
// kind added to the enum needs its word here, or the lookup reads past the end.
QStringList edgeTexts(const QList<SkillGraphEdge>& edges)
{
    QStringList result;
    for (const SkillGraphEdge& edge : edges) {
        const char* kinds[] = {"routed", "pluginLoaded", "inherited", "committed"};
        result << edge.from + " > " + edge.to + " " + kinds[int(edge.kind)];
    }
    return result;
}

} // namespace

// The plain models of the skills views: the audience cache, the row rules,
// the texts and the routing graph.
class SkillViewModelsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A scan lists the skills and the state of each for every scope; only
    // the newest scan is applied.
    void audienceCache()
    {
        SkillTree tree;
        const SkillRoots& roots = tree.roots();
        tree.librarySkill("pdf");
        // A library skill whose front matter names it otherwise: linked and keyed by its folder's name.
        SkillTree::writeSkill(roots.library + "/folder-name", "front-name");
        const QString site = tree.path("site");
        QDir().mkpath(site);
        SkillAudienceCache cache;
        QVERIFY(cache.skills().isEmpty());
        // Before the first scan the cache knows no cell, and an unknown cell reads off rather than
        // failing.
        QCOMPARE(cache.state("pdf", {SkillScopeKind::system(), AgentID::claudeCode}), SkillCellState::off());

        const SkillAudienceCache::Request request{roots, {}, {site}, {claude(), codex()}, {"work"}};
        // Two agents times three places (the system, the space "work" and the project) make six
        // scopes.
        QCOMPARE(SkillAudienceCache::scopes(request.agents, request.spaceSlugs, request.projectPaths).size(), 6);
        // Both links are written before the refresh, since a scan only sees what is on disk when
        // it runs. An empty optional means that the write succeeded.
        QCOMPARE(SkillProjection::enable("pdf", {SkillScopeKind::project(site), AgentID::codex}, roots, codex()), std::nullopt);
        QCOMPARE(SkillProjection::enable("folder-name", {SkillScopeKind::space("work"), AgentID::claudeCode}, roots, claude()), std::nullopt);
        // The spy is set up before the refresh and kept for the whole test, so its size later
        // counts the publications of all scans.
        QSignalSpy published(&cache, &SkillAudienceCache::published);
        cache.refresh(request);
        QVERIFY(published.wait(5000));
        // The list shows the front matter name, so the folder "folder-name" appears as
        // "front-name", and the names come sorted although "pdf" was written first.
        QCOMPARE(names(cache.skills()), (QStringList{"front-name", "pdf"}));
        QVERIFY(cache.fetchedAt().has_value());
        QCOMPARE(cache.state("pdf", {SkillScopeKind::project(site), AgentID::codex}), SkillCellState::on());
        QCOMPARE(cache.state("pdf", {SkillScopeKind::project(site), AgentID::claudeCode}), SkillCellState::off());
        QCOMPARE(cache.state("folder-name", {SkillScopeKind::space("work"), AgentID::claudeCode}), SkillCellState::on());
        // A scope not scanned reads off.
        QCOMPARE(cache.state("pdf", {SkillScopeKind::project("/elsewhere"), AgentID::codex}), SkillCellState::off());

        // Two scans back to back: only the newer one is applied, even when
        // the older one (which covers the project, where pdf is on) ends later.
        SkillAudienceCache::Request older = request, newer = request;
        // The 300 extra projects make the older scan long: with the site it covers 2 × (1 + 1 +
        // 301) = 606 scopes, against 2 × (1 + 1) = 4 for the newer one, which has no projects. The
        // newer one can thus finish first, which is the order this test is after.
        for (int i = 0; i < 300; ++i) {
            const QString project = tree.path("many/p" + QString::number(i));
            SkillTree::writeSkill(project + "/.claude/skills/s" + QString::number(i), "s" + QString::number(i));
            older.projectPaths << project;
        }
        newer.projectPaths = {};
        // Clearing the time first means that the value found after the two refreshes must come
        // from one of them and not from the first scan.
        cache.clearFetchedAt();
        QVERIFY(!cache.fetchedAt());
        cache.refresh(older);
        cache.refresh(newer);
        QVERIFY(published.wait(5000));
        // Both scans have ended and delivered.
        QThreadPool::globalInstance()->waitForDone();
        // Results cross from the pool's threads to this one as events, so they need a turn of the
        // event loop after the pool is idle. Without it a late result of the older scan would go
        // unnoticed.
        QCoreApplication::processEvents();
        // One publication from the first scan and one from the newer of the pair; a third would
        // mean that the outdated scan was applied too.
        QCOMPARE(published.size(), 2);
        QVERIFY(cache.fetchedAt().has_value());
        // The link is still on disk, but the newer scan did not cover the site, so its cell reads
        // off. Had the older result been applied, this would be on.
        QCOMPARE(cache.state("pdf", {SkillScopeKind::project(site), AgentID::codex}), SkillCellState::off());

        // No agents: no cells.
        QVERIFY(SkillAudienceCache::read({roots, {}, {site}, {}, {"work"}}).cells.isEmpty());
    }

    void filtering_data()
    {
        QTest::addColumn<SkillSourceFilter>("filter");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("kept");
        // The kept names stand in the order of the input list, because filtering must not reorder
        // the skills.
        QTest::newRow("all") << SkillSourceFilter::all << "" << QStringList{"lib", "plug", "repo", "sys", "loose"};
        QTest::newRow("spaces only") << SkillSourceFilter::all << "  \t " << QStringList{"lib", "plug", "repo", "sys", "loose"};
        QTest::newRow("library hides unmanaged") << SkillSourceFilter::library << "" << QStringList{"lib"};
        QTest::newRow("plugins") << SkillSourceFilter::plugins << "" << QStringList{"plug"};
        QTest::newRow("repo") << SkillSourceFilter::repo << "" << QStringList{"repo"};
        QTest::newRow("built-in") << SkillSourceFilter::builtin << "" << QStringList{"sys"};
        // The query is trimmed and case is ignored. "pdf" occurs in the descriptions of "lib" and
        // "loose", not in their names, so both are found through the description.
        QTest::newRow("upper case finds lower") << SkillSourceFilter::all << " PDF " << QStringList{"lib", "loose"};
        QTest::newRow("description") << SkillSourceFilter::all << "tables" << QStringList{"repo"};
        QTest::newRow("path is not searched") << SkillSourceFilter::all << "/s/" << QStringList{};
        // Filter and query must both hold: "loose" matches the text but is not a library skill.
        QTest::newRow("filter and query") << SkillSourceFilter::library << "pdf" << QStringList{"lib"};
    }

    void filtering()
    {
        QFETCH(SkillSourceFilter, filter);
        QFETCH(QString, query);
        const QList<Skill> skills{skill("lib", SkillSource::library(), "Reads pdf files"), skill("plug", SkillSource::plugin("kit", "1")),
                                  skill("repo", SkillSource::repo("/p"), "Formats Tables"), skill("sys", SkillSource::builtin(AgentID::codex)),
                                  skill("loose", SkillSource::unmanaged("/s/loose"), "pdf too")};
        // QTEST compares the result with the "kept" column of the current data row.
        QTEST(names(SkillRowModel::filter(skills, filter, query)), "kept");
    }

    void rowRules()
    {
        QCOMPARE(SkillRowModel::filterFromRawValue("plugins"), SkillSourceFilter::plugins);
        // Raw values are matched with their case, so an unknown spelling gives nothing instead of
        // a default filter.
        QCOMPARE(SkillRowModel::filterFromRawValue("Plugins"), std::nullopt);
        QCOMPARE(SkillRowModel::title(SkillSourceFilter::builtin), QStringLiteral("Built-in"));

        // A copy of the Codex descriptor without the library capability; the registry's own entry
        // stays as it is.
        AgentDescriptor noLibrary = codex();
        noLibrary.capabilities -= AgentCapabilities::skillLibrary;
        using State = SkillCellState;
        // Writes each indicator as the agent's id, with a star when it is lit, so that presence,
        // order and light are compared in one list.
        const auto marks = [](const QList<AgentDescriptor>& agents, const QHash<AgentID, QList<State>>& states) {
            QStringList result;
            for (const SkillAgentIndicator& mark : SkillRowModel::agentIndicators(agents, states))
                result << mark.id() + (mark.isLit ? "*" : "");
            return result;
        };
        // One scope that is on is enough to light an agent. Codex has no states here and still
        // gets its mark, unlit.
        QCOMPARE(marks({claude(), codex()}, {{AgentID::claudeCode, {State::off(), State::on()}}}), (QStringList{"claude-code*", "codex"}));
        // A blocked cell does not count as on, so the mark stays dark.
        QCOMPARE(marks({claude()}, {{AgentID::claudeCode, {State::blocked(State::BlockedReason::realDirectory("/x")), State::off()}}}),
                 QStringList{"claude-code"});
        // An agent that lacks the library capability gets no mark, even with a scope that reads
        // on.
        QCOMPARE(marks({claude(), noLibrary}, {{AgentID::codex, {State::on()}}}), QStringList{"claude-code"});
        // A single unavailable state removes the agent's mark altogether, although another scope
        // is on.
        QCOMPARE(marks({claude()}, {{AgentID::claudeCode, {State::on(), State::unavailable()}}}), QStringList{});

        // The label takes the last component of the repository path, and a trailing slash must not
        // turn that into an empty name.
        QCOMPARE(SkillRowModel::sourceLabel(SkillSource::repo("/home/me/site/")), QStringLiteral("repo · site"));
        QCOMPARE(SkillRowModel::sourceLabel(SkillSource::plugin("pdf-kit", "1")), QStringLiteral("pdf-kit"));
    }

    void texts()
    {
        // Each pair holds the text produced and the text wanted, compared character for character,
        // so curly and straight apostrophes are not interchangeable. The cases cover singular and
        // plural, zero taking the plural, a line break in a name shown as \n, and an error number
        // turned into the system's words.
        const QList<std::pair<QString, QString>> cases{
            {SkillRowModel::warningText(SkillWarning::nameMismatch("PDF", "pdf")), "Loads as “PDF”, not “pdf” — agents read the frontmatter name."},
            {SkillRowModel::warningText(SkillWarning::nameConflict({"/a"})), "Another skill claims this name."},
            {SkillRowModel::warningText(SkillWarning::nameConflict({"/a", "/b"})), "2 other skills claim this name."},
            {SkillRowModel::warningText(SkillWarning::noFrontmatter()), "No frontmatter — neither agent will load this."},
            {SkillRowModel::warningText(SkillWarning::missingName()), "No name in frontmatter — falling back to the folder name."},
            {SkillRowModel::warningText(SkillWarning::missingDescription()), "No description — the agent has nothing to match against."},
            {SkillRowModel::blockedText(SkillCellState::BlockedReason::realDirectory("/x/pdf")), "A real folder already sits at /x/pdf. Orlo won’t overwrite it."},
            {SkillRowModel::blockedText(SkillCellState::BlockedReason::foreignSymlink("/x/pdf", "/t")), "A link Orlo didn’t create points to /t. Orlo won’t replace it."},
            {SkillRowModel::blockedText(SkillCellState::BlockedReason::unconvertedScope("/x")),
             "This space still shares one skills folder with every other. Adopt your skills to give it its own."},
            {SkillAdoptionText::headline(1), "1 skill isn’t in your library"},
            {SkillAdoptionText::headline(0), "0 skills aren’t in your library"},
            {SkillAdoptionText::message(SkillProjectionError::unavailableAgent(AgentID::codex)), "That agent can't load projected skills."},
            {SkillAdoptionText::message(SkillProjectionError::libraryMissing("pdf")), "“pdf” isn't in your library."},
            {SkillAdoptionText::message(SkillProjectionError::cannotCreateDirectory("/x")), "Couldn't create /x."},
            {SkillAdoptionText::message(SkillProjectionError::syscallFailed("/x", 13)), "Failed writing /x (errno 13)."},
            {SkillAdoptionText::message(SkillProjectionError::blocked(SkillCellState::BlockedReason::unconvertedScope("/x"))),
             "This space still shares one skills folder with every other. Adopt your skills to give it its own."},
            {SkillAdoptionText::message(SkillProjectionError::invalidName("a\nb")), "“a\\nb” can't be used as a folder name, so Orlo won't write it."},
            {SkillAdoptionText::message(SkillProjectionError::fileSystem("copy", "/x", ENOSPC)), "Couldn't copy /x: No space left on device"},
        };
        for (const auto& [actual, expected] : cases)
            QCOMPARE(actual, expected);

        using Action = SkillAdoption::Action;
        // The skills in the plan are left empty because the summary depends on the actions alone.
        const auto plan = [](QList<Action> actions) {
            QList<SkillAdoption::PlannedAdoption> result;
            for (const Action action : actions)
                result.append({Skill{}, action});
            return result;
        };
        QCOMPARE(SkillAdoptionText::planSummary(plan({Action::move, Action::skipNameTaken, Action::move})),
                 QStringLiteral("2 moved into your library · 1 skipped"));
        // Both reasons for skipping are added up into one number, and groups with no entries are
        // left out.
        QCOMPARE(SkillAdoptionText::planSummary(plan({Action::skipNameTaken, Action::skipInvalidName})), QStringLiteral("2 skipped"));
        QCOMPARE(SkillAdoptionText::planSummary(plan({Action::reference})), QStringLiteral("1 linked where it lives"));
        QCOMPARE(SkillAdoptionText::planSummary({}), QStringLiteral("Nothing to adopt"));
        // The four lists are the moved, linked and skipped skills and the converted folders. An
        // empty list adds no part, so nothing is said here about skipping.
        QCOMPARE(SkillAdoptionText::reportSummary({{"a", "b"}, {"c"}, {}, {"/s"}}),
                 QStringLiteral("Moved 2 · linked 1 · 1 space given their own skills folder"));
        // The verb is capitalised only in the "Moved" part; when that is missing the line starts
        // in lower case.
        QCOMPARE(SkillAdoptionText::reportSummary({{}, {}, {"x"}, {"/s", "/t"}}),
                 QStringLiteral("skipped 1 · 2 spaces given their own skills folder"));
        QCOMPARE(SkillAdoptionText::reportSummary({}), QStringLiteral("Nothing to adopt"));
    }

    void graph()
    {
        const QMap<QString, QString> slugs{{"id-work", "work"}};
        // Four ways to an identity: none, one with a slug, "home" and one missing from the map.
        // Only the second gives the space a toolbox of its own; the others fall back to the
        // system's.
        const QList<Space> spaces{space("a", std::nullopt, {"/p/one/"}), space("b", "id-work", {"/p/two", "/p/three"}),
                                  space("c", "home", {"/p/four"}), space("d", "unknown-id")};
        QCOMPARE(SkillGraphModel::toolboxKind(spaces.at(0), slugs), SkillScopeKind::system());
        QCOMPARE(SkillGraphModel::toolboxKind(spaces.at(1), slugs), SkillScopeKind::space("work"));
        QCOMPARE(SkillGraphModel::toolboxKind(spaces.at(2), slugs), SkillScopeKind::system());
        QCOMPARE(SkillGraphModel::toolboxKind(spaces.at(3), slugs), SkillScopeKind::system());
        QCOMPARE(SkillGraphModel::toolboxKind(spaces.at(1), {}), SkillScopeKind::system());

        QVERIFY(SkillGraphModel::nodes({}, "a", slugs).isEmpty());
        QList<SkillGraphNode> nodes = SkillGraphModel::nodes(spaces, "b", slugs);
        // Four toolboxes, one for each space, come first, followed by the two projects of the
        // selected space "b". Index 4 is therefore its first project.
        QCOMPARE(nodes.size(), 6);
        QCOMPARE(nodes.at(1).id, QStringLiteral("toolbox/b"));
        QVERIFY(nodes.at(1).indented && !nodes.at(0).indented);
        // The id joins the space's id and the full path with a slash, and the path starts with one
        // itself, hence the double slash.
        QCOMPARE(nodes.at(4).id, QStringLiteral("project/b//p/two"));
        QCOMPARE(nodes.at(4).title, QStringLiteral("two"));
        QCOMPARE(nodes.at(4).place, (SkillPlace{SkillScopeKind::space("work"), QStringLiteral("/p/two")}));
        // An unknown or absent selection picks the first space.
        QCOMPARE(SkillGraphModel::nodes(spaces, "zz", slugs).at(4).id, QStringLiteral("project/a//p/one/"));
        QCOMPARE(SkillGraphModel::nodes(spaces, std::nullopt, slugs).at(4).title, QStringLiteral("one"));

        // One skill for each kind of layer. "x" comes from the project and hides a toolbox skill,
        // which makes it the only shadowed entry.
        QList<SkillReaching> reaching{{"x", SkillLayer::project("/p/.claude/skills"), "/p/x", {SkillLayer::toolbox("/t")}},
                                      {"y", SkillLayer::plugin("kit", "1"), "/k/y", {}},
                                      {"z", SkillLayer::toolbox("/t"), "/t/z", {}}};
        QList<SkillGraphNode> sources = SkillGraphModel::sourceNodes(3, reaching, true);
        QCOMPARE(sources.size(), 3);
        QCOMPARE(sources.at(0).count, 3);
        QCOMPARE(sources.at(1).badge->kind, SkillGraphNode::Badge::Kind::readOnly);
        QCOMPARE(sources.at(2).badge, (SkillGraphNode::Badge{SkillGraphNode::Badge::Kind::committed, {}, 1}));
        // With nothing reaching the place, only the library's node is left, and it stays even with
        // a count of zero.
        QCOMPARE(SkillGraphModel::sourceNodes(0, {}, true).size(), 1);
        QCOMPARE(SkillGraphModel::sourceNodes(0, {}, true).at(0).count, 0);
        QCOMPARE(SkillGraphModel::sourceNodes(0, reaching, false).size(), 2);
        QCOMPARE(SkillGraphModel::shadowed(reaching).size(), 1);

        // The selected third space (home identity) inherits from the first system toolbox.
        nodes = SkillGraphModel::nodes(spaces, "c", slugs);
        // Edges follow the node order: two for each toolbox, then those of the selected space's
        // project. Space "c" has no toolbox kind of its own, so its project inherits from "a", the
        // first system toolbox, and not from "toolbox/c".
        QCOMPARE(edgeTexts(SkillGraphModel::edges(sources, nodes)),
                 (QStringList{"source/library > toolbox/a routed", "source/plugins > toolbox/a pluginLoaded",
                              "source/library > toolbox/b routed", "source/plugins > toolbox/b pluginLoaded",
                              "source/library > toolbox/c routed", "source/plugins > toolbox/c pluginLoaded",
                              "source/library > toolbox/d routed", "source/plugins > toolbox/d pluginLoaded",
                              "toolbox/a > project/c//p/four inherited", "source/repo > project/c//p/four committed"}));
        QVERIFY(SkillGraphModel::edges(sources, {}).isEmpty());
    }
};

QTEST_MAIN(SkillViewModelsTest)
#include "tst_SkillViewModels.moc"
