/*
 * Drives a ProjectConfigPanel through clicks and tab changes over a real git repository, workspace
 * and session index, and checks the outline, previews, brief, history and theme it shows. Each
 * test builds a World first and then asks it for pages, which hold pointers into that World and so
 * must be destroyed before it. The panel reads files and history in the background, so a test
 * starts an action, waits for the matching signal and only then compares. Pages of one World share
 * its view state and workspace, which lets a test open a second page on what the first one left.
 */
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/ProjectPages/ConfigOutlineModel.h"
#include "Orlo/UI/ProjectPages/ProjectConfigPanel.h"
#include "Orlo/UI/ProjectPages/ProjectHistoryView.h"
#include "Orlo/UI/Sidebar/RenameSheet.h"
#include "OrloCore/Indexing/ProjectPathResolver.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Watching/SessionIngestor.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "Support/GitFixture.h"
#include "Support/Shell/TestControllerServices.h"
#include "Support/TestSupport.h"
#include "Support/LiveThemeSwitch.h"
#include "Support/WebPage.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

using namespace orlo;
using orlo::test::GitFixture;

namespace {

// Does nothing unless ORLO_RENDER_DIR is set, so an ordinary run skips the half-second wait too.
// The images are for looking at; no test compares them.
void render(QWidget& widget, const QString& name)
{
    if (!qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
        return;
    // The wait has to run the event loop, which a plain sleep would not do, or the grab could
    // catch a document that is not drawn yet.
    QTest::qWait(500); // the web engine paints its page
    widget.grab().save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/" + name + ".png");
}

// Flattens the outline model into one string per row, so that a test can compare the whole tree at
// once. A section starts with "# ", a folder ends in "/", and the selected row ends in " *".
QStringList outline(const ProjectConfigPanel& page)
{
    QStringList lines;
    // Indentation is depth * 2 + 2 spaces: CLAUDE.md at depth 0 gets two, and a.md inside agents
    // at depth 1 gets four.
    for (const ConfigOutlineModel::Row& row : page.outlineModel()->rows())
        lines.append(row.isSection ? "# " + row.title
                                   : QString(row.depth * 2 + 2, ' ') + row.node.name + (row.node.isDirectory ? "/" : "")
                                         + (row.selected ? " *" : ""));
    return lines;
}

// Clicks the first row that is no section and has this name, by sending a real mouse press to the
// view. It returns false when no such row is listed, so callers wrap it in QVERIFY. Names are not
// unique across folders: with two files called alike, the upper one is clicked.
bool clickNode(ProjectConfigPanel& page, const QString& name)
{
    const QList<ConfigOutlineModel::Row>& rows = page.outlineModel()->rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).isSection || rows.at(i).node.name != name)
            continue;
        // visualRect answers in viewport coordinates, which is why the click goes to the viewport
        // and not to the view itself.
        const QRect rect = page.outlineView()->visualRect(page.outlineModel()->index(i));
        QTest::mouseClick(page.outlineView()->viewport(), Qt::LeftButton, {}, rect.center());
        // Leaves straight after the click: its handlers may change the model, and the loop holds a
        // reference to the model's rows.
        return true;
    }
    return false;
}

// The surroundings a panel needs: a repository called app, a workspace with that project and two
// workstreams, a view state and a session index. Member order matters, since the paths are
// initialised from git and so git must be declared first.
struct World {
    GitFixture git;
    QString support = git.path("support");
    QString home = git.path("home");
    QString repo = git.createRepository("app");
    std::unique_ptr<WorkspaceController> workspace;
    PanelViewState viewState;
    // Stays null when the index cannot be opened. The constructor cannot fail a test, so the
    // history tests check this themselves before they use it.
    std::shared_ptr<SessionIndex> index;
    QString appId;
    QString streamId;
    QString siblingId;
    // What the pages' callbacks reported, in order of arrival. The callbacks capture this World,
    // so it must stay where it is while a page lives.
    QStringList opened;
    QStringList skills;

