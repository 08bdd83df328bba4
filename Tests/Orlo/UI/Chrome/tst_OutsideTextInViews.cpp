// Titles from outside at any length, shown by the views that lay them out on
// the main thread: a megabyte, a letter under 100,000 accents and a right-to-
// left override that would turn "gnp.exe" into "exe.png". Every text a view
// holds (label, field, tooltip, the name a screen reader reads) is bounded,
// and no override in a title reaches it; the title still shows.

#include "Orlo/App/SidebarWiring.h"
#include "Orlo/Handoff/HandoffToast.h"
#include "Orlo/UI/Agents/DeriveNextSheet.h"
#include "Orlo/UI/Frame/PanelHeader.h"
#include "Orlo/UI/Home/HomeEarlierRunsSheet.h"
#include "Orlo/UI/Home/HomeView.h"
#include "Orlo/UI/Memory/MemoryCardPopoverView.h"
#include "Orlo/UI/Memory/TranscriptViewerPanel.h"
#include "Orlo/UI/Sidebar/PaperCard.h"
#include "Orlo/UI/Sidebar/PanelRow.h"
#include "Orlo/UI/Sidebar/ProjectCardView.h"
#include "Orlo/UI/Sidebar/ProjectListView.h"
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"
#include "Orlo/UI/Window/WindowFixture.h"
#include "OrloCore/Foundation/OutsideText.h"
#include "OrloCore/Layout/HistoryRow.h"
#include "OrloShell/Companions/DeriveNextModel.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace orlo;
using namespace orlo::test;

namespace {

QString megabyte()
{
    return QStringLiteral("x").repeated(1 << 20);
}

QString stackedAccents()
{
    return QStringLiteral("e") + QStringLiteral("\u0301").repeated(100000);
}

const QString overridden = QStringLiteral("ctx \u202Egnp.exe\u202C");

// What is left of the title in any view that shows it.
QString shownPart(const QString& title)
{
    if (title == overridden)
        return QStringLiteral("ctx gnp.exe");
    if (title.startsWith(QLatin1Char('x')))
        return QStringLiteral("x").repeated(40);
    return QStringLiteral("e\u0301");
}

// Every text the widgets under the roots hold: labels, fields, tooltips and
// what their accessible interfaces read out.
QStringList texts(const QList<QWidget*>& roots)
{
    QStringList out;
    for (QWidget* root : roots) {
        QList<QWidget*> widgets = root->findChildren<QWidget*>();
        widgets.prepend(root);
        for (QWidget* widget : std::as_const(widgets)) {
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

void verifyShownInert(const QList<QWidget*>& roots, const QString& title)
{
    const QStringList shown = texts(roots);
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

using Build = std::function<QWidget*(QWidget* host, const QString& title)>;

} // namespace

Q_DECLARE_METATYPE(Build)

class OutsideTextInViewsTest : public QObject {
    Q_OBJECT

private:
    static void addTitles(const char* view, const Build& build)
    {
        QTest::newRow(qPrintable(QStringLiteral("%1, 1 MB").arg(QLatin1String(view)))) << build << megabyte();
        QTest::newRow(qPrintable(QStringLiteral("%1, e and 100,000 accents").arg(QLatin1String(view)))) << build << stackedAccents();
        QTest::newRow(qPrintable(QStringLiteral("%1, right-to-left override").arg(QLatin1String(view)))) << build << overridden;
    }

private slots:
    void initTestCase() { QAccessible::setActive(true); }

    void viewsBoundTitles_data()
    {
        QTest::addColumn<Build>("build");
        QTest::addColumn<QString>("title");
        addTitles("earlier runs sheet: project and Next item", [](QWidget* host, const QString& title) -> QWidget* {
            ParkedRow row;
            row.id = QStringLiteral("q1");
            row.text = title;
            row.title = title;
            row.createdAt = QDateTime::currentDateTimeUtc();
            auto* sheet = new HomeEarlierRunsSheet(title, {row}, {}, {}, host);
            sheet->show();
            return sheet;
        });
        addTitles("home: project block and Next card", [](QWidget* host, const QString& title) -> QWidget* {
            auto* page = new HomeView({}, {}, nullptr, host);
            ProjectBlock block;
            block.projectId = QStringLiteral("p1");
            block.name = title;
            block.path = QStringLiteral("/p1");
            ParkedRow parked;
            parked.id = QStringLiteral("q1");
            parked.title = title;
            parked.text = title;
            parked.createdAt = QDateTime::currentDateTimeUtc();
            block.next.append(BlockRow{parked});
            HomeView::Space space;
            space.name = QStringLiteral("Work");
            space.projects.append({QStringLiteral("p1"), {}});
            page->setContent({block}, space, QColor(Qt::darkCyan), {AgentID::claudeCode});
            page->resize(800, 600);
            return page;
        });
        addTitles("add to Next sheet: the field and the row", [](QWidget* host, const QString& title) -> QWidget* {
            static DeriveNextModel model;
            model.present({DeriveNextSuggestion::Kind::mainThread, title, QStringLiteral("known ") + title});
            auto* sheet = new DeriveNextSheet(&model, {DeriveNextProvenance::Proposed{QStringLiteral("Claude Code")}}, true, host);
            sheet->show();
            return sheet;
        });
        addTitles("panel header: title and location", [](QWidget* host, const QString& title) -> QWidget* {
            auto* header = new PanelHeader(FrameServices{}, host);
            PanelHeaderModel model;
            model.title = title;
            model.location = title;
            model.activity = title;
            header->setModel(model);
            return header;
        });
        addTitles("panel row", [](QWidget* host, const QString& title) -> QWidget* {
            auto* row = new PanelRow(nullptr, host);
            PanelRowInputs inputs;
            inputs.panel.id = QStringLiteral("p1");
            inputs.panel.kind = PanelKind::shell;
            inputs.panel.title = title;
            inputs.panel.customTitle = title;
            inputs.isSelected = true;
            inputs.density = PanelRowDensity::expanded;
            row->setInputs(inputs);
            row->resize(260, 60);
            return row;
        });
        addTitles("paper card", [](QWidget* host, const QString& title) -> QWidget* {
            PaperCardFace::Content content;
            content.title = title;
            content.excerpt = title;
            content.byline = title;
            return new PaperCardFace(content, QSize(300, 60), {}, host);
        });
        addTitles("memory card popover", [](QWidget* host, const QString& title) -> QWidget* {
            MemoryCardPopoverView::Content content;
            content.author = QStringLiteral("agent");
            content.branch = title;
            content.createdAt = QDateTime::currentDateTimeUtc();
            content.fallbackObjective = title;
            content.fallbackNext = title;
            return new MemoryCardPopoverView(content, {}, {}, host);
        });
        addTitles("hand-off toast", [](QWidget* host, const QString& title) -> QWidget* {
            return new HandoffToast(title, HandoffToast::Kept{HandoffCloseCoordinator::Saved{title, title}}, host);
        });
        addTitles("transcript viewer", [](QWidget* host, const QString& title) -> QWidget* {
            HistoryRow row;
            row.sessionId = QStringLiteral("s1");
            row.title = title;
            TranscriptViewerPanel::Actions actions;
            actions.chatView = [](const QString&, QWidget* parent) { return new QWidget(parent); };
            return new TranscriptViewerPanel(row, nullptr, actions, host);
        });
    }

    void viewsBoundTitles()
    {
        QFETCH(Build, build);
        QFETCH(QString, title);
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
        verifyShownInert(roots, title);
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != &host && top->isVisible())
                top->close();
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
        QTest::newRow("right-to-left override") << overridden;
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
