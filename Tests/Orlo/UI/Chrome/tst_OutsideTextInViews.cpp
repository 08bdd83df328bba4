// Titles from outside at any length, shown by the views that lay them out on
// the main thread: a megabyte, a letter under 100,000 accents and a right-to-
// left override that would turn "gnp.exe" into "exe.png". Every text a view
// holds (label, field, tooltip, the name a screen reader reads, what a row of
// a list or combo box shows) is bounded, and no override in a title reaches
// it; the title still shows.

#include "Orlo/App/SidebarWiring.h"
#include "Orlo/Handoff/HandoffToast.h"
#include "Orlo/UI/Agents/DeriveNextSheet.h"
#include "Orlo/UI/Agents/ForkSheet.h"
#include "Orlo/UI/Memory/MemoryRailView.h"
#include "Orlo/UI/Notes/ProjectNotesPane.h"
#include "Orlo/UI/ProjectPages/ChangesPage.h"
#include "Orlo/UI/ProjectPages/ConfigOutlineModel.h"
#include "Orlo/UI/ProjectPages/ProjectHistoryView.h"
#include "Orlo/UI/Sidebar/ProjectCardView.h"
#include "Orlo/UI/Sidebar/ProjectListView.h"
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"
#include "Orlo/UI/Window/WindowFixture.h"
#include "OrloCore/Foundation/OutsideText.h"
#include "OrloCore/Layout/HistoryRow.h"
#include "OrloShell/Companions/DeriveNextModel.h"
#include "Support/GitFixture.h"
#include "Support/HostileTitles.h"
#include "Support/OutsideTextViews.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace orlo;
using namespace orlo::test;
using namespace orlo::test::HostileTitles;

namespace {

// What each row of the model (and of its rows' children) shows and tells on
// hover.
void addItems(const QAbstractItemModel* model, const QModelIndex& parent, QStringList& out)
{
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        for (int column = 0; column < model->columnCount(parent); ++column) {
            const QModelIndex index = model->index(row, column, parent);
            out << index.data(Qt::DisplayRole).toString() << index.data(Qt::ToolTipRole).toString();
            if (model->hasChildren(index))
                addItems(model, index, out);
        }
    }
}

enum class Rows {
    skipped,
    read, // also what each row of a list, table or combo box shows and tells on hover
};

// Every text the widgets under the roots hold: labels, fields, tooltips and
// what their accessible interfaces read out.
QStringList texts(const QList<QWidget*>& roots, Rows rows)
{
    QStringList out;
    for (QWidget* root : roots) {
        QList<QWidget*> widgets = root->findChildren<QWidget*>();
        widgets.prepend(root);
        for (QWidget* widget : std::as_const(widgets)) {
            if (rows == Rows::read) {
                if (const auto* view = qobject_cast<QAbstractItemView*>(widget))
                    addItems(view->model(), view->rootIndex(), out);
                if (const auto* combo = qobject_cast<QComboBox*>(widget))
                    addItems(combo->model(), combo->rootModelIndex(), out);
            }
            if (const auto* label = qobject_cast<QLabel*>(widget))
                out << label->text();
            if (const auto* field = qobject_cast<QLineEdit*>(widget))
                out << field->text();
            if (const auto* button = qobject_cast<QAbstractButton*>(widget))
                out << button->text();
            out << widget->toolTip() << widget->accessibleName();
            if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget)) {
                out << accessible->text(QAccessible::Name) << accessible->text(QAccessible::Description)
                    << accessible->text(QAccessible::Value);
                if (QAccessibleTextInterface* text = accessible->textInterface())
                    out << text->text(0, text->characterCount());
            }
        }
    }
    out.removeAll(QString());
    return out;
}

void verifyShownInert(const QList<QWidget*>& roots, const QString& title, Rows rows = Rows::skipped)
{
    const QStringList shown = texts(roots, rows);
    const QString part = shownPart(title);
    bool found = false;
    for (const QString& text : shown) {
        QVERIFY2(text.size() <= OutsideText::blockLength + 512,
                 qPrintable(QStringLiteral("a text of %1 units is held: %2…").arg(text.size()).arg(text.left(80))));
        QVERIFY2(!text.contains(QChar(0x202E)), qPrintable(QStringLiteral("an override is held: ") + text.left(200)));
        found = found || text.contains(part);
    }
    QVERIFY2(found, qPrintable(QStringLiteral("the title shows nowhere; shown: ") + shown.join(QStringLiteral(" | ")).left(2000)));
}