    World()
    {
        // The workspace and runtime files are placed in this folder, so it is made before the
        // controller is built with their paths.
        QDir().mkpath(support);
        auto services = test::controllerServices(git.root(), test::fixedAgent("/bin/true"),
                                                 [] { return QMap<QString, QString>{{"PATH", "/usr/bin:/bin"}}; }, 0.5);
        // Retiring a worktree is replaced by a function that does nothing, so that no test reaches
        // into git this way.
        services.worktreeRetirer = [](const QString&, const QString&, const QString&) {};
        workspace = std::make_unique<WorkspaceController>(
            WorkspaceController::Paths{support + "/workspace.json", support + "/runtime.json", {}, {}}, services);
        const Space space = workspace->addSpace("Work", "folder", std::nullopt, std::nullopt);
        // The new project's id is read through the returned value at once. Both workstreams are
        // then added under that id, which makes app their parent.
        appId = workspace->addProject(repo, space.id)->id;
        streamId = workspace->addWorkstream("Spike", appId)->id;
        siblingId = workspace->addWorkstream("Polish", appId)->id;
        auto opening = SessionIndex::open(git.path("index.sqlite3"));
        if (opening.ok())
            index = *opening;
    }

    // Looks the id up in all spaces and returns a copy, or an empty Project when nothing matches.
    // Workstreams are found here as well, since they stand in the same list as projects. A copy
    // does not follow later edits, so a test that renames one has to ask again.
    Project project(const QString& id) const
    {
        for (const Space& space : workspace->workspace().spaces)
            for (const Project& p : space.projects)
                if (p.id == id)
                    return p;
        return {};
    }

    // Builds and shows a panel for a project or workstream id. The assigned hash maps session ids
    // to workstream ids; it is kept as a pointer, so it must outlive the page, and null means that
    // no session is assigned.
    std::unique_ptr<ProjectConfigPanel> page(const QString& id, QHash<QString, QString>* assigned = nullptr)
    {
        ProjectConfigPanelContext context;
        context.project = project(id);
        context.workspace = workspace.get();
        context.viewState = &viewState;
        context.onOpenSession = [this](const QString& s) { opened.append(s); };
        context.onOpenSkills = [this](const QString& folder) { skills.append(folder); };
        // The git root serves as the user's home here, which is why the header shortens the
        // repository's path to "~/app". The agents' own folders lie one level deeper, under home.
        context.home = git.root();
        context.briefRoot = home + "/.orlo/workstreams";
        // Runs anew at each request for inputs and copies the hash as it is then. A test can
        // therefore assign sessions after the page is made, as long as it does so before the
        // history is read.
        context.historyInputs = [this, assigned](const Project& p) {
            ProjectHistoryInputs inputs;
            inputs.project = p;
            inputs.workspace = workspace->workspace();
            inputs.index = index;
            inputs.sessionWorkstreams = assigned ? *assigned : QHash<QString, QString>();
            inputs.liveSessionIds = {"live"};
            inputs.attentionKinds = {{"errored", AttentionKind::errored}};
            inputs.homeConfigDir = home + "/.claude";
            inputs.codexHomeConfigDir = home + "/.codex";
            inputs.identityRoot = home + "/identities";
            return inputs;
        };
        // A plain label stands in for the notes pane and shows the requested path as its text, so
        // a test can read which note was asked for.
        context.makeNotes = [](const Project&, const std::optional<QString>& requested, QWidget* parent) -> QWidget* {
            auto* notes = new QLabel(requested.value_or("no note"), parent);
            notes->setObjectName("notesStandIn");
            return notes;
        };
        // The cast holds because makeNotes above creates nothing but QLabel objects; a change to
        // one of the two needs the other changed too.
        context.requestNote = [](QWidget* notes, const std::optional<QString>& requested) {
            static_cast<QLabel*>(notes)->setText(requested.value_or("no note"));
        };
        auto result = std::make_unique<ProjectConfigPanel>(context);
        result->resize(900, 600);
        result->show();
        return result;
    }
};

