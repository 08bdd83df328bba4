// Panel frames and windows over the application's close coordinator, wired
// as the application wires them: a real environment whose agent panels run a
// script in real terminals, drawn offscreen (ORLO_SHOTS=<folder> saves what
// they look like).

#include "Orlo/Handoff/PanelCloseMenu.h"
#include "Orlo/UI/Chrome/Badges.h"
#include "Orlo/App/FrameWiring.h"
#include "Orlo/UI/Frame/HandoffOverlay.h"
#include "Orlo/App/HandoffWiring.h"
#include "Orlo/UI/Frame/PanelContainer.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "Orlo/UI/Frame/PanelHeader.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Window/WindowFixture.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Coordinator = HandoffCloseCoordinator;

namespace {

constexpr int patience = 60000;

void saveShot(QWidget& widget, const QString& name)
{
    if (const QString shots = qEnvironmentVariable("ORLO_SHOTS"); !shots.isEmpty()) {
        QApplication::processEvents(); // pending layouts, as before a paint
        widget.grab().save(shots + "/" + name + ".png");
    }
}

// The application's composition over a window fixture. The agent script
// writes its arguments, NUL-separated, to <args>/<pid>.args and waits.
struct Wired {
    WindowFixture f;
    QString argsDir = f.git.path(QStringLiteral("args"));
    std::unique_ptr<PanelFrames> frames;
    // What the panels' screens show, as the close coordinator reads it.
    std::optional<HandoffWait> readiness = HandoffWait::agentWorking;

    Wired()
    {
        QDir().mkpath(argsDir);
        writeFile(f.agentScript, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + argsDir.toUtf8()
                                     + "'/$$.args\necho agent ready\nexec cat > '" + argsDir.toUtf8() + "'/$$.typed\n");
        frames.reset(FrameWiring::make(*f.env, f.env->viewState(), nullptr));
        HandoffWiring::install(*f.env, frames.get(), f.windows->services(), f.git.path(QStringLiteral("identities")));
        f.windows->services().panelWidget = [this](WindowSceneModel*, const Panel& panel) {
            return frames->frame(panel);
        };
        HandoffWiring::connectWindows(&close(), f.windows.get());
        close().setTypingSettleMs(0);
        close().readiness = [this](const QString&) { return readiness; };
    }

    Coordinator& close() const { return *f.env->handoffClose(); }
    WorkspaceController* workspace() const { return f.controller(); }

    // A project in the active space "Work".
    Project project(const QString& folder)
    {
        const Space space = f.space(QStringLiteral("Work"));
        workspace()->setActiveSpaceId(space.id);
        return f.project(space.id, folder);
    }

    Panel openAgent(const QString& projectId)
    {
        const PanelOpening opened = workspace()->openAgentPanel(projectId, AgentID::claudeCode, QStringLiteral("hello"));
        if (!opened || !*opened)
            qFatal("the agent panel did not open");
        return **opened;
    }

    // The panel accepts typing: the request is typed, submitted, and the
    // panel leaves the view.
    bool requestGoesOut(const QString& panelId)
    {
        readiness.reset();
        close().tick(QDateTime::currentDateTimeUtc());
        return QTest::qWaitFor([&] { return close().hiding().contains(panelId); }, patience);
    }

    QStringList arguments(const QString& pid) const
    {
        QStringList args = QString::fromUtf8(readFile(argsDir + "/" + pid + ".args")).split(QChar(0));
        if (!args.isEmpty() && args.last().isEmpty())
            args.removeLast();
        return args;
    }
    QStringList runs() const { return QDir(argsDir).entryList({"*.args"}, QDir::Files, QDir::Name); }
    // Every line the agents read on their input.
    QString typed() const
    {
        QString all;
        for (const QString& name : QDir(argsDir).entryList({"*.typed"}, QDir::Files, QDir::Name))
            all += QString::fromUtf8(readFile(argsDir + "/" + name));
        return all;
    }
};

// Picks a row of the frame's close menu as a click would.
void pickCloseRow(PanelContainer* frame, const QString& title)
{
    PanelCloseButton* button = frame->header()->closeButton();
    button->showPopup();
    QVERIFY(button->popup());
    for (QPushButton* row : button->popup()->findChildren<QPushButton*>())
        if (row->accessibleName() == title) {
            row->click();
            return;
        }
    QFAIL(qPrintable("no row " + title));
}

HandoffNote note(const QString& next)
{
    HandoffNote n;
    n.status = QStringLiteral("green");
    n.decisions = QStringLiteral("kept the hand-written lexer");
    n.next = next;
    return n;
}

} // namespace

