/*
 * Runs one program in a terminal view and turns what happens to it into stored fields, the
 * `changed` signal and calls to the owner. Both ways of starting pass through beginStart, which
 * clears the last run's state, and endStart, which records a failure or reports the new process.
 * The session's end and title signals are queued back to the controller, where processFinished
 * either carries out a waiting restart or reports the exit. Stopping is a hang-up followed by a
 * timed kill. Typing and reading go to the view's session and emulator.
 */
#include "OrloShell/Terminal/TerminalPanelController.h"

#include "OrloShell/Launch/ProcessGroup.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Terminal/TerminalScreen.h"
#include "OrloShell/Terminal/TerminalTheme.h"

#include "OrloCore/Foundation/Text.h"

#include <QTimer>

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace orlo {

// The view is created without a parent, so the controller has to delete it itself.
TerminalPanelController::TerminalPanelController(const QString& panelId, const QString& title, QObject* parent)
    : QObject(parent), m_panelId(panelId), m_terminalView(new OrloTerminalView(scrollbackLines)), m_title(title)
{
    TerminalSession& session = m_terminalView->session();
    // Queuing lets the session finish emitting before processFinished may start a new program in
    // that same session.
    connect(&session, &TerminalSession::finished, this, [this](std::optional<int> status) {
        // Acted on in a later turn of the event loop, in arrival order.
        QMetaObject::invokeMethod(this, [this, status] { processFinished(status); }, Qt::QueuedConnection);
    });
    connect(&session, &TerminalSession::titleChanged, this, [this](const QString& newTitle) {
        QMetaObject::invokeMethod(this, [this, newTitle] { titleSet(newTitle); }, Qt::QueuedConnection);
    });

    applyTheme();
    if (auto* appearance = DesktopAppearance::instance())
        connect(appearance, &DesktopAppearance::appearanceChanged, this, [this] { applyTheme(); });
    connect(TerminalThemeNotifier::instance(), &TerminalThemeNotifier::didChange, this, [this] { applyTheme(); });
}

TerminalPanelController::~TerminalPanelController()
{
    // The QPointer is null if a parent widget has already destroyed the view, and deleting null
    // does nothing.
    delete m_terminalView.data();
}

void TerminalPanelController::applyTheme()
{
    TerminalTheme::apply(m_terminalView, DesktopAppearance::effective());
}

// The action belongs to one run: beginStart drops it, so it has to be set again after a later
// exit.
void TerminalPanelController::setExitAction(std::optional<PanelExitAction> action)
{
    m_exitAction = std::move(action);
    emit changed();
}

// ---------------------------------------------------------------- view callbacks

void TerminalPanelController::setOnUserInput(std::function<void(DraftEffect)> callback)
{
    // The view holds the only copy kept here, so a new callback replaces the former one.
    m_terminalView->onUserInput = std::move(callback);
}

std::function<void(DraftEffect)> TerminalPanelController::onUserInput() const
{
    return m_terminalView->onUserInput;
}

void TerminalPanelController::setOnTerminalMouseDown(std::function<void()> callback)
{
    m_terminalView->onMouseDown = std::move(callback);
}

std::function<void()> TerminalPanelController::onTerminalMouseDown() const
{
    return m_terminalView->onMouseDown;
}

void TerminalPanelController::setOnOpenLink(std::function<void(const QString&)> callback)
{
    m_terminalView->onOpenLink = std::move(callback);
}

std::function<void(const QString&)> TerminalPanelController::onOpenLink() const
{
    return m_terminalView->onOpenLink;
}

void TerminalPanelController::setOnSelectionChanged(std::function<void(bool)> callback)
{
    m_terminalView->onSelectionChanged = std::move(callback);
}

std::function<void(bool)> TerminalPanelController::onSelectionChanged() const
{
    return m_terminalView->onSelectionChanged;
}

void TerminalPanelController::setOnContextAction(std::function<void(TerminalContextAction)> callback)
{
    m_terminalView->onContextAction = std::move(callback);
}

std::function<void(TerminalContextAction)> TerminalPanelController::onContextAction() const
{
    return m_terminalView->onContextAction;
}

// ---------------------------------------------------------------- start and stop

void TerminalPanelController::start(const PanelLaunchSpec& spec)
{
    // The resets must come first, or they would wipe the start error that endStart may record.
    beginStart(spec);
    endStart(spec, m_terminalView->session().start(spec.executable, spec.args, spec.environment, spec.currentDirectory));
}

void TerminalPanelController::adopt(const PanelLaunchSpec& spec, SpawnedTerminal process, const std::optional<PanelProcessRecord>& record)
{
    beginStart(spec);
    endStart(spec, m_terminalView->session().adopt(std::move(process)), record);
}

// Emits nothing itself; endStart emits `changed` on both of its paths, so listeners see the
// cleared fields together with the outcome.
void TerminalPanelController::beginStart(const PanelLaunchSpec& spec)
{
    // On a restart `spec` refers to m_launchSpec itself, so the stored spec must not be reset
    // before this assignment.
    m_launchSpec = spec;
    m_exitCode.reset();
    m_exitAction.reset();
    m_startupError.reset();
    m_startedAt = clock.now();
}

void TerminalPanelController::endStart(const PanelLaunchSpec& spec, bool started, const std::optional<PanelProcessRecord>& record)
{
    // A failed start counts as pid 0, so one test covers both a refused start and a process
    // without a usable pid.
    const qint32 pid = started ? m_terminalView->session().process().pid() : 0;
    if (pid < 1) {
        m_startupError = QStringLiteral("Could not start ") + spec.executable;
        emit changed();
        return;
    }
    emit changed();
    if (!onProcessStarted)
        return;
    // A record is passed on only if it names this very process and panel; otherwise one is made
    // from the pid just started.
    if (record && record->pid == pid && record->panelId == m_panelId)
        onProcessStarted(*record);
    else
        onProcessStarted(PanelProcessRecord::forStartedProcess(m_panelId, pid, spec.executable));
}

// Leaves the stored spec alone, so a later restart runs the last spec that was really started, if
// there is one.
void TerminalPanelController::showLaunchFailure(const QString& reason)
{
    m_startupError = reason;
    emit changed();
}

void TerminalPanelController::restart()
{
    if (!m_launchSpec)
        return;
    // A program still running is stopped first; its successor starts once it
    // has ended, and its end is not reported as the panel's exit.
    if (m_terminalView->session().process().isRunning()) {
        // Repeated requests while the old program is ending share one hang-up and one kill timer.
        if (!m_restartWhenEnded) {
            m_restartWhenEnded = true;
            stop(restartGraceSeconds);
        }
        return;
    }
    start(*m_launchSpec);
}

// An owner that set the callback takes over the restart completely; the stored spec is then not
// started here.
void TerminalPanelController::requestRestart()
{
    if (onRestartRequested)
        onRestartRequested();
    else
        restart();
}

void TerminalPanelController::terminate(double graceSeconds)
{
    // Set here and not in stop, so that a stop made for a restart does not count as intentional
    // termination.
    m_intentionalTermination = true;
    stop(graceSeconds);
}

void TerminalPanelController::stop(double graceSeconds)
{
    const PseudoTerminalProcess& process = m_terminalView->session().process();
    const qint32 pid = process.pid();
    // A process already reported as ended is not signalled: its pid may have
    // been given to another process since.
    if (pid < 1 || !process.isRunning())
        return;
    const auto target = ProcessGroup::signalTarget(pid);
    if (!target)
        return;
    ::kill(*target, SIGHUP);
    // The timer has no context object and may fire after the controller is gone, hence the guarded
    // pointer.
    QPointer<TerminalPanelController> self(this);
    const qint32 signalled = *target;
    // The grace is given in seconds: 2 becomes 2000 ms.
    QTimer::singleShot(int(graceSeconds * 1000), [self, signalled, pid] {
        if (!self || self->m_exitCode)
            return;
        // Not once the program ended, nor when a restart has started another.
        const PseudoTerminalProcess* now = self->m_terminalView ? &self->m_terminalView->session().process() : nullptr;
        if (!now || !now->isRunning() || now->pid() != pid)
            return;
        ::kill(signalled, SIGKILL);
    });
}

void TerminalPanelController::processFinished(std::optional<int> status)
{
    if (m_restartWhenEnded) {
        // Cleared before the start, so that the new program's own end is reported as an exit.
        m_restartWhenEnded = false;
        start(*m_launchSpec);
        return;
    }
    // Without a status the field holds -1, which still marks the panel as ended, while the
    // callback gets an empty status.
    m_exitCode = status ? qint32(*status) : -1;
    // A program started at 10.0 s and ended at 12.5 s ran for 2.5; without a start time the result
    // is 0.
    const double ranFor = m_startedAt ? m_startedAt->msecsTo(clock.now()) / 1000.0 : 0;
    emit changed();
    if (onProcessExited)
        onProcessExited(PanelExit{status ? std::optional<qint32>(qint32(*status)) : std::nullopt, ranFor});
}

void TerminalPanelController::titleSet(const QString& title)
{
    m_title = title;
    emit changed();
    if (onTitleChanged)
        onTitleChanged(title);
}

// ---------------------------------------------------------------- typing

void TerminalPanelController::send(const QString& text)
{
    m_terminalView->session().writeToProcess(text.toUtf8());
}

void TerminalPanelController::sendMessage(const QString& text)
{
    m_terminalView->session().writeToProcess(m_terminalView->emulator().pasted(text));
}

void TerminalPanelController::sendSubmit()
{
    // Read at each call, because a program can switch the keyboard protocol while it runs.
    const uint32_t flags = m_terminalView->emulator().kittyKeyboardFlags();
    m_terminalView->session().writeToProcess((flags & 1u) == 1u ? TerminalSubmit::kittyEnter : TerminalSubmit::carriageReturn);
}

void TerminalPanelController::sendClearLine()
{
    const uint32_t flags = m_terminalView->emulator().kittyKeyboardFlags();
    // With the kitty flag set, Ctrl+U is sent as key code 117 (u) with modifier 5 (1 plus 4 for
    // Ctrl); otherwise as control byte 0x15.
    m_terminalView->session().writeToProcess((flags & 1u) == 1u ? QByteArrayLiteral("\x1b[117;5u") : QByteArrayLiteral("\x15"));
}

void TerminalPanelController::sendWhenReady(const QString& text, double timeoutSeconds)
{
    // The first attempt is made at once, so a screen that already shows text gets the input
    // without waiting.
    attemptSend(text, clock.now().addMSecs(qint64(timeoutSeconds * 1000)));
}

void TerminalPanelController::attemptSend(const QString& text, QDateTime deadline)
{
    if (m_exitCode)
        return;
    // Tested before the deadline, so text that appears by the last poll is still answered. Blank
    // space alone does not count as ready.
    if (!text::trimmedWhitespaceAndNewlines(screenText()).isEmpty()) {
        send(text);
        return;
    }
    if (clock.now() < deadline) {
        QPointer<TerminalPanelController> self(this);
        QTimer::singleShot(100, this, [self, text, deadline] {
            if (self)
                self->attemptSend(text, deadline);
        });
    }
}

void TerminalPanelController::focusTerminal()
{
    m_terminalView->requestKeyboardFocus();
}

void TerminalPanelController::yieldKeyboard()
{
    OrloTerminalView::clearClaim();
}

// ---------------------------------------------------------------- reading

QString TerminalPanelController::screenText() const
{
    // A view that is already gone reads as an empty screen.
    return TerminalScreen::text(m_terminalView.data());
}

quint64 TerminalPanelController::screenChangeCount() const
{
    return m_terminalView ? m_terminalView->emulator().changeCount() : 0;
}

qint64 TerminalPanelController::screenStillMilliseconds() const
{
    return m_terminalView ? m_terminalView->emulator().stillMilliseconds() : 0;
}

std::optional<QString> TerminalPanelController::selectedText() const
{
    if (!m_terminalView->hasSelection())
        return std::nullopt;
    const QString text = m_terminalView->selectedText();
    // A selection that covers no text is reported as no selection.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool TerminalPanelController::isForegroundBusy() const
{
    const PseudoTerminalProcess& process = m_terminalView->session().process();
    const qint32 pid = process.pid();
    const int descriptor = process.masterDescriptor();
    if (pid < 1 || descriptor < 0)
        return false;
    // The program's pid is compared with the terminal's foreground process group. With a shell of
    // pid 4300 at its prompt the group is 4300 and the result is false; while job 4321 runs in
    // front it is true. An error gives -1 and counts as not busy.
    const pid_t foreground = ::tcgetpgrp(descriptor);
    return foreground > 0 && foreground != pid;
}

} // namespace orlo