// Waits up to ten seconds for a signal that arrives after this call. One emitted earlier is not
// counted, so callers first check config(), or call this directly after the action with no event
// loop run in between.
bool waitFor(QObject* sender, const char* signal)
{
    QSignalSpy spy(sender, signal);
    return spy.wait(10000);
}

} // namespace

// QTest runs the private slots in the order they are declared. Q_OBJECT in a .cpp file needs the
// .moc include at the end, or the test's meta-object is not built.
class ProjectConfigPanelTest : public QObject {
    Q_OBJECT

private slots:
    void filesAndTheirPreviews()
    {
        World w;
        QVERIFY(GitFixture::writeFile(w.repo, "CLAUDE.md", "# Rules\n\n```mermaid\ngraph TD; A-->B;\n```\n"));
        QVERIFY(GitFixture::writeFile(w.repo, "docs/notes.txt", "plain <b>text</b>\n"));
        // 600000 bytes are 585.9 times 1024, and the preview's text cuts that down to "585 KB".
        QVERIFY(GitFixture::writeFile(w.repo, "docs/big.md", QByteArray(600000, 'x')));
        // The byte e9 opens a three-byte sequence in UTF-8, but a newline follows it, so the file
        // is not valid UTF-8 and must be reported as no text.
        QVERIFY(GitFixture::writeFile(w.repo, "docs/latin1.txt", "caf\xe9\n"));
        QVERIFY(GitFixture::writeFile(w.repo, ".claude/settings.json", "{}\n"));
        QVERIFY(GitFixture::writeFile(w.repo, ".claude/agents/a.md", "a\n"));
        QVERIFY(QFile::link("/dev/zero", w.repo + "/.claude/zero"));

        auto page = w.page(w.appId);
        if (!page->config())
            QVERIFY(waitFor(page.get(), SIGNAL(reloaded())));
        // Within a section folders come before files, and CLAUDE.md is listed under Instructions.
        // The rows of a.md show that agents starts out open.
        QCOMPARE(outline(*page), (QStringList{"# Instructions", "  CLAUDE.md", "# .claude", "  agents/", "    a.md",
                                              "  settings.json", "  zero", "# docs", "  big.md", "  latin1.txt",
                                              "  notes.txt"}));
        QCOMPARE(page->preview(), ProjectConfigPanel::Preview::pickAFile);
        QCOMPARE(page->headerPath(), "~/app");
        QCOMPARE(page->skillsTooltip(), PlainText::tooltip(QStringLiteral("Skills in app…")));

        // One click and what must come of it. For a page only html is compared, as a part of the
        // document; for the other previews title and detail are compared in full.
        struct Case {
            QString name;
            ProjectConfigPanel::Preview preview;
            QString title;
            QString detail;
            QString html; // a piece of the page
        };
        const QList<Case> cases = {
            {"CLAUDE.md", ProjectConfigPanel::Preview::page, {}, {}, "mermaid"},
            {"notes.txt", ProjectConfigPanel::Preview::page, {}, {}, "plain &lt;b&gt;text&lt;/b&gt;"},
            {"big.md", ProjectConfigPanel::Preview::tooLarge, "Too large to preview", "585 KB — open it in your editor instead.", {}},
            {"latin1.txt", ProjectConfigPanel::Preview::notText, "Not a text file", "latin1.txt", {}},
            // A link to a device counts as small: its read must refuse, not hang.
            {"zero", ProjectConfigPanel::Preview::notText, "Not a text file", "zero", {}},
        };
        for (const Case& c : cases) {
            // A new spy for each case, made before the click, so that signals of the preceding
            // case cannot be taken for this one.
            QSignalSpy shown(page.get(), &ProjectConfigPanel::previewShown);
            QVERIFY(clickNode(*page, c.name));
            QVERIFY2(shown.wait(10000), qPrintable(c.name));
            QCOMPARE(page->preview(), c.preview);
            if (c.preview == ProjectConfigPanel::Preview::page) {
                QVERIFY2(page->previewHTML().contains(c.html), qPrintable(c.name));
            } else {
                QCOMPARE(page->previewTitle(), c.title);
                QCOMPARE(page->previewDetail(), c.detail);
            }
            if (c.name == "CLAUDE.md")
                render(*page, "config-markdown");
        }
        QVERIFY(outline(*page).contains("  zero *"));

        // A folder click opens or closes it; a reread opens the top folders again.
        QVERIFY(clickNode(*page, "agents"));
        // The folder was open after the load, so this one click closes it and its child leaves the
        // rows.
        QVERIFY(!outline(*page).contains("    a.md"));
        page->reload();
        QVERIFY(waitFor(page.get(), SIGNAL(reloaded())));
        QVERIFY(outline(*page).contains("    a.md"));

        // A selected file deleted outside: the reread drops the selection.
        QVERIFY(clickNode(*page, "notes.txt"));
        QVERIFY(QFile::remove(w.repo + "/docs/notes.txt"));
        page->reload();
        QVERIFY(waitFor(page.get(), SIGNAL(reloaded())));
        QCOMPARE(page->selection(), std::nullopt);
        QCOMPARE(page->preview(), ProjectConfigPanel::Preview::pickAFile);

        // A note selection opens the Notes tab with that note.
        const QString note = w.repo + "/docs/notes/idea.md";
        w.viewState.setConfigSelection(note, w.appId);
        QCOMPARE(page->tab(), ProjectConfigPanel::Tab::notes);
        QCOMPARE(static_cast<QLabel*>(page->notesPane())->text(), note);
    }

