#pragma once

#include "OrloShell/Launch/HeadlessAgent.h"
#include "OrloShell/Launch/PanelExit.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Support/AgentHome.h"
#include "Support/SessionFollower.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace orlo::test {

// One real agent in a real Orlo terminal panel: the command line is Orlo's own
// (AgentArgv::start, with the session identifier Orlo chooses for Claude Code),
// the environment is the panel's (PanelLaunchSpec::make over the agent home's
// variables), and the screen is the terminal's text as the approval and
// sign-in readers see it. Needs a QApplication (the panel's view is a widget).
//
// The destructor ends the agent (hang-up, then kill) and waits for it, so no
// agent outlives its test.
class AgentPanel {
public:
    explicit AgentPanel(const AgentHome& home, int rows = 40, int columns = 120);
    ~AgentPanel();
    AgentPanel(const AgentPanel&) = delete;
    AgentPanel& operator=(const AgentPanel&) = delete;

    // Starts the agent; extraArguments go in front of Orlo's arguments. An
    // empty reason means it started; otherwise the reason it did not.
    QString start(const std::optional<QString>& prompt, const QStringList& extraArguments = {});

    TerminalPanelController& controller() { return *m_controller; }
    // Claude Code's session identifier, chosen at start; empty for Codex.
    const QString& sessionId() const { return m_sessionId; }
    QString screen() const;
    std::optional<PanelExit> exit() const { return m_exit; }

    // Processes events until the screen satisfies the predicate and then stays
    // the same for a moment (agents redraw in pieces, and a screen read between
    // two pieces is half old, half new), and returns that screen. None when the
    // time ran out or the agent exited first.
    std::optional<QString> waitForScreen(const std::function<bool(const QString&)>& shows, int timeoutMilliseconds);
    std::optional<QString> waitForText(const QString& text, int timeoutMilliseconds);
    // waitForScreen, with the screen recorded as the fixture
    // "screens/<agent>/<name>.txt" (see recordFixture); empty when it never
    // showed.
    QString awaitScreen(const std::function<bool(const QString&)>& shows, const QString& name, int timeoutMilliseconds = 60000);

    // Bytes as the user's keys would send them.
    void type(const QString& text);
    // Types a prompt and submits it as Orlo does (TerminalPanelController::
    // sendSubmit), once the text shows and after a pause: agents take an Enter
    // that follows typed text at once as part of a paste.
    void submit(const QString& text);
    void pressEnter();
    void pressEscape();
    // Arrow keys in the terminal's normal cursor mode.
    void pressDown();
    void pressRight();

private:
    const AgentHome& m_home;
    std::unique_ptr<TerminalPanelController> m_controller;
    QString m_sessionId;
    std::optional<PanelExit> m_exit;
};

// The distinct states an agent panel's session went through, as the
// application would resolve them (AgentStateResolver over the follower's
// evidence and the panel's screen), sampled on every screen change and every
// 100 ms while the recorder lives.
class AgentStateLog {
public:
    AgentStateLog(const SessionFollower& follower, AgentPanel& panel);
    ~AgentStateLog();
    // The session whose state is resolved; Claude Code's is known at start,
    // Codex's once its rollout is found.
    QString sessionId() const;
    // The states in order, each different from the one before.
    QList<AgentActivityState> states() const { return m_states; }
    // The states' names joined by spaces: "starting idle working ...".
    QString path() const;
    AgentActivityState current() const;
    void sample();

private:
    const SessionFollower& m_follower;
    AgentPanel& m_panel;
    QList<AgentActivityState> m_states;
    std::unique_ptr<QTimer> m_timer;
    QMetaObject::Connection m_screenChanged;
};

// "working", "blocked(approval)", "done" ...
QString stateName(const AgentActivityState& state);

// Writes a fixture (a screen, transcript lines) below the folder named by
// ORLO_RECORD_FIXTURES when it is set, so the recordings can be taken again
// from a new version of the agents; does nothing otherwise.
void recordFixture(const QString& relativePath, const QByteArray& content);

// A headless run of the real agent with Orlo's own command line
// (AgentArgv::headlessCommand, tool-free, with a receipt file for Codex) and
// runner (HeadlessAgent::run) on a worker thread, processing events until it
// ends.
struct HeadlessRun {
    orlo::Result<HeadlessAgent::Result> result;
    // Claude Code's session identifier; empty for Codex.
    QString sessionId;
    // Codex's last message file; empty for Claude Code.
    QString receiptPath;
};
HeadlessRun runHeadless(const AgentHome& home, const QString& prompt, double timeoutSeconds = 120);

// The agent's program run with the test's own arguments in its home's project
// and environment, its input closed, processing events until it ends (a
// server the agent calls may answer on this thread): empty when it ended
// well, else what it wrote to its error output (killed after timeoutMs).
QByteArray runAgentProgram(const AgentHome& home, const QStringList& arguments, int timeoutMs = 120000);

} // namespace orlo::test