class FrameHandoffTest : public QObject {
    Q_OBJECT

private slots:
    // The user closes an agent from the window: its frame says what the
    // request waits for, the pane leaves the view once the request went out,
    // a close past its deadline asks "Keep Open" or "Close Anyway", and a
    // note brings the panel back with its card until "Close now".
    void closeFromTheWindow()
    {
        Wired w;
        const Project project = w.project(QStringLiteral("alpha"));
        const Panel agent = w.openAgent(project.id);
        WorkspaceWindow* window = w.f.windows->open(WindowLaunchSpec::make(project.id));
        window->resize(1100, 640);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        PanelContainer* frame = w.frames->existingFrame(agent.id);
        QVERIFY(frame);
        QTRY_VERIFY_WITH_TIMEOUT(frame->isVisible(), patience);
        QTRY_COMPARE_WITH_TIMEOUT(frame->content(), PanelContainer::Content::terminal, patience);
        // The agent runs (its start is prepared off the main thread, which
        // takes a while on a busy machine): what is typed reaches it.
        QTRY_COMPARE_WITH_TIMEOUT(w.runs().size(), 1, patience);
        // And it is up: what is typed into a terminal whose program has not
        // started yet goes nowhere.
        QTRY_VERIFY_WITH_TIMEOUT(w.workspace()->controller(agent.id)->screenText().contains("agent ready"), patience);
        QCOMPARE(frame->header()->closeMenuTitles(),
                 (QStringList{"Remove from view", "Close with a memory note", "Close without a note"}));

        // Asked while the agent is in its turn: nothing typed, the frame says why.
        window->model()->closeActivePanel();
        QVERIFY(w.close().isWaiting(agent.id));
        QVERIFY(frame->isWritingHandoff());
        QCOMPARE(frame->blurRadius(), 3.0);
        QVERIFY(!frame->contentArea()->isEnabled());
        const QStringList asking = frame->overlay()->texts();
        QVERIFY2(asking.contains("Writing handoff…"), qPrintable(asking.join('|')));
        QVERIFY(asking.contains(HandoffPrompt::waitText(HandoffWait::agentWorking)));
        QVERIFY(frame->isVisible());
        saveShot(*window, "handoff-asking");
        TerminalPanelController* terminal = w.workspace()->controller(agent.id);
        QVERIFY(!terminal->screenText().contains("Before we close"));

        // The request goes out: the pane hides the panel.
        QVERIFY(w.requestGoesOut(agent.id));
        // The agent read what was typed, submitted (its screen may be too
        // small by now to still show the start of it).
        QTRY_VERIFY2_WITH_TIMEOUT(w.typed().contains("Before we close: call the orlo-panels tool"),
                                  qPrintable(w.typed() + "|" + w.runs().join(",") + "|" + terminal->screenText()), patience);
        QTRY_VERIFY_WITH_TIMEOUT(!frame->isVisible(), patience);

        // Past the deadline the frame asks instead of closing.
        w.close().tick(QDateTime::currentDateTimeUtc().addSecs(Coordinator::deadlineSeconds + 1));
        QCOMPARE(w.close().timedOutPanelId(), std::optional(agent.id));
        QVERIFY(frame->overlay()->texts().contains("The agent hasn't written its handoff"));
        QVERIFY(frame->overlay()->keepOpenButton() && frame->overlay()->closeAnywayButton());
        saveShot(*frame, "handoff-timed-out");
        frame->overlay()->keepOpenButton()->click();
        QVERIFY(!w.close().isWaiting(agent.id));
        QVERIFY(w.close().hiding().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(frame->isVisible(), patience);
        QVERIFY(!frame->isWritingHandoff());
        QVERIFY(w.workspace()->panel(agent.id));

        // Closed again from the frame's own menu; this time a note arrives.
        pickCloseRow(frame, QStringLiteral("Close with a memory note"));
        QVERIFY(w.close().isWaiting(agent.id));
        QVERIFY(w.requestGoesOut(agent.id));
        QTRY_VERIFY_WITH_TIMEOUT(!frame->isVisible(), patience);
        w.close().seal(*w.close().pending(agent.id), note(QStringLiteral("run the release checks")),
                       Coordinator::Saved{QStringLiteral("green"), QStringLiteral("run the release checks")},
                       QDateTime::currentDateTimeUtc());
        QTRY_VERIFY_WITH_TIMEOUT(frame->isVisible(), patience);
        const QStringList sealed = frame->overlay()->texts();
        QVERIFY2(sealed.contains("Handoff captured"), qPrintable(sealed.join('|')));
        QVERIFY(frame->overlay()->countdownText().startsWith("Auto-closing in "));
        QVERIFY(w.workspace()->panel(agent.id));
        saveShot(*window, "handoff-sealed");
        frame->overlay()->closeNowButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.workspace()->panel(agent.id), patience);
        QVERIFY(w.close().sealings().isEmpty());
    }