using Build = OutsideTextViews::Build;

} // namespace

Q_DECLARE_METATYPE(Build)

class OutsideTextInViewsTest : public QObject {
    Q_OBJECT

private:
    static void addTitles(const char* view, const Build& build)
    {
        QTest::newRow(qPrintable(QStringLiteral("%1, 1 MB").arg(QLatin1String(view)))) << build << megabyte();
        QTest::newRow(qPrintable(QStringLiteral("%1, e and 100,000 accents").arg(QLatin1String(view)))) << build << stackedAccents();
        QTest::newRow(qPrintable(QStringLiteral("%1, right-to-left override").arg(QLatin1String(view)))) << build << overridden();
    }

    // Builds the view with the title in the host, shows the host, and checks
    // every text of the host and of the windows it opened.
    static void showsBoundTitle(const Build& build, const QString& title, Rows rows)
    {
        QWidget host;
        host.resize(900, 600);
        QWidget* view = build(&host, title);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTest::qWait(20);
        QList<QWidget*> roots{&host, view};
        for (QWidget* top : QApplication::topLevelWidgets())
            if (!roots.contains(top) && top->isVisible())
                roots << top;
        verifyShownInert(roots, title, rows);
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != &host && top->isVisible())
                top->close();
    }

private slots:
    void initTestCase() { QAccessible::setActive(true); }

    void viewsBoundTitles_data()
    {
        QTest::addColumn<Build>("build");
        QTest::addColumn<QString>("title");
        addTitles("earlier runs sheet: project and Next item", OutsideTextViews::earlierRunsSheet);
        addTitles("home: project block and Next card", OutsideTextViews::homePage);
        addTitles("add to Next sheet: the field and the row", OutsideTextViews::addToNextSheet);
        addTitles("panel header: title and location", OutsideTextViews::panelHeader);
        addTitles("panel row", OutsideTextViews::panelRow);
        addTitles("paper card", OutsideTextViews::paperCard);
        addTitles("memory card popover", OutsideTextViews::memoryCardPopover);
        addTitles("hand-off toast", OutsideTextViews::handoffToast);
        addTitles("transcript viewer", OutsideTextViews::transcriptViewer);
        addTitles("memory rail: the open card's branch", [](QWidget* host, const QString& title) -> QWidget* {
            MemoryCardRecord record;
            record.id = QStringLiteral("a");
            record.sessionId = QStringLiteral("session-a");
            record.repoPath = QStringLiteral("/r");
            record.branch = title;
            record.author = QStringLiteral("agent");
            record.createdAt = QDateTime::currentDateTime().addSecs(-3600);
            record.objective = QStringLiteral("Teach the parser about fenced blocks");
            record.next = QStringLiteral("Add the failing test.");
            auto* rail = new MemoryRailView({RailSpine{record, true, false}}, {}, host);
            rail->resize(720, 500);
            rail->toggle(record.id);
            (void)QTest::qWaitFor(
                [rail] { return rail->card(QStringLiteral("a"))->findChild<QWidget*>(QStringLiteral("openFace")) != nullptr; }, 5000);
            return rail;
        });
    }

    void viewsBoundTitles()
    {
        QFETCH(Build, build);
        QFETCH(QString, title);
        showsBoundTitle(build, title, Rows::skipped);
    }

    // Views that hold the title in the rows of a list or combo box: what a
    // row shows and its tooltip are bounded and inert as a label's text is.
    void rowsBoundTitles_data()
    {
        QTest::addColumn<Build>("build");
        QTest::addColumn<QString>("title");
        addTitles("notes list: the note's row", [](QWidget* host, const QString& title) -> QWidget* {
            ProjectNotesPane::Services services;
            services.read = [title](const QString&, const QString& projectPath) -> Result<QList<ProjectNote>> {
                ProjectNote note;
                note.path = projectPath + QStringLiteral("/docs/notes/n.md");
                note.title = title;
                note.createdAt = QDateTime::currentDateTimeUtc();
                note.body = QStringLiteral("Run make release.");
                return QList<ProjectNote>{note};
            };
            services.editors.installed = [] { return QList<Editor>{}; };
            services.editors.open = [](const std::optional<Editor>&, const QString&, std::optional<int>) {};
            services.editors.reveal = [](const QString&) {};
            Project project;
            project.id = QStringLiteral("p1");
            project.name = QStringLiteral("Parser");
            project.path = QStringLiteral("/p1");
            auto* pane = new ProjectNotesPane(project, {}, std::nullopt, std::nullopt, services, host);
            pane->resize(900, 560);
            (void)QTest::qWaitFor([pane] { return pane->list()->count() > 0; }, 10000);
            return pane;
        });
        addTitles("project History: the session's row", [](QWidget* host, const QString& title) -> QWidget* {
            auto* history = new ProjectHistoryView({}, host);
            HistoryRow row;
            row.sessionId = QStringLiteral("s1");
            row.title = title;
            row.lastActivityAt = QDateTime::currentDateTime();
            history->setRows(QList<HistoryRow>{row});
            history->resize(600, 400);
            return history;
        });
        // The project page's outline list, as the page sets it up, over a
        // file of that name (the page reads its outline from disk).
        addTitles("config outline: the file's row", [](QWidget* host, const QString& title) -> QWidget* {
            ConfigNode node;
            node.name = title;
            node.path = QStringLiteral("/p1/docs/") + title;
            node.byteCount = 12;
            node.isPreviewable = true;
            ProjectConfig config;
            config.projectPath = QStringLiteral("/p1");
            config.sections = {ConfigSection{QStringLiteral("docs"), QStringLiteral("/p1/docs"), {node}}};
            auto* outline = new QListView(host);
            auto* model = new ConfigOutlineModel(outline);
            model->set(config, {}, std::nullopt);
            outline->setModel(model);
            outline->setItemDelegate(new ConfigOutlineDelegate(outline));
            outline->resize(260, 400);
            return outline;
        });
        addTitles("fork sheet: the heading, the project's entry and Share", [](QWidget* host, const QString& title) -> QWidget* {
            Project project;
            project.id = QStringLiteral("p1");
            project.name = title;
            project.path = QStringLiteral("/work/") + title;
            Space space;
            space.name = QStringLiteral("Work");
            space.projects = {project};
            auto* sheet = new ForkSheet(
                {title, {space}, project.id, QStringLiteral("Rename the flag"), ForkPlacement::checkout},
                {}, {}, [](const QString& path) { return ForkPresentation::GitFacts{path, false, {}}; }, host);
            sheet->show();
            return sheet;
        });
        // The path over the chosen file's diff, and the file's row. A file name holds at most 255
        // bytes: of the titles, only the override names a file in a checkout.
        QTest::newRow("changes page: the file's row and the path over its diff, right-to-left override")
            << Build([](QWidget* host, const QString& title) -> QWidget* {
                   struct Checkout : QObject {
                       GitFixture git;
                       PanelViewState viewState;
                   };
                   auto* checkout = new Checkout;
                   const QString repo = checkout->git.createRepository(QStringLiteral("project"));
                   GitFixture::writeFile(repo, title, "changed\n");
                   ChangesPageContext context;
                   context.project.id = QStringLiteral("P");
                   context.project.name = QStringLiteral("project");
                   context.project.path = repo;
                   context.viewState = &checkout->viewState;
                   auto* page = new ChangesPage(context, host);
                   checkout->setParent(page);
                   page->resize(900, 600);
                   const auto changes = [page, repo] {
                       const WorkingTreeStatus status = page->facts().statuses.value(repo);
                       return status.staged + status.unstaged;
                   };
                   (void)QTest::qWaitFor([&] { return !changes().isEmpty(); }, 10000);
                   if (!changes().isEmpty())
                       page->select(repo, changes().first());
                   return page;
               })
            << overridden();
    }

    void rowsBoundTitles()
    {
        QFETCH(Build, build);
        QFETCH(QString, title);
        showsBoundTitle(build, title, Rows::read);
    }

    // A saved note's toast has no fixed width, so each wrapped label in it is
    // laid out at several widths before it shows: the note's title and its
    // next step are lines, capped as a line is.
    void handoffToastLaysOutLines()
    {
        const QString title = megabyte();
        HandoffToast toast(QStringLiteral("panel"), HandoffToast::Kept{HandoffCloseCoordinator::Saved{title, title}});
        const QList<QLabel*> labels = toast.findChildren<QLabel*>();
        QStringList holding;
        for (const QLabel* label : labels)
            if (label->text().contains(shownPart(title)))
                holding << label->text();
        QCOMPARE(holding.size(), 2);
        for (const QString& text : std::as_const(holding))
            QVERIFY2(text.size() <= OutsideText::lineLength + QStringLiteral("Next: …").size(),
                     qPrintable(QStringLiteral("a label holds %1 units").arg(text.size())));
        QVERIFY2(toast.accessibleName().startsWith(QStringLiteral("panel. Saved: ") + title.left(100)),
                 qPrintable(toast.accessibleName().left(200)));
    }

    // The Add to Next sheet lays out a bounded title and content, and hands
    // on what it was given whole while neither is edited; an edit is handed
    // on as typed.
    void addToNextHandsOnWholeTexts()
    {
        const QString title = megabyte();
        const QString content = QStringLiteral("known ") + stackedAccents();
        DeriveNextModel model;
        model.present({DeriveNextSuggestion::Kind::mainThread, title, content});
        DeriveNextSheet sheet(&model, {DeriveNextProvenance::Proposed{QStringLiteral("Claude Code")}}, true);
        sheet.show();
        QVERIFY(sheet.titleField()->text().size() <= OutsideText::lineLength + 1);
        QVERIFY(sheet.contentField()->toPlainText().size() <= OutsideText::blockLength + 1);
        QSignalSpy added(&sheet, &DeriveNextSheet::addAsNext);
        sheet.addButton()->click();
        QCOMPARE(added.size(), 1);
        QVERIFY2(added.first().at(0).toString() == title, "the title was not handed on whole");
        QVERIFY2(added.first().at(1).toString() == content, "the content was not handed on whole");
        sheet.titleField()->setText(QStringLiteral("Shorter"));
        sheet.contentField()->setPlainText(QStringLiteral("typed"));
        sheet.addButton()->click();
        QCOMPARE(added.at(1), (QList<QVariant>{QStringLiteral("Shorter"), QStringLiteral("typed")}));
    }

    // The sidebar of a real window: a project and its panel named so, the
    // project's card and the panel's row, and the window's title.
    void sidebarBoundsTitles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("1 MB") << megabyte();
        QTest::newRow("e and 100,000 accents") << stackedAccents();
        QTest::newRow("right-to-left override") << overridden();
    }

    void sidebarBoundsTitles()
    {
        QFETCH(QString, title);
        WindowFixture f;
        SidebarWiring wiring(*f.env);
        f.windows->services().makeSidebar = [&wiring](WindowSceneModel* model) -> QWidget* { return wiring.make(model); };
        f.env->startIfNeeded();
        const Space space = f.space(QStringLiteral("Work"));
        f.controller()->setActiveSpaceId(space.id);
        const Project project = f.project(space.id, QStringLiteral("site"));
        const Panel panel = f.shell(project.id);
        f.controller()->renameProject(project.id, title);
        f.controller()->renamePanel(panel.id, title);
        WorkspaceWindow* window = f.windows->openForProject(project.id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* sidebar = window->findChild<WorkspaceSidebar*>();
        QVERIFY(sidebar);
        sidebar->refreshNow();
        QTRY_VERIFY2(sidebar->projectList()->card(project.id) && sidebar->projectList()->card(project.id)->row(panel.id),
                     "the project's card with the panel's row never showed");
        QApplication::processEvents();
        QVERIFY2(window->windowTitle().size() <= OutsideText::lineLength + 16 && !window->windowTitle().contains(QChar(0x202E)),
                 qPrintable(window->windowTitle().left(200)));
        verifyShownInert({sidebar->projectList()->card(project.id)}, title);
        verifyShownInert({sidebar->projectList()->card(project.id)->row(panel.id)}, title);
    }
};

QTEST_MAIN(OutsideTextInViewsTest)
#include "tst_OutsideTextInViews.moc"