    void aWorkstreamWritesItsBriefAndIsRenamed()
    {
        World w;
        auto page = w.page(w.streamId);
        // The first load may already be over; waiting for its signal then would run into the
        // timeout.
        if (!page->config())
            QVERIFY(waitFor(page.get(), SIGNAL(reloaded())));
        QCOMPARE(outline(*page), (QStringList{"# Instructions", "  Workstream brief"}));
        QCOMPARE(page->findChild<QLabel*>("parentLabel")->text(), QStringLiteral("in app"));
        QVERIFY(clickNode(*page, "Workstream brief"));
        QVERIFY(waitFor(page.get(), SIGNAL(previewShown())));
        QCOMPARE(page->preview(), ProjectConfigPanel::Preview::noBrief);
        QCOMPARE(page->previewTitle(), QStringLiteral("No brief yet"));
        // The missing brief's selection survives a reread.
        page->reload();
        QVERIFY(waitFor(page.get(), SIGNAL(reloaded())));
        QCOMPARE(page->selection(), std::optional(page->briefPath()));
        render(*page, "config-no-brief");

        page->findChild<QPushButton*>("writeBrief")->click();
        // The click writes the file before it returns, so this can be checked at once. The preview
        // follows later and is retried.
        QVERIFY(QFile::exists(page->briefPath()));
        QTRY_COMPARE(page->preview(), ProjectConfigPanel::Preview::page);

        page->rename();
        auto* sheet = page->findChild<RenameSheet*>("renameProjectSheet");
        QVERIFY(sheet);
        // The spaces around the name are there to be trimmed: the workspace and the label must
        // both hold "Deep spike".
        sheet->nameField()->setText("  Deep spike  ");
        sheet->commit();
        QCOMPARE(w.project(w.streamId).name, QStringLiteral("Deep spike"));
        QCOMPARE(page->findChild<QLabel*>("projectName")->text(), QStringLiteral("Deep spike"));
    }

