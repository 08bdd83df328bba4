// Text that agents, pages, repositories and the user write, shown by the views
// that show it: markup in it (bold, an image) is shown as characters, never
// read as rich text, in labels, tooltips and message boxes.

#include "Orlo/App/QuitController.h"
#include "Orlo/App/SidebarWiring.h"
#include "Orlo/Handoff/HandoffToast.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Chrome/WindowAlert.h"
#include "Orlo/UI/Documents/DocumentReaderPane.h"
#include "Orlo/UI/Frame/PanelHeader.h"
#include "Orlo/UI/Frame/PanelMessageBadge.h"
#include "Orlo/UI/Home/HomeEarlierRunsSheet.h"
#include "Orlo/UI/Home/HomeView.h"
#include "Orlo/UI/Home/ReviewRowView.h"
#include "Orlo/UI/Memory/TranscriptViewerPanel.h"
#include "Orlo/UI/Review/ReviewLadder.h"
#include "Orlo/UI/Review/ReviewSynthesis.h"
#include "Orlo/UI/Sidebar/PaperCard.h"
#include "Orlo/UI/Sidebar/ProjectCardView.h"
#include "Orlo/UI/Sidebar/ProjectListView.h"
#include "Orlo/UI/Sidebar/SpaceViews.h"
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"
#include "Orlo/UI/Window/WindowFixture.h"
#include "OrloCore/Layout/HistoryRow.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace orlo;
using namespace orlo::test;

