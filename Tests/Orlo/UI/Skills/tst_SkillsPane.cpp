/*
 * Drives the whole skills pane against a temporary home folder and a real workspace controller,
 * and checks both what the pane shows and what its actions leave on disk. A test first writes
 * skills and spaces, then opens a pane and waits for a published scan, because the list, grid,
 * banner and graph are filled from the cache. Clicks and key presses write at once, while the
 * widgets follow only after the next scan, so a test waits again before it reads a cell. The graph
 * also loads what reaches the selected place on its own, which is polled separately.
 */
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Skills/SkillMigration.h"
#include "OrloCore/Skills/SkillProjection.h"
#include "Orlo/UI/Skills/SkillAdoptionViews.h"
#include "Orlo/UI/Skills/SkillAudienceCache.h"
#include "Orlo/UI/Skills/SkillAudienceGrid.h"
#include "Orlo/UI/Skills/SkillDetailView.h"
#include "Orlo/UI/Skills/SkillGraphCanvas.h"
#include "Orlo/UI/Skills/SkillGraphView.h"
#include "Orlo/UI/Skills/SkillListModel.h"
#include "Orlo/UI/Skills/SkillsPane.h"
#include "SkillsPaneWorld.h"
#include "Support/LiveThemeSwitch.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

// Waits for the pane's next published scan.
bool published(SkillsPane& pane)
{
    // The spy counts from here on, so a scan published earlier is missed. Call this right after
    // the step that starts a scan, with nothing in between that runs the event loop, or the wait
    // ends in failure after ten seconds.
    QSignalSpy spy(pane.cache(), &SkillAudienceCache::published);
    return spy.wait(10000);
}

QStringList rowNames(const SkillsPane& pane)
{
    // Reads the rows of the model, so the names are those left after the source filter and the
    // search, in display order.
    QStringList names;
    for (const SkillListModel::Row& row : pane.listModel()->rows())
        names << row.skill.name;
    return names;
}

QStringList labelTexts(QWidget* widget)
{
    // The search goes through all levels below the widget and takes in hidden labels too, so
    // finding a text does not prove that it is visible.
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

SkillCellState cellOf(const SkillsPane& pane, int row, int agent)
{
    // The agent is a column number: 0 is Claude Code and 1 is Codex.
    return pane.detailView()->grid()->rows().at(row).cells.at(agent);
}

void clickCell(const SkillsPane& pane, int row, int agent)
{
    SkillAudienceGrid* grid = pane.detailView()->grid();
    // Clicks the middle of the cell with a mouse event, so the grid's own hit testing and its rule
    // for switchable cells are part of what is tested.
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(row, agent).center().toPoint());
}

// The grid row of a label.
int rowOf(const SkillDetailView& detail, const QString& label)
{
    // Gives the first match, which matters when two projects share a folder name and so a label,
    // and -1 when there is none.
    for (int i = 0; i < detail.content().rows.size(); ++i) {
        if (detail.content().rows.at(i).label == label)
            return i;
    }
    return -1;
}

} // namespace

