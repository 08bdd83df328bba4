// The case a user would recognise, in a real window of the application's
// composition with the real Claude Code against the model stand-in: a shell
// panel prints a paragraph, the user drags over it and presses "Add as
// note", the agent proposes a title and tags, the note editor shows them and
// its Save writes docs/notes/<day>-<slug>.md, which the notes pane lists and
// reads. A Markdown path the shell prints, Ctrl+clicked, opens beside the
// panels and follows its file through sed -i, deletion and return. A
// selection holding a key (a bare PASSWORD=, a fine-grained personal token
// among them) never reaches the model service.
//
// Pictures of each step go to $ORLO_WINDOW_SNAPSHOTS when it is set.

#include "../UI/Window/WindowFixture.h"

#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/Notes/ProjectNotes.h"
#include "OrloWebEngine/DocumentWebView.h"
#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Orlo/App/EnvironmentWiring.h"
#include "Orlo/App/FrameWiring.h"
#include "Orlo/App/PageWiring.h"
#include "Orlo/UI/Documents/DocumentReaderPane.h"
#include "Orlo/UI/Frame/PanelContainer.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "Orlo/UI/Notes/NoteCaptureButton.h"
#include "Orlo/UI/Notes/ProjectNoteEditor.h"
#include "Orlo/UI/Notes/ProjectNotesPane.h"
#include "Orlo/UI/ProjectPages/ProjectConfigPanel.h"
#include "Orlo/UI/Window/WindowSheets.h"
#include "Support/AgentHome.h"
#include "Support/ModelApiStandIn.h"
#include "Support/WebPage.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