namespace {

// Bold and an image: read as markup, the one shows bold and the other loads.
// No slash, so it can name a file or folder too.
const QString hostile = QStringLiteral("<b>bold<b> <img src=pic.png> vector<int>");

// What the widgets under the roots make of the hostile text: where it is read
// as markup, and how often it shows as written.
struct Reading {
    // One line for each label or tooltip that would render the text as markup, naming the widget
    // and what it holds; the lines become the failure message.
    QStringList asMarkup;
    // Labels and tooltips count separately, so a label that also has the text in its tooltip adds
    // two.
    int asText = 0;
};

// AutoText is the default format of a QLabel, and there Qt guesses from the text itself, so the
// same guess is asked for here. A label set to PlainText is never counted as markup, whatever it
// holds.
bool readsMarkup(const QLabel* label)
{
    return label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// Class and object name joined as in a style sheet selector; a widget without an object name gives
// for example "QLabel#".
QString nameOf(const QWidget* widget)
{
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('#') + widget->objectName();
}

// Adds what it finds to the reading it is given, so several roots can be summed into one. It looks
// at label texts and tooltips; text that a widget paints itself or holds in a field is not seen.
void read(QWidget* root, Reading& reading)
{
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren leaves out the root, which may itself be a label or carry the tooltip being
    // looked for.
    widgets.prepend(root);
    // The other correct way to show the text: a rich text label may hold it with its brackets
    // escaped, "&lt;b&gt;bold…", which renders as the characters of the original.
    const QString escaped = hostile.toHtmlEscaped();
    for (QWidget* widget : std::as_const(widgets)) {
        if (const auto* label = qobject_cast<QLabel*>(widget)) {
            const bool markup = readsMarkup(label);
            // Case is ignored so that a view showing the text in capitals is still matched.
            if (label->text().contains(hostile, Qt::CaseInsensitive)) {
                if (markup)
                    reading.asMarkup << QStringLiteral("label ") + nameOf(label) + QStringLiteral(": ") + label->text();
                else
                    ++reading.asText;
            } else if (markup && label->text().contains(escaped, Qt::CaseInsensitive)) {
                // Escaped text counts just where it is read as markup. In a plain label the
                // entities themselves would show, which is not the text as written.
                ++reading.asText;
            }
        }
        // A tooltip has no text format to set: Qt renders it as rich text whenever mightBeRichText
        // says so. The guess alone therefore decides here, and escaping is told apart as for
        // labels.
        const QString tip = widget->toolTip();
        if (tip.contains(hostile, Qt::CaseInsensitive)) {
            if (Qt::mightBeRichText(tip))
                reading.asMarkup << QStringLiteral("tooltip of ") + nameOf(widget) + QStringLiteral(": ") + tip;
            else
                ++reading.asText;
        } else if (Qt::mightBeRichText(tip) && tip.contains(escaped, Qt::CaseInsensitive)) {
            ++reading.asText;
        }
    }
}

// The hostile text shows, and nowhere as markup, in the roots and every
// window they opened.
void verifyShownAsText(const QList<QWidget*>& roots, int atLeast)
{
    Reading reading;
    QList<QWidget*> all = roots;
    // Popups, sheets and lists opened by a view are windows of their own and may not be among the
    // roots. Hidden windows are passed over, as nobody sees their text.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!all.contains(top) && top->isVisible())
            all << top;
    for (QWidget* root : std::as_const(all))
        read(root, reading);
    // A failed check returns from this helper and not from the test that called it, so the caller
    // still goes on to close its windows.
    QVERIFY2(reading.asMarkup.isEmpty(), qPrintable(reading.asMarkup.join(QLatin1Char('\n'))));
    // Without a lower bound, a view that dropped the text altogether would pass, having nothing
    // that reads as markup.
    QVERIFY2(reading.asText >= atLeast,
             qPrintable(QStringLiteral("shown as text %1 times, expected at least %2").arg(reading.asText).arg(atLeast)));
}

using Build = std::function<QWidget*(QWidget* host)>;

} // namespace

// Lets a std::function travel through the columns of a data table. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Build)

class PlainTextTest : public QObject {
    Q_OBJECT

private slots:
    // Each view given outside text holding markup: every label and tooltip
    // that carries it shows its characters. The count is how many places
    // carry it in that view.
    void viewsShowOutsideTextAsText_data()
    {
        // The column names and types must match the QFETCH variables of the test below, which
        // looks them up by name when it runs.
        QTest::addColumn<Build>("build");
        QTest::addColumn<int>("places");
        QTest::newRow("earlier runs sheet: project and headline") << Build([](QWidget* host) -> QWidget* {
            ParkedRow row;
            row.id = QStringLiteral("q1");
            row.text = hostile;
            row.title = hostile;
            row.createdAt = QDateTime::currentDateTimeUtc();
            auto* sheet = new HomeEarlierRunsSheet(hostile, {row}, {}, {}, host);
            sheet->show();
            return sheet;
        }) << 2;
        // The project block has harmless names, so the space's name is the one text that can be
        // counted.
        QTest::newRow("home: the space's name") << Build([](QWidget* host) -> QWidget* {
            auto* page = new HomeView({}, {}, nullptr, host);
            ProjectBlock block;
            block.projectId = QStringLiteral("p1");
            block.name = QStringLiteral("parser");
            block.path = QStringLiteral("/p1");
            HomeView::Space space;
            space.name = hostile;
            space.projects.append({QStringLiteral("p1"), {}});
            page->setContent({block}, space, QColor(Qt::darkCyan), {AgentID::claudeCode});
            page->resize(800, 600);
            return page;
        }) << 1;
        // Three texts carry the markup, the first argument and both members of Saved, hence three
        // places.
        QTest::newRow("hand-off toast: title and next step") << Build([](QWidget* host) -> QWidget* {
            return new HandoffToast(hostile, HandoffToast::Kept{HandoffCloseCoordinator::Saved{hostile, hostile}}, host);
        }) << 3;
        QTest::newRow("panel header: title, location, activity, wrapper, session") << Build([](QWidget* host) -> QWidget* {
            auto* header = new PanelHeader(FrameServices{}, host);
            PanelHeaderModel model;
            model.title = hostile;
            model.location = hostile;
            model.activity = hostile;
            model.wrapper = PanelHeaderModel::Wrapper{QStringLiteral("wrapped"), false, hostile};
            header->setModel(model);
            return header;
        }) << 4;
        QTest::newRow("message badge's list: other panel and first line") << Build([](QWidget* host) -> QWidget* {
            auto* badge = new PanelMessageBadge(QStringLiteral("p1"), host);
            // The badge is handed the address of the context, which must outlive this builder's
            // return; a local would leave it dangling when the click comes.
            static PanelMessagingContext context;
            context.traffic = {{QStringLiteral("p1"), 1}};
            context.load = [](const QString&) {
                PanelMessage message;
                message.id = QStringLiteral("M1");
                message.senderPanelId = QStringLiteral("p2");
                message.senderTitle = hostile;
                message.recipientPanelId = QStringLiteral("p1");
                message.body = hostile;
                message.sentAt = QDateTime::currentDateTimeUtc();
                return PanelMessagingContext::Loaded{{message}, {{QStringLiteral("p2"), hostile}}};
            };
            badge->setContext(&context);
            // The click waits for the event loop, which first runs once the host has been shown.
            // The list it opens is then found among the visible top-level windows. With the badge
            // as context object, the call is dropped if the badge is gone by then.
            QTimer::singleShot(0, badge, [badge] { badge->click(); });
            return badge;
        }) << 2;
        QTest::newRow("review ladder: claim and path") << Build([](QWidget* host) -> QWidget* {
            auto* ladder = new ReviewLadder(host);
            ReviewFinding finding;
            finding.id = QStringLiteral("f1");
            finding.path = hostile;
            finding.whatIFound = hostile;
            ladder->setRungs({LadderProgress::Rung(finding, LadderProgress::RungState::unread)}, {hostile});
            ladder->resize(320, 400);
            return ladder;
        }) << 2;
        QTest::newRow("review synthesis: failure reason") << Build([](QWidget* host) -> QWidget* {
            auto* view = new ReviewSynthesis(host);
            view->setState({SynthesisState::Failed{hostile}});
            return view;
        }) << 1;
        // Title and excerpt both carry the text, yet one place is enough, since the row is about
        // the tooltip.
        QTest::newRow("paper card: tooltip") << Build([](QWidget* host) -> QWidget* {
            PaperCardFace::Content content;
            content.title = hostile;
            content.excerpt = hostile;
            return new PaperCardFace(content, QSize(200, 60), {}, host);
        }) << 1;
        QTest::newRow("transcript viewer: title and account") << Build([](QWidget* host) -> QWidget* {
            HistoryRow row;
            row.sessionId = QStringLiteral("s1");
            row.title = hostile;
            row.accountName = hostile;
            TranscriptViewerPanel::Actions actions;
            // An empty widget stands for the chat, so the labels around it can be read without a
            // real transcript.
            actions.chatView = [](const QString&, QWidget* parent) { return new QWidget(parent); };
            return new TranscriptViewerPanel(row, nullptr, actions, host);
        }) << 2;
        QTest::newRow("review row: branch in tooltips") << Build([](QWidget* host) -> QWidget* {
            ThreadBoardRow thread;
            thread.repoPath = QStringLiteral("/repo");
            thread.branch = hostile;
            thread.next = hostile;
            ReviewRow row{thread, hostile, std::nullopt, std::nullopt, QStringLiteral("abc123"), QDateTime::currentDateTimeUtc()};
            return new ReviewRowView(row, {}, {}, host);
        }) << 2;
        QTest::newRow("document reader: file name, folder and their tooltips") << Build([](QWidget* host) -> QWidget* {
            // Static, so that the folder is still on disk after the builder returns, while the
            // pane is shown and read.
            static QTemporaryDir dir;
            const QString folder = dir.filePath(hostile);
            // Folder and file have to exist before the pane is made, as it is given their path at
            // once. The same text names both, so the pane has it in the file name and in the
            // folder.
            QDir().mkpath(folder);
            const QString path = folder + QLatin1Char('/') + hostile + QStringLiteral(".md");
            writeFile(path, "# Title\n");
            return new DocumentReaderPane(QUrl::fromLocalFile(path), {}, host);
        }) << 4;
    }