    // A space pointed at another account: the frame's banner, a move that
    // cannot happen yet, and the hand-off that reopens the conversation as a
    // fresh panel under the new account, its first prompt one argument.
    void switchAccount()
    {
        Wired w;
        const Project project = w.project(QStringLiteral("beta"));
        const Panel agent = w.openAgent(project.id);
        QVERIFY(agent.sessionId);
        QTRY_COMPARE_WITH_TIMEOUT(w.runs().size(), 1, patience);
        PanelContainer* frame = w.frames->frame(agent);
        frame->resize(900, 420);
        frame->show();
        QVERIFY(!frame->driftBanner()->isVisible());
        // The header carries the account's usage badge.
        QVERIFY(frame->findChild<UsageBadge*>());

        const Result<Identity> identity = w.workspace()->addIdentity(QStringLiteral("Client"));
        QVERIFY(identity);
        Space pointed = w.workspace()->workspace().spaces.first();
        pointed.identityId = identity->id;
        w.workspace()->updateSpace(pointed);
        QTRY_VERIFY_WITH_TIMEOUT(frame->driftBanner()->isVisible(), patience);
        QCOMPARE(frame->driftText(), "This session is running as " + Identity::home().name
                                         + ", but this Space now uses Client.");
        saveShot(*frame, "drift-banner");

        // Nothing was written by the agent yet: the move is refused, the
        // agent keeps running, the alert says why.
        QVERIFY(frame->driftResumeButton()->isVisible());
        frame->driftResumeButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(frame->migrationError(), patience);
        QCOMPARE(*frame->migrationError(),
                 "Couldn't move this conversation to Client: no transcript has been written for this session yet. "
                 "The session is still here and still resumable as " + Identity::home().name + ".");
        QVERIFY(w.workspace()->isRunning(agent.id));
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* alert = qobject_cast<QMessageBox*>(top); alert && alert->isVisible())
                alert->accept();
        QTRY_VERIFY_WITH_TIMEOUT(!frame->migrationError(), patience);

        // The session's note, with text a shell would act on.
        const QString next = QStringLiteral("ship it; $(touch pwned) \"quoted\" `id`");
        ThreadNextRecord record;
        record.repoPath = project.path;
        record.branch = QStringLiteral("main");
        record.status = QStringLiteral("green");
        record.next = next;
        record.author = QStringLiteral("agent");
        record.sourceSessionId = agent.sessionId;
        record.createdAt = QDateTime::currentDateTimeUtc();
        QVERIFY(w.f.env->intentStore()->recordNext(record));

        frame->driftSecondaryButton()->click();
        const std::optional<Coordinator::Pending> pending = w.close().pending(agent.id);
        QVERIFY(pending);
        QCOMPARE(pending->reason, HandoffReason::switchAccount);
        QCOMPARE(pending->projectId, std::optional(project.id));
        QCOMPARE(pending->cwd, std::optional(agent.cwd));
        QVERIFY(frame->isWritingHandoff());
        QVERIFY(w.requestGoesOut(agent.id));
        w.close().seal(*pending, note(next), Coordinator::Saved{QStringLiteral("green"), next},
                       QDateTime::currentDateTimeUtc());
        w.close().finishSealing(agent.id);
        QVERIFY(!w.workspace()->panel(agent.id));

        // The successor: same project, the space's account, the note as its
        // first prompt in one argument, nothing run by a shell.
        QTRY_COMPARE_WITH_TIMEOUT(w.workspace()->project(project.id)->panels.size(), 1, patience);
        const Panel successor = w.workspace()->project(project.id)->panels.first();
        QVERIFY(successor.id != agent.id);
        QCOMPARE(successor.configDir, identity->configDir);
        QTRY_COMPARE_WITH_TIMEOUT(w.runs().size(), 2, patience);
        QStringList newest;
        for (const QString& run : w.runs())
            if (QStringList args = w.arguments(run.chopped(5)); !args.contains(*agent.sessionId))
                newest = args;
        QVERIFY(newest.size() >= 2);
        QCOMPARE(newest.at(newest.size() - 2), QString("--"));
        QCOMPARE(newest.last(), "Picking up a thread from a session that ran under a different account, so this is a "
                                "fresh conversation.\nStatus: green\nNext: " + next);
        QVERIFY(!QFile::exists(project.path + "/pwned"));
    }
};

QTEST_MAIN(FrameHandoffTest)
#include "tst_FrameHandoff.moc"