    void historyByDayAndMoves()
    {
        World w;
        QVERIFY(w.index);
        const QString folder = w.home + "/.claude/projects/" + ProjectPathResolver::encode(w.repo);
        const QDateTime now = QDateTime::currentDateTime();
        // Takes a minute off so that the session lies in the past, except just after midnight: at
        // 00:00:30 a minute less would be 23:59:30 of the day before, and the row would move to
        // "Yesterday".
        const QDateTime today = now.time() < QTime(0, 10) ? now : now.addSecs(-60);
        const QList<std::pair<QString, QDateTime>> sessions = {
            {"today", today}, {"yesterday", QDateTime(now.date().addDays(-1), QTime(23, 59))},
            {"older", now.addDays(-40)}, {"live", now.addDays(-60)}, {"errored", now.addDays(-70)}};
        for (const auto& [id, at] : sessions) {
            QVERIFY(w.index->upsertSession(id, folder, at, {}, w.repo, {}, {}).ok());
            QVERIFY(w.index->insertMessage(id, QStringLiteral("user"), "Work on " + id, at).ok());
        }
        QHash<QString, QString> assigned;
        QStringList moved;
        // Stands for the app's record of moves. It updates the hash that the pages' inputs are
        // copied from, so a history read after the move sees the new owner; returning true reports
        // the move as done.
        w.workspace->onSessionMoved = [&](const QString& id, const std::optional<QString>& to) {
            moved.append(id + " " + to.value_or("-"));
            assigned.insert(id, to.value_or(QString()));
            return true;
        };
        auto page = w.page(w.streamId, &assigned);
        // Assigned after the page exists but before its History tab is opened, which is when the
        // inputs are taken.
        assigned.insert("today", w.streamId);
        assigned.insert("yesterday", w.streamId);
        page->setTab(ProjectConfigPanel::Tab::history);
        QVERIFY(waitFor(page.get(), SIGNAL(historyLoaded())));
        QCOMPARE(page->history()->lines(),
                 (QStringList{"Today", "✓ Work on today", "Yesterday", "✓ Work on yesterday"}));
        render(*page, "config-history");

        // A move to the sibling workstream drops the row at once.
        QVERIFY(page->history()->moveSession("today", w.project(w.siblingId)));
        QCOMPARE(moved, QStringList{"today " + w.siblingId});
        QCOMPARE(page->history()->lines(), (QStringList{"Yesterday", "✓ Work on yesterday"}));

        // The parent project lists the sessions no workstream holds.
        auto parent = w.page(w.appId, &assigned);
        parent->setTab(ProjectConfigPanel::Tab::history);
        QVERIFY(waitFor(parent.get(), SIGNAL(historyLoaded())));
        // By now "today" belongs to the sibling and "yesterday" to this workstream, so three
        // sessions are left for the parent. They run from newest to oldest, 40, 60 and 70 days
        // back, and the mark tells ended, live and errored apart.
        QCOMPARE(parent->history()->lines(), (QStringList{"Older", "✓ Work on older", "● Work on live", "✗ Work on errored"}));
    }

    // History read before a session of the project ended says there are
    // none; once Claude Code's transcript is in the index (as the app's
    // ingestor files it), "Re-read from disk" shows its row.
    void rereadShowsSessionsEndedSince()
    {
        World w;
        QVERIFY(w.index);
        auto page = w.page(w.appId);
        page->setTab(ProjectConfigPanel::Tab::history);
        QVERIFY2(waitFor(page.get(), SIGNAL(historyLoaded())), "History read");
        QCOMPARE(page->history()->lines(), QStringList{"No past sessions"});

        const QString folder = w.home + "/.claude/projects/" + ProjectPathResolver::encode(w.repo);
        const QString transcript = folder + "/256ba646-2c15-437a-98e9-4171aafd030e.jsonl";
        // QFile::copy does not create folders, so the target's folder has to exist first.
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(test::fixturePath("transcripts/claude/sungkyunpark1992__claude-code-log/test/test_data/real_projects/"
                                              "-src-experiments-claude_p/256ba646-2c15-437a-98e9-4171aafd030e.jsonl"),
                            transcript));
        SessionIngestor ingestor(w.index, std::make_shared<ClaudeTranscriptReader>());
        QVERIFY(ingestor.ingest(transcript).ok());

