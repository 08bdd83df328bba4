/*
 * Runs agent programs for tests, in a terminal panel or headless, and reads back what they show.
 * AgentPanel builds the launch, sends keys and polls the screen text; AgentStateLog resolves that
 * screen and a follower's evidence into a list of states. The waits keep the Qt event loop
 * turning, so timers and the exit callback can run while a test waits. A panel has to be started
 * before keys or screen waits make sense.
 */
#include "AgentRun.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloShell/Launch/AgentArgv.h"
#include "OrloShell/Launch/PanelLaunchSpec.h"
#include "OrloCore/State/AgentStateResolver.h"
#include "Support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

namespace orlo::test {

namespace {

// The kind appears as its enumerator's number, so kind 2 with payload "x" reads "launch refused
// (2): x".
QString launchErrorText(const PanelLaunchError& error)
{
    return QStringLiteral("launch refused (%1): %2").arg(int(error.kind)).arg(error.payload);
}

} // namespace

// The home is kept by reference and read again in start() and awaitScreen(), so it must outlive
// the panel.
AgentPanel::AgentPanel(const AgentHome& home, int rows, int columns)
    : m_home(home), m_controller(std::make_unique<TerminalPanelController>(QStringLiteral("PANEL-AGENT"), QStringLiteral("Agent")))
{
    // m_exit is the panel's only record of the exit: the destructor, waitForScreen() and
    // AgentStateLog all depend on it.
    m_controller->onProcessExited = [this](const PanelExit& exit) { m_exit = exit; };
    OrloTerminalView* view = m_controller->terminalView();
    const QFontMetrics metrics(view->font());
    // A little more than the grid needs; the view sizes the terminal from it.
    view->resize(metrics.horizontalAdvance(QLatin1Char('M')) * columns + 40, metrics.lineSpacing() * rows + 40);
    view->show();
    QCoreApplication::processEvents();
    // Sets the exact grid after the view has handled its own resize and show events. The spare 40
    // pixels could otherwise count as extra columns, five of them with a character 8 pixels wide.
    view->session().resize(rows, columns);
}

AgentPanel::~AgentPanel()
{
    // A panel that never started, failed to start or has already exited has nothing to end.
    // Otherwise the wait, 10 seconds at most, has to happen here, because the exit callback writes
    // to m_exit through this object.
    if (!m_exit && !m_controller->startupError() && m_controller->terminalView()->session().process().isRunning()) {
        m_controller->terminate(2.0);
        (void)QTest::qWaitFor([this] { return m_exit.has_value(); }, 10000);
    }
}

QString AgentPanel::start(const std::optional<QString>& prompt, const QStringList& extraArguments)
{
    const QString program = AgentHome::program(m_home.agent());
    if (program.isEmpty())
        return AgentHome::missingProgramMessage(m_home.agent());
    const AgentDescriptor& agent = AgentRegistry::descriptor(m_home.agent());
    std::optional<QString> sessionId;
    // For an agent that names its own sessions m_sessionId stays empty, and AgentStateLog falls
    // back to the session the follower found.
    if (agent.sessionBinding.asOrloChosen()) {
        m_sessionId = AgentArgv::newSessionId();
        sessionId = m_sessionId;
    }
    const auto args = AgentArgv::start(agent, sessionId, prompt, AgentArgv::Grants{}, std::nullopt, std::nullopt, std::nullopt);
    if (!args)
        return launchErrorText(args.error());

    PanelLaunchSpec::Inputs inputs;
    inputs.cwd = m_home.projectDir();
    inputs.agent = agent;
    inputs.inheritedEnv = m_home.environment();
    inputs.program = AgentProgram{program, extraArguments + *args};
    const auto spec = PanelLaunchSpec::make(inputs);
    if (!spec)
        return launchErrorText(spec.error());
    m_controller->start(*spec);
    // start() hands back no result here, so a failed launch is read from the controller
    // afterwards.
    if (m_controller->startupError())
        return *m_controller->startupError();
    return {};
}

QString AgentPanel::screen() const
{
    return m_controller->screenText();
}

std::optional<QString> AgentPanel::waitForScreen(const std::function<bool(const QString&)>& shows, int timeoutMilliseconds)
{
    // A matching screen must stay unchanged this many milliseconds. One first seen at 1000 ms is
    // returned by the first poll from 1150 ms on; if it changes at 1100 ms, the count restarts
    // from there, or stops when the new text no longer matches.
    constexpr int settle = 150;
    QElapsedTimer timer;
    timer.start();
    QString candidate;
    qint64 seenAt = -1;
    while (timer.elapsed() < timeoutMilliseconds) {
        const QString now = screen();
        // The predicate runs only when the text has changed, so it should depend on the screen
        // alone and not on state that changes elsewhere.
        if (now != candidate) {
            candidate = now;
            seenAt = shows(now) ? timer.elapsed() : -1;
        } else if (seenAt >= 0 && timer.elapsed() - seenAt >= settle) {
            return candidate;
        }
        // An exit ends the wait early only when the current screen does not match; a matching last
        // screen still gets its settling time.
        if (m_exit && seenAt < 0)
            return std::nullopt;
        QTest::qWait(20);
    }
    return std::nullopt;
}

std::optional<QString> AgentPanel::waitForText(const QString& text, int timeoutMilliseconds)
{
    return waitForScreen([&text](const QString& screen) { return screen.contains(text); }, timeoutMilliseconds);
}

QString AgentPanel::awaitScreen(const std::function<bool(const QString&)>& shows, const QString& name, int timeoutMilliseconds)
{
    const std::optional<QString> shown = waitForScreen(shows, timeoutMilliseconds);
    if (!shown)
        return {};
    // Only a settled match gets this far, so a timeout leaves no fixture behind.
    recordFixture(QStringLiteral("screens/") + rawValue(m_home.agent()) + QLatin1Char('/') + name + QStringLiteral(".txt"), shown->toUtf8());
    return *shown;
}

void AgentPanel::type(const QString& text)
{
    QTest::keyClicks(m_controller->terminalView(), text);
}

void AgentPanel::submit(const QString& text)
{
    // If the text is not found in one piece on the screen within 5 seconds, it is submitted all
    // the same.
    type(text);
    (void)waitForText(text, 5000);
    QTest::qWait(300);
    m_controller->sendSubmit();
}

void AgentPanel::pressEnter()
{
    QTest::keyClick(m_controller->terminalView(), Qt::Key_Return);
}

void AgentPanel::pressEscape()
{
    QTest::keyClick(m_controller->terminalView(), Qt::Key_Escape);
}

void AgentPanel::pressDown()
{
    QTest::keyClick(m_controller->terminalView(), Qt::Key_Down);
}

void AgentPanel::pressRight()
{
    QTest::keyClick(m_controller->terminalView(), Qt::Key_Right);
}

// The follower and the panel are held by reference and read on every sample, so both must outlive
// the log.
AgentStateLog::AgentStateLog(const SessionFollower& follower, AgentPanel& panel)
    : m_follower(follower), m_panel(panel), m_timer(std::make_unique<QTimer>())
{
    // The timer serves as the context object, so this connection cannot outlive it. The destructor
    // still cuts it first, before any member that sample() uses is gone.
    m_screenChanged = QObject::connect(&panel.controller().terminalView()->session(), &TerminalSession::screenChanged,
                                       m_timer.get(), [this] { sample(); });
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { sample(); });
    m_timer->start(100);
    // Samples at once, so the list holds the state at construction and is never empty afterwards.
    sample();
}