// The skills pane on a real home folder and workspace: what it lists, what
// its grid shows, the writes of its cells, adoption and the graph.
class SkillsPaneTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row, so a test that stopped early while the
    // dark palette was set does not colour the next one.
    void init() { QApplication::setPalette(lightPalette()); }

    // The values the pane works out of the workspace.
    void derivedValues()
    {
        SkillsPaneWorld world;
        const Space home = world.space("Home space");
        const Space work = world.space("Work", "Work");
        world.space("Client", "Client Co");
        const Project site = world.project(home.id, "site");
        world.controller->addProject(site.path, work.id); // the same folder twice
        world.project(work.id, "nested/site"); // the same last component elsewhere
        SkillsPane pane(SkillsFocus::all(), world.controller.get(), world.roots());
        QCOMPARE(pane.axis(), SkillsFocus::Axis::bySkill);
        // The slugs come sorted, not in the order of creation, and the space without an identity
        // adds none.
        QCOMPARE(pane.spaceSlugs(), (QStringList{"client-co", "work"}));
        // The folder that belongs to two spaces is listed once, while the two folders called
        // "site" both stay because their full paths differ.
        QCOMPARE(pane.projectPaths(), (QStringList{world.git.path("nested/site"), site.path}));
        QStringList labels;
        for (const SkillsPane::ScopeRow& row : pane.scopeRows())
            labels << row.label;
        QCOMPARE(labels, (QStringList{"System (terminal)", "client-co", "work", "site", "site"}));
        // Five rows times two agents. The agents vary fastest, so row 1, client-co, holds the
        // indexes 2 and 3.
        QCOMPARE(pane.scopes().size(), 10);
        QCOMPARE(pane.scopes().at(0).first.id(), QStringLiteral("system/claude-code"));
        QCOMPARE(pane.scopes().at(2).first.id(), QStringLiteral("space/client-co/claude-code"));
        QCOMPARE(pane.scopes().at(3).first.id(), QStringLiteral("space/client-co/codex"));
        QCOMPARE(pane.pluginRoots().at(1), world.roots().identities + "/client-co/claude-code/plugins");
        // Slugs and paths in their sorted order, joined by commas with a bar between the two
        // groups. Neither a space's display name nor the order of creation shows in the key.
        QCOMPARE(pane.refreshKey(), "client-co,work|" + world.git.path("nested/site") + "," + site.path);

        // Focus on a place opens the graph.
        SkillsPane onSpace(SkillsFocus::space("work"), world.controller.get(), world.roots());
        QCOMPARE(onSpace.axis(), SkillsFocus::Axis::graph);
        QVERIFY(onSpace.graphView());
    }

    // The list: sources, search, selection and the header's count.
    void listAndFilters()
    {
        SkillsPaneWorld world;
        const Space space = world.space("Home");
        const Project site = world.project(space.id, "site");
        // The skills written here cover the five sources: library, repository, plug-in, built-in
        // and unmanaged. "pdf-tools" exists twice on purpose, in the library and in a plug-in.
        world.tree.librarySkill("pdf-tools", "Reads and splits PDF files");
        world.tree.librarySkill("deploy", "Ships the site");
        SkillTree::writeSkill(site.path + "/.claude/skills/lint", "lint", "Lints the code");
        SkillTree::writeSkill(world.tree.path(".claude/plugins/cache/acme/pdf-kit/1.0/skills/pdf-tools"), "pdf-tools", "Plug-in PDF");
        SkillTree::writeSkill(world.tree.path(".codex/skills/.system/imagegen"), "imagegen", "Makes images");
        writeFile(world.tree.path(".claude/skills/loose/SKILL.md"), "no front matter\n");
        QCOMPARE(SkillProjection::enable("pdf-tools", {SkillScopeKind::system(), AgentID::claudeCode}, world.roots(),
                                         AgentRegistry::descriptor(AgentID::claudeCode)),
                 std::nullopt);

        SkillsPane pane(SkillsFocus::all(), world.controller.get(), world.roots());
        pane.resize(SkillsPane::preferredSize);
        pane.show();
        QVERIFY(published(pane));
        // The rows are sorted by name. "loose" has no front matter and is listed under its
        // folder's name, and the library's "pdf-tools" comes before the plug-in's.
        QCOMPARE(rowNames(pane), (QStringList{"deploy", "imagegen", "lint", "loose", "pdf-tools", "pdf-tools"}));
        QCOMPARE(pane.headerCountText(), QStringLiteral("6 skills"));
        // pdf-tools is lit for Claude Code only.
        const SkillListModel::Row& pdf = pane.listModel()->rows().at(4);
        QCOMPARE(pdf.marks.size(), 2);
        QVERIFY(pdf.marks.at(0).isLit && !pdf.marks.at(1).isLit);
        QCOMPARE(pane.listModel()->rows().at(2).sourceLabel, QStringLiteral("repo · site"));
        // The pictures are for looking at and are compared with nothing; this call also gives
        // pending layouts time to run.
        render(&pane, "skills-list-light");

        pane.listView()->setCurrentIndex(pane.listModel()->index(4));
        QCOMPARE(pane.selectedSkillName(), QStringLiteral("pdf-tools"));
        QCOMPARE(pane.selectedSkill()->source, SkillSource::library());
        pane.setSourceFilter(SkillSourceFilter::library);
        pane.setQuery("  PDF ");
        QCOMPARE(rowNames(pane), QStringList{"pdf-tools"});
        // The count in the header is that of all skills found, not of the single row left by the
        // filter.
        QCOMPARE(pane.headerCountText(), QStringLiteral("6 skills"));
        render(&pane, "skills-list-filtered-light");
        // The palette changes before the dark pane is made, and the block destroys that pane
        // before the light palette returns, so no dark pane lives through a switch.
        QApplication::setPalette(darkPalette());
        {
            SkillsPane dark(SkillsFocus::all(), world.controller.get(), world.roots());
            dark.resize(SkillsPane::preferredSize);
            dark.show();
            QVERIFY(published(dark));
            dark.setSelectedSkillName(QStringLiteral("pdf-tools"));
            dark.setSourceFilter(SkillSourceFilter::library);
            dark.setQuery("  PDF ");
            render(&dark, "skills-list-filtered-dark");
        }
        QApplication::setPalette(lightPalette());
        // The selection outlives a search that hides it.
        pane.setQuery("nothing matches");
        QCOMPARE(rowNames(pane), QStringList{});
        QCOMPARE(pane.selectedSkill()->name, QStringLiteral("pdf-tools"));
        QVERIFY(pane.detailView()->isVisible());
        // Choosing the plug-in's row of the same name still shows the first of that name.
        pane.setSourceFilter(SkillSourceFilter::plugins);
        pane.setQuery({});
        // The pane remembers a name and not a row, so the lookup ends at the library skill, the
        // first in the list with that name.
        pane.listView()->setCurrentIndex(pane.listModel()->index(0));
        QCOMPARE(pane.selectedSkill()->source, SkillSource::library());
    }

    // The detail column: cells on, off, blocked and read-only; a click
    // changes the link on disk and, after the reload, the cell.
    void detailAndSwitching()
    {
        SkillsPaneWorld world;
        const Space space = world.space("Home");
        const Project site = world.project(space.id, "site");
        world.tree.librarySkill("pdf-tools", "Reads and splits PDF files");
        SkillTree::writeSkill(world.tree.roots().library + "/renamed", "Other-Name", "Front matter names it otherwise");
        SkillTree::writeSkill(site.path + "/.codex/skills/pdf-tools", "pdf-tools"); // a real folder blocks Codex there
        SkillTree::writeSkill(world.tree.path(".claude/plugins/cache/acme/pdf-kit/1.0/skills/extract"), "extract", "Plug-in skill");
        SkillsPane pane(SkillsFocus::all(), world.controller.get(), world.roots());
        pane.resize(SkillsPane::preferredSize);
        pane.show();
        QVERIFY(published(pane));
        pane.setSelectedSkillName(QStringLiteral("pdf-tools"));
        SkillDetailView* detail = pane.detailView();
        // Both indexes are reused below for other skills, so the grid has to list the same scopes
        // in the same order for whichever skill is chosen.
        const int system = rowOf(*detail, "System (terminal)"), project = rowOf(*detail, "site");
        QCOMPARE(cellOf(pane, project, 1).kind, SkillCellState::Kind::blocked);
        QVERIFY(!detail->grid()->isSwitchable(project, 1));
        QCOMPARE(detail->content().blockedNotes,
                 QStringList{"A real folder already sits at " + site.path + "/.codex/skills/pdf-tools. Orlo won’t overwrite it."});
        QVERIFY(detail->grid()->isSwitchable(system, 0));

        // Switch on for the project and Claude Code: the link, then the cell.
        clickCell(pane, project, 0);
        // The link is there as soon as the click returns. The cell is checked only after the next
        // scan, since it shows what was read from disk.
        QCOMPARE(SkillTree::readLink(site.path + "/.claude/skills/pdf-tools"), world.roots().library + "/pdf-tools");
        QVERIFY(published(pane));
        QCOMPARE(cellOf(pane, project, 0), SkillCellState::on());
        // Git reports the real Codex folder written above but not the new link, so switching a
        // skill on in a project must also keep its link out of the repository's status.
        QCOMPARE(GitFixture::gitOutput(site.path, {"status", "--porcelain", "--untracked-files=all"}),
                 QStringLiteral("?? .codex/skills/pdf-tools/SKILL.md"));
        render(&pane, "skills-detail-light");
        QApplication::setPalette(darkPalette());
        {
            SkillsPane dark(SkillsFocus::all(), world.controller.get(), world.roots());
            dark.resize(SkillsPane::preferredSize);
            dark.show();
            QVERIFY(published(dark));
            dark.setSelectedSkillName(QStringLiteral("pdf-tools"));
            render(&dark, "skills-detail-dark");
        }
        QApplication::setPalette(lightPalette());
        // And off again, from the keyboard: the arrows move to the cell, Space switches it.
        SkillAudienceGrid* grid = pane.detailView()->grid();
        // The key events go to the grid itself, starting from a known cell. The rows are the
        // system and then "site", so one press of Down reaches row 1.
        grid->setFocus();
        grid->setFocusedCell({0, 0});
        for (int i = 0; i < project; ++i)
            QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(grid->focusedCell(), (std::pair{project, 0}));
        QTest::keyClick(grid, Qt::Key_Space);
        QVERIFY(!SkillTree::isLink(site.path + "/.claude/skills/pdf-tools"));
        QVERIFY(published(pane));
        QCOMPARE(cellOf(pane, project, 0), SkillCellState::off());

        // A library skill named otherwise by its front matter switches under its folder's name.
        pane.setSelectedSkillName(QStringLiteral("Other-Name"));
        // The cell belongs to "Other-Name", yet the link must be called "renamed" like the library
        // folder, as the next checks confirm.
        clickCell(pane, system, 1);
        QCOMPARE(pane.writeError(), std::nullopt);
        QCOMPARE(SkillTree::readLink(world.tree.path(".codex/skills/renamed")), world.roots().library + "/renamed");
        QVERIFY(published(pane));
        QCOMPARE(cellOf(pane, system, 1), SkillCellState::on());

        // A skill gone from the library: the worded failure, red, and a reload all the same.
        QDir(world.roots().library + "/pdf-tools").removeRecursively();
        pane.setSelectedSkillName(QStringLiteral("pdf-tools"));
        // Takes a copy, because the reload that follows the failed switch drops the skill from the
        // cache.
        const Skill gone = *pane.selectedSkill();
        pane.toggle(gone, {SkillScopeKind::system(), AgentID::claudeCode}, AgentRegistry::descriptor(AgentID::claudeCode), false);
        QCOMPARE(pane.writeError(), QStringLiteral("“pdf-tools” isn't in your library."));
        QVERIFY(labelTexts(pane.detailView()).contains(QStringLiteral("“pdf-tools” isn't in your library.")));
        QVERIFY(published(pane));
        // The next press clears it before it acts.
        pane.setSelectedSkillName(QStringLiteral("Other-Name"));
        // The cell was switched on above, so this press takes the link away again. The old message
        // has to be gone before the new scan arrives.
        clickCell(pane, system, 1);
        QCOMPARE(pane.writeError(), std::nullopt);

        // A plug-in skill: read-only, its cells disabled, forked into the library.
        QVERIFY(published(pane));
        pane.setSelectedSkillName(QStringLiteral("extract"));
        QVERIFY(!pane.detailView()->grid()->isSwitchable(system, 0));
        QCOMPARE(SkillAudienceGrid::symbol(cellOf(pane, system, 0)), QStringLiteral("circle"));
        QVERIFY(labelTexts(pane.detailView()).contains(QStringLiteral("Read-only — pdf-kit owns these files.")));
        render(&pane, "skills-detail-plugin-light");
        QPushButton* forkButton = nullptr;
        // Looks for the button by its text; the previous find is kept when a button has another
        // one.
        for (QPushButton* button : pane.detailView()->findChildren<QPushButton*>())
            forkButton = button->text() == QStringLiteral("Fork into library") ? button : forkButton;
        QVERIFY(forkButton);
        forkButton->click();
        QVERIFY(published(pane));
        QVERIFY(QFileInfo::exists(world.roots().library + "/extract/SKILL.md"));
        // The name "extract" now belongs to two skills, and the library's copy is found first, so
        // the selection moves to the fork by itself.
        QCOMPARE(pane.selectedSkill()->source, SkillSource::library());
        // Forking again: the name is taken.
        SkillsPane again(SkillsFocus::all(), world.controller.get(), world.roots());
        again.show();
        QVERIFY(published(again));
        // Picked from the cache by its source, since a selection by name would now give the
        // library's copy.
        Skill plugin;
        for (const Skill& skill : again.cache()->skills())
            plugin = skill.source.kind == SkillSource::Kind::plugin ? skill : plugin;
        again.fork(plugin);
        // A fork that fails still starts a scan, as a failed switch does.
        QVERIFY(published(again));
        QCOMPARE(again.writeError(), "A real folder already sits at " + world.roots().library + "/extract. Orlo won’t overwrite it.");
    }

    // Skills outside the library: the banner, the review sheet, adopting.
    void adoption()
    {
        SkillsPaneWorld world;
        // These folders exist before the space is provisioned, as its own skills folders are links
        // to them.
        QDir().mkpath(world.tree.path(".claude/skills"));
        QDir().mkpath(world.tree.path(".codex/skills"));
        world.space("Work", "Work"); // its skills folders are links to the home ones
        // One skill for each outcome: "notes" can be moved, "taken" collides with a library skill
        // of that name, and "mine" is reached through a link to a folder elsewhere.
        world.tree.librarySkill("taken");
        SkillTree::writeSkill(world.tree.path(".claude/skills/notes"), "notes", "Keeps notes");
        SkillTree::writeSkill(world.tree.path(".claude/skills/taken"), "taken");
        SkillTree::writeSkill(world.tree.path("elsewhere/mine"), "mine");
        SkillTree::link(world.tree.path("elsewhere/mine"), world.tree.path(".codex/skills/mine"));

        SkillsPane pane(SkillsFocus::all(), world.controller.get(), world.roots());
        pane.resize(SkillsPane::preferredSize);
        pane.show();
        QVERIFY(published(pane));
        QVERIFY(pane.banner()->isVisible());
        // The space's linked folders lead to the same three skills, and these must not be counted
        // a second time.
        QCOMPARE(pane.banner()->headlineText(), QStringLiteral("3 skills aren’t in your library"));
        QCOMPARE(pane.banner()->adoptButton()->text(), QStringLiteral("Adopt 3"));
        render(&pane, "skills-banner-light");
        pane.banner()->reviewButton()->click();
        // The sheet opens through the event loop, so its appearance is polled.
        QTRY_VERIFY(pane.review() && pane.review()->isVisible());
        QCOMPARE(pane.review()->summaryText(), QStringLiteral("1 moved into your library · 1 linked where it lives · 1 skipped"));
        QCOMPARE(pane.review()->rowCount(), 3);
        QVERIFY(pane.review()->isModal() || pane.review()->windowModality() == Qt::WindowModal);
        render(pane.review(), "skills-review-light");
        QApplication::setPalette(darkPalette());
        {
            // This pane sees the same home folder and only rejects its sheet, so the three skills
            // are still there for the first pane to adopt.
            SkillsPane dark(SkillsFocus::all(), world.controller.get(), world.roots());
            dark.resize(SkillsPane::preferredSize);
            dark.show();
            QVERIFY(published(dark));
            render(&dark, "skills-banner-dark");
            dark.openReview();
            QTRY_VERIFY(dark.review() && dark.review()->isVisible());
            render(dark.review(), "skills-review-dark");
            dark.review()->reject();
        }
        QApplication::setPalette(lightPalette());
        pane.review()->adoptButton()->click();
        QVERIFY(published(pane));
        // Polled, because the busy state may end only after the scan has been published.
        QTRY_VERIFY(!pane.isBusy());
        // The last number counts folders for each agent: Work is the only space, with one folder
        // for Claude Code and one for Codex.
        QCOMPARE(pane.adoptionReport(), QStringLiteral("Moved 1 · linked 1 · skipped 1 · 2 spaces given their own skills folder"));
        // A moved skill leaves a link behind where it was, so the agent still finds it. A
        // referenced one works the other way round: it stays in place and the library gets the
        // link.
        QCOMPARE(SkillTree::readLink(world.tree.path(".claude/skills/notes")), world.roots().library + "/notes");
        QCOMPARE(SkillTree::readLink(world.roots().library + "/mine"), world.tree.path("elsewhere/mine"));
        QVERIFY(!SkillTree::isLink(world.roots().identities + "/work/claude-code/skills"));
        // One candidate is left (the taken name): the banner stays until closed.
        QCOMPARE(pane.banner()->headlineText(), QStringLiteral("1 skill isn’t in your library"));
        pane.banner()->closeButton()->click();
        QVERIFY(!pane.banner()->isVisible());
    }

    // The graph: three spaces, one still sharing its skills folder, and
    // giving it a folder of its own.
    void graph()
    {
        SkillsPaneWorld world;
        QDir().mkpath(world.tree.path(".claude/skills"));
        QDir().mkpath(world.tree.path(".codex/skills"));
        const Space home = world.space("Home");
        const Space work = world.space("Work", "Work"); // unconverted
        world.space("Client", "Client");
        world.tree.librarySkill("pdf-tools", "Reads PDFs");
        world.tree.librarySkill("deploy", "Ships");
        const Project site = world.project(home.id, "site");
        world.project(home.id, "api");
        world.project(work.id, "backend");
        SkillTree::writeSkill(site.path + "/.claude/skills/lint", "lint");
        // A real folder in the system toolbox, which is why the site's inspector lists "pdf-tools"
        // as coming from the toolbox.
        SkillTree::writeSkill(world.tree.path(".claude/skills/pdf-tools"), "pdf-tools"); // in the system toolbox
        // Client gets its own folder at once.
        QVERIFY(*SkillMigration::convertScope({SkillScopeKind::space("client"), AgentID::claudeCode}, world.roots(),
                                              AgentRegistry::descriptor(AgentID::claudeCode)));

        SkillsPane pane(SkillsFocus::project(site.path), world.controller.get(), world.roots());
        pane.resize(SkillsPane::preferredSize);
        pane.show();
        QVERIFY(published(pane));
        SkillGraphView* graph = pane.graphView();
        QVERIFY(graph->isVisible());
        QCOMPARE(graph->selectedNodeId(), SkillGraphModel::projectId(home.id, site.path));
        QSignalSpy reads(graph, &SkillGraphView::readsPublished);
        // What reaches a place is read in the background. The place stored with the result tells
        // whether it belongs to the current selection, and it is the system's here because Home
        // has no identity.
        QTRY_VERIFY(graph->reads().selectedPlace == (SkillPlace{SkillScopeKind::system(), site.path}));
        QVERIFY(graph->inspectorTexts().contains(QStringLiteral("lint repo")));
        QVERIFY(graph->inspectorTexts().contains(QStringLiteral("pdf-tools toolbox")));
        // There is no plug-in in this home folder, so the plug-ins' node is missing.
        QCOMPARE(graph->sources().size(), 2); // library and repository
        render(&pane, "skills-graph-light");

        // The unconverted space: its note, and the button that converts it.
        graph->selectNode(SkillGraphModel::toolboxId(work.id));
        const std::optional<SkillGraphNode> node = graph->selectedNode();
        QCOMPARE(graph->sharedNote(*node), "Reached from " + world.roots().identities + "/work/claude-code/skills");
        QVERIFY(graph->convertButton());
        QCOMPARE(graph->convertButton()->text(), QStringLiteral("Give Work its own skills"));
        render(&pane, "skills-graph-unconverted-light");
        // The canvas keeps its curves and boxes as pictures between frames:
        // after each click it shows what a canvas drawn afresh shows.
        for (const QString& id : {SkillGraphModel::projectId(home.id, site.path), SkillGraphModel::toolboxId(home.id),
                                  SkillGraphModel::projectId(home.id, site.path), SkillGraphModel::toolboxId(work.id)}) {
            // The order visits the site's project twice, with a toolbox in between, so a picture
            // kept from an earlier selection and wrongly reused would show.
            graph->selectNode(id);
            // Both canvases draw from the same graph, so the reads must have settled before either
            // is grabbed.
            QTRY_VERIFY(graph->reads().selectedPlace == graph->selectedNode()->place);
            SkillGraphCanvas fresh(graph);
            fresh.resize(graph->canvas()->size());
            fresh.relayout();
            // Both pictures are brought to one format, so a difference in how they are stored does
            // not count as one in what they show.
            QCOMPARE(graph->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32), fresh.grab().toImage().convertToFormat(QImage::Format_RGB32));
        }
        QApplication::setPalette(darkPalette());
        {
            SkillsPane dark(SkillsFocus::space("work"), world.controller.get(), world.roots());
            dark.resize(SkillsPane::preferredSize);
            dark.show();
            QVERIFY(published(dark));
            QTRY_VERIFY(dark.graphView()->reads().selectedPlace.has_value());
            render(&dark, "skills-graph-dark");
        }
        QApplication::setPalette(lightPalette());
        // The loop above ended on Work's toolbox, so this is the button for that space.
        graph->convertButton()->click();
        QVERIFY(published(pane));
        QVERIFY(!SkillTree::isLink(world.roots().identities + "/work/claude-code/skills"));
        // One click converts the folders of both agents. The home folder for Codex is empty, so
        // the two entries are the library's skills, placed there by the conversion.
        QCOMPARE(SkillTree::entries(world.roots().identities + "/work/codex/skills"), (QStringList{"deploy", "pdf-tools"}));
        QTRY_VERIFY(!graph->convertButton());
    }

    // The pane open while the theme switches to Dark (and back) looks as one
    // made afresh in that theme: the list under the adoption banner, and the
    // graph with a place chosen and its inspector.
    void aLiveThemeSwitchLooksAsAFreshPane_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::newRow("list and adoption banner") << false;
        QTest::newRow("graph") << true;
    }

    void aLiveThemeSwitchLooksAsAFreshPane()
    {
        QFETCH(bool, graph);
        SkillsPaneWorld world;
        QDir().mkpath(world.tree.path(".claude/skills"));
        QDir().mkpath(world.tree.path(".codex/skills"));
        const Space home = world.space("Home");
        world.space("Work", "Work");
        world.tree.librarySkill("pdf-tools", "Reads PDFs");
        SkillTree::writeSkill(world.tree.path(".claude/skills/notes"), "notes", "Keeps notes");
        const Project site = world.project(home.id, "site");
        SkillTree::writeSkill(site.path + "/.claude/skills/lint", "lint");
        test::LiveThemeSwitch themes;
        // Opens a pane and returns it only once it shows its data, or null when something did not
        // arrive in time. It serves for the live pane here and is handed to the comparison, which
        // needs panes made the same way.
        const auto open = [&]() -> std::unique_ptr<QWidget> {
            auto pane = std::make_unique<SkillsPane>(graph ? SkillsFocus::project(site.path) : SkillsFocus::all(),
                                                     world.controller.get(), world.roots());
            pane->resize(SkillsPane::preferredSize);
            pane->show();
            if (!published(*pane))
                return nullptr;
            if (graph) {
                SkillGraphView* view = pane->graphView();
                view->selectNode(SkillGraphModel::toolboxId(home.id));
                // Without this wait a pane could be compared while its inspector still lacks the
                // reads of the chosen toolbox, and the difference would not come from the theme.
                if (!QTest::qWaitFor([&] { return view->reads().selectedPlace == view->selectedNode()->place; }, 10000))
                    return nullptr;
            } else {
                pane->setSelectedSkillName(QStringLiteral("pdf-tools"));
                // The banner shows because "notes" lies outside the library; the labels in the
                // detail column are waited for, as they are built after the selection.
                if (!pane->banner()->isVisible()
                    || !QTest::qWaitFor([&] { return pane->detailView()->findChild<QLabel*>() != nullptr; }, 10000))
                    return nullptr;
            }
            return pane;
        };
        auto live = open();
        QVERIFY2(live, "the pane showed what it reads");
        const QString differences = themes.differences(*live, open);
        // An empty text means that no difference was found; otherwise the text is printed as the
        // reason for the failure.
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    // Only a change of slugs or project paths rescans.
    void reloads()
    {
        SkillsPaneWorld world;
        const Space space = world.space("Home");
        SkillsPane pane(SkillsFocus::all(), world.controller.get(), world.roots());
        pane.show();
        QVERIFY(published(pane));
        world.controller->renameSpace(space.id, "Renamed");
        // The time of the last scan is still set, so the rename, which changes neither slugs nor
        // paths, started no reload.
        QVERIFY(pane.cache()->fetchedAt().has_value());
        world.project(space.id, "new-project");
        // A new project clears the time at once, before the new scan has delivered anything, so
        // this check has to come before the wait.
        QVERIFY(!pane.cache()->fetchedAt().has_value());
        QVERIFY(published(pane));
    }
};

QTEST_MAIN(SkillsPaneTest)
#include "tst_SkillsPane.moc"