        // Made before the tabs are switched, and waited on only after the click on the reread
        // button.
        QSignalSpy loaded(page.get(), &ProjectConfigPanel::historyLoaded);
        // Tabs switched back and forth read nothing again; the header's
        // "Re-read from disk" does.
        page->setTab(ProjectConfigPanel::Tab::files);
        page->setTab(ProjectConfigPanel::Tab::history);
        QCOMPARE(page->history()->lines(), QStringList{"No past sessions"});
        QWidget* reread = page->findChild<QWidget*>("rereadConfig");
        QVERIFY(reread);
        QTest::mouseClick(reread, Qt::LeftButton, {}, reread->rect().center());
        QVERIFY2(loaded.wait(10000), "History read again");
        const QStringList lines = page->history()->lines();
        // Two lines mean one day heading and one session row. The heading's text is left open; the
        // row must carry the mark of an ended session.
        QVERIFY2(lines.size() == 2 && lines.at(1).startsWith(QStringLiteral("✓ ")), qPrintable(lines.join(" | ")));
    }

    // A page open while the theme switches to Dark (and back) looks as one
    // made afresh in that theme, its document included.
    void aLiveThemeSwitchLooksAsAFreshPage()
    {
        World w;
        QVERIFY(GitFixture::writeFile(w.repo, "AGENTS.md", "# Agents\n\nBe brief.\n"));
        test::LiveThemeSwitch themes;
        auto live = w.page(w.appId);
        if (!live->config())
            QVERIFY(waitFor(live.get(), SIGNAL(reloaded())));
        QVERIFY(clickNode(*live, "AGENTS.md"));
        QVERIFY2(waitFor(live.get(), SIGNAL(previewShown())), "the document showed");
        // A page made afresh shows the document chosen.
        const auto open = [&] {
            auto fresh = w.page(w.appId);
            if (!fresh->config() && !waitFor(fresh.get(), SIGNAL(reloaded())))
                return std::unique_ptr<ProjectConfigPanel>();
            if (!waitFor(fresh.get(), SIGNAL(previewShown())))
                return std::unique_ptr<ProjectConfigPanel>();
            return fresh;
        };
        // The page's document view is handed over separately, so that the web content is compared
        // along with the widgets.
        const QString differences = themes.differences(*live, open, [](QWidget& page) {
            return QList<DocumentView*>{static_cast<ProjectConfigPanel&>(page).previewView()};
        });
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    void rendersInTheDarkTheme()
    {
        if (!qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
            QSKIP("renders only when ORLO_RENDER_DIR is set");
        World w;
        QVERIFY(GitFixture::writeFile(w.repo, "AGENTS.md", "# Agents\n\nBe brief.\n"));
        QVERIFY(GitFixture::writeFile(w.repo, "docs/guide.md", "# Guide\n"));
        // Set before the page is made, so the page is built dark from the start. The override
        // belongs to a shared instance and is cleared again at the end.
        DesktopAppearance::instance()->setOverride(Appearance::dark);
        auto page = w.page(w.appId);
        if (!page->config())
            QVERIFY(waitFor(page.get(), SIGNAL(reloaded())));
        QVERIFY(clickNode(*page, "AGENTS.md"));
        QVERIFY(waitFor(page.get(), SIGNAL(previewShown())));
        render(*page, "config-dark");
        DesktopAppearance::instance()->setOverride(std::nullopt);
    }
};

int main(int argc, char** argv)
{
    // Qt WebEngine needs shared OpenGL contexts, and Qt reads this attribute when the application
    // object is built, so the two lines cannot change places.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ProjectConfigPanelTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ProjectConfigPanel.moc"