AgentStateLog::~AgentStateLog()
{
    QObject::disconnect(m_screenChanged);
}

QString AgentStateLog::sessionId() const
{
    // The identifier chosen at launch wins. The follower's may still be empty early on, and
    // evidence() then reports no session.
    return m_panel.sessionId().isEmpty() ? m_follower.mainSessionId() : m_panel.sessionId();
}

AgentActivityState AgentStateLog::current() const
{
    // Alive means that no exit has been recorded, which also holds for a panel not yet started.
    const bool alive = !m_panel.exit().has_value();
    return AgentStateResolver::resolve(
        m_follower.evidence(sessionId(), m_panel.screen(), alive, QDateTime::currentDateTimeUtc()));
}

void AgentStateLog::sample()
{
    const AgentActivityState state = current();
    // Only neighbours are compared: working, working, done, working is kept as working, done,
    // working. A state that comes and goes between two samples is not seen.
    if (m_states.isEmpty() || !(m_states.last() == state))
        m_states.append(state);
}

QString AgentStateLog::path() const
{
    QStringList names;
    for (const AgentActivityState& state : m_states)
        names.append(stateName(state));
    return names.join(QLatin1Char(' '));
}

QString stateName(const AgentActivityState& state)
{
    using State = AgentActivityState;
    if (const auto* blocked = state.as<State::Blocked>()) {
        switch (blocked->cause) {
        case State::Cause::approval:
            return QStringLiteral("blocked(approval)");
        case State::Cause::question:
            return QStringLiteral("blocked(question)");
        case State::Cause::error:
            return QStringLiteral("blocked(error)");
        }
    }
    // The count is shown only when it is not zero: two sub-agents give "working(2)", none gives
    // "working".
    if (const auto* working = state.as<State::Working>())
        return working->subagents ? QStringLiteral("working(%1)").arg(working->subagents) : QStringLiteral("working");
    if (state.is<State::Starting>())
        return QStringLiteral("starting");
    if (state.is<State::Done>())
        return QStringLiteral("done");
    if (state.is<State::Idle>())
        return QStringLiteral("idle");
    if (state.is<State::Stalled>())
        return QStringLiteral("stalled");
    // Reached by any state not matched above, so a new kind of state would be reported as exited
    // until it gets its own branch.
    return QStringLiteral("exited");
}