    void viewsShowOutsideTextAsText()
    {
        QFETCH(Build, build);
        QFETCH(int, places);
        QWidget host;
        host.resize(900, 600);
        QWidget* view = build(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Gives queued work, such as the message badge's click and the list it opens, time to
        // finish before the texts are read.
        QTest::qWait(50);
        verifyShownAsText({&host, view}, places);
        // Windows left open would be swept up by the next row's check and counted there. The host
        // is spared because it goes out of scope here.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != &host && top->isVisible())
                top->close();
    }

    // The sidebar of a real window over a space, a project and a panel with
    // markup in their names: the space's name and its button, the project's
    // name, its path and its buttons' tooltips, the panel's row.
    void theSidebarShowsNamesAsText()
    {
        WindowFixture f;
        SidebarWiring wiring(*f.env);
        // Set before the window is opened below, so that the window is built with the real
        // sidebar.
        f.windows->services().makeSidebar = [&wiring](WindowSceneModel* model) -> QWidget* {
            return wiring.make(model);
        };
        f.env->startIfNeeded();
        const Space space = f.space(hostile);
        f.controller()->setActiveSpaceId(space.id);
        const Project project = f.project(space.id, hostile);
        WorkspaceWindow* window = f.windows->openForProject(project.id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        WorkspaceSidebar* sidebar = window->findChild<WorkspaceSidebar*>();
        QVERIFY(sidebar);
        // Asks for the refresh at once; the card may still arrive later, so the next line polls
        // for it instead of checking a single time.
        sidebar->refreshNow();
        QTRY_VERIFY(sidebar->projectList()->card(project.id));
        QApplication::processEvents();
        verifyShownAsText({window}, 5);
    }

    // Message boxes show their text and their informative text as written:
    // the quit warning (which lists panels), the window's alerts.
    void messageBoxesShowBothTextsAsText()
    {
        QList<QWidget*> seen;
        QString failure;
        // The question below blocks in its own event loop until the box is answered, so the
        // reading has to be queued first and runs inside that loop.
        QTimer::singleShot(0, this, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) {
                // A QVERIFY in this lambda would leave just the lambda, so the outcome is carried
                // out in a string and checked after the box has closed.
                failure = QStringLiteral("no message box");
                return;
            }
            Reading reading;
            read(box, reading);
            // Two places are needed, the text and the informative text; one alone would mean that
            // the other was lost or altered.
            if (!reading.asMarkup.isEmpty() || reading.asText < 2)
                failure = reading.asMarkup.join(QLatin1Char('\n')) + QStringLiteral(" shown as text: ")
                        + QString::number(reading.asText);
            // Done whether or not the reading passed: unless the box is dismissed, the call that
            // opened it does not return and the test hangs.
            static_cast<QDialog*>(box)->reject();
        });
        QuitController::askInMessageBox(hostile, hostile, {QStringLiteral("Quit"), QStringLiteral("Cancel")});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        QWidget parent;
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // This alert does not block, so it can be read straight from the test, without a timer.
        QMessageBox* alert = WindowAlert::open(&parent, QStringLiteral("alert"), hostile, hostile, QStringLiteral("Cancel"));
        QTRY_VERIFY(alert->isVisible());
        verifyShownAsText({alert}, 2);
        alert->reject();
    }
};

QTEST_MAIN(PlainTextTest)
#include "tst_PlainText.moc"