namespace {

constexpr int patience = 30000;

// The row of the shell's screen that holds the text, and the column it starts at.
std::optional<std::pair<int, int>> find(OrloTerminalView* view, const QString& text)
{
    const QStringList rows = view->emulator().screenText().split(QLatin1Char('\n'));
    for (int row = rows.size() - 1; row >= 0; --row) {
        if (const qsizetype column = rows[row].indexOf(text); column >= 0 && !rows[row].contains(QStringLiteral("printf")))
            return std::pair{row, int(column)};
    }
    return std::nullopt;
}

// A press, a move with the button held and a release, as a hand drags.
void drag(OrloTerminalView* view, QPoint from, QPoint to)
{
    QWidget* target = view->viewport();
    QTest::mousePress(target, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, target->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QTest::mouseRelease(target, Qt::LeftButton, {}, to);
}

QString pageText(DocumentView* view)
{
    return evaluate(test::pageOf(view), QStringLiteral("document.body ? document.body.innerText : ''")).toString();
}

} // namespace

class NotesAndDocumentsInAWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!AgentHome::program(AgentID::claudeCode).isEmpty(), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        QVERIFY(m_model.listen());
        m_agentHome = std::make_unique<AgentHome>(AgentID::claudeCode, m_model.baseUrl());
        QVERIFY(m_agentHome->isValid());
    }

    void captureANoteAndReadADocument()
    {
        const QMap<QString, QString> agentEnvironment = m_agentHome->environment();
        WindowFixture f({}, false, [&](AppEnvironment::Services& services) {
            UtilityAgentService agents = UtilityAgentService::standard();
            agents.locate = [](const AgentDescriptor&) { return std::optional(AgentHome::program(AgentID::claudeCode)); };
            agents.environment = [agentEnvironment] { return agentEnvironment; };
            services.utilityAgents = agents;
        });
        std::unique_ptr<PanelFrames> frames(FrameWiring::make(*f.env, f.env->viewState(), nullptr));
        EnvironmentWiring::connectFrames(*f.env, frames.get());
        const auto frame = FrameWiring::paneWidget(frames.get());
        f.windows->services().panelWidget = [frame](WindowSceneModel*, const Panel& panel) { return frame(panel); };
        f.windows->services().pages = PageWiring::factory(*f.env);
        EnvironmentWiring::connect(*f.env, *f.windows);

        const Space space = f.space(QStringLiteral("Work"));
        const Project project = f.project(space.id, QStringLiteral("parser"));
        const Panel shell = f.shell(project.id);
        WorkspaceWindow* window = f.windows->openForProject(project.id);
        window->resize(1280, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        TerminalPanelController* terminal = f.controller()->controller(shell.id);
        OrloTerminalView* view = terminal->terminalView();
        QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), patience);

        // The shell prints a paragraph; the user drags over it.
        const QString paragraph = QStringLiteral("Release steps: run make release, then tag the build.");
        // Typed once the shell shows its prompt: a shell still starting up
        // may drop what came before.
        QTRY_VERIFY_WITH_TIMEOUT(!view->emulator().screenText().trimmed().isEmpty(), patience);
        terminal->send(QStringLiteral("printf '%s\\n' '") + paragraph + QStringLiteral("'\r"));
        QTRY_VERIFY2_WITH_TIMEOUT(find(view, paragraph), qPrintable(view->emulator().screenText()), patience);
        const auto [row, column] = *find(view, paragraph);
        drag(view, view->cellRect(row, column).center(), view->cellRect(row, column + int(paragraph.size()) - 1).center());
        QCOMPARE(view->selectedText().trimmed(), paragraph);

        // "Add as note": the agent proposes, the editor shows it.
        m_model.setFallback(Reply::message(
            QStringLiteral(R"({"title":"Release steps","tags":["release","build"],"markdown":"Run `make release`, then tag the build."})")));
        auto* button = frames->existingFrame(shell.id)->findChild<NoteCaptureButton*>();
        QVERIFY(button);
        QTRY_COMPARE(button->state(), NoteCaptureFlow::ButtonState::ready);
        saveSnapshot(window, "capture-ready");
        button->click();
        QTRY_COMPARE(button->state(), NoteCaptureFlow::ButtonState::organizing);
        saveSnapshot(window, "capture-organizing");
        auto* sheets = window->findChild<WindowSheets*>();
        QTRY_VERIFY_WITH_TIMEOUT(sheets->surface(QStringLiteral("noteEditor")), patience);
        auto* editor = qobject_cast<ProjectNoteEditor*>(sheets->surface(QStringLiteral("noteEditor")));
        QVERIFY(editor);
        QCOMPARE(editor->titleField()->text(), QStringLiteral("Release steps"));
        QCOMPARE(editor->tagsField()->text(), QStringLiteral("release, build"));
        QVERIFY(m_model.waitForRequest([&](const ModelApiStandIn::Request& r) { return r.lastUserText().contains(paragraph); }, 1000));
        saveSnapshot(editor, "capture-editor");
        editor->saveButton()->click();
        const QString day = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd"));
        const QString notePath = project.path + QStringLiteral("/docs/notes/") + day + QStringLiteral("-release-steps.md");
        QTRY_VERIFY(QFileInfo::exists(notePath));
        QTRY_VERIFY(!sheets->surface(QStringLiteral("noteEditor")));

        // The notes pane lists it and reads it.
        f.env->viewState()->openConfig(project.id);
        ProjectConfigPanel* page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = window->findChild<ProjectConfigPanel*>()), patience);
        page->setTab(ProjectConfigPanel::Tab::notes);
        ProjectNotesPane* notes = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((notes = window->findChild<ProjectNotesPane*>()), patience);
        QTRY_VERIFY_WITH_TIMEOUT(!notes->notes().isEmpty(), patience);
        QCOMPARE(notes->selectedNote()->path, QFileInfo(notePath).canonicalFilePath());
        QTRY_VERIFY_WITH_TIMEOUT(pageText(notes->reader()).contains(QStringLiteral("make release")), patience);
        saveSnapshot(window, "notes-pane");

        // A Markdown path the shell prints, Ctrl+clicked, opens beside the panels.
        const QString document = project.path + QStringLiteral("/PLAN.md");
        writeFile(document, "# Plan\n\nFirst draft.\n");
        terminal->send(QStringLiteral("echo ") + document + QStringLiteral("\r"));
        QTRY_VERIFY_WITH_TIMEOUT(find(view, document), patience);
        f.env->viewState()->focusPanels(project.id);
        const auto [pathRow, pathColumn] = *find(view, document);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, view->cellRect(pathRow, pathColumn + 2).center());
        DocumentReaderPane* reader = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((reader = window->findChild<DocumentReaderPane*>()), patience);
        QTRY_VERIFY_WITH_TIMEOUT(pageText(reader->webView()).contains(QStringLiteral("First draft.")), patience);
        saveSnapshot(window, "document-beside-panels");
        QCOMPARE(QProcess::execute(QStringLiteral("sed"), {"-i", "s/First draft/Second draft/", document}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(pageText(reader->webView()).contains(QStringLiteral("Second draft.")), patience);
        QVERIFY(QFile::remove(document));
        QTRY_COMPARE_WITH_TIMEOUT(reader->message(), QStringLiteral("This file was moved or deleted."), patience);
        saveSnapshot(window, "document-deleted");
        writeFile(document, "# Plan\n\nRestored.\n");
        QTRY_VERIFY_WITH_TIMEOUT(reader->message().isEmpty() && pageText(reader->webView()).contains(QStringLiteral("Restored.")),
                                 patience);

        // A selection holding a key, in each common form (the longest over
        // several rows of the narrow panel): the editor opens on the raw text
        // with the warning, and nothing reaches the model service.
        const QList<std::pair<QString, QString>> secrets{
            {QStringLiteral("ANTHROPIC_API_KEY=sk-ant-abcd1234efgh5678"), QStringLiteral("sk-ant-abcd1234")},
            {QStringLiteral("export AWS_SECRET_ACCESS_KEY=wJalrXUtnF"), QStringLiteral("wJalrXUtnF")},
            {QStringLiteral("DB_PASSWORD=hunter2hunter2 # rotated"), QStringLiteral("hunter2hunter2")},
            {QStringLiteral("aws key AKIAIOSFODNN7EXAMPLE"), QStringLiteral("IOSFODNN7EXAMPLE")},
            {QStringLiteral("-----BEGIN ENCRYPTED PRIVATE KEY-----"), QStringLiteral("ENCRYPTED PRIVATE")},
            {QStringLiteral("-----BEGIN DSA PRIVATE KEY-----"), QStringLiteral("DSA PRIVATE")},
            {QStringLiteral("PASSWORD=hunter2hunter2"), QStringLiteral("hunter2hunter2")},
            {QStringLiteral("github_pat_11ABCDE0Y0aBcDeFgHiJkLmN_oPqRsTuVwXyZ0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ"),
             QStringLiteral("oPqRsTuVwXyZ0123456789")},
        };
        for (const auto& [secret, marker] : secrets) {
            f.env->viewState()->focusPanels(project.id);
            const qsizetype requestsBefore = m_model.requests().size();
            terminal->send(QStringLiteral("clear; printf '%s\\n' '") + secret + QStringLiteral("'\r"));
            // A line longer than the panel is wide runs on over the rows below.
            const QString start = secret.left(20);
            QTRY_VERIFY2_WITH_TIMEOUT(find(view, start), qPrintable(secret + QLatin1Char('\n') + view->emulator().screenText()), patience);
            const auto [secretRow, secretColumn] = *find(view, start);
            const int last = secretColumn + int(secret.size()) - 1;
            const int columns = view->emulator().columns();
            view->emulator().setSelection({secretRow, secretColumn}, {secretRow + last / columns, last % columns});
            emit f.controller()->terminalSelectionChanged(shell.id, true);
            QTRY_COMPARE(button->state(), NoteCaptureFlow::ButtonState::ready);
            button->click();
            QTRY_VERIFY_WITH_TIMEOUT(sheets->surface(QStringLiteral("noteEditor")), patience);
            editor = qobject_cast<ProjectNoteEditor*>(sheets->surface(QStringLiteral("noteEditor")));
            QVERIFY2(editor->organizerMessage().value_or(QString()).contains(QStringLiteral("appears to contain")), qPrintable(secret));
            QCOMPARE(editor->bodyField()->toPlainText(), secret);
            saveSnapshot(editor, "capture-secret");
            QTest::qWait(1000);
            for (const ModelApiStandIn::Request& request : m_model.requests().mid(requestsBefore))
                QVERIFY2(!QString::fromUtf8(request.body).contains(marker), qPrintable(secret));
            // The captured text is dropped only once the user says so.
            editor->cancelButton()->click();
            QTRY_VERIFY2(editor->discardQuestion(), "Cancel asked before dropping the capture");
            for (QAbstractButton* answer : editor->discardQuestion()->buttons())
                if (answer->text() == QStringLiteral("Discard"))
                    answer->click();
            QTRY_VERIFY2(!sheets->surface(QStringLiteral("noteEditor")), "Discard closed the editor");
        }
    }

private:
    ModelApiStandIn m_model;
    std::unique_ptr<AgentHome> m_agentHome;
};

QTEST_MAIN(NotesAndDocumentsInAWindowTest)
#include "tst_NotesAndDocumentsInAWindow.moc"