void recordFixture(const QString& relativePath, const QByteArray& content)
{
    const QString root = qEnvironmentVariable("ORLO_RECORD_FIXTURES");
    if (root.isEmpty())
        return;
    writeFile(root + QLatin1Char('/') + relativePath, content);
}

QByteArray runAgentProgram(const AgentHome& home, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.setProgram(AgentHome::program(home.agent()));
    process.setArguments(arguments);
    process.setWorkingDirectory(home.projectDir());
    process.setEnvironment(home.environmentList());
    process.start();
    if (!process.waitForStarted(10000))
        return "did not start";
    // Gives the program end of input, so one that reads its standard input to the end does not
    // hang.
    process.closeWriteChannel();
    // Polls while processing events instead of calling waitForFinished(), which would block this
    // thread and any server answering on it.
    const bool ended = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
        return "still running: " + process.readAllStandardError();
    }
    const QByteArray errors = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {};
    // A failure that printed nothing still needs some text, because an empty result means success.
    return errors.isEmpty() ? QByteArray("failed") : errors;
}

HeadlessRun runHeadless(const AgentHome& home, const QString& prompt, double timeoutSeconds)
{
    // The result needs a value from the start; this empty failure is replaced on every path below.
    HeadlessRun run{orlo::Result<HeadlessAgent::Result>::failure({}), {}, {}};
    const QString program = AgentHome::program(home.agent());
    if (program.isEmpty()) {
        run.result = orlo::Result<HeadlessAgent::Result>::failure(AgentHome::missingProgramMessage(home.agent()));
        return run;
    }
    const AgentDescriptor& agent = AgentRegistry::descriptor(home.agent());
    std::optional<QString> sessionId;
    if (agent.sessionBinding.asOrloChosen()) {
        run.sessionId = AgentArgv::newSessionId();
        sessionId = run.sessionId;
    }
    std::optional<QString> receipt;
    if (agent.headlessReceipt.asLastMessageFile()) {
        run.receiptPath = home.home() + QStringLiteral("/last-message.txt");
        receipt = run.receiptPath;
    }
    const auto command = AgentArgv::headlessCommand(agent, prompt, std::nullopt, sessionId, true, receipt, std::nullopt);
    if (!command) {
        run.result = orlo::Result<HeadlessAgent::Result>::failure(launchErrorText(command.error()));
        return run;
    }
    std::atomic<bool> finished = false;
    // The worker writes into run by reference and sets the flag last. This thread does not touch
    // the result until after join().
    std::thread worker([&] {
        run.result = HeadlessAgent::run(program, command->args, home.environment(), command->standardInput, home.projectDir(),
                                        timeoutSeconds);
        finished = true;
    });
    (void)QTest::qWaitFor([&finished] { return finished.load(); }, int(timeoutSeconds * 1000) + 10000);
    // Needed even when the wait ran out, which for 120 seconds is after 130000 ms: run must not be
    // returned while the worker can still write to it.
    worker.join();
    return run;
}

} // namespace orlo::test
